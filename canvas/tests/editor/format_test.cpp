// List looks and note tags: every built-in list round-trips through its stored definition, stored
// lists that match no look, tag definitions found or added, tags put on and taken off a
// paragraph per action type, and the tag clock outside the store's range.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/editor/format.hpp"

namespace canvas::editor::format {
namespace {

using namespace std::string_view_literals;
using onestore::document::Format;
using onestore::document::Kind;
using onestore::document::Tag;
using onestore::document::VectorBox;
using onestore::page::Definition;
using onestore::page::Definitions;
using onestore::revisions::ExGuid;

// Builds list and tag definitions in memory, runs them through the editor's format functions and
// compares whole values, so a field set by mistake fails as surely as a missing one. Small helpers
// number the identities, so a definition or a reference can be named by one integer. The retagging
// tests fill a page of definitions, point paragraph tags at them, let the call edit both tag
// vectors in place and read the numbers back. No state passes from one test to the next.
ExGuid id(std::uint32_t n) {
    return ExGuid{{0x51}, n};
}

// Sets just the three fields that the look is matched on. The rest of the list keeps its defaults,
// and an empty optional stands for a field the store does not hold.
Kind list_kind(std::optional<std::string> font, std::optional<std::string> format,
               std::optional<std::uint16_t> bullet) {
    Kind::List list;
    list.font = std::move(font);
    list.format = std::move(format);
    list.bullet = bullet;
    return Kind(std::move(list));
}

TEST(Format, EveryListStyleRoundTripsThroughItsDefinition) {
    std::vector<ListStyle> styles;
    for (std::size_t i = 0; i < ListStyle::BULLETS; ++i) styles.push_back(ListStyle::Bullet(i));
    for (std::size_t i = 0; i < ListStyle::NUMBERS; ++i) styles.push_back(ListStyle::Number(i));
    // The loops above take their limits from the constants, so a shortened table would just run
    // fewer rounds and still pass. The fixed total catches that.
    ASSERT_EQ(styles.size(), 53u);
    for (const ListStyle& style : styles) {
        SCOPED_TRACE(std::to_string(static_cast<int>(style.variant())) + "/" +
                     std::to_string(style.index()));
        // An empty base format is enough here, because the look is read back from the kind alone.
        const Definition made = list_definition(style, Format{});
        // The index must come back too. Bullets 1 and 2 share one identifier, so they are told
        // apart by font and character.
        EXPECT_EQ(ListStyle::of(made.kind), style);
    }
}

TEST(Format, TablesHoldTheStoredBytes) {
    // The sizes are fatal checks because the lines below index the tables directly.
    ASSERT_EQ(bullet_rows().size(), ListStyle::BULLETS);
    ASSERT_EQ(number_formats().size(), ListStyle::NUMBERS);
    // A C1 control stays two bytes of UTF-8, not one Latin-1 byte.
    EXPECT_EQ(bullet_character(bullet_rows()[4]), "\xC2\x9D");
    // U+2022 takes three bytes in UTF-8.
    EXPECT_EQ(bullet_character(bullet_rows()[2]), "\xE2\x80\xA2");
    EXPECT_EQ(bullet_character(bullet_rows()[0]), "l");
    // Identifiers are unique but for rows 1 and 2.
    for (std::size_t a = 0; a < bullet_rows().size(); ++a)
        for (std::size_t b = a + 1; b < bullet_rows().size(); ++b)
            if (a != 1 || b != 2) {
                // As b starts after a, the excepted pair can turn up only as a = 1, b = 2.
                EXPECT_NE(bullet_rows()[a].id, bullet_rows()[b].id) << a << " " << b;
            }
    for (std::size_t r = 0; r < number_formats().size(); ++r) {
        // Five bytes are three for U+FFFD, one code and one punctuation mark. Rows 11 to 15 have
        // one more: row 14 is an opening parenthesis, U+FFFD, code 2 and a closing parenthesis, so
        // 1 + 3 + 1 + 1 = 6.
        const std::size_t expected = r >= 11 && r <= 15 ? 6 : 5;
        EXPECT_EQ(number_formats()[r].size(), expected) << r;
        EXPECT_NE(number_formats()[r].find("\xEF\xBF\xBD"), std::string_view::npos) << r;
    }
    // The sv suffix keeps the length. As a plain C string the expected text would end at its zero
    // byte, three bytes in, and lose the full stop.
    EXPECT_EQ(number_formats()[0], "\xEF\xBF\xBD\x00."sv);
    EXPECT_EQ(number_formats()[18], "\xEF\xBF\xBD\x00-"sv);
}

TEST(Format, ListDefinitionTakesWhatTheTextGives) {
    const Definition bullet = list_definition(ListStyle::Bullet(2), Format{});
    // get gives a null pointer when the kind holds another alternative, hence the fatal check
    // before the fields are read.
    const auto* list = bullet.kind.get<Kind::List>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->font, std::optional<std::string>("Calibri"));
    EXPECT_EQ(list->format, std::optional<std::string>("\xE2\x80\xA2"));
    EXPECT_EQ(list->bullet, std::optional<std::uint16_t>(1));
    EXPECT_FALSE(list->restart.has_value());
    // With an empty base the bullet still gets a size of 11 and an explicit color. The other
    // fields have to stay absent for the comparison to hold.
    Format bullet_format;
    bullet_format.font_size = 11.0f;
    bullet_format.color = 0xFF000000u;
    EXPECT_EQ(*bullet.format, bullet_format);

    // Bold, italic and highlight are set here so that the checks below can show they do not carry
    // over, while font, size and language do.
    Format base;
    base.bold = true;
    base.italic = true;
    base.font = std::string("Arial");
    base.font_size = 14.0f;
    base.language = 1031u;
    base.highlight = 0x00FFFFu;
    const Definition number = list_definition(ListStyle::Number(0), base);
    const auto* numbered = number.kind.get<Kind::List>();
    ASSERT_NE(numbered, nullptr);
    EXPECT_FALSE(numbered->font.has_value());
    EXPECT_FALSE(numbered->bullet.has_value());
    // Built from a string_view so the zero byte inside the format survives the conversion.
    EXPECT_EQ(numbered->format, std::optional<std::string>(std::string("\xEF\xBF\xBD\x00."sv)));
    Format number_format;
    number_format.font = std::string("Arial");
    number_format.font_size = 14.0f;
    number_format.color = 0xFF000000u;
    number_format.language = 1031u;
    // Bold and italic are stored as false, not left absent, so the number stays plain beside bold
    // text.
    number_format.bold = false;
    number_format.italic = false;
    EXPECT_EQ(*number.format, number_format);

    // A bullet takes only the size.
    EXPECT_EQ(*list_definition(ListStyle::Bullet(0), base).format,
              [] {
                  Format f;
                  // 14 comes from the base, in place of the 11 used without one. The base's Arial
                  // and language 1031 must not show up.
                  f.font_size = 14.0f;
                  f.color = 0xFF000000u;
                  return f;
              }());
}

TEST(Format, StoredListsClassify) {
    struct Case {
        const char* name;
        Kind kind;
        std::optional<ListStyle> expected;
    };
    // A bullet needs font, character and identifier to agree with one row, with the font compared
    // by exact case. A number is matched on its format string alone, so Arial does not disturb it.
    // The code byte counts: with its U+0000 the format is row 0, without it four bytes are left
    // that match no row.
    const std::vector<Case> cases = {
        {"symbol dot", list_kind("Symbol", "\xC2\xB7", 1), ListStyle::Bullet(1)},
        {"calibri bullet", list_kind("Calibri", "\xE2\x80\xA2", 1), ListStyle::Bullet(2)},
        {"face case matters", list_kind("calibri", "\xE2\x80\xA2", 1), std::nullopt},
        {"face in no row", list_kind("Comic Sans MS", "\xE2\x80\xA2", 1), std::nullopt},
        {"wrong identifier", list_kind("Calibri", "\xE2\x80\xA2", 2), std::nullopt},
        {"bullet without font", list_kind(std::nullopt, "\xE2\x80\xA2", 1), std::nullopt},
        {"no format", list_kind("Calibri", std::nullopt, 1), std::nullopt},
        {"(i)", list_kind(std::nullopt, "(\xEF\xBF\xBD\x02)", std::nullopt),
         ListStyle::Number(14)},
        {"1. with its U+0000", list_kind(std::nullopt, std::string("\xEF\xBF\xBD\x00."sv), {}),
         ListStyle::Number(0)},
        {"U+0000 lost", list_kind(std::nullopt, "\xEF\xBF\xBD.", std::nullopt), std::nullopt},
        {"unknown code", list_kind(std::nullopt, "\xEF\xBF\xBD\x09.", std::nullopt),
         std::nullopt},
        {"number ignores font", list_kind("Arial", "\xEF\xBF\xBD\x06.", std::nullopt),
         ListStyle::Number(16)},
        {"not a list", Kind(Kind::Style{}), std::nullopt},
        {"a tag", NoteTag::definition(NoteTag::defaults()[0], 0).kind, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ListStyle::of(c.kind), c.expected) << c.name;
}

TEST(Format, BuiltInTags) {
    const std::vector<NoteTag> tags = NoteTag::defaults();
    // Fatal, since tags[28] is read below.
    ASSERT_EQ(tags.size(), 29u);
    EXPECT_EQ(tags[0], (NoteTag{"To Do", 3, {}, {}, {}}));
    // A color of 0x000000 is a stored black and differs from an absent color, as in the first tag.
    EXPECT_EQ(tags[3], (NoteTag{"Remember for later", 0, 0x000000u, 0x00FFFFu, {}}));
    EXPECT_EQ(tags[4], (NoteTag{"Definition", 0, 0x000000u, 0x00FF00u, {}}));
    EXPECT_EQ(tags[28], (NoteTag{"Client request", 8, {}, {}, {}}));
    std::vector<std::size_t> check_boxes;
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (is_check_box(tags[i].shape)) check_boxes.push_back(i);
    // These are positions in the list of built-in tags, not shapes: position 0 has shape 3 and
    // position 28 has shape 8.
    EXPECT_EQ(check_boxes, (std::vector<std::size_t>{0, 20, 21, 22, 24, 25, 26, 27, 28}));
    // The values run from 0 to 65535, the ends of the 16-bit range, so shapes far outside the
    // built-in ones must answer false as well.
    for (const std::uint16_t shape : {0, 13, 29, 31, 49, 74, 88, 100, 65535})
        EXPECT_FALSE(is_check_box(shape)) << shape;

    const NoteTag with_art{"Mine", 21, 0x123456u, {}, "idea.png"};
    // The picture name has no place in the stored definition, so stored drops it. What is left can
    // be compared with a tag read back from a page.
    EXPECT_EQ(NoteTag::stored(with_art), (NoteTag{"Mine", 21, 0x123456u, {}, {}}));
    // The action type is the caller's second argument and is no part of the tag itself.
    const Definition stored = NoteTag::definition(with_art, 7);
    EXPECT_EQ(*stored.format, Format{});
    const auto* kind = stored.kind.get<Kind::TagDefinition>();
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->label, std::optional<std::string>("Mine"));
    EXPECT_EQ(kind->action_type, std::optional<std::uint16_t>(7));
    EXPECT_EQ(kind->shape, std::optional<std::uint16_t>(21));
    EXPECT_EQ(kind->color, std::optional<std::uint32_t>(0x123456u));
    // An absent highlight stays absent and does not turn into 0, which would be a color.
    EXPECT_FALSE(kind->highlight.has_value());
}

TEST(Format, DefineTagFindsOrAdds) {
    const std::vector<NoteTag> tags = NoteTag::defaults();
    std::uint32_t drawn = 0;
    const IdentitySource draw = [&]() -> std::expected<ExGuid, EditError> {
        // The counter goes up before use, so the first identity drawn is 101, and drawn tells how
        // many were asked for.
        return id(100 + ++drawn);
    };
    // Stands in where no identity should be needed: a call that still succeeds with it has not
    // drawn one.
    const IdentitySource failing = []() -> std::expected<ExGuid, EditError> {
        return std::unexpected(EditError{EditError::Kind::Identity});
    };

    Definitions definitions;
    // A list definition among the tags, which the search has to pass over.
    definitions.emplace(id(5), list_definition(ListStyle::Bullet(0), Format{}));
    Definition to_do = NoteTag::definition(tags[0], 0);
    // The same tag stored with another format is still the same tag.
    Format bold;
    bold.bold = true;
    to_do.format = bold;
    definitions.emplace(id(7), to_do);
    // A second equal definition. The search must settle on 7, not 9.
    definitions.emplace(id(9), NoteTag::definition(tags[0], 0));

    EXPECT_EQ(define_tag(definitions, NoteTag::definition(tags[0], 0), draw), id(7));
    EXPECT_EQ(definitions.size(), 3u);
    EXPECT_EQ(drawn, 0u);

    // Same label and shape, but action type 5 instead of 0, so it counts as another tag and is
    // added.
    const auto added = define_tag(definitions, NoteTag::definition(tags[0], 5), draw);
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(*added, id(101));
    EXPECT_EQ(definitions.size(), 4u);
    EXPECT_EQ(definitions.at(id(101)), NoteTag::definition(tags[0], 5));
    // The tag added just above is found again, so the failing source does not matter.
    EXPECT_EQ(define_tag(definitions, NoteTag::definition(tags[0], 5), failing), id(101));

    const auto refused = define_tag(definitions, NoteTag::definition(tags[1], 1), failing);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, EditError::Kind::Identity);
    // The failed draw left the page as it was: the error comes back and no half-made entry stays.
    EXPECT_EQ(definitions.size(), 4u);
}

// A page with "To Do" (0), "Important" (1), "Question" (2), "Idea" (10) and a second tag of
// action type 1 and 2 under other labels; references are named by their definition's number.
struct TaggedPage {
    std::vector<NoteTag> tags = NoteTag::defaults();
    Definitions definitions;
    // The reference points into definitions, so it is good for as long as the page and that entry
    // live.
    const Kind& kind(std::uint32_t n) const { return definitions.at(id(n)).kind; }

    TaggedPage() {
        definitions.emplace(id(1), NoteTag::definition(tags[0], 0));
        definitions.emplace(id(2), NoteTag::definition(tags[1], 1));
        definitions.emplace(id(3), NoteTag::definition(tags[2], 2));
        definitions.emplace(id(4), NoteTag::definition(tags[10], 10));
        // Shares action type 1 with definition 2, so putting on one of them takes the other off.
        definitions.emplace(id(5), NoteTag::definition(NoteTag{"Urgent", 17, {}, {}, {}}, 1));
        definitions.emplace(id(6), NoteTag::definition(NoteTag{"Ask Sam", 15, {}, {}, {}}, 2));
        // Not a tag, for the cases where retag is given a kind it cannot work with.
        definitions.emplace(id(7), list_definition(ListStyle::Number(0), Format{}));
    }
};

// Without a number the tag names no definition at all, which is different from naming one the page
// lacks.
Tag reference(std::optional<std::uint32_t> definition) {
    Tag tag;
    if (definition) tag.definition = id(*definition);
    tag.status = 1;
    return tag;
}

// Keeps the order and leaves out status and times, so the retag cases compare which tags are
// present and where.
std::vector<std::optional<std::uint32_t>> names(const VectorBox<Tag>& tags) {
    std::vector<std::optional<std::uint32_t>> out;
    for (const Tag& tag : tags)
        out.push_back(tag.definition ? std::optional(tag.definition->n) : std::nullopt);
    return out;
}

TEST(Format, RetagPerActionType) {
    using Names = std::vector<std::optional<std::uint32_t>>;
    struct Case {
        const char* name;
        Names own;
        Names content;
        std::uint32_t kind;  // the definition whose kind is asked for
        std::optional<std::uint32_t> added;  // none: the removal marker
        Names own_after;
        Names content_after;
    };
    // Definitions 2 and 5 have action type 1, and 3 and 6 have type 2. Adding 2 therefore drops 5
    // from both vectors and puts 2 at the front of content, before tags of other types. Removal is
    // narrower: taking off 3 leaves 6, although their action types agree. Number 99 is not on the
    // page, so its action type is unknown and it stays.
    const std::vector<Case> cases = {
        {"same action type replaced", {}, {5}, 2, 2, {}, {2}},
        {"other action type kept", {}, {1}, 2, 2, {}, {2, 1}},
        {"same action type off own tags too", {5, 1}, {3}, 2, 2, {1}, {2, 3}},
        {"the same tag again is one tag", {}, {2}, 2, 2, {}, {2}},
        {"references outside the page stay", {99, std::nullopt}, {}, 2, 2,
         {99, std::nullopt}, {2}},
        {"removal takes only the equal definition", {3}, {6, 3, 1}, 3, std::nullopt, {},
         {6, 1}},
        {"removal keeps unknown references", {std::nullopt, 99}, {3}, 3, std::nullopt,
         {std::nullopt, 99}, {}},
        {"no tag kind changes nothing", {1}, {5}, 7, std::nullopt, {1}, {5}},
        {"no tag kind adds nothing", {1}, {5}, 7, 2, {1}, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaggedPage page;
        VectorBox<Tag> own;
        VectorBox<Tag> content;
        for (const auto& n : c.own) own.push_back(reference(n));
        for (const auto& n : c.content) content.push_back(reference(n));
        // Removal is the default. A case that names an added definition replaces it with a new
        // tag.
        TagRequest request = RemoveTag{};
        if (c.added) {
            const auto* kind = page.kind(*c.added).get<Kind::TagDefinition>();
            // Definition 7 is a list and has no shape, so 0 would stand in for it.
            request = NewTag{id(*c.added), kind ? kind->shape.value_or(0) : std::uint16_t{0},
                             1234u};
        }
        // The kind decides which tags come off and the request what goes on. They are separate
        // arguments, so a kind that is no tag can be paired with a valid new tag.
        retag(page.definitions, own, content, page.kind(c.kind), request);
        EXPECT_EQ(names(own), c.own_after);
        EXPECT_EQ(names(content), c.content_after);
    }
}

TEST(Format, NewTagsStartUncheckedOrCompleted) {
    TaggedPage page;
    struct Case {
        const char* name;
        std::uint32_t definition;
        std::optional<std::uint32_t> created;
        std::uint16_t status;
        std::optional<std::uint32_t> completed;
    };
    // A check box starts with status 0 and a completion time of 0, even when no creation time is
    // known. Other shapes start as completed, and their completion time copies the creation time:
    // 500 gives 500, absent gives absent.
    const std::vector<Case> cases = {
        {"to-do unticked", 1, 500u, 0, 0u},
        {"idea completed when made", 4, 500u, 1, 500u},
        {"to-do with the clock out of range", 1, std::nullopt, 0, 0u},
        {"idea with the clock out of range", 4, std::nullopt, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VectorBox<Tag> own;
        VectorBox<Tag> content;
        // Both definitions used here come from NoteTag::definition, which fills in the shape, so
        // the two dereferences hold.
        const auto shape = *page.kind(c.definition).get<Kind::TagDefinition>()->shape;
        retag(page.definitions, own, content, page.kind(c.definition),
              NewTag{id(c.definition), shape, c.created});
        ASSERT_EQ(content.size(), 1u);
        Tag expected;
        expected.definition = id(c.definition);
        expected.status = c.status;
        expected.created = c.created;
        expected.completed = c.completed;
        // Compares the whole tag, so the fields not set in expected must have their defaults.
        EXPECT_EQ(content[0], expected);
        // A new tag goes to the content's vector and leaves the paragraph's own one empty.
        EXPECT_TRUE(own.empty());
    }
}

TEST(Format, TagClockOutsideTheStoreRangeIsAbsent) {
    using namespace std::chrono;
    // time32_of takes a duration since the Unix epoch, while the store counts from the start of
    // 1980.
    const auto at = [](sys_seconds t) { return time32_of(t.time_since_epoch()); };
    EXPECT_EQ(at(sys_days{1975y / 6 / 1}), std::nullopt);
    EXPECT_EQ(at(sys_days{1979y / 12 / 31} + 23h + 59min + 59s), std::nullopt);
    EXPECT_EQ(at(sys_days{1980y / 1 / 1}), 0u);
    // 0xFFFFFFFF seconds are 49710 days and 23295 seconds, and 23295 seconds are 6 h 28 min 15 s.
    // This is the last moment 32 bits can hold.
    EXPECT_EQ(at(sys_days{2116y / 2 / 7} + 6h + 28min + 15s), 0xFFFFFFFFu);
    // One second more would wrap round to 0, the start of 1980, if it were simply cut to 32 bits.
    EXPECT_EQ(at(sys_days{2116y / 2 / 7} + 6h + 28min + 16s), std::nullopt);
    EXPECT_EQ(time32_of(-1s), std::nullopt);
    // The machine's clock is in range.
    EXPECT_TRUE(time32().has_value());
}

}  // namespace
}  // namespace canvas::editor::format
