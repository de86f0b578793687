// Section operations on copies of real sections: pages created and imported, the page list
// changed, the section coloured, page versions restored and deleted; each sealed, committed,
// checked and reopened, and each refusal leaving the section as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "onestore/op/apply/section_ops.hpp"
#include "onestore/op/lower/lower.hpp"
#include "onestore/page/inline_ink.hpp"
#include "onestore/page/own_fields.hpp"
#include "onestore/protected_/rekey.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/tests/op/apply/section_ops_support.hpp"
#include "onestore/tests/support/shapes.hpp"

namespace onestore::op::apply {
namespace {

using namespace section_ops_support;
using testing::op_apply::difference;
using testing::op_apply::expect_untouched;

// What `fill` keeps of the new page and what it drops of drawings, on small pages.
TEST(SectionFill, TheTargetKeepsTheNewPagesTitleAndEveryDrawingsPlace) {
    page::Page current;
    current.title = "New";
    current.created = 111;
    current.identity = guid_of(1, 1);
    current.margin_origin = {10.0f, 20.0f};
    page::Title new_title;
    new_title.id = ExGuid{guid_of(1, 1), 13};
    current.objects.push_back({new_title});

    page::Page wanted;
    wanted.title = "Old";
    wanted.created = 222;
    wanted.identity = guid_of(2, 2);
    wanted.color = 0x00112233;
    wanted.rtl = true;
    page::Title old_title;
    old_title.id = ExGuid{guid_of(2, 2), 5};
    page::Outline outline;
    outline.id = ExGuid{guid_of(2, 2), 6};
    page::ink::Ink placed;
    placed.id = ExGuid{guid_of(2, 2), 7};
    placed.layout.x = 72.0f;
    placed.layout.y = 144.0f;
    placed.layout.max_width = 300.0f;
    placed.layout.max_height = 200.0f;
    placed.layout.reserved_width = 10.0f;
    placed.layout.width_set_by_user = true;
    page::ink::Ink half = placed;
    half.id = ExGuid{guid_of(2, 2), 8};
    half.layout.y.reset();
    wanted.objects = {{outline}, {old_title}, {placed}, {half}};

    const page::Page target = fill_target(current, wanted);
    EXPECT_EQ(target.title, "New");
    EXPECT_EQ(target.created, 111u);
    EXPECT_EQ(target.identity, current.identity);
    EXPECT_EQ(target.margin_origin, current.margin_origin);
    EXPECT_EQ(target.color, wanted.color);
    EXPECT_TRUE(target.rtl);
    ASSERT_EQ(target.objects.size(), 4u);
    EXPECT_EQ(std::get<page::Outline>(target.objects[0].value).id, outline.id);
    // The drawing keeps its place; its sizes come from its strokes.
    document::Layout kept;
    kept.x = 72.0f;
    kept.y = 144.0f;
    EXPECT_EQ(std::get<page::ink::Ink>(target.objects[1].value).layout, kept);
    // Half a position cannot be written: the drawing goes where a new one goes.
    EXPECT_EQ(std::get<page::ink::Ink>(target.objects[2].value).layout, document::Layout{});
    // The title stays where the store keeps it, after everything else.
    EXPECT_EQ(std::get<page::Title>(target.objects[3].value).id, new_title.id);
}

// Equal styles under several identities (a page joined from others, each with its own copy)
// come in under one: page operations give a style equal to one held the held one's identity, so
// only such a page can be written as wanted (OpApplyLongPage types on one). The new page's own
// style is taken first.
TEST(SectionFill, EqualStylesOfTheWantedPageBecomeOne) {
    const auto style = [](const char* name, bool bold) {
        document::Kind::Style kind;
        kind.name = name;
        document::Format format;
        format.bold = bold;
        return page::Definition{document::Kind{kind}, page::SharedFormat{std::move(format)}};
    };
    const auto styled = [](std::uint8_t n, std::uint32_t named) {
        page::PageParagraph p;
        p.id = ExGuid{guid_of(3, 3), n};
        p.level = 1;
        p.style = ExGuid{guid_of(3, 3), named};
        document::Format language;
        language.language = 1033;
        p.content.value = page::TextObject{ExGuid{guid_of(3, 3), n + 100U}, std::nullopt,
                                           page::text::Paragraph::create("line", language), {}};
        return p;
    };
    page::Page wanted;
    page::Outline outline;
    outline.id = ExGuid{guid_of(3, 3), 1};
    outline.layout.x = 36.0F;
    outline.layout.y = 72.0F;
    outline.paragraphs = {styled(2, 50), styled(3, 40), styled(4, 60), styled(5, 70)};
    wanted.objects = {{outline}};
    wanted.definitions.emplace(ExGuid{guid_of(3, 3), 40}, style("p", false));
    wanted.definitions.emplace(ExGuid{guid_of(3, 3), 50}, style("p", false));
    wanted.definitions.emplace(ExGuid{guid_of(3, 3), 60}, style("h1", true));
    wanted.definitions.emplace(ExGuid{guid_of(3, 3), 70}, style("h1", true));
    const auto styles_of = [](const page::Page& page) {
        std::vector<std::optional<ExGuid>> out;
        for (const auto& object : page.objects) {
            if (const auto* o = std::get_if<page::Outline>(&object.value)) {
                for (const auto& p : o->paragraphs) out.push_back(p.style);
            }
        }
        return out;
    };
    const ExGuid own{guid_of(1, 1), 90};
    const struct {
        const char* name;
        page::Definitions current;
        std::vector<std::optional<ExGuid>> styles;
    } cases[] = {
        {"the lowest identity of each value",
         {},
         {ExGuid{guid_of(3, 3), 40}, ExGuid{guid_of(3, 3), 40}, ExGuid{guid_of(3, 3), 60},
          ExGuid{guid_of(3, 3), 60}}},
        {"the new page's own equal style first",
         page::Definitions{{own, style("h1", true)}},
         {ExGuid{guid_of(3, 3), 40}, ExGuid{guid_of(3, 3), 40}, own, own}},
    };
    for (const auto& c : cases) {
        page::Page current;
        current.identity = guid_of(1, 1);
        current.definitions = c.current;
        const page::Page target = fill_target(current, wanted);
        EXPECT_EQ(styles_of(target), c.styles) << c.name;
    }
}

void clear_cell_widths(std::vector<page::PageParagraph>& paragraphs) {
    for (auto& paragraph : paragraphs) {
        page::Table* table = paragraph.content.table();
        if (table == nullptr) continue;
        for (auto& row : table->rows) {
            for (auto& cell : row.cells) {
                cell.layout.max_width.reset();
                clear_cell_widths(cell.paragraphs);
            }
        }
    }
}

// The page without its table cells' stored widths. A new cell is stored with its time, level,
// structure flag, indents and shading only: its layout is not written, so a cell that a source
// page keeps a width for reads back without one. Its column's width, which the cell's text is laid
// out in, is kept.
page::Page without_cell_widths(page::Page page) {
    for (auto& object : page.objects) {
        if (auto* outline = std::get_if<page::Outline>(&object.value)) {
            clear_cell_widths(outline->paragraphs);
        }
    }
    return page;
}

// Every page of the source sections imported into copies of many-pages.one (text sections beside
// those with pictures, files, tables and ink drawings): each reopens as its source with the new
// page's title objects, title, time, margin and identity, every object in the form adding it
// writes.
TEST(SectionOpsImport, EveryImportedPageReopensAsItsSource) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto target_bytes = section_file("many-pages.one");
    std::size_t imported = 0;
    std::uint8_t n = 0;
    // pictures-and-ink.one's first page holds handwritten words in lines of text.
    for (const std::string name : {"mixed-content.one", "pictures.one", "page-versions.one",
                                   "long-text.one", "ink-drawings.one", "pictures-and-ink.one"}) {
        const std::size_t before = imported;
        Copy source(section_file(name));
        ASSERT_TRUE(source.section);
        auto listed = source.section->pages();
        ASSERT_TRUE(listed.has_value()) << listed.error();
        for (const auto& entry : *listed) {
            SCOPED_TRACE(name + " " + entry.title);
            auto wanted = source.section->page(entry.space);
            ASSERT_TRUE(wanted.has_value()) << wanted.error();
            const pages::PageCreation request = creation(++n, "Imported");
            const ExGuid space{request.guid, 1};

            // The page as creation alone leaves it.
            Copy created(target_bytes);
            ASSERT_TRUE(apply(*created.section, "Ann Lee", section_edit(SectionOp::Create{request}))
                            .has_value());
            auto current = created.section->page(space);
            ASSERT_TRUE(current.has_value()) << current.error();

            // Everything the new page does not hold yet is expressed as page operations.
            const auto lowered = lower::lower_page(*current, fill_target(*current, *wanted));
            EXPECT_TRUE(lowered.has_value()) << lowered.error();

            Copy copy(target_bytes);
            const auto done =
                apply(*copy.section, "Ann Lee", section_edit(SectionOp::Import{request, *wanted}));
            EXPECT_TRUE(done.has_value()) << done.error();
            if (!done) {
                expect_untouched(*copy.section, copy.bytes);
                continue;
            }
            auto pages_after = copy.section->pages();
            ASSERT_TRUE(pages_after.has_value());
            auto pages_created = created.section->pages();
            ASSERT_TRUE(pages_created.has_value());
            EXPECT_EQ(*pages_after, *pages_created);

            const auto bytes = committed(*copy.section, copy.bytes);
            Copy reopened(bytes);
            ASSERT_TRUE(reopened.section);
            auto read = reopened.section->page(space);
            ASSERT_TRUE(read.has_value()) << read.error();
            const auto got = comparable(without_cell_widths(*read));
            const auto expected = comparable(without_cell_widths(fill_target(*current, *wanted)));
            EXPECT_TRUE(got == expected) << difference(expected, got);
            ++imported;
        }
        std::cout << name << ": " << imported - before << " page(s) imported\n";
        EXPECT_GT(imported, before) << name;
    }
    std::cout << imported << " page(s) imported\n";
    EXPECT_GT(imported, 0u);
}

// The first page of the section `source` holds; none, and a failure, when it has none.
std::optional<page::Page> first_page(Copy& source) {
    if (!source.section) {
        ADD_FAILURE() << "the section did not open";
        return std::nullopt;
    }
    auto listed = source.section->pages();
    if (!listed || listed->empty()) {
        ADD_FAILURE() << "the section lists no page";
        return std::nullopt;
    }
    auto page = source.section->page(listed->front().space);
    if (!page) {
        ADD_FAILURE() << page.error();
        return std::nullopt;
    }
    return std::move(*page);
}

// Every text object of the page that holds handwritten words, with them.
std::vector<page::TextObject> inked_texts(const page::Page& page) {
    std::vector<page::TextObject> out;
    const auto each = [&](auto& self, const std::vector<page::PageParagraph>& paragraphs) -> void {
        for (const auto& paragraph : paragraphs) {
            if (const page::Table* table = paragraph.content.table()) {
                for (const auto& row : table->rows) {
                    for (const auto& cell : row.cells) self(self, cell.paragraphs);
                }
            } else if (const auto* text = paragraph.content.get_if<page::TextObject>()) {
                if (!text->inline_ink.empty()) out.push_back(*text);
            }
        }
    };
    for (const auto& object : page.objects) {
        if (const auto* outline = std::get_if<page::Outline>(&object.value)) {
            each(each, outline->paragraphs);
        }
    }
    return out;
}

// The handwritten words of pictures-and-ink.one's first page, each an object character whose
// run names an ink-data object, are copied as stored: the copy's texts name ink-data objects of
// their own, one per object character, whose strokes, box and properties read as the source's,
// and each run keeps its word's measures.
TEST(SectionOpsImport, HandwrittenWordsInALineOfTextAreCopiedAsStored) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Copy source(section_file("pictures-and-ink.one"));
    const auto wanted = first_page(source);
    ASSERT_TRUE(wanted.has_value());
    const auto words = inked_texts(*wanted);
    ASSERT_EQ(words.size(), 2u);
    for (const auto& text : words) {
        ASSERT_EQ(text.inline_ink.size(), 1u);
        const page::InlineInk& ink = text.inline_ink.front();
        EXPECT_FALSE(ink.strokes.empty());
        EXPECT_TRUE(ink.bounds.has_value());
        // The word's ascent, descent and the like.
        EXPECT_EQ(ink.data.size(), 9u);
        EXPECT_EQ(ink.stored.size(), 3u);
    }

    const pages::PageCreation request = creation(90, "Inked");
    const ExGuid space{request.guid, 1};
    Copy copy(section_file("many-pages.one"));
    ASSERT_TRUE(copy.section);
    const auto done =
        apply(*copy.section, "Ann Lee", section_edit(SectionOp::Import{request, *wanted}));
    ASSERT_TRUE(done.has_value()) << done.error();
    const auto bytes = committed(*copy.section, copy.bytes);
    Copy reopened(bytes);
    ASSERT_TRUE(reopened.section);
    auto read = reopened.section->page(space);
    ASSERT_TRUE(read.has_value()) << read.error();
    const auto copied = inked_texts(*read);
    ASSERT_EQ(copied.size(), words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(copied[i].text, words[i].text);
        EXPECT_TRUE(copied[i].inline_ink == words[i].inline_ink) << i;
    }
    // Each names an ink-data object of the copy's own space.
    auto live = reopened.section->editable(space);
    ASSERT_TRUE(live.has_value()) << live.error();
    for (const auto& text : copied) {
        const auto& element = (*live)->page.document.elements.at(text.id);
        const document::Field* named = page::first_field(element, page::RUN_DATA_OBJECTS);
        ASSERT_NE(named, nullptr);
        const auto* objects = std::get_if<document::Field::Objects>(&named->value);
        ASSERT_NE(objects, nullptr);
        ASSERT_EQ(objects->ids.size(), 1u);
        const auto data = (*live)->page.document.elements.find(objects->ids[0]);
        ASSERT_NE(data, (*live)->page.document.elements.end());
        EXPECT_TRUE(data->second.kind.is<document::Kind::InkData>());
    }
}

// An empty wanted page, or one titled otherwise, writes no content: the new page is the one
// creation makes, its title and title objects kept.
TEST(SectionOpsImport, ImportingAnEmptyOrRetitledPageLeavesTheCreatedPage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto bytes = section_file("many-pages.one");
    page::Page retitled;
    retitled.title = "Another title";
    retitled.created = 5;
    const std::vector<std::pair<std::string, page::Page>> cases{{"empty", page::Page{}},
                                                                {"retitled", retitled}};
    std::uint8_t n = 20;
    for (const auto& [name, wanted] : cases) {
        SCOPED_TRACE(name);
        const pages::PageCreation request = creation(++n, "Kept title");
        const ExGuid space{request.guid, 1};
        Copy created(bytes);
        ASSERT_TRUE(apply(*created.section, "Ann Lee", section_edit(SectionOp::Create{request}))
                        .has_value());
        Copy imported(bytes);
        const auto done =
            apply(*imported.section, "Ann Lee", section_edit(SectionOp::Import{request, wanted}));
        ASSERT_TRUE(done.has_value()) << done.error();
        auto a = created.section->page(space);
        auto b = imported.section->page(space);
        ASSERT_TRUE(a.has_value() && b.has_value());
        EXPECT_EQ(b->title, "Kept title");
        EXPECT_EQ(comparable(*a), comparable(*b));
        EXPECT_EQ(created.section->pages(), imported.section->pages());
        // Sealed with the same identities, both give the same file.
        std::uint8_t a_next = 0;
        std::uint8_t b_next = 0;
        EXPECT_TRUE(committed(*created.section, bytes, counted(a_next)) ==
                    committed(*imported.section, bytes, counted(b_next)));
    }
}

// A page of long-text.one imported under a new page without title text, as OneNote's untitled
// pages are, and under a titled one for comparison: each goes in and reopens with the imported
// outlines and texts, and no title text is made up for the untitled ones.
TEST(SectionOpsImport, UntitledPagesImportLikeTitledOnes) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto target_bytes = section_file("many-pages.one");
    Copy source(section_file("long-text.one"));
    const auto wanted = first_page(source);
    ASSERT_TRUE(wanted.has_value());

    struct Case {
        std::string name;
        std::optional<std::string> title;
    };
    const std::vector<Case> cases{{"empty title block", ""},
                                  {"no title block", std::nullopt},
                                  {"only spaces", "   "},
                                  {"titled", "Imported"}};
    std::uint8_t n = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pages::PageCreation request = creation(++n, c.title);
        const ExGuid space{request.guid, 1};
        Copy created(target_bytes);
        ASSERT_TRUE(apply(*created.section, "Ann Lee", section_edit(SectionOp::Create{request}))
                        .has_value());
        auto current = created.section->page(space);
        ASSERT_TRUE(current.has_value()) << current.error();

        Copy copy(target_bytes);
        const auto done =
            apply(*copy.section, "Ann Lee", section_edit(SectionOp::Import{request, *wanted}));
        EXPECT_TRUE(done.has_value()) << done.error();
        if (!done) {
            expect_untouched(*copy.section, copy.bytes);
            continue;
        }

        const auto bytes = committed(*copy.section, copy.bytes);
        Copy reopened(bytes);
        ASSERT_TRUE(reopened.section);
        auto read = reopened.section->page(space);
        ASSERT_TRUE(read.has_value()) << read.error();
        const page::Page expected = fill_target(*current, *wanted);
        // Untitled, the page is listed by its first body line, as the operations name it.
        EXPECT_EQ(expected.title, c.name == "titled" ? "Imported" : wanted->title);
        EXPECT_EQ(read->title, expected.title);
        auto listed_after = reopened.section->pages();
        ASSERT_TRUE(listed_after.has_value()) << listed_after.error();
        const auto entry = std::ranges::find(*listed_after, space, &section::PageEntry::space);
        ASSERT_NE(entry, listed_after->end());
        EXPECT_EQ(entry->title, expected.title);
        EXPECT_EQ(comparable(*read), comparable(expected))
            << difference(comparable(expected), comparable(*read));
        // The title objects are the created page's: an untitled page gets no title text.
        std::vector<std::string> texts;
        for (const auto& object : read->objects) {
            const auto* title = std::get_if<page::Title>(&object.value);
            if (title == nullptr) continue;
            for (const auto& o : title->outlines) {
                for (const auto& p : o.paragraphs) {
                    if (const auto* t = p.content.get_if<page::TextObject>()) {
                        texts.push_back(t->text.text);
                    }
                }
            }
        }
        const std::string title_text = c.title.value_or("");
        if (c.title) {
            EXPECT_TRUE(std::ranges::find(texts, title_text) != texts.end());
        } else {
            EXPECT_TRUE(texts.empty());
        }
    }
}

// The first page of page-versions.one with at least two stored versions.
std::pair<ExGuid, std::vector<ExGuid>> versioned_page(section::Section& section) {
    auto versions = section.versions();
    EXPECT_TRUE(versions.has_value());
    if (versions) {
        for (const auto& [page, listed] : *versions) {
            if (listed.size() < 2) continue;
            std::vector<ExGuid> ids;
            for (const auto& version : listed) ids.push_back(version.version);
            return {page, ids};
        }
    }
    ADD_FAILURE() << "no page with two versions";
    return {};
}

std::vector<ExGuid> listed_versions(section::Section& section, const ExGuid& page) {
    auto listed = section.listed(page);
    EXPECT_TRUE(listed.has_value());
    std::vector<ExGuid> out;
    if (listed) {
        for (const auto& [proxy, version] : *listed) out.push_back(version.version);
    }
    return out;
}

TEST(SectionOpsVersions, DeletedVersionsLeaveTheListAndTheFlagFollows) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Copy copy(section_file("page-versions.one"));
    ASSERT_TRUE(copy.section);
    section::Section& section = *copy.section;
    const auto [page, versions] = versioned_page(section);
    ASSERT_GE(versions.size(), 2u);

    // None asked: the list is written again as it was.
    ASSERT_TRUE(
        apply(section, "Ann Lee", section_edit(SectionOp::DeleteVersions{page, {}})).has_value());
    EXPECT_EQ(listed_versions(section, page), versions);
    ASSERT_TRUE(
        apply(section, "Ann Lee", section_edit(SectionOp::DeleteVersions{page, {versions[0]}}))
            .has_value());
    const std::vector<ExGuid> rest(versions.begin() + 1, versions.end());
    EXPECT_EQ(listed_versions(section, page), rest);

    const auto bytes = committed(section, copy.bytes);
    Copy reopened(bytes);
    ASSERT_TRUE(reopened.section);
    EXPECT_EQ(listed_versions(*reopened.section, page), rest);

    // All of them: the list property goes and the page no longer says it has versions.
    ASSERT_TRUE(apply(*reopened.section, "Ann Lee",
                      section_edit(SectionOp::RestoreVersion{page, rest[0], guid_of(0xD0, 1)}))
                    .has_value());
    EXPECT_TRUE(flagged(*reopened.section, page, HAS_VERSION_PAGES));
    ASSERT_TRUE(apply(*reopened.section, "Ann Lee",
                      section_edit(SectionOp::DeleteVersions{
                          page, listed_versions(*reopened.section, page)}))
                    .has_value());
    EXPECT_TRUE(listed_versions(*reopened.section, page).empty());
    EXPECT_FALSE(flagged(*reopened.section, page, HAS_VERSION_PAGES));
    const auto emptied = committed(*reopened.section, bytes);
    Copy last(emptied);
    ASSERT_TRUE(last.section);
    EXPECT_TRUE(listed_versions(*last.section, page).empty());
    EXPECT_FALSE(flagged(*last.section, page, HAS_VERSION_PAGES));
}

TEST(SectionOpsVersions, ARestoredVersionBecomesThePageAndTheOldContentAVersion) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Copy copy(section_file("page-versions.one"));
    ASSERT_TRUE(copy.section);
    section::Section& section = *copy.section;
    const auto [page, versions] = versioned_page(section);
    ASSERT_GE(versions.size(), 2u);
    auto old = section.version(page, versions[1]);
    ASSERT_TRUE(old.has_value()) << old.error();
    const auto done =
        apply(section, "Ann Lee",
              section_edit(SectionOp::RestoreVersion{page, versions[1], guid_of(0xD1, 1)}));
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_TRUE(flagged(section, page, HAS_VERSION_PAGES));
    EXPECT_EQ(listed_versions(section, page).size(), versions.size() + 1);
    const auto bytes = committed(section, copy.bytes);
    Copy reopened(bytes);
    ASSERT_TRUE(reopened.section);
    auto now = reopened.section->page(page);
    ASSERT_TRUE(now.has_value()) << now.error();
    EXPECT_EQ(comparable(*now), comparable(*old));
    EXPECT_TRUE(flagged(*reopened.section, page, HAS_VERSION_PAGES));
    EXPECT_EQ(listed_versions(*reopened.section, page).size(), versions.size() + 1);
}

TEST(SectionOpsPages, MovesStampTheMovedPageAndColorsAreStored) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Copy copy(section_file("page-versions.one"));
    ASSERT_TRUE(copy.section);
    section::Section& section = *copy.section;
    auto listed = section.pages();
    ASSERT_TRUE(listed.has_value());
    ASSERT_GE(listed->size(), 2u);
    const ExGuid last = listed->back().space;
    const ExGuid first = listed->front().space;
    const auto untouched_page = (*listed)[listed->size() / 2].space;
    const pages::PageEdit move{guid_of(0xE0, 1), last, 1,
                               pages::PagePosition{pages::PagePosition::Before{first}}};
    ASSERT_TRUE(apply(section, "Cy Moe", section_edit(SectionOp::Pages{{move}})).has_value());
    auto moved = section.pages();
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->front().space, last);
    EXPECT_EQ(moved->size(), listed->size());
    // A page whose level changes is stamped; a page no edit touches is not.
    const ExGuid second = (*moved)[1].space;
    const std::uint32_t sublevel = (*moved)[1].level == 1 ? 2 : 1;
    const pages::PageEdit relevel{guid_of(0xE0, 2), second, sublevel,
                                  pages::PagePosition{pages::PagePosition::Keep{}}};
    ASSERT_TRUE(apply(section, "Cy Moe", section_edit(SectionOp::Pages{{relevel}})).has_value());
    const auto touched = [&](const ExGuid& space) {
        const auto& held = section.spaces().at(space);
        return held.live && !held.live->touched.empty();
    };
    EXPECT_TRUE(touched(second));
    EXPECT_FALSE(touched(untouched_page));
    auto relevelled = section.pages();
    ASSERT_TRUE(relevelled.has_value());
    EXPECT_EQ((*relevelled)[1].level, sublevel);

    const ExGuid metadata = root_of(section, section.root(), revisions::METADATA_ROLE);
    const std::vector<std::pair<std::optional<std::uint32_t>, std::vector<std::uint8_t>>> colors{
        {0x00ABCDEF, {0xEF, 0xCD, 0xAB, 0x00}}, {std::nullopt, {0xFF, 0xFF, 0xFF, 0xFF}}};
    std::vector<std::uint8_t> bytes = copy.bytes;
    for (const auto& [color, stored] : colors) {
        ASSERT_TRUE(apply(section, "Cy Moe", section_edit(SectionOp::Color{color})).has_value());
        const auto found = property_of(section, section.root(), metadata, SECTION_COLOR);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->second, stored);
        bytes = committed(section, bytes);
        Copy reopened(bytes);
        ASSERT_TRUE(reopened.section);
        const auto kept =
            property_of(*reopened.section, reopened.section->root(), metadata, SECTION_COLOR);
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->second, stored);
        auto pages = reopened.section->pages();
        ASSERT_TRUE(pages.has_value());
        EXPECT_EQ(pages->front().space, last);
    }
}

TEST(SectionOpsVersions, RefusedVersionEditsLeaveTheSectionAsItWas) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto bytes = section_file("page-versions.one");
    const ExGuid stray{guid_of(0xEE, 3), 1};
    const pages::PageCreation fresh = creation(30, "New");
    const ExGuid fresh_space{fresh.guid, 1};
    struct Case {
        std::string name;
        std::function<Edit(const ExGuid& page)> edit;
        OpError error;
    };
    const std::vector<Case> cases{
        {"a version the page does not list",
         [&](const ExGuid& page) {
             return section_edit(SectionOp::DeleteVersions{page, {stray}});
         },
         OpError::target_unavailable(stray)},
        {"a restore of a version the page does not list",
         [&](const ExGuid& page) {
             return section_edit(SectionOp::RestoreVersion{page, stray, guid_of(0xD2, 1)});
         },
         OpError::target_unavailable(stray)},
        {"a page without version history",
         [&](const ExGuid&) {
             Edit edit = section_edit(SectionOp::Create{fresh});
             edit.ops.push_back(
                 Op{Op::Section{SectionOp{SectionOp::DeleteVersions{fresh_space, {}}}}});
             return edit;
         },
         OpError::unsupported("The page has no version history")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Copy copy(bytes);
        ASSERT_TRUE(copy.section);
        const auto page = versioned_page(*copy.section).first;
        const auto done = apply(*copy.section, "Ann Lee", c.edit(page));
        ASSERT_FALSE(done.has_value());
        EXPECT_EQ(done.error(), c.error) << done.error();
        expect_untouched(*copy.section, bytes);
    }
}

// How the writer stores "no colour".
constexpr std::uint32_t NO_COLOR = 0xFFFFFFFF;

// A section created and never given a revision takes every section operation through the
// writer: the first gives its root space the section node and metadata it lacks. Each row is
// sealed, committed, checked and read again; protecting reads it back under its password.
TEST(SectionOpsPlaceholder, EverySectionOperationGivesTheRootItsFirstRevision) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto source = section_file("mixed-content.one");
    Copy real(source);
    ASSERT_TRUE(real.section);
    const auto listing = real.section->pages();
    ASSERT_TRUE(listing.has_value() && !listing->empty());
    auto imported = real.section->page(listing->front().space);
    ASSERT_TRUE(imported.has_value()) << imported.error();
    const pages::PageCreation first = creation(40, "First");
    const pages::PageCreation copy = creation(41, std::nullopt);

    struct Row {
        const char* name;
        std::vector<SectionOp::Value> ops;
        // The pages the file lists once reopened, and its colour.
        std::size_t pages;
        std::optional<std::uint32_t> color;
        bool protect = false;
        // The title of the first page after a rename of it.
        std::optional<std::string> title;
    };
    const Row rows[] = {
        {"create a page", {SectionOp::Create{first}}, 1, std::nullopt, false, std::nullopt},
        {"colour", {SectionOp::Color{0x00336699}}, 0, 0x00336699, false, std::nullopt},
        {"import a page", {SectionOp::Import{copy, *imported}}, 1, std::nullopt, false,
         std::nullopt},
        {"protect", {SectionOp::Create{first}}, 1, std::nullopt, true, std::nullopt},
        // Protected before anything else: the rewrite gives the root its first revision.
        {"protect alone", {}, 0, std::nullopt, true, std::nullopt},
        {"colour, then protect", {SectionOp::Color{0x00336699}}, 0, 0x00336699, true,
         std::nullopt},
        {"rename the first page", {SectionOp::Create{first}}, 1, std::nullopt, false, "Renamed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto bytes = testing::placeholder_section();
        Copy placeholder(bytes);
        ASSERT_TRUE(placeholder.section);
        section::Section& section = *placeholder.section;
        for (const auto& op : row.ops) {
            auto applied = apply(section, "Ann Lee", section_edit(op));
            ASSERT_TRUE(applied.has_value()) << applied.error();
        }
        if (row.title) {
            auto page = section.page(ExGuid{first.guid, 1});
            ASSERT_TRUE(page.has_value()) << page.error();
            std::optional<ExGuid> text;
            for (const auto& object : page->objects) {
                const auto* title = std::get_if<page::Title>(&object.value);
                if (title == nullptr || title->outlines.empty()) continue;
                const auto& paragraphs = title->outlines.front().paragraphs;
                if (paragraphs.empty()) continue;
                if (const auto* held = paragraphs.front().content.get_if<page::TextObject>()) {
                    text = held->id;
                }
            }
            ASSERT_TRUE(text.has_value());
            Edit rename;
            rename.at = AT;
            rename.ops.push_back(
                Op{Op::Page{ExGuid{first.guid, 1}, PageOp{PageOp::Text{*text, {0, 5}, *row.title}}}});
            auto renamed = apply(section, "Ann Lee", rename);
            ASSERT_TRUE(renamed.has_value()) << renamed.error();
        }
        auto on_disk = row.ops.empty() ? bytes : committed(section, bytes);
        ASSERT_FALSE(on_disk.empty());
        std::optional<protected_::Key> key;
        if (row.protect) {
            auto made = protected_::Key::create("placeholder password");
            ASSERT_TRUE(made.has_value());
            auto locked = protected_::rekey(on_disk, nullptr, &*made);
            ASSERT_TRUE(locked.has_value()) << locked.error().to_string();
            auto file = section::ReadOnly::parse(*locked);
            ASSERT_TRUE(file.has_value()) << file.error();
            auto opened_key = file->key("placeholder password");
            ASSERT_TRUE(opened_key.has_value());
            key.emplace(std::move(*opened_key));
            on_disk = std::move(*locked);
        }
        // The titles the file reads with, without the writer's section ("no colour" stored as
        // the writer stores it).
        std::optional<std::vector<std::string>> read_titles;
        if (!key) {
            auto file = section::ReadOnly::parse(on_disk);
            ASSERT_TRUE(file.has_value()) << file.error();
            auto stored = file->stored_pages();
            ASSERT_TRUE(stored.has_value()) << stored.error();
            read_titles.emplace();
            for (const auto& one : *stored) read_titles->push_back(one.page.title);
            auto metadata = file->section_metadata();
            ASSERT_TRUE(metadata.has_value()) << metadata.error();
            EXPECT_EQ(metadata->color.value_or(NO_COLOR), row.color.value_or(NO_COLOR));
        }
        section::Arena arena;
        std::optional<section::Section> reopened;
        if (key) {
            auto unlocked = section::Section::unlock(arena, on_disk, *key);
            ASSERT_TRUE(unlocked.has_value()) << unlocked.error();
            reopened.emplace(std::move(*unlocked));
        } else {
            auto opened = section::Section::open(arena, on_disk);
            ASSERT_TRUE(opened.has_value()) << opened.error();
            reopened.emplace(std::move(*opened));
        }
        EXPECT_TRUE(reopened->revisions().contains(reopened->root()));
        auto pages = reopened->pages();
        ASSERT_TRUE(pages.has_value()) << pages.error();
        ASSERT_EQ(pages->size(), row.pages);
        if (row.title) {
            EXPECT_EQ(pages->front().title, *row.title);
        }
        if (read_titles) {
            std::vector<std::string> titles;
            for (const auto& entry : *pages) titles.push_back(entry.title);
            EXPECT_EQ(*read_titles, titles);
        }
        for (const auto& entry : *pages) {
            auto page = reopened->page(entry.space);
            EXPECT_TRUE(page.has_value()) << page.error();
            if (page && std::string_view(row.name) == "import a page") {
                // The content comes whole; the page made untitled has no title object.
                const auto untitled = [](const page::Page& p) {
                    return std::ranges::count_if(p.objects, [](const page::PageObject& object) {
                        return !std::holds_alternative<page::Title>(object.value);
                    });
                };
                EXPECT_EQ(untitled(*page), untitled(*imported));
            }
        }
        if (row.color) {
            const ExGuid metadata = root_of(*reopened, reopened->root(), revisions::METADATA_ROLE);
            const auto stored = property_of(*reopened, reopened->root(), metadata, SECTION_COLOR);
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(stored->second, (std::vector<std::uint8_t>{0x99, 0x66, 0x33, 0x00}));
        }
        // It takes a page on top of the first revision, as any section does.
        auto more = apply(*reopened, "Ann Lee", section_edit(SectionOp::Create{creation(42, "More")}));
        EXPECT_TRUE(more.has_value()) << more.error();
    }
}

}  // namespace
}  // namespace onestore::op::apply
