// What every page of every fixture reads as, pinned: one digest of the page model's debug text per
// page, kept in real_pages.digests beside this file. A change of the reader that changes what any
// page reads fails here and names the page. To record the digests again after a change that is
// meant to change what pages read, run with QUILLMERE_WRITE_DIGESTS naming the file to write.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/document/document.hpp"
#include "onestore/page/page.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/digests.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::page {
namespace {

const std::filesystem::path DIGESTS =
    std::filesystem::path(QUILLMERE_ONESTORE_TESTS_DIR) / "page" / "real_pages.digests";

using testing::fnv1a;

// A fingerprint of what a page reads as: every field of the model that a reader change could
// alter, in model order; payloads by size and digest.
class Print {
  public:
    std::string text;

    void put(std::string_view s) {
        text += s;
        text += ' ';
    }
    void put(const char* s) { put(std::string_view(s)); }
    void put(const std::string& s) { put(std::string_view(s)); }
    void put(const ExGuid& id) { put(id.to_string()); }
    void put(float value) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
        put(std::string_view(buffer));
    }
    void put(std::uint64_t value) { put(std::to_string(value)); }
    void put(bool value) { put(value ? "true" : "false"); }
    template <class T>
    void put(const std::optional<T>& value) {
        if (value) {
            put(*value);
        } else {
            put("-");
        }
    }
    void put(std::span<const float> values) {
        for (const float v : values) put(v);
        put(";");
    }
    void put(const Payload& payload) {
        if (!payload) return put("no payload");
        put(std::uint64_t{payload->size()});
        put(fnv1a(std::string(payload->begin(), payload->end())));
    }
    void put(std::span<const document::Tag> tags) {
        for (const auto& tag : tags) {
            put(tag.definition);
            put(tag.action_type ? std::optional<std::uint64_t>(*tag.action_type) : std::nullopt);
            put(std::uint64_t{tag.status});
        }
        put(";");
    }
    void put(const Unsupported& value) { put(value.debug()); }
    void put(const ink::InkStroke& stroke) {
        put(stroke.id);
        put(std::uint64_t{stroke.points.size()});
        for (const auto& point : stroke.points) {
            put(point.x);
            put(point.y);
        }
        put(stroke.width);
        put(stroke.height);
        put(stroke.color ? std::optional<std::uint64_t>(*stroke.color) : std::nullopt);
        put(stroke.pressure);
    }
    void put(std::span<const StoredProperty> stored) {
        for (const auto& property : stored) {
            put(std::uint64_t{property.id});
            put(fnv1a(std::string(property.value.begin(), property.value.end())));
        }
        put(";");
    }
    void put(const InlineInk& ink) {
        put("inline ink");
        put(ink.data);
        for (const auto& stroke : ink.strokes) put(stroke);
        if (ink.bounds) {
            for (const std::int32_t value : *ink.bounds) put(std::to_string(value));
        }
        put(ink.stored);
    }
    void put(const ink::Ink& ink) {
        put("ink");
        put(ink.id);
        put(ink.layout.debug());
        for (const auto& stroke : ink.strokes) put(stroke);
        for (const auto& group : ink.groups) put(group);
        put(ink.shape.has_value());
    }
    void put(const Image& image) {
        put("image");
        put(image.id);
        put(image.layout.debug());
        if (image.size) {
            put(image.size->width);
            put(image.size->height);
        }
        put(image.bytes);
        put(image.display);
        put(std::optional<std::string>(image.alt));
        put(image.background);
        put(image.tags);
        put(std::optional<std::string>(image.link));
        if (image.text) put(image.text->text);
    }
    void put(const Attachment& file) {
        put("attachment");
        put(file.id);
        put(file.filename);
        put(std::optional<std::string>(file.source_path));
        put(file.layout.debug());
        put(file.bytes);
        put(file.preview);
        put(file.tags);
    }
    void put(const Table& table) {
        put("table");
        put(table.id);
        for (const auto& column : table.columns) {
            put(column.width);
            put(column.locked);
        }
        put(table.borders);
        put(table.layout.debug());
        put(table.tags);
        for (const auto& row : table.rows) {
            put(row.id);
            for (const auto& cell : row.cells) {
                put(cell.id);
                put(cell.layout.debug());
                put(cell.indents);
                put(cell.shading ? std::optional<std::uint64_t>(*cell.shading) : std::nullopt);
                put(cell.paragraphs);
                for (const auto& other : cell.unsupported) put(other);
                put_grouped(cell.grouped);
            }
        }
    }
    void put(const std::vector<PageParagraph>& paragraphs) {
        for (const auto& paragraph : paragraphs) {
            put(paragraph.id);
            put(paragraph.parent);
            put(std::uint64_t{paragraph.level});
            put(paragraph.style);
            put(paragraph.format->debug());
            for (const auto& list : paragraph.lists) put(list);
            put(paragraph.tags);
            put(paragraph.collapsed);
            paragraph.content.visit(
                [this](const auto& value) {
                    using T = std::decay_t<decltype(value)>;
                    if constexpr (std::is_same_v<T, TextObject>) {
                        put(value.id);
                        put(value.date_field ? std::optional<std::uint64_t>(
                                                   static_cast<std::uint64_t>(*value.date_field))
                                             : std::nullopt);
                        put(value.text.debug());
                        put(value.tags);
                        for (const auto& ink : value.inline_ink) put(ink);
                    } else if constexpr (std::is_same_v<T, ParagraphContent::TableBox>) {
                        put(*value.table);
                    } else {
                        put(value);
                    }
                });
        }
        put(";");
    }
    void put(const Outline& outline) {
        put("outline");
        put(outline.id);
        put(outline.title);
        put(outline.min_width);
        put(outline.layout.debug());
        put(outline.indents);
        put(outline.paragraphs);
        for (const auto& other : outline.unsupported) put(other);
        put_grouped(outline.grouped);
    }
    // Nothing when no group held a paragraph, so that the digests of such pages stay.
    void put_grouped(std::span<const ExGuid> grouped) {
        if (grouped.empty()) return;
        put("grouped");
        for (const auto& id : grouped) put(id);
    }
    void put(const Title& title) {
        put("title");
        put(title.id);
        put(title.date);
        put(title.layout.debug());
        for (const auto& outline : title.outlines) put(outline);
    }
    void put(const Page& page) {
        put(page.title);
        put(page.created);
        put(page.margin_origin.x);
        put(page.margin_origin.y);
        put(page.rtl);
        put(page.color ? std::optional<std::uint64_t>(*page.color) : std::nullopt);
        put(page.rule_lines.has_value());
        for (const auto& object : page.objects) {
            std::visit([this](const auto& value) { put(value); }, object.value);
        }
        for (const auto& [id, definition] : page.definitions) {
            put(id);
            put(definition.kind.name());
            put(definition.format->debug());
        }
    }
};

// One line per page ("file<TAB>page number<TAB>digest<TAB>length of the debug text"), or one line
// naming the refusal.
std::vector<std::string> lines_of(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto refused = [&name](const store::Error& error) {
        return std::vector<std::string>{name + "\trefused\t" + error.to_string()};
    };
    auto store = store::Store::parse(store::make_image(bytes));
    if (!store) return refused(store.error());
    auto index = revisions::RevisionIndex::parse(*store);
    if (!index) return refused(index.error());
    auto document = document::Document::parse(*index);
    if (!document) return refused(document.error());
    if (store->header().kind == store::FileKind::TableOfContents) {
        return {name + "\ttable of contents\t" + std::to_string(document->spaces.size()) +
                " spaces"};
    }
    const auto pages = document->pages();
    if (!pages) return refused(pages.error());
    std::vector<std::string> lines;
    std::size_t number = 0;
    for (const auto& [space, element] : *pages) {
        ++number;
        const document::Revision* revision = document->spaces.at(space).active();
        std::string text = "no active revision";
        if (revision != nullptr) {
            auto page = Page::from_revision(*revision, element);
            if (page) {
                Print print;
                print.put(*page);
                text = std::move(print.text);
            } else {
                text = "refused: " + page.error().to_string();
            }
        }
        char digest[17];
        std::snprintf(digest, sizeof digest, "%016llx",
                      static_cast<unsigned long long>(fnv1a(text)));
        lines.push_back(name + "\t" + std::to_string(number) + "\t" + digest + "\t" +
                        std::to_string(text.size()));
    }
    if (lines.empty()) lines.push_back(name + "\tno pages");
    return lines;
}

TEST(RealDigests, EveryPageOfEveryFixtureReadsAsRecorded) {
    const auto fixtures = base::testing::real_fixtures().parent_path();
    const auto files = base::testing::every_fixture_file();
    if (files.empty()) GTEST_SKIP() << "real notebook files not found in " << fixtures.string();

    std::vector<std::string> actual;
    for (const auto& path : files) {
        const auto lines = lines_of(std::filesystem::relative(path, fixtures).generic_string(),
                                    base::testing::read_file(path));
        actual.insert(actual.end(), lines.begin(), lines.end());
    }
    testing::expect_as_recorded(actual, DIGESTS);
}

// Over every fixture and every store under QUILLMERE_NOTEBOOKS: the file validates, parses and
// reads through every page. Only the other packaging of the store and a section whose revisions
// are encrypted are refused.
TEST(RealDigests, EveryStoreReadsThroughEveryPage) {
    const auto files = testing::store_files();
    if (files.empty()) GTEST_SKIP() << "no store files";
    std::size_t pages_read = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        auto store = store::Store::parse(store::make_image(base::testing::read_file(path)));
        ASSERT_TRUE(store.has_value()) << store.error();
        auto index = revisions::RevisionIndex::parse(*store);
        ASSERT_TRUE(index.has_value()) << index.error();
        if (auto valid = index->validate_current(); !valid) {
            EXPECT_EQ(valid.error().kind, store::FormatKind::EncryptedReferences) << valid.error();
            continue;
        }
        auto document = document::Document::parse(*index);
        ASSERT_TRUE(document.has_value()) << document.error();
        if (store->header().kind == store::FileKind::TableOfContents) continue;
        const auto pages = document->pages();
        ASSERT_TRUE(pages.has_value()) << pages.error();
        for (const auto& [space, element] : *pages) {
            const document::Revision* revision = document->spaces.at(space).active();
            ASSERT_NE(revision, nullptr);
            const auto page = Page::from_revision(*revision, element);
            ASSERT_TRUE(page.has_value()) << page.error();
            ++pages_read;
        }
    }
    if (base::testing::have_real_fixtures()) {
        EXPECT_GT(pages_read, 200u);
    }
}

}  // namespace
}  // namespace onestore::page
