// SHA-256 of files and file ranges, remembered for this process by the
// file's identity (device, inode, size, modification and change times), so
// an unchanged add-on is hashed once however many places ask.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "check/container.h"
#include "platform/result.h"

namespace qor::check {

using Sha256 = std::array<unsigned char, 32>;

// SHA-256 of up to `length` bytes from `offset` of an open file (a file
// that ends early ends the stream). The error is the system's text.
Result<Sha256> range_sha256(const platform::FileDescriptor& file, std::uint64_t offset, std::uint64_t length);

// SHA-256 of a whole file as 64 lower-case hex digits.
Result<std::string> file_sha256_hex(const fs::path& path);

// A digest as 64 lower-case hex digits.
std::string sha256_hex(const Sha256& digest);

// Forgets every remembered digest.
void clear_digest_memo();
// How many ranges were hashed (not answered from the memo) so far.
std::uint64_t digests_computed();

}  // namespace qor::check
