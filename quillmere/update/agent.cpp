#include "quillmere/update/agent.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "base/os/system.hpp"
#include "quillmere/library/locate.hpp"

namespace quillmere::update {

namespace {

std::once_flag STARTED;

std::size_t dropped(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

struct Easy {
    CURL* handle = nullptr;
    curl_slist* headers = nullptr;
    ~Easy() {
        curl_slist_free_all(headers);
        if (handle != nullptr) curl_easy_cleanup(handle);
    }
};

constexpr long CONNECT_SECONDS = 30;

// Collects a body up to its limit; a longer one stops the transfer.
struct Body {
    std::vector<std::uint8_t> bytes;
    std::size_t limit = 0;
    bool over = false;
};

std::size_t kept(char* data, std::size_t size, std::size_t count, void* to) {
    auto* body = static_cast<Body*>(to);
    const std::size_t n = size * count;
    if (n > body->limit - body->bytes.size()) {
        body->over = true;
        return 0;
    }
    body->bytes.insert(body->bytes.end(), data, data + n);
    return n;
}

// The settings every request shares: no redirects, the time limits, the proxy.
// libcurl copies the texts it is given, so the proxy's need not outlive the call.
void prepare(CURL* h, const std::string& url, std::chrono::seconds limit, char* error) {
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Threads of ours: no signals for name lookups' time limits.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(limit.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, CONNECT_SECONDS);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Quillmere");
    const std::string_view scheme = std::string_view(url).substr(0, url.find("://"));
    const std::optional<Proxy> proxy = proxy_for(scheme);
    if (proxy) {
        curl_easy_setopt(h, CURLOPT_PROXY, proxy->address.c_str());
        if (!proxy->login.empty()) curl_easy_setopt(h, CURLOPT_PROXYUSERPWD, proxy->login.c_str());
        if (auto skipped = base::os::environment("no_proxy")) {
            curl_easy_setopt(h, CURLOPT_NOPROXY, skipped->c_str());
        } else if (auto upper = base::os::environment("NO_PROXY")) {
            curl_easy_setopt(h, CURLOPT_NOPROXY, upper->c_str());
        }
    } else {
        // The environment was read above; libcurl is not to read it again with the login.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
    }
}

// A request's handle with the shared settings; false when the client cannot start.
bool begin(Easy& easy, char* error, const std::string& url, std::chrono::seconds limit) {
    std::call_once(STARTED, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    easy.handle = curl_easy_init();
    if (easy.handle == nullptr) return false;
    prepare(easy.handle, url, limit, error);
    return true;
}

std::string failure(CURLcode done, const char* error) {
    return error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(done));
}

}  // namespace

std::optional<Proxy> proxy_for(std::string_view scheme) {
    // As libcurl reads them: "http_proxy" only in lower case (CGI sets HTTP_PROXY from a header).
    std::optional<std::string> value;
    if (scheme == "https") {
        value = base::os::environment("https_proxy");
        if (!value) value = base::os::environment("HTTPS_PROXY");
    } else {
        value = base::os::environment("http_proxy");
    }
    if (!value) value = base::os::environment("all_proxy");
    if (!value) value = base::os::environment("ALL_PROXY");
    if (!value || value->empty()) return std::nullopt;
    std::string address = *value;
    const std::size_t start =
        address.find("://") == std::string::npos ? 0 : address.find("://") + 3;
    const std::size_t end = address.find_first_of("/?#", start);
    const std::size_t at = address.rfind('@', end == std::string::npos ? address.size() : end);
    Proxy proxy;
    if (at != std::string::npos && at >= start) {
        proxy.login = library::decode(std::string_view(address).substr(start, at - start));
        address.erase(start, at + 1 - start);
    }
    proxy.address = std::move(address);
    return proxy;
}

Agent agent(std::string url, std::chrono::seconds limit) {
    return Agent(std::move(url), limit);
}

std::expected<void, std::string> Agent::post(std::string_view body,
                                             std::string_view content_type) const {
    Easy easy;
    char error[CURL_ERROR_SIZE] = {};
    if (!begin(easy, error, url_, limit_)) {
        return std::unexpected(std::string("no HTTP client could start"));
    }
    const std::string header = "Content-Type: " + std::string(content_type);
    easy.headers = curl_slist_append(easy.headers, header.c_str());
    // Unset, libcurl adds "Expect: 100-continue" and waits for the server before the body.
    easy.headers = curl_slist_append(easy.headers, "Expect:");
    CURL* h = easy.handle;
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, dropped);
    const CURLcode done = curl_easy_perform(h);
    if (done != CURLE_OK) return std::unexpected(failure(done, error));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
        return std::unexpected("the server answered " + std::to_string(status));
    }
    return {};
}

std::expected<std::vector<std::uint8_t>, std::string> Agent::get(std::size_t limit) const {
    Easy easy;
    char error[CURL_ERROR_SIZE] = {};
    if (!begin(easy, error, url_, limit_)) {
        return std::unexpected(std::string("no HTTP client could start"));
    }
    Body body;
    body.limit = limit;
    curl_easy_setopt(easy.handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy.handle, CURLOPT_WRITEFUNCTION, kept);
    curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, &body);
    const CURLcode done = curl_easy_perform(easy.handle);
    if (body.over) {
        return std::unexpected("the answer is longer than " + std::to_string(limit) + " bytes");
    }
    if (done != CURLE_OK) return std::unexpected(failure(done, error));
    long status = 0;
    curl_easy_getinfo(easy.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400 || status < 200 || status >= 300) {
        return std::unexpected("the server answered " + std::to_string(status));
    }
    return std::move(body.bytes);
}

}  // namespace quillmere::update
