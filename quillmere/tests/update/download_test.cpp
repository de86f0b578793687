#include <gtest/gtest.h>

#include "quillmere/tests/update/web.hpp"
#include "quillmere/update/agent.hpp"
#include "quillmere/update/download.hpp"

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

}  // namespace
}  // namespace quillmere::update
