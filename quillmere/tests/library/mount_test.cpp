// Share addresses as the user types them, and how the library resolves each form of address.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/tests/support/processes.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/library/locate.hpp"
#include "quillmere/library/mount.hpp"

namespace quillmere::library {
namespace {

namespace fs = std::filesystem;

struct Parsed {
    const char* address;
    const char* server;
    const char* share;
    const char* domain;
    const char* path;
    std::optional<std::string> user;
    const char* url;
    const char* endpoint;
    const char* name;
};

TEST(Mount, AddressesParseAndWriteBackWithoutTheirPassword) {
    const Parsed cases[] = {
        {"smb://OFFICE;reader@nas:445/Notes/Work%20Books/2024", "nas:445", "Notes", "OFFICE",
         "Work Books/2024", "reader", "smb://OFFICE;reader@nas:445/Notes/Work%20Books/2024",
         "nas:445", "2024"},
        {R"(\\nas\Notes\Work)", "nas", "Notes", "", "Work", std::nullopt, "smb://nas/Notes/Work",
         "nas:445", "Work"},
        {"smb://reader:s3cret:more@nas/Notes", "nas", "Notes", "", "", "reader",
         "smb://reader@nas/Notes", "nas:445", "Notes"},
        {"smb://GUEST@nas/Notes", "nas", "Notes", "", "", std::nullopt, "smb://nas/Notes",
         "nas:445", "Notes"},
        {"smb://@nas/Notes", "nas", "Notes", "", "", std::nullopt, "smb://nas/Notes", "nas:445",
         "Notes"},
        {"smb://nas//Notes///Work/", "nas", "Notes", "", "Work", std::nullopt,
         "smb://nas/Notes/Work", "nas:445", "Work"},
        {"nas/Notes", "nas", "Notes", "", "", std::nullopt, "smb://nas/Notes", "nas:445", "Notes"},
        {"smb://nas", "nas", "", "", "", std::nullopt, "smb://nas", "nas:445", ""},
        {"SMB://nas/Notes", "nas", "Notes", "", "", std::nullopt, "smb://nas/Notes", "nas:445",
         "Notes"},
        {"  smb://nas/Notes\u3000", "nas", "Notes", "", "", std::nullopt, "smb://nas/Notes",
         "nas:445", "Notes"},
        {"smb://a@b@nas/N%C3%A9", "nas", "Né", "", "", "a@b", "smb://a%40b@nas/N%C3%A9",
         "nas:445", "Né"},
        {"smb://Office%20Mac._smb._tcp.local./Notes", "Office%20Mac._smb._tcp.local.", "Notes",
         "", "", std::nullopt, "smb://Office%20Mac._smb._tcp.local./Notes",
         "Office Mac.local:445", "Notes"},
        {"smb://._smb._tcp.local/Notes", "._smb._tcp.local", "Notes", "", "", std::nullopt,
         "smb://._smb._tcp.local/Notes", "._smb._tcp.local:445", "Notes"},
    };
    for (const Parsed& c : cases) {
        SCOPED_TRACE(c.address);
        const auto mount = Mount::from_address(c.address);
        ASSERT_TRUE(mount);
        EXPECT_EQ(mount->server, c.server);
        EXPECT_EQ(mount->share, c.share);
        EXPECT_EQ(mount->domain, c.domain);
        EXPECT_EQ(mount->path, c.path);
        EXPECT_EQ(mount->user, c.user);
        EXPECT_EQ(mount->url(), c.url);
        EXPECT_EQ(mount->endpoint(), c.endpoint);
        EXPECT_EQ(mount->name(), c.name);
        // Written back, it reads as itself.
        EXPECT_EQ(Mount::from_address(mount->url()), mount);
    }
}

TEST(Mount, RejectedAddresses) {
    for (const char* address : {"", "   ", "smb://", "smb://reader@", "smb:///Notes",
                                "smb://my nas/Notes", "smb://nas\u00a0x/Notes", "\\\\", "smb://a:b@"}) {
        EXPECT_EQ(Mount::from_address(address), std::nullopt) << address;
    }
}

TEST(Mount, HostsDecodingAndEncoding) {
    const std::pair<const char*, const char*> hosts[] = {
        {"nas:+445", "nas"}, {"nas:445", "nas"},   {"nas:-445", "nas:-445"},
        {"nas:65536", "nas:65536"}, {"nas:", "nas:"}, {":445", ":445"},
        {"nas", "nas"},      {"[::1]:445", "[::1]"}, {"nas:4x5", "nas:4x5"},
        {"nas:+", "nas:+"},
    };
    for (const auto& [server, host] : hosts) EXPECT_EQ(Mount::host(server), host) << server;

    const std::pair<const char*, const char*> decoded[] = {
        {"a%2Fb%zz%4", "a/b%zz%4"}, {"%e2%82%ac", "€"}, {"a+b", "a+b"},
        {"%FF", "\uFFFD"},          {"%", "%"},         {"100%", "100%"},
    };
    for (const auto& [text, out] : decoded) EXPECT_EQ(decode(text), out) << text;

    EXPECT_EQ(encode("Work Books/été"), "Work%20Books/%C3%A9t%C3%A9");
    EXPECT_EQ(encode("a@b;c:d-._~"), "a%40b%3Bc%3Ad-._~");

    EXPECT_EQ(bonjour_instance("Office%20Mac._smb._tcp.local..."), "Office Mac");
    EXPECT_EQ(bonjour_instance("._smb._tcp.local"), std::nullopt);
    EXPECT_EQ(bonjour_instance("Mac._SMB._tcp.local"), std::nullopt);
    EXPECT_EQ(bonjour_instance("nas"), std::nullopt);

    const std::pair<const char*, const char*> concealed[] = {
        {"smb://u:pw@nas/N", "smb://u@nas/N"},
        {"SMB://D;u:pw@x@nas/N", "SMB://D;u@nas/N"},
        {"smb://u:pw@", "smb://u@"},
        {"smb://nas:445/N", "smb://nas:445/N"},
        {"smb://nas/N/a:b@c", "smb://nas/N/a:b@c"},
        {"/home/u:pw@x", "/home/u:pw@x"},
    };
    for (const auto& [typed, kept] : concealed) EXPECT_EQ(without_password(typed), kept) << typed;
}

// The text of every file under `folder`.
std::string everything_under(const fs::path& folder) {
    std::string all;
    if (!fs::exists(folder)) return all;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
}

TEST(Library, EachFormOfAddressResolves) {
    const base::testing::ScratchFolder scratch;
    const fs::path cache = scratch / "cache";
    fs::create_directories(scratch / "Book");
    const std::string local_failure = "{local}";
    struct Case {
        std::string address;
        // The library's address, its name, and its sentence ("{local}": tried as a folder, and
        // not found).
        std::string kept;
        std::string name;
        std::string sentence;
    };
    const std::string book = (scratch / "Book").string();
    const std::vector<Case> cases = {
        {"live://ab12", "live://ab12", "Shared notebook",
         std::string(text(Sentence::LiveLater))},
        {"live:/ab12", "live:/ab12", "ab12", local_failure},
        {"LIVE://ab12", "LIVE://ab12", "ab12", local_failure},
        {"smb://nas/Notes/Work", "smb://nas/Notes/Work", "Work",
         std::string(text(Sentence::OnShareLater))},
        {"smb://reader:pw-typed@nas/Notes", "smb://reader@nas/Notes", "Notes",
         std::string(text(Sentence::OnShareLater))},
        {"smb://nas", "smb://nas", "", std::string(text(Sentence::OnShareLater))},
        {"SMB://nas/Notes", "SMB://nas/Notes", "Notes", local_failure},
        {"smb://reader:pw-typed@", "smb://reader@", "reader@", local_failure},
        {book, book, "Book", ""},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const Library library = Library::notebook(c.address, cache);
        EXPECT_EQ(library.address(), c.kept);
        EXPECT_EQ(library.name(), c.name);
        if (c.sentence.empty()) {
            EXPECT_NE(library.session(), nullptr);
        } else if (c.sentence == local_failure) {
            ASSERT_NE(library.failure(), nullptr);
            EXPECT_NE(*library.failure(), text(Sentence::OnShareLater));
            EXPECT_NE(*library.failure(), text(Sentence::LiveLater));
        } else {
            ASSERT_NE(library.failure(), nullptr);
            EXPECT_EQ(*library.failure(), c.sentence);
        }
    }
    const std::string said = testing::internal::GetCapturedStderr();
    // A password typed into an address reaches no line and no file.
    EXPECT_EQ(said.find("pw-typed"), std::string::npos) << said;
    EXPECT_EQ(everything_under(scratch.path()).find("pw-typed"), std::string::npos);
}

}  // namespace
}  // namespace quillmere::library
