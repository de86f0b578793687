// List membership and note tags on paragraphs, text objects, tables, pictures and files.

#include <gtest/gtest.h>

#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op::model {
namespace {

using namespace testing;

// Applies list and tag operations to small pages and compares what each leaves behind with the
// expected page. applied changes the page it is given and returns a sentence, empty on success, so
// groups of checks start from a fresh page. Paragraphs hold identities and the page's definitions
// map holds what they stand for; the checks look at both sides, since an operation may rewrite a
// reference, store a definition or drop one. The builders make definitions that differ in one
// number, which shows which of two was kept.
page::Definition numbered(std::uint32_t restart) {
    document::Kind::List list;
    list.restart = restart;
    return page::Definition{document::Kind{list}, page::SharedFormat{}};
}

// As the store keeps one: action type and icon always set.
page::Definition tag_definition(std::uint32_t colour) {
    document::Kind::TagDefinition tag;
    tag.action_type = std::uint16_t{0};
    tag.shape = std::uint16_t{0};
    // Two definitions built with one colour compare equal whatever identity they are stored under;
    // the tests of reuse rest on that.
    tag.color = colour;
    return page::Definition{document::Kind{tag}, page::SharedFormat{}};
}

document::Tag tag(std::optional<std::uint32_t> definition, std::uint16_t action_type = 1) {
    document::Tag t;
    if (definition) t.definition = id(*definition);
    t.action_type = action_type;
    return t;
}

TEST(OpModelLists, ListEntriesAreReplacedWithTheirDefinitions) {
    // Paragraph 2 is in lists 60 and 61 and paragraph 3 in 61 alone, so 60 has one user and 61 has
    // two. Which definitions survive an edit of paragraph 2 follows from that count.
    auto p = text_paragraph(2, "item");
    p.lists = {id(60), id(61)};
    auto other = text_paragraph(3, "other");
    other.lists = {id(61)};
    const auto make = [&] {
        Page page = page_of({outline(1, {p, other, table_paragraph(4, {})})});
        page.definitions.emplace(id(60), numbered(1));
        page.definitions.emplace(id(61), numbered(2));
        return page;
    };
    // Out of every list: the definitions only it used go.
    Page page = make();
    ASSERT_EQ(applied(page, PageOp::List{id(2), {}}), "");
    EXPECT_TRUE(paragraph(page.objects, id(2))->lists.empty());
    EXPECT_FALSE(page.definitions.contains(id(60)));
    EXPECT_TRUE(page.definitions.contains(id(61)));

    // Another definition under a kept identity replaces it for every paragraph of the list.
    page = make();
    // The operation names paragraph 2 alone, yet paragraph 3 also refers to 61 and now gets
    // restart 9 instead of 2, because the definition is shared through the page's map.
    ASSERT_EQ(applied(page, PageOp::List{id(2), {{id(61), numbered(9)}}}), "");
    EXPECT_EQ(page.definitions.at(id(61)), numbered(9));

    // One identity twice: named twice, the later definition kept.
    page = make();
    // The paragraph's list is not stripped of duplicates, while the map can hold one entry for 62:
    // restart 4 overwrites restart 3.
    ASSERT_EQ(applied(page, PageOp::List{id(2), {{id(62), numbered(3)}, {id(62), numbered(4)}}}),
              "");
    EXPECT_EQ(paragraph(page.objects, id(2))->lists,
              (page::InlineVector<ExGuid, 1>{id(62), id(62)}));
    EXPECT_EQ(page.definitions.at(id(62)), numbered(4));

    // Kept as a node stores it: the size in half points and six of the format's fields.
    page = make();
    document::Format given;
    given.font = "Arial";
    // 11.25 points is 22.5 half points, stored as 23, which is the 11.5 points expected below.
    given.font_size = 11.25f;
    given.color = 0x00112233U;
    given.language = 1033;
    given.bold = true;
    given.italic = false;
    // The copy must be made here: it takes the six fields set so far, and the four set on given
    // after it are the ones the page is expected to drop.
    document::Format kept = given;
    kept.font_size = 11.5f;
    given.underline = true;
    given.highlight = 0x00FFFF00U;
    given.space_before = 0.3f;
    given.alignment = std::uint8_t{1};
    page::Definition definition = numbered(5);
    definition.format = page::SharedFormat{given};
    ASSERT_EQ(applied(page, PageOp::List{id(2), {{id(63), definition}}}), "");
    definition.format = page::SharedFormat{kept};
    EXPECT_EQ(page.definitions.at(id(63)), definition);

    // Any content will do.
    page = make();
    EXPECT_EQ(applied(page, PageOp::List{id(4), {{id(60), numbered(1)}}}), "");
    // Identity 9 names nothing on the page; even a request for no lists is refused then.
    EXPECT_EQ(applied(page, PageOp::List{id(9), {}}), "Paragraph is not on the page");
}

TEST(OpModelTags, TagsAreSetOnWhateverBearsTheTarget) {
    page::Image picture;
    picture.id = id(30);
    page::Attachment file;
    file.id = id(31);
    PageParagraph picture_paragraph;
    picture_paragraph.id = id(5);
    // The identity is 32 while the paragraph takes its picture and 30 again for the top-level
    // object, so the page has two pictures that can be addressed apart. The file below goes
    // through the same switch with 33 and 31.
    picture.id = id(32);
    picture_paragraph.content.value = document::Box<page::Image>(picture);
    picture.id = id(30);
    PageParagraph file_paragraph;
    file_paragraph.id = id(6);
    file.id = id(33);
    file_paragraph.content.value = document::Box<page::Attachment>(file);
    file.id = id(31);
    const auto make = [&] {
        return page_of({outline(1, {text_paragraph(2, "text"), table_paragraph(3, {}),
                                    picture_paragraph, file_paragraph}),
                        PageObject{picture}, PageObject{file}});
    };
    // The tag names no definition, so this test is about where tags land and not about what
    // happens to definitions.
    const std::vector<document::Tag> tags{tag(std::nullopt, 7)};
    const auto tags_of_paragraph = [](const Page& page, std::uint32_t n) {
        return paragraph(page.objects, id(n))->tags.vector();
    };
    const struct {
        const char* what;
        // Paragraphs go by id(n) and their text objects by text_id(n); 1003 is the table inside
        // paragraph 3, not the paragraph. An outline is on the page but cannot bear tags, so its
        // sentence differs from the one for an unknown identity.
        ExGuid target;
        const char* sentence;
    } cases[] = {
        {"a paragraph", id(2), ""},
        {"a text object", text_id(2), ""},
        {"a table", id(1003), ""},
        {"a top-level picture", id(30), ""},
        {"a picture in a paragraph", id(32), ""},
        {"a top-level file", id(31), ""},
        {"a file in a paragraph", id(33), ""},
        {"an outline", id(1), "Select an attachment"},
        {"nothing", id(99), "The attachment is not on the page"},
    };
    for (const auto& c : cases) {
        Page page = make();
        EXPECT_EQ(applied(page, PageOp::Tags{c.target, tags, {}}), c.sentence) << c.what;
    }

    // The paragraph's own tags and its text object's are apart.
    Page page = make();
    ASSERT_EQ(applied(page, PageOp::Tags{text_id(2), tags, {}}), "");
    EXPECT_TRUE(tags_of_paragraph(page, 2).empty());
    EXPECT_EQ(text_of(page, 2).text, "text");
    const auto holder = text_holder(page.objects, text_id(2));
    EXPECT_EQ((*holder->first.list)[holder->second].content.get<page::TextObject>().tags.vector(),
              tags);
    ASSERT_EQ(applied(page, PageOp::Tags{id(2), tags, {}}), "");
    EXPECT_EQ(tags_of_paragraph(page, 2), tags);
    ASSERT_EQ(applied(page, PageOp::Tags{id(2), {}, {}}), "");
    EXPECT_TRUE(tags_of_paragraph(page, 2).empty());
}

TEST(OpModelTags, TagDefinitionsAreKeptOrReusedByEquality) {
    const auto make = [] {
        Page page = page_of({outline(1, {text_paragraph(2, "a"), [] {
                                             // This tag gives definition 80 a user other than
                                             // paragraph 2, whose tags the cases below replace.
                                             auto p = text_paragraph(3, "keeps 80 named");
                                             p.tags = {tag(80)};
                                             return p;
                                         }()})});
        page.definitions.emplace(id(80), tag_definition(1));
        return page;
    };
    // An equal definition under another identity: the tag points at the page's.
    Page page = make();
    // Colour 1 under 81 equals colour 1 under 80. The tag is rewritten from 81 to 80 and 81 is not
    // stored.
    ASSERT_EQ(applied(page, PageOp::Tags{id(2), {tag(81)}, {{id(81), tag_definition(1)}}}), "");
    EXPECT_EQ(paragraph(page.objects, id(2))->tags[0].definition, id(80));
    EXPECT_FALSE(page.definitions.contains(id(81)));

    // Two tags naming one new definition: stored once, both point at it.
    page = make();
    ASSERT_EQ(
        applied(page, PageOp::Tags{id(2), {tag(82), tag(82, 3)}, {{id(82), tag_definition(2)}}}),
        "");
    const auto& both = paragraph(page.objects, id(2))->tags;
    EXPECT_EQ(both[0].definition, id(82));
    EXPECT_EQ(both[1].definition, id(82));
    EXPECT_EQ(page.definitions.at(id(82)), tag_definition(2));

    // A definition neither given nor on the page: the tag keeps the identity.
    page = make();
    ASSERT_EQ(applied(page, PageOp::Tags{id(2), {tag(83)}, {}}), "");
    EXPECT_EQ(paragraph(page.objects, id(2))->tags[0].definition, id(83));
    EXPECT_FALSE(page.definitions.contains(id(83)));

    // A task tag stores its own action type and no definition: the page holds none for it and
    // keeps no definition on its account.
    page = make();
    auto task = tag(84);
    // Apart from this status the tag is built like the ones above, with a reference and a supplied
    // definition; both are discarded.
    task.status = 4;
    ASSERT_EQ(applied(page, PageOp::Tags{id(2), {task}, {{id(84), tag_definition(3)}}}), "");
    EXPECT_EQ(paragraph(page.objects, id(2))->tags[0].definition, std::nullopt);
    EXPECT_FALSE(page.definitions.contains(id(84)));
}

TEST(OpModelTags, TagsAndDefinitionsAreKeptAsStored) {
    // Absent action type and icon are stored as 0; label and colours stay as given.
    document::Kind::TagDefinition bare;
    bare.label = std::string("Idea");
    document::Kind::TagDefinition zeroed = bare;
    zeroed.action_type = std::uint16_t{0};
    zeroed.shape = std::uint16_t{0};
    document::Kind::TagDefinition full = bare;
    full.action_type = std::uint16_t{2};
    full.shape = std::uint16_t{13};
    full.highlight = 0x00FFFF00U;

    document::Tag plain = tag(90);
    plain.shape = 5;
    plain.property_status = 0x10;
    plain.created = 100;
    // The expected tag is built anew from tag(90) and given just the creation value, so shape and
    // property_status are at their defaults again.
    document::Tag plain_kept = tag(90);
    plain_kept.created = 100;
    document::Tag task = tag(90);
    task.status = 4 | 1;
    task.shape = 5;
    task.property_status = 0x10;
    // Copied before the reference is cleared: a task is expected to lose its definition and
    // nothing else.
    document::Tag task_kept = task;
    task_kept.definition.reset();

    const auto definition = [](const document::Kind::TagDefinition& t) {
        return page::Definition{document::Kind{t}, page::SharedFormat{}};
    };
    const struct {
        const char* what;
        document::Tag given;
        document::Kind::TagDefinition defined;
        document::Tag kept;
        std::optional<document::Kind::TagDefinition> kept_definition;
    } cases[] = {
        {"a tag's own icon and property status are dropped", plain, full, plain_kept, full},
        {"a definition without action type or icon", plain_kept, bare, plain_kept, zeroed},
        {"a task tag keeps its icon and property status", task, bare, task_kept, std::nullopt},
    };
    for (const auto& c : cases) {
        Page page = page_of({outline(1, {text_paragraph(2, "a")})});
        ASSERT_EQ(applied(page, PageOp::Tags{id(2), {c.given}, {{id(90), definition(c.defined)}}}),
                  "")
            << c.what;
        EXPECT_EQ(paragraph(page.objects, id(2))->tags.vector(), std::vector<document::Tag>{c.kept})
            << c.what;
        if (c.kept_definition) {
            EXPECT_EQ(page.definitions.at(id(90)), definition(*c.kept_definition)) << c.what;
        } else {
            EXPECT_FALSE(page.definitions.contains(id(90))) << c.what;
        }
    }

    // A stored definition with 0s is equal to a given one that leaves them absent.
    Page page = page_of({outline(1, {text_paragraph(2, "a")})});
    // No tag names 91 before the operation, so the match is found among the page's definitions and
    // not through tags in use. The given definition has absent fields where the stored one has 0,
    // and still 92 is turned into 91.
    page.definitions.emplace(id(91), definition(zeroed));
    ASSERT_EQ(applied(page, PageOp::Tags{id(2), {tag(92)}, {{id(92), definition(bare)}}}), "");
    EXPECT_EQ(paragraph(page.objects, id(2))->tags[0].definition, id(91));
    EXPECT_FALSE(page.definitions.contains(id(92)));
}

}  // namespace
}  // namespace onestore::op::model
