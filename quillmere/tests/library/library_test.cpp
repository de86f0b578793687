// The notebook library over copies of the real notebook and sections: names, tabs, the first
// section, keys, and opening, keeping and sharing section sessions between threads.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <future>
#include <thread>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/now.hpp"
#include "notebook/session/sessions.hpp"
#include "onestore/op/op.hpp"
#include "onestore/page/page.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/library/background.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/library/titled.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere::library {
namespace {

namespace fs = std::filesystem;
using base::testing::ScratchFolder;
using notebook::session::Section;
using quillmere::testing::first_text;
using quillmere::testing::text_of;

// The parent of the folder of real fixtures, so that both "real" and "notebooks" can be reached
// from it.
fs::path fixtures() {
    return base::testing::real_fixtures().parent_path();
}

// A writable copy of a fixture file or folder.
void copy_writable(const fs::path& from, const fs::path& to) {
    // The copy does not create missing parents, and callers name paths such as "nb/Inside/A.one".
    fs::create_directories(to.parent_path());
    fs::copy(from, to, fs::copy_options::recursive);
    // A copy keeps the permissions of its source, so a read-only fixture would give a section that
    // no edit could be written to. The flag is added and the other permissions are left alone.
    fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
    if (fs::is_directory(to)) {
        // The notebook folder's own permission is not enough: each file and folder inside is made
        // writable as well.
        for (const auto& entry : fs::recursive_directory_iterator(to)) {
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        }
    }
}

fs::path study_notes(const ScratchFolder& scratch) {
    // The folder's name is what the library shows as the notebook's name, so it is chosen here and
    // not taken from the fixture.
    const fs::path folder = scratch / "Study Notes";
    copy_writable(fixtures() / "notebooks" / "study-notes", folder);
    return folder;
}

void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary: it is closed, and its bytes handed to the system, before the next
    // statement reads the file. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

// Distinct real sections: copies of one file would be told apart as copies of one section.
fs::path real_section(std::size_t index) {
    static const char* const SECTIONS[] = {"Overview.one",          "Quick Notes.one",
                                           "Tools/Acronyms.one",    "Personal/Other.one",
                                           "Information/SE KT.one", "Notes/Technical.one"};
    // There are six sections and the index wraps, so index 6 gives the first one again. A notebook
    // built from more than six would hold copies of one section.
    return fixtures() / "notebooks" / "study-notes" / SECTIONS[index % std::size(SECTIONS)];
}

// Library::open_by takes the library as a shared pointer, while the functions that make one return
// it by value.
std::shared_ptr<Library> shared(Library library) {
    return std::make_shared<Library>(std::move(library));
}

Clock::time_point later() {
    // Long enough for a cache held elsewhere to be let go. Tests that want an immediate answer
    // pass Clock::now() instead, which fails at once when the cache is busy.
    return Clock::now() + std::chrono::seconds(30);
}

std::shared_ptr<Wake> no_wake() {
    return std::make_shared<Wake>();
}

const void* live(const Section& section) {
    // The address only serves to tell one live session from another. It is never dereferenced, and
    // it keeps nothing alive.
    return notebook::session::Sessions::live(section).get();
}

// Gives 0 after recording the failure, so a caller that expects more than 0 pages fails too
// instead of going on. The replica handle is released on return, before the caller closes the
// section.
std::size_t pages(const Section& section) {
    auto replica = section.replica();
    EXPECT_TRUE(replica) << replica.error().to_string();
    if (!replica) return 0;
    auto listed = (*replica)->pages();
    EXPECT_TRUE(listed) << listed.error().to_string();
    return listed ? listed->size() : 0;
}

// Takes the section by value: after this call the caller no longer owns a session, and its cache
// can be opened again.
void close(Section section) {
    auto closed = Section::close(std::move(section));
    EXPECT_TRUE(closed) << closed.error().to_string();
}

// Sessions pushed out of a kept list close on jobs; none may outlive its test's folder.
void wait_for_jobs() {
    while (RUNNING.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

Key key_marked(std::uint8_t mark) {
    Key key;
    // The descriptor is a single byte equal to the mark. It is enough to recognise which key was
    // kept, but it opens no section.
    key.descriptor = std::make_shared<const std::vector<std::uint8_t>>(1, mark);
    return key;
}

std::optional<std::uint8_t> mark_of(const std::optional<Key>& key) {
    // No key, a key without a descriptor and an empty descriptor all give nothing, so a comparison
    // with a number fails instead of reading past the end.
    if (!key || !key->descriptor || key->descriptor->empty()) return std::nullopt;
    return key->descriptor->front();
}

TEST(Names, EntriesAndSections) {
    struct Case {
        const char* path;
        std::optional<std::string> name;
        const char* entry;
        const char* section;
    };
    // The two names differ on purpose. entry_name removes only a lower-case ".one", so "Work.ONE"
    // stays whole, and it keeps the raw byte 0xFF. section_name removes the ending in either case,
    // leaves ".one" alone because nothing would remain, and turns the bad byte into the
    // replacement character EF BF BD. A given name wins over the file's. "Deleted Pages" needs the
    // bin folder in its exact case: "onenote_recyclebin" gets no special name.
    const Case cases[] = {
        {"a/b/Work.one", {}, "Work", "Work"},
        {"Work.ONE", {}, "Work.ONE", "Work"},
        {".one", {}, "", ".one"},
        {"Notes/Plan.2024.one", {}, "Plan.2024", "Plan.2024"},
        {"Notes/.hidden", {}, ".hidden", ".hidden"},
        {"Notes/..", {}, "..", ".."},
        {"OneNote_RecycleBin/OneNote_DeletedPages.one",
         {},
         "OneNote_DeletedPages",
         "Deleted Pages"},
        {"Group/OneNote_RecycleBin/OneNote_DeletedPages.one",
         {},
         "OneNote_DeletedPages",
         "Deleted Pages"},
        {"onenote_recyclebin/OneNote_DeletedPages.one",
         {},
         "OneNote_DeletedPages",
         "OneNote_DeletedPages"},
        {"Notes/Plan.one", std::string("Plans for May"), "Plan", "Plans for May"},
        {"Notes/Bad\xFF.one", {}, "Bad\xFF", "Bad\xEF\xBF\xBD"},
        {"", {}, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(entry_name(c.path), c.entry) << c.path;
        // The same path goes through both functions, so each row shows how they differ.
        EXPECT_EQ(section_name(c.path, c.name), c.section) << c.path;
    }
}

TEST(Names, FileNames) {
    const ScratchFolder scratch;
    fs::create_directories(scratch / "Real");
    fs::create_symlink(scratch / "Real", scratch / "Link");
    struct Case {
        const char* name;
        fs::path path;
        const char* file_name;
    };
    // An existing path is resolved first, so the link gives "Real" and a final slash does no harm.
    // A missing path cannot be resolved, and its last part is used as it stands.
    const Case cases[] = {
        {"a folder", scratch / "Real", "Real"},
        {"a link names its target", scratch / "Link", "Real"},
        {"a final slash", (scratch / "Real").string() + "/", "Real"},
        {"a missing path as given", scratch / "Gone" / "Notes", "Notes"},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(file_name(c.path), c.file_name) << c.name;
}

TEST(DisplayNames, OnlyAnObjectOfStrings) {
    const ScratchFolder scratch;
    using Names = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        std::string text;
        Names names;
    };
    // The file is taken whole or not at all: in the "a number value" row the good member "a" is
    // lost along with the bad one. Space around the object is allowed, anything else after it is
    // not. The "too large" text is valid JSON but 8 bytes over the limit, from the six characters
    // before the filling and the two after it.
    const Case cases[] = {
        {"one member", R"({"/home/me/Work":"Work notes"})", {{"/home/me/Work", "Work notes"}}},
        {"white space around", " \n{ \"a\" : \"A\" , \"b\":\"B\" }\n ", {{"a", "A"}, {"b", "B"}}},
        {"the later of two keeps", R"({"a":"first","a":"second"})", {{"a", "second"}}},
        {"an empty object", "{}", {}},
        {"an array", R"([{"a":"A"}])", {}},
        {"a number value", R"({"a":"A","b":2})", {}},
        {"something after", R"({"a":"A"} x)", {}},
        {"a second object after", R"({"a":"A"}{})", {}},
        {"cut short", R"({"a":"A")", {}},
        {"not JSON", "Work notes", {}},
        {"too large", "{\"a\":\"" + std::string(DISPLAY_NAMES_LIMIT, 'x') + "\"}", {}},
    };
    for (const Case& c : cases) {
        write(scratch / "display-names.json", c.text);
        EXPECT_EQ(read_display_names(scratch / "display-names.json"), c.names) << c.name;
    }
    // A missing file reads as no names, not as an error.
    EXPECT_EQ(read_display_names(scratch / "missing.json"), Names{});

    write(scratch / "display-names.json", R"({"/n/Work":"Mine","/n/work":"Other"})");
    // The lookup is by the exact text of the address: "/n/work" is another notebook, and a final
    // slash finds nothing.
    EXPECT_EQ(display_name(scratch.path(), "/n/Work"), "Mine");
    EXPECT_EQ(display_name(scratch.path(), "/n/Work/"), std::nullopt);
}

TEST(Library, TabsAndFirstSectionOfARealNotebook) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    const fs::path folder = study_notes(scratch);
    const Library library = Library::notebook(folder.string(), scratch / "cache");
    ASSERT_EQ(library.failure(), nullptr) << *library.failure();
    EXPECT_EQ(library.name(), "Study Notes");

    struct Case {
        const char* folder;
        std::vector<std::string> names;
    };
    // Only the sections directly in a folder become its tabs. The "Notes" row is not in
    // alphabetical order, so a listing that sorted by name would fail here. A group without
    // sections and a folder that does not exist both give an empty list.
    const Case cases[] = {
        {"", {"Overview", "Quick Notes"}},
        {"Personal", {"Other"}},
        {"Notes",
         {"Daily Notes 2019", "Meeting Notes", "Study List", "Angular 2+", "Javascript", ".NET",
          ".NET Core 2", ".NET Core", "HTML CSS", "dotNet Core", "Technical", "Training",
          "New Section 1", "Cheat Sheets"}},
        {"Information/New Section Group", {}},
        {"No Such Folder", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        for (const auto& tab : library.tabs(c.folder)) names.push_back(tab.name);
        EXPECT_EQ(names, c.names) << c.folder;
    }
    const auto personal = library.tabs("Personal");
    // The size is asserted first because the lines below index the list.
    ASSERT_EQ(personal.size(), 1u);
    EXPECT_EQ(personal[0].path, "Personal/Other.one");
    EXPECT_EQ(personal[0].color, library.section_color("Personal/Other.one"));
    // Without this, the comparison above would also pass if both colours were missing.
    EXPECT_TRUE(personal[0].color.has_value());

    EXPECT_EQ(library.first_section(), "Overview.one");
    EXPECT_TRUE(library.contains("Notes/Technical.one"));
    // Section paths are compared by case, even where the file system would not tell them apart.
    EXPECT_FALSE(library.contains("notes/technical.one"));
    // An opened notebook does not contain its own folder; a notebook that failed to open does
    // contain its address, as LoneSectionsAndFailedNotebooks shows.
    EXPECT_FALSE(library.contains(folder.string()));
    EXPECT_TRUE(library.section_identity("Tools/Acronyms.one").has_value());
    // For a section both lookups agree. A group such as "Tools" has an entry identity but no
    // section identity, so the two calls cannot be swapped.
    EXPECT_EQ(library.entry_identity("Tools/Acronyms.one"),
              library.section_identity("Tools/Acronyms.one"));
    EXPECT_TRUE(library.entry_identity("Tools").has_value());
    EXPECT_EQ(library.section_identity("Tools"), std::nullopt);
    // The two parts are joined by a newline.
    EXPECT_EQ(Library::key("a", "b"), "a\nb");
}

TEST(Library, FirstSectionPassesTheRecycleBin) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::optional<std::string> first;
    };
    // The search goes level by level: "B/D.one" at depth two comes before "A/Deep/C.one" at depth
    // three, although A sorts before B. A recycle bin is passed over at every depth with all that
    // is in it, so a notebook with nothing else has no first section.
    const Case cases[] = {
        {"the bin before a group", {"OneNote_RecycleBin/A.one", "Group/B.one"}, "Group/B.one"},
        {"only the bin", {"OneNote_RecycleBin/A.one"}, std::nullopt},
        {"groups inside the bin too", {"OneNote_RecycleBin/Inner/A.one"}, std::nullopt},
        {"a shallow group before a deeper one", {"A/Deep/C.one", "B/D.one"}, "B/D.one"},
        {"a bin inside a group is a bin as well",
         {"Group/OneNote_RecycleBin/A.one", "Group/Inner/B.one"},
         "Group/Inner/B.one"},
        {"the notebook folder's own first", {"Z.one", "A/B.one"}, "Z.one"},
        {"no sections at all", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const ScratchFolder scratch;
        fs::create_directories(scratch / "nb");
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            // The index picks a different real section for each file, so that no two of them count
            // as the same section.
            copy_writable(real_section(i), scratch / "nb" / c.files[i]);
        }
        const Library library = Library::notebook((scratch / "nb").string(), scratch / "cache");
        ASSERT_EQ(library.failure(), nullptr) << c.name;
        EXPECT_EQ(library.first_section(), c.first) << c.name;
    }
}

// A notebook whose sections cannot be read names the first one refused and why, in the order the
// first section is looked for; the reader's own text is kept for the log, not the sentence.
TEST(Library, ANotebookWithoutReadableSectionsSaysWhichAndWhy) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    struct Case {
        const char* name;
        // Files of the notebook folder: a real section, or garbage when the name starts with '!'.
        std::vector<std::string> files;
        std::optional<std::string> first;
        std::string sentence;
    };
    // In the row with two garbage sections "Group/Deep.one" is created first, yet the sentence
    // names "Top", which is found first because it lies higher. The other one is only counted: two
    // refused, so "1 other section". What lies in the recycle bin is neither named nor counted.
    const Case cases[] = {
        {"no sections at all", {}, std::nullopt, "The notebook has no sections"},
        {"its only section is garbage",
         {"!Junk.one"},
         std::nullopt,
         "The notebook has no sections it can show: \u201CJunk\u201D can't be opened: it's "
         "damaged or isn't a OneNote section."},
        {"two garbage sections, one in a group",
         {"Group/!Deep.one", "!Top.one"},
         std::nullopt,
         "The notebook has no sections it can show: \u201CTop\u201D can't be opened (it's damaged "
         "or isn't a OneNote section), nor can 1 other section."},
        {"one in the recycle bin is not counted",
         {"OneNote_RecycleBin/!Gone.one", "!Junk.one"},
         std::nullopt,
         "The notebook has no sections it can show: \u201CJunk\u201D can't be opened: it's "
         "damaged or isn't a OneNote section."},
        {"a readable one beside it is shown", {"!Junk.one", "Plain.one"}, "Plain.one", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchFolder scratch;
        fs::create_directories(scratch / "nb");
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            std::string file = c.files[i];
            // The mark may stand after a folder: in "Group/!Deep.one" it is found at position 6,
            // and erasing it gives "Group/Deep.one".
            const std::size_t mark = file.find('!');
            if (mark == std::string::npos) {
                copy_writable(real_section(i), scratch / "nb" / file);
                continue;
            }
            file.erase(mark, 1);
            fs::create_directories((scratch / "nb" / file).parent_path());
            // One repeated byte, so the reader has to refuse the contents; the file itself exists
            // and can be read.
            write(scratch / "nb" / file, std::string(4096, '\x5a'));
        }
        const Library library = Library::notebook((scratch / "nb").string(), scratch / "cache");
        // Refused sections do not make the notebook fail: it opens, and refused() tells what could
        // not be shown.
        ASSERT_EQ(library.failure(), nullptr);
        EXPECT_EQ(library.first_section(), c.first);
        const std::vector<Refused> refused = library.refused();
        // The readable row has no sentence to compare, because no_sections is meant for a notebook
        // with nothing to show.
        if (!c.first) {
            EXPECT_EQ(no_sections(refused), c.sentence);
        }
        for (const Refused& one : refused) {
            // The detail carries the reader's byte offset for the log, while the reason shown to
            // the user must not contain one.
            EXPECT_NE(one.detail.find("at byte 0x"), std::string::npos) << one.detail;
            EXPECT_EQ(one.why.find("0x"), std::string::npos) << one.why;
        }
    }
}

// A cache folder that cannot be made is named in the sentence, with why in the user's words; the
// notebook is not blamed for it.
TEST(Library, ACacheFolderThatCannotBeMadeIsNamed) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    copy_writable(real_section(0), scratch / "nb" / "A.one");
    write(scratch / "file", "not a folder");
    // The parent is a regular file, so creating the folder fails whatever the rights of the user
    // running the test.
    const fs::path cache = scratch / "file" / "cache";
    const Library library = Library::notebook((scratch / "nb").string(), cache);
    ASSERT_NE(library.failure(), nullptr);
    EXPECT_EQ(*library.failure(), "Quillmere can't keep this notebook's cache in the folder " +
                                      cache.string() + ": a file stands where a folder should be.");

    struct Case {
        int code;
        const char* why;
    };
    // These failures are hard to bring about on a real disk, so the sentence is built straight
    // from the error code. EIO has no words of its own and shows the general ones.
    const Case cases[] = {
        {EACCES, "you don't have permission to write there"},
        {EROFS, "its disk is read-only"},
        {ENOSPC, "its disk is full"},
        {EIO, "it can't be made there"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cache_refused("/home/me/.cache/quillmere", base::os::Error::from_code(c.code)),
                  std::string("Quillmere can't keep this notebook's cache in the folder "
                              "/home/me/.cache/quillmere: ") +
                      c.why + ".")
            << c.code;
    }
}

TEST(Library, LoneSectionsAndFailedNotebooks) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    const fs::path file = scratch / "Loose" / "Plans.one";
    copy_writable(fixtures() / "real" / "second.one", file);
    // The display names live in the cache folder and not in the notebook, so a notebook whose
    // folder is missing can still be shown under the user's name for it.
    write(scratch / "cache" / "display-names.json",
          "{\"" + (scratch / "Named").string() + "\":\"My own name\"}");

    const Library lone = Library::section(file, scratch / "cache");
    EXPECT_TRUE(lone.lone());
    EXPECT_EQ(lone.name(), "Loose");
    for (const char* folder : {"", "Anything", "Loose"}) {
        // A lone section has no groups, so the folder asked for makes no difference: the same
        // single tab comes back, with the whole file path as its section path and no colour.
        EXPECT_EQ(lone.tabs(folder), (std::vector<Tab>{{file.string(), "Plans", {}}})) << folder;
    }
    EXPECT_EQ(lone.first_section(), file.string());
    EXPECT_TRUE(lone.contains(file.string()));
    // The section is known by its full path only; the bare file name does not find it.
    EXPECT_FALSE(lone.contains("Plans.one"));

    struct Case {
        const char* name;
        std::string address;
        const char* shown;
        bool failed;
    };
    const Case cases[] = {
        {"a missing folder", (scratch / "Missing").string(), "Missing", true},
        {"a missing folder with a display name", (scratch / "Named").string(), "My own name", true},
        {"a shared notebook", "live://00ff", "Shared notebook", true},
        {"a share", "smb://host/share/Work Notes/", "Work Notes", true},
        {"live: with one slash is a folder", "live:/nowhere-x", "nowhere-x", true},
        {"the scheme in capitals is a folder", "LIVE://nowhere-y", "nowhere-y", true},
        {"a file is no notebook folder", file.string(), "Plans.one", true},
        {"a folder of sections", (scratch / "Loose").string(), "Loose", false},
    };
    for (const Case& c : cases) {
        const Library library = Library::notebook(c.address, scratch / "cache");
        EXPECT_EQ(library.name(), c.shown) << c.name;
        EXPECT_EQ(library.failure() != nullptr, c.failed) << c.name;
        // What follows holds for failed notebooks only.
        if (!c.failed) continue;
        EXPECT_FALSE(library.failure()->empty()) << c.name;
        EXPECT_EQ(library.first_section(), std::nullopt) << c.name;
        EXPECT_EQ(library.tabs(""), std::vector<Tab>{}) << c.name;
        EXPECT_TRUE(library.contains(library.address())) << c.name;
        // Opening again tries the same address and must report the same failure, so the user does
        // not see the message change.
        auto reopened = library.reopen();
        ASSERT_FALSE(reopened) << c.name;
        EXPECT_EQ(reopened.error().to_string(), *library.failure()) << c.name;

        // A section of a failed notebook reports why the notebook failed, and not that the section
        // is unknown.
        auto opened = Library::open_by(shared(Library::notebook(c.address, scratch / "cache")),
                                       "A.one", no_wake(), later());
        ASSERT_FALSE(opened) << c.name;
        EXPECT_EQ(opened.error().to_string(), *library.failure()) << c.name;
    }
}

TEST(Library, KeysAreKeptBySectionIdentity) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    copy_writable(fixtures() / "real" / "protected.one", scratch / "nb" / "Secret.one");
    copy_writable(fixtures() / "real" / "file-data.one", scratch / "nb" / "Open.one");
    Library library = Library::notebook((scratch / "nb").string(), scratch / "cache");
    ASSERT_EQ(library.failure(), nullptr);

    EXPECT_TRUE(library.protected_("Secret.one"));
    // A section is locked when it is protected and no key for it is kept; protection is a property
    // of the file and stays when a key is added.
    EXPECT_TRUE(library.locked("Secret.one"));
    EXPECT_FALSE(library.protected_("Open.one"));
    // The protected section is still listed, under its name but without a colour.
    EXPECT_EQ(library.tabs(""),
              (std::vector<Tab>{{"Open.one", "Open", library.section_color("Open.one")},
                                {"Secret.one", "Secret", {}}}));

    library.keep_key("Unknown.one", key_marked(1));
    // A path without a section has no identity to keep the key under, so the key is dropped, and
    // no other section is unlocked by it.
    EXPECT_EQ(library.unlocked("Unknown.one"), std::nullopt);
    EXPECT_TRUE(library.locked("Secret.one"));

    library.keep_key("Secret.one", key_marked(2));
    library.keep_key("Secret.one", key_marked(3));
    // The second key replaced the first.
    EXPECT_EQ(mark_of(library.unlocked("Secret.one")), 3);
    EXPECT_FALSE(library.locked("Secret.one"));

    // A relisted library keeps the keys of the old one.
    auto again = library.reopen();
    ASSERT_TRUE(again) << again.error().to_string();
    // Takes the fresh listing and carries over what the old library kept for the running program,
    // here its keys.
    const Library renewed = Library::with(library, std::move(*again));
    EXPECT_EQ(mark_of(renewed.unlocked("Secret.one")), 3);
    EXPECT_EQ(renewed.kept(), std::vector<std::string>{});
    // Locked again, for the relisted library too; forgetting an unknown section does nothing.
    library.forget_key("Unknown.one");
    // Forgetting an unknown section must not clear the keys of the others.
    EXPECT_FALSE(renewed.locked("Secret.one"));
    library.forget_key("Secret.one");
    EXPECT_TRUE(library.locked("Secret.one"));
    // The key was forgotten through the old library and is gone from the new one as well: both use
    // one set of keys, not a copy each.
    EXPECT_TRUE(renewed.locked("Secret.one"));
    EXPECT_EQ(renewed.unlocked("Secret.one"), std::nullopt);

    Library lone = Library::section(scratch / "nb" / "Secret.one", scratch / "cache");
    // The file is protected, but a lone section is not listed through a notebook: it reports no
    // protection, and it keeps no key either.
    EXPECT_FALSE(lone.protected_(lone.address()));
    EXPECT_FALSE(lone.locked(lone.address()));
    lone.keep_key(lone.address(), key_marked(4));
    EXPECT_EQ(lone.unlocked(lone.address()), std::nullopt);
}

TEST(Open, ProtectedSectionsWantTheirKey) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    copy_writable(fixtures() / "real" / "protected.one", scratch / "nb" / "Secret.one");
    auto library = shared(Library::notebook((scratch / "nb").string(), scratch / "cache"));
    ASSERT_EQ(library->failure(), nullptr);
    // Counts the cache files on disk, to show whether an attempt to open left one behind.
    const auto replicas = [&] {
        std::size_t caches = 0;
        for (const auto& entry : fs::recursive_directory_iterator(scratch / "cache")) {
            caches += entry.path().extension() == ".sqlite";
        }
        return caches;
    };
    const std::size_t before = replicas();

    auto refused = Library::open_by(library, "Secret.one", no_wake(), later());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "The section is password protected");
    // The check for a key comes before the cache is made, so a refused section leaves nothing on
    // disk.
    EXPECT_EQ(replicas(), before);

    // With a key kept the check passes and the key's use is stamped; this key cannot open it.
    library->keep_key("Secret.one", key_marked(1));
    const auto identity = *library->section_identity("Secret.one");
    // Read after the key was kept and before the open, so that only the open can move it forward.
    const auto stamped = library->keys()->last_use(identity);
    // Lets the clock advance, so that the new stamp is surely greater and not equal.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto attempted = Library::open_by(library, "Secret.one", no_wake(), later());
    // The made-up key may fail in the section's own code, and that is allowed here; only the
    // refusal for want of a key would be wrong.
    if (!attempted) {
        EXPECT_NE(attempted.error().to_string(), "The section is password protected");
    } else {
        close(std::move(*attempted));
    }
    EXPECT_GT(library->keys()->last_use(identity), stamped);
}

TEST(Open, SectionsOfARealNotebookAndKeptSessions) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    auto library = shared(Library::notebook(study_notes(scratch).string(), scratch / "cache"));
    ASSERT_EQ(library->failure(), nullptr);

    const auto wake = no_wake();
    auto opened = Library::open_by(library, "Quick Notes.one", wake, later());
    ASSERT_TRUE(opened) << opened.error().to_string();
    EXPECT_GT(pages(*opened), 0u);
    // Remembered to tell the same session handed back from a new one opened on the same cache.
    const void* first = live(*opened);

    library->keep("Quick Notes.one", std::move(*opened));
    EXPECT_EQ(library->kept(), std::vector<std::string>{"Quick Notes.one"});
    auto taken = Library::open_by(library, "Quick Notes.one", wake, Clock::now());
    ASSERT_TRUE(taken) << taken.error().to_string();
    // The deadline has already passed, yet the open succeeds: a kept session is handed over
    // without opening the cache again.
    EXPECT_EQ(live(*taken), first);
    // Taking a session removes it from the list, so it never has two owners.
    EXPECT_EQ(library->kept(), std::vector<std::string>{});

    // Taken out, it is the caller's: the next opener finds its cache held, and then free.
    auto held = Library::open_by(library, "Quick Notes.one", wake, Clock::now());
    ASSERT_FALSE(held);
    ASSERT_NE(held.error().notebook_error(), nullptr) << held.error().to_string();
    // The error says busy and not broken, which lets a caller tell a cache that will come free
    // from one that cannot be opened.
    EXPECT_TRUE(held.error().notebook_error()->is_busy()) << held.error().to_string();
    // Closing returns only after the cache is free, since the next open has no time to wait.
    close(std::move(*taken));
    auto fresh = Library::open_by(library, "Quick Notes.one", wake, Clock::now());
    ASSERT_TRUE(fresh) << fresh.error().to_string();
    EXPECT_NE(live(*fresh), first);
    close(std::move(*fresh));

    auto unknown = Library::open_by(library, "Notes/No Such.one", wake, later());
    ASSERT_FALSE(unknown);
    // A path that is not in the notebook fails with a notebook error even though there was time
    // left to wait.
    EXPECT_NE(unknown.error().notebook_error(), nullptr);
}

TEST(Open, KeepingFourKeepsTheLastThree) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    auto library = shared(Library::notebook(study_notes(scratch).string(), scratch / "cache"));
    const std::vector<std::string> paths{"Overview.one", "Quick Notes.one", "Tools/Acronyms.one",
                                         "Personal/Other.one"};
    for (const auto& path : paths) {
        auto opened = Library::open_by(library, path, no_wake(), later());
        ASSERT_TRUE(opened) << path << ": " << opened.error().to_string();
        library->keep(path, std::move(*opened));
    }
    // The newest comes first and three are kept, so the fourth keep pushes out "Overview.one".
    EXPECT_EQ(library->kept(), (std::vector<std::string>{"Personal/Other.one", "Tools/Acronyms.one",
                                                         "Quick Notes.one"}));
    // The first one was closed on a job: its cache is free again.
    auto reopened = Library::open_by(library, "Overview.one", no_wake(), later());
    ASSERT_TRUE(reopened) << reopened.error().to_string();

    // Keeping a path already kept closes the older session and puts the new one first.
    library->keep("Tools/Acronyms.one", std::move(*reopened));
    // The session of "Overview.one" was deliberately kept under the path of another section. The
    // list still has three entries, with that path moved to the front.
    EXPECT_EQ(library->kept(), (std::vector<std::string>{"Tools/Acronyms.one", "Personal/Other.one",
                                                         "Quick Notes.one"}));
    auto kept = Library::open_by(library, "Tools/Acronyms.one", no_wake(), Clock::now());
    ASSERT_TRUE(kept);
    // The file name proves which session was kept: the later one, not the one first kept under
    // this path.
    EXPECT_EQ(kept->path().filename(), "Overview.one");
    close(std::move(*kept));
    // The replaced session is closed on a job, so its cache may be busy for a moment; hence a
    // deadline in the future.
    auto older = Library::open_by(library, "Tools/Acronyms.one", no_wake(), later());
    ASSERT_TRUE(older) << older.error().to_string();
    close(std::move(*older));

    library->close_kept();
    EXPECT_EQ(library->kept(), std::vector<std::string>{});
    // Closing an empty list does nothing.
    library->close_kept();
    for (const auto& path : paths) {
        // No time to wait is given, so close_kept must have closed the sessions itself before
        // returning, not handed them to jobs.
        auto free = Library::open_by(library, path, no_wake(), Clock::now());
        ASSERT_TRUE(free) << path << ": " << free.error().to_string();
        close(std::move(*free));
    }
    wait_for_jobs();
}

// Each keep of a released session runs on its own job, so the jobs may run in any order; the list
// follows the order in which the sessions were let go of.
TEST(Open, KeptInTheOrderTheyWereLetGoOf) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    auto library = shared(Library::notebook(study_notes(scratch).string(), scratch / "cache"));
    const std::vector<std::string> paths{"Overview.one", "Quick Notes.one", "Tools/Acronyms.one",
                                         "Personal/Other.one"};
    const std::vector<std::string> last_three{"Personal/Other.one", "Tools/Acronyms.one",
                                              "Quick Notes.one"};
    struct Case {
        const char* name;
        // Indexes into `paths`, let go of in index order, kept in this order.
        std::vector<std::size_t> kept_in;
        std::vector<std::string> kept;
        std::vector<std::string> closed;
    };
    // Index 0 is let go of first and index 3 last in each row, whatever order the keeps run in. In
    // the third row index 0 is kept when three newer ones are already in the list: the late
    // arrival itself is closed, and the newer three stay.
    const Case cases[] = {
        {"the second release kept first", {1, 0}, {"Quick Notes.one", "Overview.one"}, {}},
        {"kept as let go of", {0, 1, 2, 3}, last_three, {"Overview.one"}},
        {"the oldest kept last, past the capacity", {1, 2, 3, 0}, last_three, {"Overview.one"}},
        {"the newest kept first", {3, 0, 1, 2}, last_three, {"Overview.one"}},
    };
    for (const Case& c : cases) {
        // Indexes that a row does not name stay empty and get no place.
        std::vector<std::optional<Section>> opened(paths.size());
        std::vector<std::uint64_t> places(paths.size());
        for (const std::size_t index : c.kept_in) {
            auto section = Library::open_by(library, paths[index], no_wake(), later());
            ASSERT_TRUE(section) << c.name << ": " << section.error().to_string();
            opened[index] = std::move(*section);
        }
        for (std::size_t index = 0; index < paths.size(); ++index) {
            // The place is taken when a session is let go of, on the releasing thread, and passed
            // to keep later. This loop runs in index order, which makes that the order of release.
            if (opened[index]) places[index] = library->keep_place();
        }
        for (const std::size_t index : c.kept_in) {
            library->keep(paths[index], std::move(*opened[index]), places[index]);
        }
        EXPECT_EQ(library->kept(), c.kept) << c.name;
        // The pushed-out session closes on a job. Without this wait the open below, which has no
        // time left, could find the cache busy.
        wait_for_jobs();
        // What was pushed out is closed: its cache opens at once, and the list is as it was.
        for (const auto& path : c.closed) {
            auto free = Library::open_by(library, path, no_wake(), Clock::now());
            ASSERT_TRUE(free) << c.name << ": " << path << ": " << free.error().to_string();
            close(std::move(*free));
        }
        EXPECT_EQ(library->kept(), c.kept) << c.name;
        // Empties the list, so the next row starts with free caches and a list of its own.
        library->close_kept();
    }
    wait_for_jobs();
}

TEST(Open, TwoThreadsMeetAtOneCache) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    auto library = shared(Library::notebook(study_notes(scratch).string(), scratch / "cache"));

    // Neither has a cache yet: one seeds it, the other waits until the first lets it go.
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::mutex lock;
    std::vector<Section> opened;
    std::condition_variable changed;
    const auto open = [&] {
        // Both threads wait for the same signal, so that they reach the missing cache as close
        // together as possible.
        start.wait();
        auto section = Library::open_by(library, "Notes/Technical.one", no_wake(), later());
        // Taken only after the open has returned. Held during the open, it would keep the main
        // thread from taking out the first section, and the second open would then wait in vain.
        std::lock_guard guard(lock);
        EXPECT_TRUE(section) << section.error().to_string();
        if (section) opened.push_back(std::move(*section));
        changed.notify_all();
    };
    std::thread a(open);
    std::thread b(open);
    go.set_value();
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return !opened.empty(); });
        // The other thread cannot have its section yet, because the first one still holds the
        // cache.
        EXPECT_EQ(opened.size(), 1u);
        Section first = std::move(opened.front());
        opened.clear();
        // Unlocked before the close: as soon as the cache is free the other thread opens it and
        // needs the lock to store its section.
        guard.unlock();
        close(std::move(first));
    }
    a.join();
    b.join();
    // The threads have ended, so the list is read without the lock; it holds the section of the
    // thread that had to wait.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_GT(pages(opened.front()), 0u);

    // A past deadline fails at once while the cache is held.
    auto at_once = Library::open_by(library, "Notes/Technical.one", no_wake(), Clock::now());
    ASSERT_FALSE(at_once);
    ASSERT_NE(at_once.error().notebook_error(), nullptr) << at_once.error().to_string();
    EXPECT_TRUE(at_once.error().notebook_error()->is_busy());

    // One with time left succeeds once the holder closed.
    std::atomic<bool> released{false};
    auto waiting = std::async(std::launch::async, [&] {
        auto section = Library::open_by(library, "Notes/Technical.one", no_wake(), later());
        // The flag is set before the close, so an open that returned while the cache was still
        // held would find it false.
        EXPECT_TRUE(released.load());
        return section;
    });
    // Gives the other thread time to meet the busy cache. If it starts late the test still passes,
    // only without having waited.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    released = true;
    close(std::move(opened.front()));
    auto after = waiting.get();
    ASSERT_TRUE(after) << after.error().to_string();
    close(std::move(*after));
}

TEST(Open, ALinkOutOfTheNotebookIsRefused) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    copy_writable(fixtures() / "real" / "file-data.one", scratch / "nb" / "A.one");
    // The sibling's path begins with the text of the notebook's path, which a plain comparison of
    // strings would take for being inside.
    copy_writable(fixtures() / "real" / "file-data.one", scratch / "nb2" / "A.one");
    auto library = shared(Library::notebook((scratch / "nb").string(), scratch / "cache"));
    // The section is listed while it is still a real file; the link put in its place afterwards is
    // caught when it is opened.
    ASSERT_TRUE(library->contains("A.one"));

    // "/nb" is no prefix of "/nb2/A.one".
    fs::remove(scratch / "nb" / "A.one");
    fs::create_symlink(scratch / "nb2" / "A.one", scratch / "nb" / "A.one");
    auto refused = Library::open_by(library, "A.one", no_wake(), later());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "The section file lies outside the notebook folder");

    // A link that stays inside the notebook is followed.
    copy_writable(fixtures() / "real" / "file-data.one", scratch / "nb" / "Inside" / "A.one");
    fs::remove(scratch / "nb" / "A.one");
    fs::create_symlink(scratch / "nb" / "Inside" / "A.one", scratch / "nb" / "A.one");
    auto followed = Library::open_by(library, "A.one", no_wake(), later());
    ASSERT_TRUE(followed) << followed.error().to_string();
    // The session works on the file the link leads to, not on the link.
    EXPECT_EQ(followed->path(), scratch / "nb" / "Inside" / "A.one");
    close(std::move(*followed));
}

TEST(Open, LoneSectionsFollowTheirFile) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    copy_writable(fixtures() / "real" / "file-data.one", scratch / "Old" / "Loose.one");
    auto library = shared(Library::section(scratch / "Old" / "Loose.one", scratch / "cache"));
    auto opened = Library::open_by(library, library->address(), no_wake(), later());
    ASSERT_TRUE(opened) << opened.error().to_string();
    const std::size_t count = pages(*opened);
    EXPECT_GT(count, 0u);
    // Remembered to find out where the cache goes when the file is renamed.
    const auto cache = (*opened->replica())->path();
    ASSERT_TRUE(cache);
    close(std::move(*opened));

    // Renamed outside the program: its cache is adopted where it is opened now.
    fs::rename(scratch / "Old" / "Loose.one", scratch / "Old" / "Renamed.one");
    // A new library, as after a restart: it is told nothing of the old name and has to find the
    // cache by itself.
    auto moved = shared(Library::section(scratch / "Old" / "Renamed.one", scratch / "cache"));
    auto reopened = Library::open_by(moved, moved->address(), no_wake(), later());
    ASSERT_TRUE(reopened) << reopened.error().to_string();
    EXPECT_EQ(pages(*reopened), count);
    const auto adopted = (*reopened->replica())->path();
    ASSERT_TRUE(adopted);
    // The path has changed, the old file is gone and the file name is the same: the cache was
    // moved to the folder for the new location, not built again beside the old one.
    EXPECT_NE(*adopted, *cache);
    EXPECT_FALSE(fs::exists(*cache));
    EXPECT_EQ(fs::path(*adopted).filename(), fs::path(*cache).filename());
    close(std::move(*reopened));

    write(scratch / "Damaged.one", "not a section at all");
    auto damaged =
        Library::open_by(shared(Library::section(scratch / "Damaged.one", scratch / "cache")),
                         (scratch / "Damaged.one").string(), no_wake(), later());
    ASSERT_FALSE(damaged);
    // The wording is left open; what matters is that a file that is no section gives an error with
    // a text.
    EXPECT_FALSE(damaged.error().to_string().empty());
}

// Working offline for one test; every section opened meanwhile is told so.
class Offline {
  public:
    // Sets the flag and remembers its former value in one step, so the destructor puts back what
    // it found, not simply false.
    Offline() : was_(OFFLINE.exchange(true)) {}
    ~Offline() { OFFLINE.store(was_); }
    // A copy would restore the flag a second time, perhaps after another test has changed it.
    Offline(const Offline&) = delete;
    Offline& operator=(const Offline&) = delete;

  private:
    bool was_;
};

TEST(Open, SectionsTakeEditsOfflineKeepThemQueuedAndPublishThemOnceOnline) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    // Held in an optional so that the test can go online halfway by resetting it; a failed
    // assertion before that restores the flag too.
    std::optional<Offline> offline{std::in_place};
    copy_writable(fixtures() / "real" / "file-data.one", scratch / "Loose.one");
    auto library = shared(Library::section(scratch / "Loose.one", scratch / "cache"));
    auto opened = Library::open_by(library, library->address(), no_wake(), later());
    ASSERT_TRUE(opened) << opened.error().to_string();
    const auto target = first_text(*opened);
    ASSERT_TRUE(target) << "no text in the section";
    // The names refer into target, which therefore has to live to the end of the test.
    const auto& [space, text] = *target;
    const auto before = text_of(*opened, space, text);
    ASSERT_TRUE(before);

    onestore::op::Edit typed;
    typed.at = notebook::now();
    // The range 0 to 0 covers nothing, so the text is put in front of what is there and replaces
    // none of it.
    typed.ops.push_back(onestore::op::Op{onestore::op::Op::Page{
        space, onestore::op::PageOp{onestore::op::PageOp::Text{text, {0, 0}, "Typed: "}}}});
    std::int64_t id = 0;
    {
        // The replica's handle holds its cache: let it go before the session closes.
        auto replica = opened->replica();
        ASSERT_TRUE(replica) << replica.error().to_string();
        auto applied = (*replica)->apply("Quillmere Tester", typed);
        ASSERT_TRUE(applied) << applied.error().to_string();
        // Kept to recognise the same edit in the queue after the section has been closed and
        // opened again.
        id = *applied;
    }
    EXPECT_EQ(text_of(*opened, space, text), "Typed: " + *before);
    close(std::move(*opened));

    // Offline nothing publishes it: the cache keeps it queued, and the section opened again shows
    // it.
    auto reopened = Library::open_by(library, library->address(), no_wake(), later());
    ASSERT_TRUE(reopened) << reopened.error().to_string();
    EXPECT_EQ(text_of(*reopened, space, text), "Typed: " + *before);
    {
        auto again = reopened->replica();
        ASSERT_TRUE(again) << again.error().to_string();
        auto queued = (*again)->pending();
        ASSERT_TRUE(queued) << queued.error().to_string();
        // Exactly one: opening again must neither lose the edit nor queue it a second time.
        ASSERT_EQ(queued->size(), 1u);
        EXPECT_EQ(queued->front().id, id);
    }
    close(std::move(*reopened));

    // Online again, the section's sync thread takes it to the file and the queue empties.
    offline.reset();
    auto online = Library::open_by(library, library->address(), no_wake(), later());
    ASSERT_TRUE(online) << online.error().to_string();
    {
        auto replica = online->replica();
        ASSERT_TRUE(replica) << replica.error().to_string();
        // Starts above zero so that the queue is read at least once. The loop asks every 20
        // milliseconds for up to 30 seconds, as the sync thread works in its own time.
        std::size_t left = 1;
        for (const auto until = later(); left > 0 && Clock::now() < until;) {
            auto queued = (*replica)->pending();
            ASSERT_TRUE(queued) << queued.error().to_string();
            left = queued->size();
            if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(left, 0u) << "the queued edit never reached the section file";
    }
    // An edit applied twice on its way to the file would show "Typed: " two times here.
    EXPECT_EQ(text_of(*online, space, text), "Typed: " + *before);
    close(std::move(*online));
}

TEST(Background, ASectionAnotherCopyChangesReachesItsCacheWhileClosedHere) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    const fs::path folder = scratch / "Book";
    copy_writable(fixtures() / "real" / "file-data.one", folder / "Loose.one");
    // Counted in an atomic, as the callback may be called from the background sync's own thread.
    std::atomic<int> notices{0};
    on_background([&] { ++notices; });

    // This copy opens the section once, so that it has a cache, and closes it again; listed anew,
    // its background sync keeps that cache.
    auto here = shared(Library::notebook(folder.string(), scratch / "here"));
    ASSERT_NE(here->background(), nullptr);
    ASSERT_NE(here->watcher(), nullptr);
    auto opened = Library::open_by(here, "Loose.one", no_wake(), later());
    ASSERT_TRUE(opened) << opened.error().to_string();
    const auto target = first_text(*opened);
    ASSERT_TRUE(target) << "no text in the section";
    const auto& [space, text] = *target;
    const auto before = text_of(*opened, space, text);
    ASSERT_TRUE(before);
    close(std::move(*opened));
    auto session = here->reopen();
    ASSERT_TRUE(session) << session.error().to_string();
    // The background sync of the first listing began before this section had a cache. The new
    // listing starts with the cache there, so the section is among those it keeps up to date.
    here = shared(Library::with(*here, std::move(*session)));
    EXPECT_NE(here->background(), nullptr);
    (void)here->background()->changed();

    // The other copy types into it and publishes to the file.
    {
        // The same notebook folder with a cache folder of its own: to the first library this one
        // behaves like a separate installation that shares only the file.
        auto there = shared(Library::notebook(folder.string(), scratch / "there"));
        auto other = Library::open_by(there, "Loose.one", no_wake(), later());
        ASSERT_TRUE(other) << other.error().to_string();
        onestore::op::Edit typed;
        typed.at = notebook::now();
        typed.ops.push_back(onestore::op::Op{onestore::op::Op::Page{
            space, onestore::op::PageOp{onestore::op::PageOp::Text{text, {0, 0}, "There: "}}}});
        auto replica = other->replica();
        ASSERT_TRUE(replica) << replica.error().to_string();
        ASSERT_TRUE((*replica)->apply("Someone Else", typed));
        std::size_t left = 1;
        for (const auto until = later(); left > 0 && Clock::now() < until;) {
            auto queued = (*replica)->pending();
            ASSERT_TRUE(queued) << queued.error().to_string();
            left = queued->size();
            if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // An empty queue means that the edit is in the file, so from here on the first library has
        // something to notice.
        ASSERT_EQ(left, 0u) << "the other copy never published its edit";
        // The replica's handle holds the cache and has to be let go before the section is closed.
        replica->reset();
        close(std::move(*other));
        // Stopped so that only the first library's background sync is still at work on the folder.
        there->background()->stop();
    }

    // The watcher told this copy's background sync, which took the new file into the cache.
    bool taken = false;
    for (const auto until = later(); !taken && Clock::now() < until;) {
        const auto changed = here->background()->changed();
        // Looks for this section by name, since other changes may be reported first or none at all
        // yet.
        taken = std::ranges::count(changed, "Loose.one") > 0;
        if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(taken) << "background sync never took the changed section in";
    EXPECT_GT(notices.load(), 0);
    // Stopped before the callback is removed, and the callback is removed before the counter it
    // refers to goes out of scope.
    here->background()->stop();
    on_background({});

    // Offline, the section opens from its cache alone: the other copy's text is there.
    const Offline offline;
    auto reopened = Library::open_by(here, "Loose.one", no_wake(), later());
    ASSERT_TRUE(reopened) << reopened.error().to_string();
    // With the program offline the text cannot have been fetched by this open; the background sync
    // must have put it in the cache while the section was closed.
    EXPECT_EQ(text_of(*reopened, space, text), "There: " + *before);
    close(std::move(*reopened));
}

TEST(Background, ASectionOpenedHereIsLeftToItsOwnWorker) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    const fs::path folder = scratch / "Book";
    copy_writable(fixtures() / "real" / "file-data.one", folder / "Loose.one");
    // Opened once so that it has a cache, and listed anew, the background sync watches it.
    auto here = shared(Library::notebook(folder.string(), scratch / "here"));
    ASSERT_NE(here->background(), nullptr);
    ASSERT_NE(here->watcher(), nullptr);
    auto first = Library::open_by(here, "Loose.one", no_wake(), later());
    ASSERT_TRUE(first) << first.error().to_string();
    close(std::move(*first));
    auto session = here->reopen();
    ASSERT_TRUE(session) << session.error().to_string();
    // Carries the old library's state into the new listing, whose background sync now finds the
    // cache made by the first open.
    here = shared(Library::with(*here, std::move(*session)));

    // Opened again, its worker is marked as held by the watching background sync.
    auto opened = Library::open_by(here, "Loose.one", no_wake(), later());
    ASSERT_TRUE(opened) << opened.error().to_string();
    const auto signal = opened->signal();
    ASSERT_NE(signal, nullptr);
    // The mark tells that the background sync knows of the open section, which has a worker of its
    // own.
    EXPECT_TRUE(signal->watched.load());
    close(std::move(*opened));
    here->background()->stop();
}

TEST(Open, APageByItsTitle) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    auto library = shared(Library::notebook(study_notes(scratch).string(), scratch / "cache"));
    auto opened = Library::open_by(library, "Quick Notes.one", no_wake(), later());
    ASSERT_TRUE(opened) << opened.error().to_string();
    auto listed = (*opened->replica())->pages();
    ASSERT_TRUE(listed);
    ASSERT_GT(listed->size(), 1u);
    // The second page and not the first, so that a lookup which simply gave the first page would
    // fail.
    const auto& second = (*listed)[1];
    auto found = page_titled(*opened, second.title, "Quick Notes.one");
    ASSERT_TRUE(found) << found.error().to_string();
    EXPECT_EQ(found->space, second.space);

    struct Case {
        std::string title;
        const char* sentence;
    };
    // Titles are compared exactly: a space added to a real title finds nothing. That row has no
    // full sentence because its title comes from the fixture; only the start of the message is
    // checked.
    const Case cases[] = {
        {"Nothing like it", "No page titled \"Nothing like it\" in Quick Notes.one"},
        {second.title + " ", nullptr},
        {"NOTHING LIKE IT", "No page titled \"NOTHING LIKE IT\" in Quick Notes.one"},
    };
    for (const Case& c : cases) {
        auto missing = page_titled(*opened, c.title, "Quick Notes.one");
        ASSERT_FALSE(missing) << c.title;
        if (c.sentence != nullptr) {
            EXPECT_EQ(missing.error().to_string(), c.sentence);
        }
        EXPECT_TRUE(missing.error().to_string().starts_with("No page titled \""));
    }
    close(std::move(*opened));
}

TEST(Open, Asynchronously) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    auto library = shared(Library::notebook(study_notes(scratch).string(), scratch / "cache"));
    // Blocks this thread until the task is done, which a test may do.
    auto opened = notebook::task::complete(Library::open_async(library, "Overview.one", [] {}));
    ASSERT_TRUE(opened) << opened.error().to_string();
    EXPECT_GT(pages(*opened), 0u);
    close(std::move(*opened));
}

// Counts the pages of the section the open gives, once it is there; resumed where it finished.
notebook::task::Task<std::size_t> pages_once(notebook::task::Task<Result<Section>> open,
                                             std::atomic<bool>& resumed) {
    // The task is a parameter taken by value, so it lives in the coroutine's frame while the
    // coroutine is suspended. The flag is a reference and must outlive the coroutine.
    auto opened = co_await open;
    resumed = true;
    // A failed open counts as 0 pages, which the caller's check for more than 0 turns into a test
    // failure.
    if (!opened) co_return 0;
    const std::size_t count = pages(*opened);
    close(std::move(*opened));
    co_return count;
}

// The open is posted: while another holder keeps the cache busy the caller gets its task at once,
// unfinished, and a coroutine awaiting it stays suspended until the holder lets the cache go.
TEST(Open, AsynchronouslyWhileTheCacheIsHeldReturnsAtOnce) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    auto library = shared(Library::notebook(study_notes(scratch).string(), scratch / "cache"));
    auto holder = Library::open_by(library, "Overview.one", no_wake(), later());
    ASSERT_TRUE(holder) << holder.error().to_string();

    // Declared before the task that refers to it, so it is destroyed after it.
    std::atomic<bool> resumed{false};
    auto counted = pages_once(Library::open_async(library, "Overview.one", [] {}), resumed);
    // The cache is held, so the open cannot have finished: a task already done here would mean
    // that it failed or did not respect the holder.
    EXPECT_FALSE(counted.done());
    // Several retries pass while the cache is held; none of them is the caller's wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(resumed.load());
    EXPECT_FALSE(counted.done());
    // From here the next retry finds the cache free, the open finishes and the coroutine is
    // resumed.
    close(std::move(*holder));
    EXPECT_GT(notebook::task::complete(std::move(counted)), 0u);
    // Read after the task is complete, so the flag must have been set by then.
    EXPECT_TRUE(resumed.load());
}

TEST(OpenDeathTest, AThreadThatRefusedWaitsOpensNothingItself) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    auto library = shared(Library::notebook(study_notes(scratch).string(), scratch / "cache"));
    // The statement runs in a child process. The refusal of waits therefore ends with that
    // process, and this thread can still wait in later tests. The text is matched against what the
    // child wrote to stderr, so a death for another reason does not pass.
    EXPECT_DEATH(
        {
            notebook::task::refuse_waits();
            (void)Library::open_by(library, "Overview.one", no_wake(), later());
        },
        "A section is opened on a job");
}

}  // namespace
}  // namespace quillmere::library
