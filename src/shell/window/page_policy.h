// The page's security policy, content types and the style nonce.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qor::window {

// The origin under which the view addresses the asset protocol.
inline constexpr std::string_view kAssetOrigin = "asset://localhost";
// What the page's `theme-css` element carries in place of a nonce.
inline constexpr std::string_view kStyleNoncePlaceholder = "__QOR_STYLE_NONCE__";

// The launcher's own page is served from this origin.
inline constexpr std::string_view kPageOrigin = "qor://localhost";

// Whether an address is on the launcher's own page origin (none counts as no).
bool is_launcher_page(const char* address);

// The policy every page response starts from.
std::string security_policy();
// The policy of one HTML response: the shell's script hashes in script-src,
// the response's nonce in style-src.
std::string response_security_policy(std::span<const std::string> script_hashes, std::string_view nonce);
// Every occurrence of the placeholder replaced by the nonce.
std::string with_style_nonce(std::string html, std::string_view nonce);

// The content type of a file by its extension.
std::string content_type_for(std::string_view path);

// "'sha256-<Base64 of the digest>'" of a script's text.
std::string script_hash(std::string_view script);
// A fresh random nonce (Base64 of 16 bytes).
std::string fresh_nonce();

}  // namespace qor::window
