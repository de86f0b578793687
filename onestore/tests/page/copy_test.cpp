// Copying a page with fresh identities: references follow their targets, the caller's identities
// get counterparts, user texts that spell identities stay, payloads cross into new buffers, and
// the five refusals.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "onestore/json/identity.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/page/copy.hpp"
#include "onestore/tests/support/op_samples.hpp"

namespace onestore::page {
namespace {

ExGuid id(int n) {
    Guid g{};
    g[0] = 0xAB;
    g[15] = static_cast<std::uint8_t>(n);
    return ExGuid{g, static_cast<std::uint32_t>(n)};
}

// Spells an identity of the page on purpose.
const std::string SPELT = id(1).to_string();

PageParagraph paragraph(int n, std::optional<ExGuid> parent, std::uint32_t level,
                        std::string text = "x") {
    PageParagraph p;
    p.id = id(n);
    p.parent = parent;
    p.level = level;
    p.content.value = TextObject{id(n + 100), std::nullopt,
                                 text::Paragraph::create(std::move(text), {}), {}};
    return p;
}

Outline outline_of(std::vector<PageParagraph> paragraphs, int n = 50) {
    Outline o;
    o.id = id(n);
    o.paragraphs = std::move(paragraphs);
    return o;
}

Page page_of(std::vector<PageObject> objects) {
    Page page;
    page.title = SPELT;
    page.objects = std::move(objects);
    return page;
}

const PageParagraph& first_paragraph(const Page& page, std::size_t i = 0) {
    return std::get<Outline>(page.objects.at(0).value).paragraphs.at(i);
}

TEST(PageCopy, ReferencesFollowTheirTargetsAndTextsThatSpellIdentitiesStay) {
    auto child = paragraph(2, id(1), 2, SPELT);
    child.lists = {id(9)};
    Image image;
    image.id = id(3);
    image.alt = SPELT;
    image.link = SPELT;
    image.bytes = own_payload({1, 2, 3});
    auto holder = paragraph(4, std::nullopt, 1);
    holder.content.value = image;
    holder.media.recordings = {Guid{7, 7, 7}};
    Attachment file;
    file.id = id(5);
    file.filename = SPELT;
    file.bytes = own_payload({4, 5});
    auto outline = outline_of({paragraph(1, std::nullopt, 1), child, holder});
    outline.unsupported = {Unsupported{id(6), 0x12345, {}}};
    Page page = page_of({{outline}, {file}});
    page.identity = Guid{1};
    document::Kind::List list;
    list.format = SPELT;
    page.definitions[id(9)] = Definition{document::Kind{list}, {}};

    std::vector<ExGuid> ids;
    const auto copy = page.copy_with(ids);
    ASSERT_TRUE(copy.has_value()) << copy.error();
    const auto& c = std::get<Outline>(copy->objects[0].value);
    EXPECT_NE(c.id, outline.id);
    EXPECT_NE(c.paragraphs[0].id, id(1));
    EXPECT_EQ(c.paragraphs[1].parent, c.paragraphs[0].id);
    // The list definition's key and the paragraph's reference hold one new identity.
    ASSERT_EQ(copy->definitions.size(), 1U);
    const auto& [key, definition] = *copy->definitions.begin();
    EXPECT_NE(key, id(9));
    EXPECT_EQ(c.paragraphs[1].lists, std::vector<ExGuid>{key});
    // User texts, bare GUIDs and stored object types cross unchanged.
    EXPECT_EQ(copy->title, SPELT);
    EXPECT_EQ(std::get<TextObject>(c.paragraphs[1].content.value).text.text, SPELT);
    EXPECT_EQ(std::get<document::Kind::List>(definition.kind.value).format, SPELT);
    const auto& copied_image = c.paragraphs[2].content.get<Image>();
    EXPECT_EQ(copied_image.alt, SPELT);
    EXPECT_EQ(copied_image.link, SPELT);
    EXPECT_NE(copied_image.id, id(3));
    EXPECT_EQ(c.paragraphs[2].media.recordings, holder.media.recordings);
    EXPECT_EQ(c.unsupported.at(0).jcid, 0x12345U);
    EXPECT_NE(c.unsupported.at(0).id, id(6));
    const auto& copied_file = std::get<Attachment>(copy->objects[1].value);
    EXPECT_EQ(copied_file.filename, SPELT);
    // Payloads: the same bytes in buffers of their own.
    ASSERT_TRUE(copied_image.bytes && copied_file.bytes);
    EXPECT_EQ(std::vector<std::uint8_t>(copied_image.bytes->begin(), copied_image.bytes->end()),
              (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_NE(copied_image.bytes->data(), image.bytes->data());
    EXPECT_EQ(std::vector<std::uint8_t>(copied_file.bytes->begin(), copied_file.bytes->end()),
              (std::vector<std::uint8_t>{4, 5}));
    // A page with an identity gets another one; a page without one gets one.
    ASSERT_TRUE(copy->identity.has_value());
    EXPECT_NE(copy->identity, page.identity);
    EXPECT_EQ((*copy->identity)[7] & 0xF0, 0x40);
    EXPECT_EQ((*copy->identity)[8] & 0xC0, 0x80);
    page.identity.reset();
    const auto again = page.copy_with(ids);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->identity.has_value());
}

// The page's value tree without its page GUID, which a copy draws afresh.
json::Tree tree_of(const Page& page) {
    auto tree = json::write_tree([&](json::Writer& out) { page.serialize(out); });
    EXPECT_TRUE(tree.has_value());
    if (!tree) return {};
    tree->erase("identity");
    return std::move(*tree);
}

bool identity_text(std::string_view text) {
    return !text.empty() && text.front() == '{' && json::parse_identity(text).has_value();
}

// The identities a value tree holds, as strings or as member names, and where: the member each
// stands under (through arrays), a run's "format" as "runs/format", member names as the member
// that holds them followed by " keys".
struct Held {
    std::set<std::string> ids;
    std::set<std::string> places;

    void collect(const json::Tree& v, const std::string& key, const std::string& container) {
        if (v.is_string()) {
            const auto& text = v.get_ref<const std::string&>();
            if (!identity_text(text)) return;
            ids.insert(text);
            places.insert(key == "format" ? container + "/format" : key);
        } else if (v.is_array()) {
            for (const auto& element : v) collect(element, key, container);
        } else if (v.is_object()) {
            for (const auto& [name, member] : v.items()) {
                if (identity_text(name)) {
                    ids.insert(name);
                    places.insert(key + " keys");
                }
                collect(member, name, key);
            }
        }
    }
};

// `v` with every identity, as a string or a member name, replaced through `map`.
json::Tree mapped(const json::Tree& v, const std::map<std::string, std::string>& map) {
    if (v.is_string()) {
        const auto found = map.find(v.get_ref<const std::string&>());
        return found == map.end() ? v : json::Tree(found->second);
    }
    if (v.is_array()) {
        json::Tree out = json::Tree::array();
        for (const auto& element : v) out.push_back(mapped(element, map));
        return out;
    }
    if (!v.is_object()) return v;
    json::Tree out = json::Tree::object();
    for (const auto& [name, member] : v.items()) {
        const auto found = map.find(name);
        out[found == map.end() ? name : found->second] = mapped(member, map);
    }
    return out;
}

// The sample page with an identity under every member that holds one: element kinds among its
// definitions for the members only they have, each naming another definition or object of the
// page where the model has one to name.
Page page_with_every_identity() {
    using document::Kind;
    Page page = testing::sample_page();
    // Content outside the page model is refused; everything else is copied.
    std::erase_if(page.objects, [](const PageObject& object) {
        return std::holds_alternative<Unsupported>(object.value);
    });
    // Levels that follow the parent links, as real outlines and cells hold them.
    const std::function<void(std::vector<PageParagraph>&)> level = [&](auto& paragraphs) {
        for (auto& p : paragraphs) {
            p.level = p.parent ? 2 : 1;
            if (const Table* table = p.content.table()) {
                Table deeper = *table;
                for (auto& row : deeper.rows) {
                    for (auto& cell : row.cells) level(cell.paragraphs);
                }
                p.content.value = ParagraphContent::TableBox(std::move(deeper));
            }
        }
    };
    for (auto& object : page.objects) {
        if (auto* outline = std::get_if<Outline>(&object.value)) level(outline->paragraphs);
    }
    const auto define = [&](std::uint32_t n, auto kind) {
        page.definitions.emplace(testing::sample_id(n), Definition{Kind{std::move(kind)}, {}});
    };
    const auto id = [](std::uint32_t n) { return testing::sample_id(n); };
    define(950, Kind::Section{id(951)});
    define(952, Kind::Manifest{id(953)});
    define(954, Kind::VersionProxy{id(952), std::uint64_t{134'000'000'000'000'000}});
    Kind::Paragraph paragraph;
    paragraph.lists = std::vector<ExGuid>{id(901)};
    paragraph.paragraph_style = id(900);
    define(955, paragraph);
    Kind::RichText rich;
    rich.text = "ab";
    rich.runs = std::vector<document::TextRun>{document::TextRun{0, 2, id(900), std::nullopt}};
    rich.paragraph_style = id(900);
    define(956, rich);
    Kind::InkStyle style;
    define(957, style);
    Kind::InkStroke stroke;
    stroke.style = id(957);
    define(958, stroke);
    Kind::InkData data;
    data.strokes = std::vector<ExGuid>{id(958)};
    define(959, data);
    Kind::Ink ink;
    ink.data = id(959);
    define(960, ink);
    Kind::Image image;
    image.container = id(961);
    define(962, image);
    Kind::Attachment attachment;
    attachment.container = id(963);
    attachment.preview = id(962);
    define(964, attachment);
    Kind::Toc toc;
    toc.entries = {id(950), id(964)};
    define(965, toc);
    return page;
}

TEST(PageCopy, EveryIdentityIsRewrittenOnceAndConsistently) {
    const Page page = page_with_every_identity();
    const json::Tree source = tree_of(page);
    Held held;
    held.collect(source, "", "");
    // The page holds an identity under every member a copy must rewrite.
    for (const std::string place :
         {"container", "context", "data", "date", "default_template", "definition", "entries",
          "history", "id", "lists", "paragraph_style", "parent", "preview", "strokes", "style",
          "runs/format", "definitions keys"}) {
        EXPECT_TRUE(held.places.contains(place)) << place;
    }

    // The caller's list asks for the counterpart of every identity the page holds.
    std::vector<ExGuid> ids;
    for (const auto& text : held.ids) ids.push_back(*json::parse_identity(text));
    const auto copy = page.copy_with(ids);
    ASSERT_TRUE(copy.has_value()) << copy.error();
    std::map<std::string, std::string> counterparts;
    std::set<std::string> fresh;
    std::size_t i = 0;
    for (const auto& text : held.ids) {
        counterparts.emplace(text, ids.at(i).to_string());
        fresh.insert(ids.at(i++).to_string());
    }
    // One new identity for each old one, none of them old.
    EXPECT_EQ(fresh.size(), held.ids.size());
    for (const auto& text : fresh) EXPECT_FALSE(held.ids.contains(text)) << text;

    // The copy is the source with each identity replaced by its counterpart, wherever it stands:
    // an identity left alone, or one drawn anew at each of its places, shows as a difference.
    const json::Tree expected = mapped(source, counterparts);
    const json::Tree copied = tree_of(*copy);
    EXPECT_EQ(copied, expected) << json::Tree::diff(expected, copied).dump(1);
    Held in_copy;
    in_copy.collect(copied, "", "");
    EXPECT_EQ(in_copy.ids, fresh);
}

TEST(PageCopy, CallersIdentitiesGetCounterpartsAndCopiesShareNone) {
    const Page page = page_of({{outline_of({paragraph(1, std::nullopt, 1)})}});
    const ExGuid stranger = id(200);
    std::vector<ExGuid> ids = {id(1), stranger, id(1)};
    const auto copy = page.copy_with(ids);
    ASSERT_TRUE(copy.has_value()) << copy.error();
    EXPECT_EQ(ids[0], first_paragraph(*copy).id);
    EXPECT_EQ(ids[2], ids[0]);
    EXPECT_NE(ids[1], stranger);
    EXPECT_NE(ids[1], ids[0]);

    std::vector<ExGuid> none;
    const auto second = page.copy_with(none);
    ASSERT_TRUE(second.has_value());
    const auto every = [](const Page& p) {
        const auto& o = std::get<Outline>(p.objects[0].value);
        const auto& t = std::get<TextObject>(o.paragraphs[0].content.value);
        return std::set<ExGuid>{o.id, o.paragraphs[0].id, t.id};
    };
    const auto a = every(*copy);
    const auto b = every(*second);
    EXPECT_EQ(a.size(), 3U);
    for (const auto& x : a) EXPECT_FALSE(b.contains(x));
    for (const auto& x : every(page)) EXPECT_FALSE(a.contains(x));
}

TEST(PageCopy, IdentitiesAreDrawnKeysAscendingValueBeforeKey) {
    Page page = page_of({{outline_of({paragraph(1, std::nullopt, 1)})}});
    page.definitions[id(9)] = Definition{document::Kind{document::Kind::Style{}}, {}};
    std::uint32_t drawn = 0;
    CopySources sources;
    sources.identity = [&]() -> std::expected<ExGuid, text::EditError> {
        Guid g{};
        g[0] = 0xEE;
        return ExGuid{g, ++drawn};
    };
    std::vector<ExGuid> ids = {id(77)};
    const auto copy = copy_with(page, ids, sources);
    ASSERT_TRUE(copy.has_value()) << copy.error();
    // "definitions" sorts before "objects"; the caller's list comes after the page.
    EXPECT_EQ(copy->definitions.begin()->first.n, 1U);
    EXPECT_EQ(ids[0].n, drawn);
    EXPECT_EQ(drawn, 5U);  // the definition, the outline, its paragraph and text, the stranger
}

TEST(PageCopy, RefusesWithItsFiveMessages) {
    const auto refusal = [](const Page& page, const CopySources& sources = {}) {
        std::vector<ExGuid> ids = {id(1)};
        const auto copy = copy_with(page, ids, sources);
        return copy ? std::string("copied") : std::string(copy.error().message());
    };
    const std::string unsupported = "Content outside the page model cannot be copied";
    const std::string groups = "Outline groups cannot be copied";
    auto content = paragraph(1, std::nullopt, 1);
    content.content.value = Unsupported{id(3), 1, {}};
    Table table;
    table.id = id(60);
    table.rows = {TableRow{id(61), {TableCell{id(62), {}, {}, {}, {paragraph(63, std::nullopt, 1), paragraph(65, id(63), 3)}, {}}}}};
    auto in_table = paragraph(64, std::nullopt, 1);
    in_table.content.value = ParagraphContent::TableBox(table);
    Title title{id(70), std::nullopt, {}, {outline_of({paragraph(71, std::nullopt, 1), paragraph(72, std::nullopt, 2)})}};

    const std::vector<std::pair<Page, std::string>> cases = {
        {page_of({{Unsupported{id(2), 1, {}}}}), unsupported},
        {page_of({{outline_of({content})}}), unsupported},
        // Real outlines start at level 2: the first top paragraph sets the level of the others.
        {page_of({{outline_of({paragraph(1, std::nullopt, 2), paragraph(2, id(1), 3)})}}), "copied"},
        {page_of({{outline_of({paragraph(1, std::nullopt, 2), paragraph(2, std::nullopt, 1)})}}),
         groups},
        {page_of({{outline_of({paragraph(1, std::nullopt, 0)})}}), groups},
        {page_of({{outline_of({paragraph(1, std::nullopt, 1), paragraph(2, id(1), 3)})}}), groups},
        {page_of({{outline_of({in_table})}}), groups},
        {page_of({{outline_of({paragraph(1, id(99), 1)})}}), groups},
        {page_of({{outline_of({paragraph(1, id(99), 0)})}}), "copied"},
        {page_of({{title}}), "copied"},
        {page_of({{outline_of({paragraph(1, std::nullopt, 1), paragraph(2, id(1), 2)})}}), "copied"},
    };
    for (const auto& [page, message] : cases) EXPECT_EQ(refusal(page), message);

    Page not_finite = page_of({});
    not_finite.margin_origin.y = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(refusal(not_finite), "Page is not serializable");

    // The writer carries spans as they are; only reading back checks them.
    auto broken = paragraph(1, std::nullopt, 1);
    std::get<TextObject>(broken.content.value).text.spans.at(0).end = 99;
    EXPECT_EQ(refusal(page_of({{outline_of({broken})}})), "Page copy does not deserialize");

    const Page plain = page_of({{outline_of({paragraph(1, std::nullopt, 1)})}});
    CopySources no_identity;
    no_identity.identity = [] {
        return std::expected<ExGuid, text::EditError>(
            std::unexpect, text::EditError{text::EditError::Kind::Identity});
    };
    EXPECT_EQ(refusal(plain, no_identity), "System random source failed");
    CopySources no_guid;
    no_guid.guid = [](std::span<std::uint8_t, 16>) { return false; };
    EXPECT_EQ(refusal(plain, no_guid), "System random source failed");
    // The refusal of the page GUID comes after the caller's list was rewritten.
    std::vector<ExGuid> ids = {id(1)};
    EXPECT_FALSE(copy_with(plain, ids, no_guid).has_value());
    EXPECT_NE(ids[0], id(1));
}

}  // namespace
}  // namespace onestore::page
