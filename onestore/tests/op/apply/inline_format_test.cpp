// Formats over text that holds inline objects, through the page model and the writer: both take
// the same ranges (or refuse them both), the page reads back as the model says, live and once
// committed and reopened, and the object runs keep their data and objects as stored.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "onestore/tests/support/op_apply.hpp"
#include "onestore/tests/support/section_edits.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/verify.hpp"

namespace onestore::op::apply {
namespace {

namespace property = store::property;

using namespace testing::edit_page;
using namespace testing::op_apply;
namespace doc = testing::doc;
using document::MathObject;

namespace object_kind = store::object_kind;

const ExGuid STYLE_BOLD = testing::exguid_of(60);
const ExGuid STYLE_OBJECT = testing::exguid_of(61);
const ExGuid INK = testing::exguid_of(62);
const ExGuid FILE = testing::exguid_of(63);

const std::string MARK = "\xEF\xBF\xBC";  // U+FFFC

// "<word> " and one object character standing for `object`, as the desktop program stores a
// handwritten word or a file in a line of text: three runs, the last with its data and object.
void inline_object(Objects& objects, const ExGuid& text, const std::string& word,
                   const ExGuid& object, std::uint32_t jcid) {
    objects.emplace(object, doc::Object{object, jcid, {}});
    const auto units = static_cast<std::uint32_t>(word.size());
    set_prop(objects, text, doc::text(TEXT_UNICODE, word + " " + MARK));
    set_prop(objects, text, run_ends({units, units + 1}));
    set_prop(objects, text, doc::refs(RUN_FORMATTING, {STYLE_BOLD, STYLE_A, STYLE_OBJECT}));
    set_prop(objects, text,
             doc::sets(RUN_DATA, {{},
                                  {},
                                  {doc::u32(property::INK_ASCENT, 1200),
                                   doc::u32(property::INK_DESCENT, 300)}}));
    set_prop(objects, text, doc::refs(RUN_DATA_OBJECT, {object}));
}

std::vector<std::uint8_t> inline_objects() {
    return page_section([](Objects& objects) {
        objects.emplace(STYLE_BOLD,
                        doc::Object{STYLE_BOLD, STYLE_NODE, {doc::boolean(property::BOLD, true)}});
        objects.emplace(STYLE_OBJECT,
                        doc::Object{STYLE_OBJECT,
                                    STYLE_NODE,
                                    {doc::boolean(property::TEXT_RUN_IS_EMBEDDED_OBJECT, true)}});
        // The title "Trip ✍": a bold word, a space and a handwritten word.
        inline_object(objects, TITLE_TEXT_ID, "Trip", INK, object_kind::INK_DATA);
        inline_object(objects, T3, "Third", FILE, object_kind::EMBEDDED_FILE);
    });
}

// The section sealed, committed to a copy of `image`, checked and opened again into `out`.
void reopen(const std::vector<std::uint8_t>& image, section::Section& written,
            section::Arena& arena, std::optional<section::Section>& out) {
    auto transaction = written.seal_as({});
    ASSERT_TRUE(transaction.has_value()) << transaction.error();
    ASSERT_TRUE(transaction->has_value()) << "nothing to seal";
    auto on_disk = testing::commit_to_copy(image, **transaction);
    ASSERT_TRUE(on_disk.has_value()) << on_disk.error();
    auto valid = write::check(*on_disk);
    EXPECT_TRUE(valid.has_value()) << valid.error();
    auto opened = section::Section::open(arena, std::move(*on_disk));
    ASSERT_TRUE(opened.has_value()) << opened.error();
    out.emplace(std::move(*opened));
}

// The page without the reader's record of stored outline groups, as JSON.
std::string ungrouped(page::Page page) {
    for (auto& object : page.objects) {
        if (auto* outline = std::get_if<page::Outline>(&object.value)) outline->grouped = {};
    }
    return json_of(page);
}

TEST(OpApplyInlineFormats, TheModelAndTheWriterAgreeOverInlineObjects) {
    const auto image = inline_objects();
    const formatting::TextAttribute bold{formatting::TextAttribute::Bold{true}};
    const formatting::TextAttribute italic{formatting::TextAttribute::Italic{true}};
    const formatting::TextAttribute underline{formatting::TextAttribute::Underline{true}};
    const formatting::TextAttribute size{formatting::TextAttribute::FontSize{14.0F}};
    // The field code of a link to "https://example.com" precedes the label "Hello".
    constexpr std::uint32_t CODE = 32;
    const PageOp::Value link_on = PageOp::Link{T1, {0, 5}, "https://example.com"};
    const std::string START = "\xEF\xB7\x90";
    const std::string END = "\xEF\xB7\xAF";
    const MathObject fraction{5, 2, std::nullopt, {U'/'}};
    const PageOp::Value equation =
        PageOp::Equation{T2, spans({{START, math(fraction)}, {"1" + END, math()}})};
    const struct {
        const char* name;
        std::vector<PageOp::Value> ops;
        // The text whose object run must keep its data and object.
        std::optional<ExGuid> object_text;
        // Both refuse it, else both take it.
        bool refused = false;
    } cases[] = {
        {"the whole title with its handwritten word",
         {PageOp::Format{TITLE_TEXT_ID, {0, 6}, {italic}, {}}},
         TITLE_TEXT_ID},
        {"the handwritten word alone", {PageOp::Format{TITLE_TEXT_ID, {5, 6}, {size}, {}}},
         TITLE_TEXT_ID},
        {"part of the bold word and the handwritten word",
         {PageOp::Format{TITLE_TEXT_ID, {2, 6}, {italic}, {}}},
         TITLE_TEXT_ID},
        {"part of the bold word, the object untouched",
         {PageOp::Format{TITLE_TEXT_ID, {1, 3}, {}, {TextProperty::Bold}}},
         TITLE_TEXT_ID},
        {"underline over the title", {PageOp::Format{TITLE_TEXT_ID, {0, 6}, {underline}, {}}},
         TITLE_TEXT_ID},
        {"an attached file in a line", {PageOp::Format{T3, {3, 7}, {italic}, {}}}, T3},
        {"an attached file alone", {PageOp::Format{T3, {6, 7}, {italic}, {}}}, T3},
        {"a field and its label", {link_on, PageOp::Format{T1, {0, CODE + 5}, {bold}, {}}}, {}},
        {"inside a field's label", {link_on, PageOp::Format{T1, {CODE + 1, CODE + 3}, {italic}, {}}},
         {}},
        {"a whole equation", {equation, PageOp::Format{T2, {0, 3}, {bold}, {}}}, {}},
        {"the end of an equation", {equation, PageOp::Format{T2, {1, 3}, {italic}, {}}}, {}},
        {"inside an equation's run", {equation, PageOp::Format{T2, {1, 2}, {size}, {}}}, {}},
        // The equation object is the run's data: it cannot go with both halves.
        {"inside the run of an equation object",
         {PageOp::Equation{T2, spans({{START + "ab", math(fraction)}, {END, math()}})},
          PageOp::Format{T2, {1, 2}, {italic}, {}}},
         {},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened before(image);
        auto page = before.section->page(SPACE);
        ASSERT_TRUE(page.has_value()) << page.error();
        std::optional<store::Error> modelled;
        for (const auto& value : c.ops) {
            auto taken = op::model::apply(*page, PageOp{value});
            if (!taken) {
                modelled = taken.error();
                break;
            }
        }
        Opened written(image);
        const auto applied = op::apply::apply(*written.section, "Ann", edit_of(c.ops));
        EXPECT_EQ(applied.has_value(), !modelled.has_value())
            << (applied ? "the writer took it, the model refused: " + modelled->to_string()
                        : "the model took it, the writer refused: " + applied.error().to_string());
        EXPECT_EQ(!applied.has_value(), c.refused);
        if (!applied || modelled) continue;
        expect_as_modelled(image, c.ops, std::nullopt);
        // What the file holds once committed: the page as modelled, the object run's data and
        // object as they were.
        section::Arena arena;
        std::optional<section::Section> reopened;
        reopen(image, *written.section, arena, reopened);
        ASSERT_TRUE(reopened.has_value());
        auto read = reopened->page(SPACE);
        ASSERT_TRUE(read.has_value()) << read.error();
        const auto got = ungrouped(*read);
        const auto wanted = ungrouped(*page);
        EXPECT_TRUE(got == wanted) << difference(wanted, got);
        if (c.object_text) {
            const auto kept = run_data(*before.section, *c.object_text);
            for (auto* section : {&*written.section, &*reopened}) {
                const auto now = run_data(*section, *c.object_text);
                ASSERT_FALSE(kept.sets.empty());
                ASSERT_FALSE(now.sets.empty());
                EXPECT_EQ(now.sets.back(), kept.sets.back());
                EXPECT_FALSE(now.sets.back().empty());
                EXPECT_EQ(now.objects, kept.objects);
                EXPECT_EQ(now.objects.size(), 1u);
                for (std::size_t i = 0; i + 1 < now.sets.size(); ++i) {
                    EXPECT_TRUE(now.sets[i].empty());
                }
            }
        }
    }
}

// Text typed at an object's edge goes into the plain run before it, or into a run of its own:
// the model and the writer agree, the page reads back as the model says, and the object keeps
// its data and object.
TEST(OpApplyInlineFormats, TextTypedBesideAnInlineObjectGoesBesideIt) {
    const auto image = inline_objects();
    const struct {
        const char* name;
        PageOp::Value op;
        ExGuid text;
    } cases[] = {
        {"before an attached file, after a space", PageOp::Text{T3, {6, 6}, "x"}, T3},
        {"after an attached file, at the end", PageOp::Text{T3, {7, 7}, "xy"}, T3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened before(image);
        auto page = before.section->page(SPACE);
        ASSERT_TRUE(page.has_value()) << page.error();
        const auto modelled = op::model::apply(*page, PageOp{c.op});
        ASSERT_TRUE(modelled) << modelled.error();
        Opened written(image);
        const auto applied = op::apply::apply(*written.section, "Ann", edit_of({c.op}));
        ASSERT_TRUE(applied) << applied.error();
        expect_as_modelled(image, {c.op}, std::nullopt);
        const auto kept = run_data(*before.section, c.text);
        const auto now = run_data(*written.section, c.text);
        EXPECT_EQ(now.held(), kept.held());
        EXPECT_EQ(now.objects, kept.objects);
    }
    // The page's name would be read from a text holding an object: still refused.
    expect_as_modelled(image, {PageOp::Text{TITLE_TEXT_ID, {6, 6}, "!"}},
                       OpError::unsupported("This text object is read-only or contains associated run data"));
}

}  // namespace
}  // namespace onestore::op::apply
