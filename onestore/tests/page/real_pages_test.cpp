// Every page of the real sections read into the page model: what each page holds, and that the
// text read is the text the file stores.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result/try.hpp"
#include "base/tests/support/fixtures.hpp"
#include "onestore/document/document.hpp"
#include "onestore/page/page.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/document_builder.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::page {
namespace {

using store::Error;
using store::FormatKind;

[[nodiscard]] std::expected<document::Document, Error> parse(
    const std::vector<std::uint8_t>& bytes) {
    ASSIGN_OR_RETURN(auto store, store::Store::parse(store::make_image(bytes)));
    ASSIGN_OR_RETURN(auto index, revisions::RevisionIndex::parse(store));
    return document::Document::parse(index);
}

// Every page of a section, read; the first refusal ends the read.
[[nodiscard]] std::expected<std::vector<Page>, Error> read_pages(
    const document::Document& document) {
    ASSIGN_OR_RETURN(const auto refs, document.pages());
    std::vector<Page> pages;
    for (const auto& [space, element] : refs) {
        const document::Revision* revision = document.spaces.at(space).active();
        if (revision == nullptr) return std::unexpected(Error{FormatKind::NoActiveRevision, 0});
        ASSIGN_OR_RETURN(auto page, Page::from_revision(*revision, element));
        pages.push_back(std::move(page));
    }
    return pages;
}

// What the pages of one section hold.
struct Counts {
    std::size_t pages = 0;
    std::size_t outlines = 0;
    std::size_t paragraphs = 0;
    std::size_t tables = 0;
    std::size_t pictures = 0;
    std::size_t attachments = 0;
    std::size_t drawings = 0;
    std::vector<std::string> titles = {};

    friend bool operator==(const Counts&, const Counts&) = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& c) {
    out << "pages " << c.pages << ", outlines " << c.outlines << ", paragraphs " << c.paragraphs
        << ", tables " << c.tables << ", pictures " << c.pictures << ", attachments "
        << c.attachments << ", drawings " << c.drawings << ", titles";
    for (const auto& title : c.titles) out << " \"" << title << '"';
    return out;
}

struct Tally : Counts {
    // (stored object, JCID) of every unsupported record.
    std::vector<std::pair<ExGuid, std::uint32_t>> unsupported;
    // Every non-empty text, in page order.
    std::vector<std::string> texts;

    void note(const Unsupported& record) { unsupported.emplace_back(record.id, record.jcid); }

    void add(const std::vector<PageParagraph>& list, std::span<const Unsupported> others) {
        for (const auto& record : others) note(record);
        for (const auto& paragraph : list) {
            ++paragraphs;
            const auto& value = paragraph.content.value;
            if (const auto* text = std::get_if<TextObject>(&value)) {
                if (!text->text.text.empty()) texts.push_back(text->text.text);
            } else if (const Table* table = paragraph.content.table()) {
                ++tables;
                for (const auto& row : table->rows) {
                    for (const auto& cell : row.cells) add(cell.paragraphs, cell.unsupported);
                }
            } else {
                add_object(paragraph.content);
            }
        }
    }

    // A paragraph's content, read through its boxes, or a page object's value.
    template <class T>
    static const T* as(const ParagraphContent& content) {
        return content.get_if<T>();
    }
    template <class T, class Value>
    static const T* as(const Value& value) {
        return std::get_if<T>(&value);
    }

    // Pictures, attached files, drawings and unsupported objects, on the page or in a paragraph.
    template <class Value>
    void add_object(const Value& value) {
        if (as<Image>(value) != nullptr) {
            ++pictures;
        } else if (as<Attachment>(value) != nullptr) {
            ++attachments;
        } else if (as<ink::Ink>(value) != nullptr) {
            ++drawings;
        } else {
            const Unsupported* other = as<Unsupported>(value);
            ASSERT_NE(other, nullptr);
            note(*other);
        }
    }

    void add(const Outline& outline) {
        ++outlines;
        add(outline.paragraphs, outline.unsupported);
    }

    void add(const Page& page) {
        ++pages;
        titles.push_back(page.title);
        for (const auto& object : page.objects) {
            const auto& value = object.value;
            if (const auto* outline = std::get_if<Outline>(&value)) {
                add(*outline);
            } else if (const auto* title = std::get_if<Title>(&value)) {
                for (const auto& inner : title->outlines) add(inner);
            } else {
                add_object(value);
            }
        }
    }
};

std::size_t find(const std::vector<std::uint8_t>& haystack, const testing::ByteVector& needle) {
    return static_cast<std::size_t>(
        std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) -
        haystack.begin());
}

struct Expected {
    const char* file;
    // The sections that give no document or no page listing.
    std::optional<Error> refused;
    Counts counts = {};
};

TEST(RealPages, EverySectionPageReadsWithWhatItHolds) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const Expected sections[] = {
        // Title area: the title outline (one empty paragraph) and the date outline (date, time).
        // Body: an attached file and an empty paragraph.
        {"file-data.one", std::nullopt, {1, 3, 5, 0, 0, 1, 0, {""}}},
        {"no-file-data.one",
         std::nullopt,
         {1, 3, 4, 0, 0, 0, 0, {"The OneNote file without file data"}}},
        // Its pages lie behind a key whose profile this program does not open.
        {"protected.one", std::nullopt},
        // Another packaging of the store, refused before any page.
        {"second.one", Error{FormatKind::UnrecognizedFormat, 48}},
    };
    for (const auto& expected : sections) {
        SCOPED_TRACE(expected.file);
        const auto document =
            parse(base::testing::read_file(base::testing::real_fixtures() / expected.file));
        if (expected.refused) {
            ASSERT_FALSE(document.has_value());
            EXPECT_EQ(document.error(), *expected.refused);
            continue;
        }
        ASSERT_TRUE(document.has_value()) << document.error();
        const auto pages = read_pages(*document);
        ASSERT_TRUE(pages.has_value()) << pages.error();
        Tally tally;
        for (const auto& page : *pages) tally.add(page);
        EXPECT_EQ(static_cast<const Counts&>(tally), expected.counts);
        EXPECT_TRUE(tally.unsupported.empty()) << tally.unsupported.front().first;
    }
}

TEST(RealPages, PageFieldsOfTheRealSections) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto document =
        parse(base::testing::read_file(base::testing::real_fixtures() / "no-file-data.one"));
    ASSERT_TRUE(document.has_value()) << document.error();
    const auto pages = read_pages(*document);
    ASSERT_TRUE(pages.has_value()) << pages.error();
    ASSERT_EQ(pages->size(), 1u);
    const Page& page = pages->front();
    EXPECT_TRUE(page.identity.has_value());
    EXPECT_TRUE(page.created.has_value());
    ASSERT_EQ(page.objects.size(), 2u);
    // The body outline first (element children), then the title area (structure children).
    ASSERT_TRUE(std::holds_alternative<Outline>(page.objects[0].value));
    const auto* title = std::get_if<Title>(&page.objects[1].value);
    ASSERT_NE(title, nullptr);
    ASSERT_EQ(title->outlines.size(), 2u);
    EXPECT_TRUE(title->outlines[0].title);
    EXPECT_FALSE(title->outlines[1].title);
    EXPECT_EQ(title->date, title->outlines[1].id);
    EXPECT_FALSE(std::get<Outline>(page.objects[0].value).title);
    // The date outline holds the generated date text, then the time text.
    std::vector<std::optional<DateField>> roles;
    for (const auto& paragraph : title->outlines[1].paragraphs) {
        const auto* text = std::get_if<TextObject>(&paragraph.content.value);
        ASSERT_NE(text, nullptr);
        roles.push_back(text->date_field);
    }
    EXPECT_EQ(roles, (std::vector<std::optional<DateField>>{DateField::Date, DateField::Time}));
}

// Over the real files and every store under QUILLMERE_NOTEBOOKS: no page OneNote wrote is refused,
// and the text read is found in the file as stored.
TEST(RealPages, NoPageIsRefusedAndItsTextIsTheStoredText) {
    const auto files = testing::store_files(".one");
    if (files.empty()) GTEST_SKIP() << "no real notebook files";
    std::size_t checked = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        const auto bytes = base::testing::read_file(path);
        const auto document = parse(bytes);
        ASSERT_TRUE(document.has_value()) << document.error();
        const auto pages = read_pages(*document);
        ASSERT_TRUE(pages.has_value()) << pages.error();
        Tally tally;
        for (const auto& page : *pages) tally.add(page);
        // A few texts per file: stored as UTF-16LE, or text of the first 256 code points (no-break
        // spaces among them) as one byte per character.
        const std::size_t count = std::min<std::size_t>(tally.texts.size(), 8);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string& text = tally.texts[i];
            const auto units = testing::doc::utf16le(text);
            const bool wide = find(bytes, units) < bytes.size();
            testing::ByteVector one_byte;
            bool fits = true;
            for (std::size_t k = 0; k + 1 < units.size(); k += 2) {
                fits = fits && units[k + 1] == 0;
                one_byte.push_back(units[k]);
            }
            const bool narrow = fits && find(bytes, one_byte) < bytes.size();
            EXPECT_TRUE(wide || narrow) << text;
            ++checked;
        }
    }
    if (base::testing::have_real_fixtures()) {
        EXPECT_GE(checked, 6u);
    }
}

}  // namespace
}  // namespace onestore::page
