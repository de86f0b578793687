#pragma once

// The HTTPS client of the program's own web requests (the crash report's upload now), over
// libcurl: the system's root certificates, a proxy from the environment ("https_proxy" and the
// like), no redirects, and a time limit on the whole request.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace quillmere::update {

class Agent {
  public:
    Agent(std::string url, std::chrono::seconds limit) : url_(std::move(url)), limit_(limit) {}

    // POSTs `body` with the content type; the response's body is dropped unread. The client's
    // own text on failure, a status of 400 or more among them.
    [[nodiscard]] std::expected<void, std::string> post(std::string_view body,
                                                        std::string_view content_type) const;

    const std::string& url() const { return url_; }

  private:
    std::string url_;
    std::chrono::seconds limit_;
};

// A client for `url` that gives up after `limit`.
Agent agent(std::string url, std::chrono::seconds limit);

}  // namespace quillmere::update
