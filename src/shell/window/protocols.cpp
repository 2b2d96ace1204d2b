/*
 * Registers the two URI schemes on a WebKit context and marks both as secure. A `qor` request is
 * answered from the embedded page with a fresh nonce each time. An `asset` request is served only
 * when the requesting view is on the launcher's own page: its address is parsed, resolved inside
 * the asset scope and read from disk. On each path, a request ends in exactly one call to
 * `finish_with` or `finish_refused`.
 */
#include "shell/window/protocols.h"

#include "shell/asset_scope.h"
#include "shell/window/page_assets.h"
#include "shell/window/page_policy.h"
#include "platform/files.h"
#include "platform/glib_handle.h"

namespace qor::window {

namespace {

using platform::GOwned;

// Wraps the text in a GError of the G_IO_ERROR domain. The wrapper frees it after WebKit is told.
void finish_refused(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& why) {
    const platform::GErrorOwned error(g_error_new_literal(G_IO_ERROR, code, why.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void finish_with(WebKitURISchemeRequest* request, std::string bytes, const std::string& content_type,
                 const std::optional<std::string>& policy) {
    // The size is read before the move, which leaves `bytes` empty.
    const auto size = static_cast<gint64>(bytes.size());
    // The body moves into a heap string that the GBytes frees through its free function when the
    // last reference drops. This lets the stream read the data without a copy.
    auto* owned = new std::string(std::move(bytes));
    const GOwned<GBytes, &g_bytes_unref> data(g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned));
    const GOwned<GInputStream> stream(g_memory_input_stream_new_from_bytes(data.get()));
    const GOwned<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    // The response takes the headers over.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    // Only page responses for HTML pass a policy. Asset responses pass none.
    if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Judged by the view's current address. A request with no view counts as not from the page.
bool from_launcher_page(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    return view && is_launcher_page(webkit_web_view_get_uri(view));
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
    const auto& hashes = *static_cast<const std::vector<std::string>*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A null path becomes "", which means "/index.html". A new nonce per request gives each HTML
    // response its own, used in both its body and its policy.
    auto answer = answer_page_request(path ? path : "", hashes, fresh_nonce());
    if (!answer) return finish_refused(request, G_IO_ERROR_NOT_FOUND, "the page is missing");
    finish_with(request, std::move(answer->bytes), answer->content_type, answer->security_policy);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
    // The origin check comes first, so no address is parsed and no file is touched for other
    // pages.
    if (!from_launcher_page(request)) return finish_refused(request, G_IO_ERROR_PERMISSION_DENIED, "not allowed");
    auto path = asset_path_from_address(webkit_uri_scheme_request_get_uri(request));
    if (!path) return finish_refused(request, G_IO_ERROR_INVALID_ARGUMENT, "not an asset address");
    auto file = resolve_asset(*path);
    if (!file) return finish_refused(request, G_IO_ERROR_PERMISSION_DENIED, file.error());
    auto bytes = platform::read_file_bytes(*file);
    if (!bytes) return finish_refused(request, G_IO_ERROR_FAILED, "unreadable");
    // The content type comes from the resolved file's own name, not from the requested address.
    finish_with(request, std::move(*bytes), content_type_for(file->native()), std::nullopt);
}

void register_secure_scheme(WebKitWebContext* context, const char* scheme, WebKitURISchemeRequestCallback serve,
                            gpointer data) {
    // No destroy function is given, so `data` is never freed here and must outlive the context.
    webkit_web_context_register_uri_scheme(context, scheme, serve, data, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), scheme);
}

}  // namespace

void register_page_protocol(WebKitWebContext* context, const std::vector<std::string>& script_hashes) {
    // The cast only fits the `gpointer` slot. `serve_page` reads the vector back as const.
    register_secure_scheme(context, "qor", serve_page, const_cast<std::vector<std::string>*>(&script_hashes));
}

void register_asset_protocol(WebKitWebContext* context) {
    register_secure_scheme(context, "asset", serve_asset, nullptr);
}

}  // namespace qor::window
