#include <gtest/gtest.h>

#include <cstdlib>

#include "quillmere/tests/update/web.hpp"
#include "quillmere/update/agent.hpp"
#include "quillmere/update/check.hpp"
#include "quillmere/update/download.hpp"
#include "quillmere/update/stage.hpp"

namespace quillmere::update {
namespace {

using testing::WebServer;

TEST(UpdateDownload, AgainstALoopbackServer) {
    const std::string body(1000, 'b');
    WebServer server({{"latest.json", {200, body}},
                      {"gone.json", {500, "broken"}},
                      {"stalled.json", {200, "", true}}});
    ASSERT_TRUE(server.started());
    const std::vector<std::uint8_t> bytes(body.begin(), body.end());
    const struct {
        std::string path;
        std::size_t limit;
        std::expected<std::vector<std::uint8_t>, std::string> result;
    } cases[] = {
        {"latest.json", 1000, bytes},
        // One byte more than the limit is read, so that the check can name the size.
        {"latest.json", 999, bytes},
        {"latest.json", 998, std::unexpected("the answer is longer than 999 bytes")},
        {"gone.json", 100, std::unexpected("the server answered 500")},
        {"missing.json", 100, std::unexpected("the server answered 404")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.limit));
        EXPECT_EQ(download_from(server.site(), c.path, c.limit), c.result);
    }
    // A server that never answers is given up on at the time limit.
    auto stalled = download_from(server.site(), "stalled.json", 100, std::chrono::seconds(1));
    ASSERT_FALSE(stalled);
    EXPECT_NE(stalled.error().find("imed out"), std::string::npos) << stalled.error();
}

TEST(UpdateDownload, OnlyHttpsOrThisMachineServesUpdates) {
    const struct {
        std::string_view address;
        bool accepted;
    } cases[] = {
        {"https://mirror.example/shr/quillmere/", true},
        {"http://127.0.0.1:8080/shr/quillmere/", true},
        {"http://localhost/shr/quillmere/", true},
        {"http://[::1]:80/shr/quillmere/", true},
        {"http://mirror.example/shr/quillmere/", false},
        {"http://127.0.0.1.example/shr/quillmere/", false},
        {"file:///tmp/site/", false},
        {"https://", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(acceptable_site(c.address).has_value(), c.accepted);
    }
}

TEST(UpdateProxy, TheLoginIsKeptApartFromTheAddress) {
    ::setenv("https_proxy", "http://ann%40home:s%3Acret@proxy.test:3128/", 1);
    const std::optional<Proxy> proxy = proxy_for("https");
    ::unsetenv("https_proxy");
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->address, "http://proxy.test:3128/");
    EXPECT_EQ(proxy->login, "ann@home:s:cret");
}

// The proxy variables as a test sets them, put back as they were when it ends.
class ProxyVariables {
  public:
    explicit ProxyVariables(const std::string& http_proxy) {
        for (const char* name : NAMES) {
            if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
            ::unsetenv(name);
        }
        ::setenv("http_proxy", http_proxy.c_str(), 1);
    }
    ~ProxyVariables() {
        for (const char* name : NAMES) ::unsetenv(name);
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    ProxyVariables(const ProxyVariables&) = delete;
    ProxyVariables& operator=(const ProxyVariables&) = delete;

  private:
    static constexpr const char* NAMES[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                            "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    std::vector<std::pair<std::string, std::string>> saved_;
};

// Nothing listens here.
constexpr std::string_view CLOSED_SITE = "http://127.0.0.1:9/shr/quillmere/";

// A proxy with a login: the login reaches the proxy in its own header, and neither the client's
// error texts nor the check's "Cannot fetch" line ever hold it.
TEST(UpdateProxy, TheLoginReachesTheProxyAndNoLineShowsIt) {
    const std::string login = "ann%40home:s%3Acret@";
    {
        WebServer proxy({});
        ASSERT_TRUE(proxy.started());
        const ProxyVariables set("http://" + login + "127.0.0.1:" + std::to_string(proxy.port()));
        auto answered = download_from(CLOSED_SITE, "latest.json", 100);
        // The proxy, not the closed site, answered.
        EXPECT_EQ(answered, std::unexpected(std::string("the server answered 404")));
        const std::vector<std::string> requests = proxy.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_TRUE(requests[0].starts_with(
            "GET http://127.0.0.1:9/shr/quillmere/latest.json HTTP/1.1\r\n"))
            << requests[0];
        // "ann@home" and "s:cret", split at the first colon.
        EXPECT_NE(requests[0].find("\r\nProxy-Authorization: Basic YW5uQGhvbWU6czpjcmV0"),
                  std::string::npos)
            << requests[0];
    }
    // A proxy that is not there: the failure names where it looked, without the login.
    const ProxyVariables set("http://" + login + "127.0.0.1:9");
    auto failed = download_from(CLOSED_SITE, "latest.json", 100);
    ASSERT_FALSE(failed);
    Check look;
    look.fetch = [](std::string_view path, std::size_t limit) {
        return download_from(CLOSED_SITE, path, limit);
    };
    look.site = std::string(CLOSED_SITE);
    look.archive_name = std::string(ARCHIVE_NAME);
    ::testing::internal::CaptureStderr();
    const auto outcome = check(look);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome, std::unexpected(std::string(UNREACHABLE)));
    EXPECT_TRUE(said.starts_with("Cannot fetch http://127.0.0.1:9/shr/quillmere/latest.json: "))
        << said;
    for (const std::string& line : {failed.error(), said}) {
        SCOPED_TRACE(line);
        for (std::string_view secret : {"cret", "home", "%40", "%3A"}) {
            EXPECT_EQ(line.find(secret), std::string::npos) << secret;
        }
    }
}

}  // namespace
}  // namespace quillmere::update
