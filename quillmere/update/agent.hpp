#pragma once

// The HTTPS client of the program's own web requests (the crash report's upload, the update
// check), over libcurl: the system's root certificates (no built-in ones), a proxy from the
// environment ("https_proxy" and the like, its login handed to the client apart from the address
// so that no error text shows it), no redirects, a time limit on the whole request and 30 seconds
// to connect.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::update {

class Agent {
  public:
    Agent(std::string url, std::chrono::seconds limit) : url_(std::move(url)), limit_(limit) {}

    // POSTs `body` with the content type; the response's body is dropped unread. The client's
    // own text on failure, a status of 400 or more among them.
    [[nodiscard]] std::expected<void, std::string> post(std::string_view body,
                                                        std::string_view content_type) const;

    // GETs the address: its body, at most `limit` bytes (a longer one is refused unread), or the
    // client's own text on failure.
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> get(
        std::size_t limit) const;

    const std::string& url() const { return url_; }

  private:
    std::string url_;
    std::chrono::seconds limit_;
};

// A client for `url` that gives up after `limit`.
Agent agent(std::string url, std::chrono::seconds limit);

// The environment's proxy for an address with this scheme ("http" or "https"), split: the
// address without its login, and the login ("user:password", percent-decoded) if it had one.
struct Proxy {
    std::string address;
    std::string login;
};
std::optional<Proxy> proxy_for(std::string_view scheme);

}  // namespace quillmere::update
