#include "quillmere/update/agent.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace quillmere::update {

namespace {

std::once_flag STARTED;

std::size_t dropped(char*, std::size_t size, std::size_t count, void*) { return size * count; }

struct Easy {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    ~Easy() {
        curl_slist_free_all(headers);
        if (handle != nullptr) curl_easy_cleanup(handle);
    }
};

}  // namespace

Agent agent(std::string url, std::chrono::seconds limit) { return Agent(std::move(url), limit); }

std::expected<void, std::string> Agent::post(std::string_view body,
                                             std::string_view content_type) const {
    std::call_once(STARTED, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Easy easy;
    if (easy.handle == nullptr) return std::unexpected(std::string("no HTTP client could start"));
    char error[CURL_ERROR_SIZE] = {};
    const std::string header = "Content-Type: " + std::string(content_type);
    easy.headers = curl_slist_append(easy.headers, header.c_str());
    // Unset, libcurl adds "Expect: 100-continue" and waits for the server before the body.
    easy.headers = curl_slist_append(easy.headers, "Expect:");
    CURL* h = easy.handle;
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Threads of ours: no signals for name lookups' time limits.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(limit_.count()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, dropped);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Quillmere");
    const CURLcode done = curl_easy_perform(h);
    if (done != CURLE_OK) {
        return std::unexpected(error[0] != '\0' ? std::string(error)
                                                : std::string(curl_easy_strerror(done)));
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
        return std::unexpected("the server answered " + std::to_string(status));
    }
    return {};
}

}  // namespace quillmere::update
