// Edits applied to copies of every real section that opens: every page with body text gets a
// table of edits, the section is sealed, committed and reopened, and each edited page must read
// as the page model says the same operations make it, every other page as it was.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/formatting/text_attribute.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/section/live.hpp"
#include "onestore/tests/op/apply/support.hpp"
#include "onestore/tests/op/apply/tag_sets.hpp"
#include "onestore/tests/support/open_sections.hpp"
#include "onestore/tests/support/section_edits.hpp"
#include "onestore/write/verify.hpp"

namespace onestore::op::apply {
namespace {

using document::Kind;

// Where two texts differ: the lines between their common first and last lines.
std::string difference(const std::string& a, const std::string& b) {
    const auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::size_t from = 0;
        while (from <= text.size()) {
            const auto to = std::min(text.find('\n', from), text.size());
            out.push_back(text.substr(from, to - from));
            from = to + 1;
        }
        return out;
    };
    const auto x = lines(a);
    const auto y = lines(b);
    std::size_t p = 0;
    while (p < x.size() && p < y.size() && x[p] == y[p]) ++p;
    std::size_t s = 0;
    while (s < x.size() - p && s < y.size() - p && x[x.size() - 1 - s] == y[y.size() - 1 - s]) ++s;
    std::string out = "at line " + std::to_string(p) + "\n";
    for (std::size_t i = p; i < x.size() - s && i < p + 20; ++i) out += "- " + x[i] + "\n";
    for (std::size_t i = p; i < y.size() - s && i < p + 20; ++i) out += "+ " + y[i] + "\n";
    return out;
}

// The page without the reader's record of stored outline groups: where a move regroups, the
// page model cannot tell which groups the store builds.
page::Page without_groups(page::Page page) {
    for (auto& object : page.objects) {
        if (auto* outline = std::get_if<page::Outline>(&object.value)) outline->grouped = {};
    }
    return page;
}

// The first ordinary body paragraph with text that the page model holds: its paragraph, its
// text object and the outline it lies in.
struct Body {
    ExGuid paragraph;
    ExGuid text;
    std::uint32_t level = 0;
    std::uint64_t length = 0;
    std::optional<ExGuid> outline;
    // The outline's last paragraph when it is another one.
    std::optional<ExGuid> other;
};

std::optional<Body> body_of(const page::Page& page) {
    for (const auto& object : page.objects) {
        const auto* outline = std::get_if<page::Outline>(&object.value);
        if (outline == nullptr) continue;
        for (const auto& paragraph : outline->paragraphs) {
            const auto* text = paragraph.content.get_if<page::TextObject>();
            if (text == nullptr || text->date_field || text->text.text.empty()) continue;
            Body body{paragraph.id,    text->id,
                      paragraph.level, page::text::utf16_length(text->text.text),
                      outline->id,     std::nullopt};
            if (outline->paragraphs.back().id != paragraph.id) {
                body.other = outline->paragraphs.back().id;
            }
            return body;
        }
    }
    return std::nullopt;
}

// The edits of one page, each kept only when the page model takes it. Levels are left out: the
// model cannot tell which stored outline groups a new level leaves (it does not know the
// paragraphs' own child levels), so real pages differ from it there.
std::vector<PageOp> edits_for(const Body& body) {
    const page::RuleLines lines{0.5f, 0x00336699, page::MarginLine{0x00CC0000}};
    const auto end = static_cast<std::uint32_t>(body.length);
    const formatting::TextAttribute bold{formatting::TextAttribute::Bold{true}};
    std::vector<PageOp> ops{
        PageOp{PageOp::Text{body.text, {end, end}, " (edited)"}},
        PageOp{PageOp::Text{body.text, {0, 0}, "Quillmere: "}},
        PageOp{PageOp::Paragraph{body.paragraph, 1, {}, 4.5f, 6.0f, {}, {}}},
        PageOp{PageOp::Color{0x00C0FFEE}},
        PageOp{PageOp::RuleLines{lines}},
        PageOp{PageOp::Outline{body.paragraph, {outline::OutlineEdit::Collapsed{true}}}},
        PageOp{PageOp::Format{body.text, {0, 3}, {bold}, {}}},
        // "Quillmere" linked, re-targeted (the old field code is 32 units, the new one 14) and
        // unlinked again.
        PageOp{PageOp::Link{body.text, {0, 9}, "https://example.com"}},
        PageOp{PageOp::Link{body.text, {32, 41}, "b"}},
        PageOp{PageOp::Link{body.text, {14, 23}, std::nullopt}},
        PageOp{PageOp::Link{body.text, {0, 9}, "https://example.com/kept"}},
    };
    if (body.outline && body.other) {
        ops.push_back(PageOp{PageOp::Move{body.paragraph, *body.outline, std::nullopt}});
        ops.push_back(PageOp{PageOp::Move{*body.other, *body.outline, body.paragraph}});
        ops.push_back(PageOp{PageOp::Delete{*body.other}});
    }
    if (body.outline) {
        ops.push_back(
            PageOp{PageOp::Outline{*body.outline, {outline::OutlineEdit::Width{400.0f, true}}}});
        ops.push_back(
            PageOp{PageOp::Outline{*body.outline, {outline::OutlineEdit::Position{50.0f, 90.0f}}}});
    }
    return ops;
}

// Lists, note tags, recording links and dates: the body paragraph joins a list of two new nodes
// and then keeps one with a bullet, its text and then the paragraph take tags with new
// definitions (and a task tag), it links to two recordings, and the page's date fields and date
// are rewritten. The identities are new on every page.
std::vector<PageOp> mark_edits(const page::Page& page, const Body& body) {
    static std::uint32_t serial = 0;
    const auto fresh = [] {
        // A compact reference holds a small number only: the serial goes into the GUID.
        revisions::Guid guid{0x51, 0x75, 0x69, 0x6C, 0x6C, 0x6D, 0x65, 0x72, 0x65, 0x4D};
        ++serial;
        for (std::size_t i = 0; i < 4; ++i)
            guid[12 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
        return ExGuid{guid, 1};
    };
    document::Format font;
    font.font = std::string("Calibri");
    font.font_size = 11.0f;
    font.color = 0x00204080U;
    font.language = 1033U;
    font.bold = true;
    const page::Definition numbered{
        document::Kind{document::Kind::List{std::nullopt, std::string("%1."), 1U, std::nullopt}},
        font};
    const page::Definition bullet{
        document::Kind{document::Kind::List{std::string("Symbol"), std::string("\xEF\x82\xB7"),
                                            std::nullopt, std::uint16_t{183}}},
        document::Format{}};
    const auto tag_definition = [](const char* label, std::uint16_t action, std::uint16_t shape) {
        return page::Definition{document::Kind{document::Kind::TagDefinition{
                                    std::string(label), action, shape, 0x000000FFU, std::nullopt}},
                                document::Format{}};
    };
    const ExGuid first = fresh();
    const ExGuid second = fresh();
    const ExGuid checked = fresh();
    const ExGuid flagged = fresh();
    document::Tag on_text;
    on_text.definition = checked;
    on_text.status = 1;
    on_text.created = 1000;
    document::Tag task;
    task.status = 4;
    task.action_type = 77;
    task.shape = 3;
    task.property_status = 0x10;
    task.task_id = revisions::Guid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    task.due = 2000;
    document::Tag on_paragraph;
    on_paragraph.definition = flagged;
    page::MediaIndex media;
    media.recordings = {revisions::Guid{7}, revisions::Guid{8}};
    media.time_ms = 4200U;

    std::vector<PageOp> ops{
        PageOp{PageOp::List{body.paragraph, {{first, numbered}, {second, numbered}}}},
        PageOp{PageOp::List{body.paragraph, {{second, bullet}}}},
        PageOp{PageOp::Tags{
            body.text, {on_text, task}, {{checked, tag_definition("Quillmere check", 3, 13)}}}},
        PageOp{PageOp::Tags{
            body.paragraph, {on_paragraph}, {{flagged, tag_definition("Quillmere flag", 5, 0)}}}},
        PageOp{PageOp::Media{body.paragraph, media}},
    };
    // Lists and tags the page already holds, written again as they are: each must read back
    // unchanged (the first such paragraph and text beside the body).
    bool listed = false;
    bool tagged = false;
    for (const auto& object : page.objects) {
        const auto* outline = std::get_if<page::Outline>(&object.value);
        if (outline == nullptr) continue;
        for (const auto& paragraph : outline->paragraphs) {
            // The body's paragraph takes new lists and tags, its outline's last one is deleted.
            if (paragraph.id == body.paragraph || paragraph.id == body.other) continue;
            if (!listed && !paragraph.lists.empty()) {
                PageOp::List again{paragraph.id, {}};
                for (const auto& id : paragraph.lists) {
                    if (const auto found = page.definitions.find(id);
                        found != page.definitions.end()) {
                        again.lists.emplace_back(id, found->second);
                    }
                }
                listed = again.lists.size() == paragraph.lists.size();
                if (listed) ops.insert(ops.begin(), PageOp{std::move(again)});
            }
            const auto* text = paragraph.content.get_if<page::TextObject>();
            if (!tagged && text != nullptr && !text->tags.empty()) {
                PageOp::Tags again{text->id, {text->tags.begin(), text->tags.end()}, {}};
                for (const auto& tag : text->tags) {
                    if (!tag.definition) continue;
                    if (const auto found = page.definitions.find(*tag.definition);
                        found != page.definitions.end()) {
                        again.definitions.emplace_back(found->first, found->second);
                    }
                }
                ops.insert(ops.begin(), PageOp{std::move(again)});
                tagged = true;
            }
        }
    }
    PageOp::Date date{AT, {}};
    for (const auto& object : page.objects) {
        const auto* title = std::get_if<page::Title>(&object.value);
        if (title == nullptr || !title->date) continue;
        for (const auto& outline : title->outlines) {
            if (outline.id != *title->date) continue;
            for (const auto& paragraph : outline.paragraphs) {
                const auto* text = paragraph.content.get_if<page::TextObject>();
                if (text == nullptr || !text->date_field) continue;
                date.fields.emplace_back(text->id, *text->date_field == page::DateField::Date
                                                       ? "Monday, 1 January 2024"
                                                       : "12:00");
            }
        }
    }
    ops.push_back(PageOp{std::move(date)});
    return ops;
}

std::vector<PageOp> with_marks(std::vector<PageOp> ops, const page::Page& page, const Body& body) {
    for (auto& op : mark_edits(page, body)) ops.push_back(std::move(op));
    return ops;
}

TEST(OpApplyRealFiles, EditedPagesReadBackAsThePageModelSays) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t pages_edited = 0;
    std::map<std::string, int> refusals;
    for (const auto& [path, bytes] : testing::open_sections()) {
        SCOPED_TRACE(path.string());
        section::Arena arena;
        auto section = section::Section::open(arena, bytes);
        ASSERT_TRUE(section.has_value()) << section.error();
        auto listed = section->pages();
        ASSERT_TRUE(listed.has_value()) << listed.error();
        std::map<ExGuid, page::Page> before;
        std::map<ExGuid, page::Page> expected;
        for (const auto& entry : *listed) {
            auto page = section->page(entry.space);
            if (!page) continue;
            before.emplace(entry.space, *page);
            const auto body = body_of(*page);
            if (!body) continue;
            page::Page modelled = *page;
            Edit edit{AT, {}};
            for (auto& op : with_marks(edits_for(*body), *page, *body)) {
                page::Page trial = modelled;
                if (auto taken = model::apply(trial, op); !taken) {
                    ++refusals[std::string("model: ") + std::string(taken.error().message())];
                    continue;
                }
                modelled = std::move(trial);
                edit.ops.push_back(Op{Op::Page{entry.space, std::move(op)}});
            }
            const auto applied = apply(*section, "Quillmere Tester", edit);
            if (!applied) {
                // A refused page edit is a finding to read, and must leave the page unchanged.
                ++refusals[applied.error().to_string()];
                ASSERT_NE(applied.error().kind, OpError::Kind::Failed) << applied.error();
                auto same = section->page(entry.space);
                ASSERT_TRUE(same.has_value()) << same.error();
                const auto now = json_of(*same);
                const auto was = json_of(*page);
                EXPECT_TRUE(now == was) << difference(was, now);
                continue;
            }
            ++pages_edited;
            expected.emplace(entry.space, std::move(modelled));
        }
        if (expected.empty()) continue;

        auto transaction = section->seal_as({});
        ASSERT_TRUE(transaction.has_value()) << transaction.error();
        ASSERT_TRUE(transaction->has_value());
        auto on_disk = testing::commit_to_copy(bytes, **transaction);
        ASSERT_TRUE(on_disk.has_value()) << on_disk.error();
        auto valid = write::check(*on_disk);
        EXPECT_TRUE(valid.has_value()) << valid.error();

        section::Arena reopened_arena;
        auto reopened = section::Section::open(reopened_arena, *on_disk);
        ASSERT_TRUE(reopened.has_value()) << reopened.error();
        for (const auto& [space, page] : before) {
            auto read = reopened->page(space);
            ASSERT_TRUE(read.has_value()) << read.error();
            const auto wanted = expected.find(space);
            const page::Page& want = wanted != expected.end() ? wanted->second : page;
            const bool moved = wanted != expected.end() && body_of(page) && body_of(page)->other;
            const auto got = json_of(without_tag_sets(moved ? without_groups(*read) : *read));
            const auto wanted_json = json_of(without_tag_sets(moved ? without_groups(want) : want));
            EXPECT_TRUE(got == wanted_json) << space << " " << difference(wanted_json, got);
        }
    }
    std::cout << pages_edited << " page(s) edited in " << testing::open_sections().size()
              << " section(s)\n";
    for (const auto& [sentence, count] : refusals) {
        std::cout << "refused " << count << " time(s): " << sentence << "\n";
    }
    EXPECT_GT(pages_edited, 0u);
}

}  // namespace
}  // namespace onestore::op::apply
