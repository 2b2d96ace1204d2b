// GLib values the launcher holds, released when their holder goes out of
// scope: the one ownership style of the GIO helpers and the window.
#pragma once

#include <glib-object.h>

#include <memory>

namespace qor::platform {

template <auto Release>
struct GReleaser {
    template <class T>
    void operator()(T* value) const {
        Release(value);
    }
};

// An owned GLib value: GOwned<GFile> holds a GObject reference;
// GOwned<GBytes, g_bytes_unref> a value with a release function of its own.
template <class T, auto Release = &g_object_unref>
using GOwned = std::unique_ptr<T, GReleaser<Release>>;

// A text GLib hands over, freed with g_free.
using GText = GOwned<char, &g_free>;
// An error a GLib call reported.
using GErrorOwned = GOwned<GError, &g_error_free>;

}  // namespace qor::platform
