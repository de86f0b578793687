// The link dialog: the pages its search finds, what counts as no address, the label a link
// shows, and a link given to the page's text through the window, typed or picked.

#include "quillmere/link/dialog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ranges>
#include <string>
#include <thread>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "canvas/editor/link.hpp"
#include "onestore/page/link/link.hpp"
#include "quillmere/app.hpp"
#include "quillmere/command.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/elsewhere.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere::link {
namespace {

using onestore::revisions::ExGuid;
using onestore::revisions::Guid;

// Numbers the pages from 1 in the order of the titles, so a test can name a page by its place in
// the list: the third title is page 3. All of them share one empty Guid, which leaves n as the
// only thing that tells them apart.
std::vector<onestore::section::PageEntry> entries(const std::vector<std::string>& titles) {
    std::vector<onestore::section::PageEntry> out;
    for (std::size_t i = 0; i < titles.size(); ++i)
        out.push_back({ExGuid{Guid{}, static_cast<std::uint32_t>(i + 1)}, titles[i], 1});
    return out;
}

// Keeps the order of the matches, so a result in the wrong order fails just as a wrong page does.
std::vector<std::uint32_t> numbers(const std::vector<Match>& found) {
    std::vector<std::uint32_t> out;
    for (const Match& m : found) out.push_back(m.page.n);
    return out;
}

TEST(QuillmereLink, TheSearchFindsAtMostEightTitlesWhateverTheCase) {
    // Nine of the twelve titles contain "alpha" in some case, one more than the search may return.
    // Page 3 has no title and page 6 starts with a letter outside ASCII.
    const auto pages = entries({"Alpha", "alphabet soup", "", "Beta", "ALPHA three", "École",
                                "alpha 5", "alpha 6", "alpha 7", "alpha 8", "alpha 9", "alpha 10"});
    struct Case {
        const char* search;
        std::vector<std::uint32_t> found;
    };
    // An empty search matches every title, the empty one included, and is cut after page 8.
    // "alpha" loses page 12 to the limit, yet "alpha 1" finds that page, so the limit counts
    // matches and not the pages looked through. "bet" finds "alphabet soup" as well as "Beta": a
    // match may start inside a word. "éCOLE" needs case folding beyond ASCII.
    for (const Case& c : std::vector<Case>{
             {"", {1, 2, 3, 4, 5, 6, 7, 8}},
             {"alpha", {1, 2, 5, 7, 8, 9, 10, 11}},
             {"ALP", {1, 2, 5, 7, 8, 9, 10, 11}},
             {"bet", {2, 4}},
             {"éCOLE", {6}},
             {"alpha 1", {12}},
             {"gamma", {}},
         }) {
        EXPECT_EQ(numbers(matches(pages, c.search)), c.found) << '"' << c.search << '"';
    }
    // The placeholder belongs to the row alone; the match itself still has an empty title.
    EXPECT_EQ(row_text(Match{"", ExGuid{}}), "Untitled page");
    EXPECT_EQ(row_text(Match{"Beta", ExGuid{}}), "Beta");
}

TEST(QuillmereLink, BlankAddressesAndTheLabelsLinksShow) {
    struct Blank {
        const char* address;
        bool blank;
    };
    // An address is blank when nothing in it can be seen: spaces, control characters and the like,
    // alone or mixed. One visible character is enough to make it an address, whatever spaces stand
    // around it.
    for (const Blank& c : std::vector<Blank>{{"", true},
                                             {"   ", true},
                                             {"\t\r\n", true},
                                             {"\xEF\xB7\x9F", true},
                                             {"\x01\x02 \x7F", true},
                                             {" \xC2\x85 ", true},
                                             {" a ", false},
                                             {"https://example.com", false}}) {
        EXPECT_EQ(blank(c.address), c.blank) << '"' << c.address << '"';
    }
    struct Label {
        const char* text;
        const char* address;
        const char* label;
    };
    // The text wins over the address, and the address, without its outer spaces, stands in only
    // when there is no text. Each control character becomes one space and the text is not trimmed,
    // so "a\tb\x7F" gives "a b " with the last space kept. The two bytes C2 85 also give a single
    // space, so the replacement goes by character and not by byte, while C2 A0 stays as it is.
    for (const Label& c : std::vector<Label>{
             {"Shown", "https://a", "Shown"},
             {"", "  https://a  ", "https://a"},
             {"a\tb\x7F", "x", "a b "},
             {"\xC2\x85x\xC2\xA0", "x", " x\xC2\xA0"},
             {"", "", ""},
         }) {
        EXPECT_EQ(label(c.text, c.address), c.label) << c.text;
    }
}

// The visible text and the field code of the link in the leaf of `editor`'s focused outline.
struct Found {
    std::string url;
    // Stays empty when either end of the link has no matching byte in the text; the url is
    // reported all the same.
    std::string label;
};

std::optional<Found> first_link(const onestore::page::text::Paragraph& text) {
    const auto all = canvas::editor::link::links(text, 0);
    if (all.empty()) return std::nullopt;
    const auto& l = all.front();
    std::string label;
    // The link's ends are not byte positions, and substr counts bytes, so both must be converted
    // before the label is cut out. Using them directly would cut in the wrong place as soon as a
    // character before them takes more than one byte.
    auto from = onestore::page::text::Paragraph::byte_offset(text.text, l.start);
    auto to = onestore::page::text::Paragraph::byte_offset(text.text, l.end);
    if (from && to) label = text.text.substr(*from, *to - *from);
    return Found{l.url, label};
}

// The first link of the page's outlines.
std::optional<std::string> link_of(const onestore::page::Page& page) {
    // Goes through the objects and their paragraphs in stored order and returns from inside the
    // loops at the first link. Other kinds of object, and paragraphs without text or without a
    // link, are passed over.
    for (const auto& object : page.objects) {
        const auto* o = std::get_if<onestore::page::Outline>(&object.value);
        if (o == nullptr) continue;
        for (const auto& p : o->paragraphs)
            if (const auto* t = p.content.get_if<onestore::page::TextObject>())
                if (const auto found = first_link(t->text)) return found->url;
    }
    // A page whose link has not been saved yet gives the same answer as a page without links, so a
    // caller waiting for a save has to ask again.
    return std::nullopt;
}

using LinkWindow = testing::WindowTest;

// A typed address links the selection with its field code and label, the caret after it, and the
// section file keeps it; a blank one changes nothing; a picked page fills in a link to that page,
// which parses back to it.
TEST_F(LinkWindow, TypedAndPickedLinksReachThePageAndTheFile) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto notebook = testing::study_notes(home_.path());
    auto loop = platform::EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));
    // The callback runs many times, so the test is written as steps: each call does the work of
    // one phase at most and returns to let the window and its jobs go on. Phase -1 chooses a page,
    // 0 opens the dialog, 1 and 2 try a blank and a real address, 3 checks the link and reopens
    // the dialog, 4 and 5 pick a page, 6 waits for the save, and 7 means done.
    int phase = -1;
    // Declared outside the callback because later phases, and the second reader after the loop has
    // ended, need what earlier phases found.
    std::optional<ExGuid> page, outline, picked;
    std::optional<Guid> picked_identity;
    std::string section;
    // Must be the id the dialog gives its popup: the popup is looked up by it, and the ids of the
    // address field and the page rows are derived from it.
    const ui::Id popup = ui::Id::child(ui::Id{0}, "link");
    testing::run(app, **loop, [&](platform::EventLoop&, App& a) {
        State& s = *a.state;
        // Asked for before any early return, so that a phase which is only waiting still gets
        // another frame.
        s.window.request_redraw();
        // No phase runs until loads and queued commands are finished and the focused pane shows a
        // page with an editor. The code below dereferences the session and the editor without
        // further checks and relies on this.
        if (s.loading() || !s.commands.empty() || !s.workspace.session() ||
            !s.workspace.focused().view.editor || !s.workspace.focused().shows_page())
            return;
        Pane& pane = s.workspace.focused();
        auto& editor = *pane.view.editor;
        switch (phase) {
            case -1: {
                // A page with stored body text, and the outline holding it.
                const auto& replica = *s.workspace.session()->replica;
                // The first page that fits wins. Once outline is set the conditions skip the rest,
                // and page and outline are set together, so they always belong to each other.
                for (const auto& entry : s.workspace.session()->pages) {
                    auto model = replica.page(entry.space);
                    if (!model || outline) continue;
                    for (const auto& object : model->objects) {
                        const auto* o = std::get_if<onestore::page::Outline>(&object.value);
                        // Only the first paragraph is looked at, because the caret goes into leaf
                        // 0 and the link is later read back from there.
                        if (o == nullptr || o->paragraphs.empty() || outline) continue;
                        const auto* t =
                            o->paragraphs.front().content.get_if<onestore::page::TextObject>();
                        if (t != nullptr && !t->date_field && !t->text.text.empty()) {
                            page = entry.space;
                            outline = o->id;
                        }
                    }
                }
                // A failed ASSERT leaves this call of the callback and not the test. The phase
                // then stays as it is, which the check after the loop reports.
                ASSERT_TRUE(outline.has_value()) << "a page with body text";
                // Nothing is queued when the page is already shown; phase 0 waits for the same
                // condition in both cases.
                if (pane.shown != page) s.queue(ShowPage{*page});
                phase = 0;
                return;
            }
            case 0: {
                if (pane.shown != page) return;
                section = s.workspace.session()->current().path;
                ASSERT_TRUE(editor.focus_outline(*outline));
                auto selection = editor.selection();
                // Both ends at the same place make a caret before the first character with nothing
                // selected, so the link's text has to come from the dialog.
                selection.positions[0] = selection.positions[1] = {0, 0};
                ASSERT_TRUE(editor.select(selection));
                s.open_link_dialog();
                ASSERT_TRUE(s.linking.has_value());
                // The Enter keys sent in the next phases are not aimed at any widget; they reach
                // the dialog because its address field has the focus.
                EXPECT_EQ(s.ui.focused, ui::Id::child(popup, "address"));
                phase = 1;
                return;
            }
            case 1:
                // The linking state is set as soon as the dialog is opened, but the popup may be
                // unknown to the ui until a later frame, so the key waits for it.
                if (s.ui.popup(popup) == nullptr) return;
                // Blank: Enter does nothing and the dialog stays.
                s.linking->address = " \t";
                s.input(ui::Event{ui::Event::Key{ui::NamedKey::Enter, false}});
                phase = 2;
                return;
            case 2:
                ASSERT_TRUE(s.linking.has_value()) << "a blank address closes nothing";
                s.linking->text = "Example";
                // The spaces around the address must not reach the link; phase 3 expects it
                // without them.
                s.linking->address = "  https://example.com/a  ";
                s.input(ui::Event{ui::Event::Key{ui::NamedKey::Enter, false}});
                phase = 3;
                return;
            case 3: {
                // The dialog closing is the sign that Enter was accepted.
                if (s.linking) return;
                // This is the editor's own document, which changes before the file does; the
                // stored page is checked in phase 6.
                const auto* leaf = editor.active_outline().document.leaf(0)->paragraph;
                const auto* text = leaf->content.get_if<onestore::page::TextObject>();
                ASSERT_NE(text, nullptr);
                const auto found = first_link(text->text);
                ASSERT_TRUE(found.has_value());
                EXPECT_EQ(found->url, "https://example.com/a");
                EXPECT_EQ(found->label, "Example");
                // The caret ends after the link.
                const auto code = canvas::editor::link::field_code("https://example.com/a");
                // The text holds the field code followed by the label. Offsets count UTF-16 units,
                // so a link inserted at offset 0 ends at the length of the code plus 7 for
                // "Example".
                EXPECT_EQ(editor.selection().positions[1].offset,
                          onestore::page::text::utf16_length(code) + 7);
                // Now a page of the section, picked from the list.
                const auto& pages = s.workspace.session()->pages;
                ASSERT_GE(pages.size(), 2u);
                picked = pages[1].space;
                auto model = s.workspace.session()->replica->page(*picked);
                ASSERT_TRUE(model.has_value());
                // The list knows a page by its space, but an internal link carries the page's
                // identity, so that is what phase 5 compares with.
                picked_identity = model->identity;
                ASSERT_TRUE(picked_identity.has_value());
                s.open_link_dialog();
                phase = 4;
                return;
            }
            case 4:
                if (s.ui.popup(popup) == nullptr) return;
                // The caret stands after the typed link, which the dialog starts from.
                EXPECT_EQ(s.linking->address, "https://example.com/a");
                // The dialog opened with the typed link's address. Emptying it lets phase 5 take
                // any address it finds as the work of the pick.
                s.linking->address.clear();
                // The click is sent as an accessibility action to the row's own id, so the test
                // needs no pointer position.
                s.input(ui::Event{ui::Event::Action{
                    ui::access::Action::Click,
                    ui::Id::child(ui::Id::child(popup, "pages"), *picked), std::nullopt}});
                phase = 5;
                return;
            case 5: {
                ASSERT_TRUE(s.linking.has_value());
                if (s.linking->address.empty()) return;
                const auto parsed = onestore::page::link::parse_internal_link(s.linking->address);
                ASSERT_TRUE(parsed.has_value()) << s.linking->address;
                EXPECT_EQ(parsed->page, picked_identity);
                EXPECT_EQ(parsed->section, s.workspace.session()->identity);
                EXPECT_FALSE(s.linking->text.empty()) << "the page's title";
                // Closed without Enter, so the picked link is not put into the page and the typed
                // one remains the first link that phase 6 looks for.
                s.close_link_dialog();
                phase = 6;
                return;
            }
            case 6: {
                // Saved: the section's page holds the typed link.
                const auto* queued = std::get_if<0>(&editor.ops);
                // The save is over only when no job is running and the editor holds an empty queue
                // of operations. A null pointer means that ops holds its other state, which also
                // counts as not finished.
                if (RUNNING.load() != 0 || queued == nullptr || !queued->empty()) return;
                auto stored = s.workspace.session()->replica->page(*page);
                ASSERT_TRUE(stored.has_value());
                // A missing link compares unequal too, so both a page without the link and one
                // with another link are simply looked at again in a later frame.
                if (link_of(*stored) != "https://example.com/a") return;
                s.quit();
                phase = 7;
                return;
            }
            default:
                return;
        }
    });
    // Stops the test here when the phases did not finish, since page may then be unset and is
    // dereferenced below.
    ASSERT_EQ(phase, 7);
    // Another copy of the program reads the link back from the section file.
    testing::Elsewhere reader(notebook, home_ / "reader", section);
    std::optional<std::string> url;
    // Reports an error as its text and success as an empty string. The url is written through the
    // captured reference, so it may be read only after the wait below.
    reader.start([&](notebook::session::Section& opened) {
        auto got = opened.page(*page);
        if (!got) return got.error().to_string();
        url = link_of(*got);
        return std::string();
    });
    const std::optional<std::string> outcome = reader.wait(std::chrono::minutes(2));
    // Comparing optionals makes both an error text and no outcome at all fail.
    ASSERT_EQ(outcome, std::optional<std::string>(""));
    EXPECT_EQ(url, std::optional<std::string>("https://example.com/a"));
}

}  // namespace
}  // namespace quillmere::link
