// The single instance within one process: the socket's name, the message's fields, and the
// hand-over between a first instance and later starts (served, refused, too long, let go).

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/tests/support/processes.hpp"
#include "quillmere/platform/instance.hpp"

namespace quillmere::platform::instance {
namespace {

using base::testing::ScratchFolder;

// What a server posted, as the UI thread would get it.
struct Posted {
    std::mutex lock;
    std::condition_variable signal;
    std::vector<std::vector<std::string>> messages;

    Server::Post post() {
        return [this](std::vector<std::string> paths) {
            std::lock_guard hold(lock);
            messages.push_back(std::move(paths));
            signal.notify_all();
        };
    }
    std::vector<std::vector<std::string>> taken() {
        std::lock_guard hold(lock);
        return messages;
    }
};

TEST(Instance, TheNameIsAHashOfTheCanonicalPathWithItsCaseKept) {
    ScratchFolder home;
    std::filesystem::create_directories(home / "Cache");
    std::filesystem::create_directories(home / "cache");
    const std::string name = name_of(canonical_cache(home / "Cache"));
    ASSERT_EQ(name.size(), 2u + 32u);
    EXPECT_TRUE(name.starts_with("i-"));
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 2), std::string::npos) << name;
    // Other spellings of one folder share the name; a folder differing only in case does not.
    EXPECT_EQ(name_of(canonical_cache(home / "x" / ".." / "Cache" / "")), name);
    std::filesystem::create_directory_symlink(home / "Cache", home / "link");
    EXPECT_EQ(name_of(canonical_cache(home / "link")), name);
    EXPECT_NE(name_of(canonical_cache(home / "cache")), name);
    // A folder that does not exist yet still has its one name.
    EXPECT_EQ(name_of(canonical_cache(home / "later")), name_of(canonical_cache(home / "later/")));
}

TEST(Instance, MessagesCarryAnEmptyHeaderAndOneFieldPerPath) {
    struct Case {
        std::vector<std::string> paths;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {{}, {0}},
        {{"a"}, {0, 'a', 0}},
        {{"/x y/S.one", "b"}, {0, '/', 'x', ' ', 'y', '/', 'S', '.', 'o', 'n', 'e', 0, 'b', 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message(c.paths), c.bytes);
        EXPECT_EQ(paths_of(c.bytes), c.paths);
    }
    // Read leniently: empty fields dropped, a last field without its zero kept, bad UTF-8
    // replaced, and the header whatever it holds is not a path.
    EXPECT_EQ(paths_of(std::vector<std::uint8_t>{'h', 0, 0, 'a', 0, 0, 'b'}),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(paths_of(std::vector<std::uint8_t>{0, 0xFF, 'a', 0}),
              (std::vector<std::string>{"\xEF\xBF\xBD" "a"}));
    EXPECT_TRUE(paths_of(std::vector<std::uint8_t>{}).empty());
}

class InstanceHandOver : public ::testing::Test {
  protected:
    std::filesystem::path runtime() const { return home_ / "run" / "quillmere"; }
    std::filesystem::path cache(const char* name = "cache") const { return home_ / name; }
    ScratchFolder home_;
};

TEST_F(InstanceHandOver, TheFirstServesLaterStartsInOrderAndAnotherCacheIsItsOwn) {
    auto first = claim(runtime(), cache(), {});
    ASSERT_TRUE(std::holds_alternative<Server>(first));
    Posted posted;
    ASSERT_TRUE(std::get<Server>(first).serve(posted.post()));

    // The runtime folder is the user's alone.
    const auto perms = std::filesystem::status(runtime()).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);

    const std::vector<std::string> two = {"/n/A.one", "/n/B.one"};
    EXPECT_TRUE(std::holds_alternative<HandedOver>(claim(runtime(), cache(), two)));
    EXPECT_TRUE(std::holds_alternative<HandedOver>(claim(runtime(), cache(), {})));
    EXPECT_EQ(posted.taken(), (std::vector<std::vector<std::string>>{two, {}}));

    // Another cache folder has an instance of its own.
    auto other = claim(runtime(), cache("other"), {});
    EXPECT_TRUE(std::holds_alternative<Server>(other));
}

TEST_F(InstanceHandOver, AStartBeforeTheServerRunsIsServedOnceItDoes) {
    auto first = claim(runtime(), cache(), {});
    ASSERT_TRUE(std::holds_alternative<Server>(first));
    Posted posted;
    std::thread later([&] {
        EXPECT_TRUE(std::holds_alternative<HandedOver>(claim(runtime(), cache(), {"/p"})));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(posted.taken().empty());
    ASSERT_TRUE(std::get<Server>(first).serve(posted.post()));
    later.join();
    EXPECT_EQ(posted.taken(), (std::vector<std::vector<std::string>>{{"/p"}}));
}

TEST_F(InstanceHandOver, AFirstInstanceGoneLeavesTheNextStartFirst) {
    {
        auto first = claim(runtime(), cache(), {});
        ASSERT_TRUE(std::holds_alternative<Server>(first));
        ASSERT_TRUE(std::get<Server>(first).serve([](std::vector<std::string>) {}));
    }
    // Its socket file is still there; the lock went with it.
    auto next = claim(runtime(), cache(), {});
    ASSERT_TRUE(std::holds_alternative<Server>(next));
    Posted posted;
    ASSERT_TRUE(std::get<Server>(next).serve(posted.post()));
    EXPECT_TRUE(std::holds_alternative<HandedOver>(claim(runtime(), cache(), {"/q"})));
    EXPECT_EQ(posted.taken().size(), 1u);
}

TEST_F(InstanceHandOver, APeerOfAnotherUserIsRefusedAndTheStartGoesOnAlone) {
    auto first = claim(runtime(), cache(), {});
    ASSERT_TRUE(std::holds_alternative<Server>(first));
    Posted posted;
    // The server takes this process's own id for a stranger's.
    ASSERT_TRUE(std::get<Server>(first).serve(posted.post(), ::getuid() + 1));
    EXPECT_TRUE(std::holds_alternative<Alone>(claim(runtime(), cache(), {"/secret"})));
    EXPECT_TRUE(posted.taken().empty());
}

TEST_F(InstanceHandOver, AMessageOverOneMebibyteIsDroppedAndTheServerGoesOn) {
    auto first = claim(runtime(), cache(), {});
    ASSERT_TRUE(std::holds_alternative<Server>(first));
    Posted posted;
    ASSERT_TRUE(std::get<Server>(first).serve(posted.post()));
    const std::string huge(MESSAGE_LIMIT, 'x');
    EXPECT_TRUE(std::holds_alternative<Alone>(claim(runtime(), cache(), {huge})));
    EXPECT_TRUE(posted.taken().empty());
    // Just under the cap still goes through.
    const std::string large(MESSAGE_LIMIT - 2, 'y');
    EXPECT_TRUE(std::holds_alternative<HandedOver>(claim(runtime(), cache(), {large})));
    ASSERT_EQ(posted.taken().size(), 1u);
    EXPECT_EQ(posted.taken()[0], (std::vector<std::string>{large}));
}

TEST_F(InstanceHandOver, ARuntimeFolderOthersCanReachIsNotUsed) {
    std::filesystem::create_directories(runtime());
    std::filesystem::permissions(runtime(), std::filesystem::perms::others_all,
                                 std::filesystem::perm_options::add);
    EXPECT_TRUE(std::holds_alternative<Alone>(claim(runtime(), cache(), {})));
}

}  // namespace
}  // namespace quillmere::platform::instance
