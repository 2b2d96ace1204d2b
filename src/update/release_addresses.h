// The project's addresses on GitHub, all derived from the one repository
// build setting: the release list, the release downloads and the releases page.
#pragma once

#include <string>
#include <string_view>

namespace qor::update {

// "owner/name".
std::string_view repository();

// GitHub's REST API host.
inline constexpr std::string_view kGithubApi = "https://api.github.com";

// <api>/repos/<owner>/<name>/releases?per_page=30: the first page of the list.
std::string release_list_address(std::string_view api);

// https://github.com/<owner>/<name>/releases/download/<tag>/<file>.
std::string release_download_address(std::string_view tag, std::string_view file);

// https://github.com/<owner>/<name>/releases/: every release's page starts so.
std::string releases_page_prefix();

}  // namespace qor::update
