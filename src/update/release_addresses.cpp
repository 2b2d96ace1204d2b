/*
 * Builds the project's GitHub addresses by joining the QOR_REPOSITORY macro with fixed path
 * pieces; tag, file and API host are pasted in unescaped.
 */
#include "update/release_addresses.h"

namespace qor::update {

namespace {

// Shared base of the download and page addresses, so both name the same repository.
std::string repository_page() { return "https://github.com/" + std::string(repository()); }

}  // namespace

std::string_view repository() { return QOR_REPOSITORY; }

std::string release_list_address(std::string_view api) {
    return std::string(api) + "/repos/" + std::string(repository()) + "/releases?per_page=30";
}

std::string release_download_address(std::string_view tag, std::string_view file) {
    return repository_page() + "/releases/download/" + std::string(tag) + "/" + std::string(file);
}

std::string releases_page_prefix() { return repository_page() + "/releases/"; }

}  // namespace qor::update
