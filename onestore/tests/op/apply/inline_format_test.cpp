// Formats over text that holds inline objects, through the page model and the writer: both take
// the same ranges (or refuse them both), the page reads back as the model says, and the object
// runs keep their data and objects as stored.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "onestore/tests/support/op_apply.hpp"

namespace onestore::op::apply {
namespace {

using namespace testing::edit_page;
using namespace testing::op_apply;
namespace doc = testing::doc;
using document::MathObject;

constexpr std::uint32_t BOLD = 0x08001C04;
constexpr std::uint32_t EMBEDDED_OBJECT = 0x08001E22;
// Two of the properties a handwritten word's run data holds.
constexpr std::uint32_t INK_ASCENT = 0x1400349E;
constexpr std::uint32_t INK_DESCENT = 0x1400349F;
constexpr std::uint32_t INK_DATA_JCID = 0x0002003B;
constexpr std::uint32_t FILE_NODE_JCID = 0x00060035;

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
             doc::sets(RUN_DATA,
                       {{}, {}, {doc::u32(INK_ASCENT, 1200), doc::u32(INK_DESCENT, 300)}}));
    set_prop(objects, text, doc::refs(RUN_DATA_OBJECT, {object}));
}

std::vector<std::uint8_t> inline_objects() {
    return page_section([](Objects& objects) {
        objects.emplace(STYLE_BOLD,
                        doc::Object{STYLE_BOLD, STYLE_NODE, {doc::boolean(BOLD, true)}});
        objects.emplace(STYLE_OBJECT, doc::Object{STYLE_OBJECT, STYLE_NODE,
                                                  {doc::boolean(EMBEDDED_OBJECT, true)}});
        // The title "Trip ✍": a bold word, a space and a handwritten word.
        inline_object(objects, TITLE_TEXT_ID, "Trip", INK, INK_DATA_JCID);
        inline_object(objects, T3, "Third", FILE, FILE_NODE_JCID);
    });
}

// The stored run data sets and run objects of `text`: each set's properties by id and bytes.
struct RunData {
    std::vector<std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>> sets;
    std::vector<ExGuid> objects;
    friend bool operator==(const RunData&, const RunData&) = default;
};
RunData run_data(section::Section& section, const ExGuid& text) {
    RunData out;
    const auto& element = view_of(section).document.elements.at(text);
    const auto* rich = element.kind.get<document::Kind::RichText>();
    if (rich == nullptr) return out;
    for (const auto& run : rich->runs) {
        auto& set = out.sets.emplace_back();
        if (!run.extra_set) continue;
        for (const auto& field : element.extra[static_cast<std::size_t>(*run.extra_set)]) {
            std::vector<std::uint8_t> bytes;
            if (const auto* value = std::get_if<document::Field::Bytes>(&field.value)) {
                bytes.assign(value->bytes.begin(), value->bytes.end());
            }
            set.emplace_back(field.id, std::move(bytes));
        }
    }
    for (const auto& field : element.extra.front()) {
        if (const auto* ids = std::get_if<document::Field::Objects>(&field.value);
            ids != nullptr && field.id == RUN_DATA_OBJECT) {
            out.objects.assign(ids->ids.begin(), ids->ids.end());
        }
    }
    return out;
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
        if (c.object_text) {
            const auto kept = run_data(*before.section, *c.object_text);
            const auto now = run_data(*written.section, *c.object_text);
            ASSERT_FALSE(kept.sets.empty());
            ASSERT_FALSE(now.sets.empty());
            EXPECT_EQ(now.sets.back(), kept.sets.back());
            EXPECT_FALSE(now.sets.back().empty());
            EXPECT_EQ(now.objects, kept.objects);
            EXPECT_EQ(now.objects.size(), 1u);
            for (std::size_t i = 0; i + 1 < now.sets.size(); ++i) EXPECT_TRUE(now.sets[i].empty());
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
    const auto data_sets = [](const RunData& data) {
        std::vector<std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>> out;
        for (const auto& set : data.sets)
            if (!set.empty()) out.push_back(set);
        return out;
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
        EXPECT_EQ(data_sets(now), data_sets(kept));
        EXPECT_EQ(now.objects, kept.objects);
    }
    // The page's name would be read from a text holding an object: still refused.
    expect_as_modelled(image, {PageOp::Text{TITLE_TEXT_ID, {6, 6}, "!"}},
                       OpError::unsupported("This text object is read-only or contains associated run data"));
}

}  // namespace
}  // namespace onestore::op::apply
