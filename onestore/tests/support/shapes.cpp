/*
 * Produces section files in particular states for tests, as bytes in memory. One group starts from
 * real fixtures and patches header fields or cuts the end off; those functions take the bytes by
 * value, so the caller's copy stays as it was. The `undeclared` group builds a small store from
 * nothing, in which a page and its text refer to an object that is not declared. `declare_nowhere`
 * later supplies that object in a section opened from those bytes.
 */
#include "onestore/tests/support/shapes.hpp"

#include <map>
#include <utility>

#include "base/result/try.hpp"
#include "base/tests/support/fixtures.hpp"
#include "onestore/tests/support/document_builder.hpp"
#include "onestore/tests/support/section_edits.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/properties.hpp"

namespace onestore::testing {

namespace {

namespace property = store::property;

// Header fields: the number of transactions in the log, the hashed chunk list reference.
constexpr std::size_t TRANSACTION_COUNT_AT = 96;
// The reference takes 12 bytes: an eight-byte offset here and a four-byte size at 156.
constexpr std::size_t HASHED_CHUNK_LIST_AT = 148;
// The oldest reader version a file names, and the one tables of contents name.
constexpr std::size_t OLDEST_READER_AT = 76;
constexpr std::uint32_t TABLE_OF_CONTENTS_READER_VERSION = 0x1B;

}  // namespace

// Paths are relative to the parent of the real fixtures folder, so they name the subfolder too, as
// in "real/no-file-data.one".
std::vector<std::uint8_t> fixture(const std::string& relative) {
    return base::testing::read_file(base::testing::real_fixtures().parent_path() / relative);
}

std::vector<std::uint8_t> before_first_revision(std::vector<std::uint8_t> bytes, bool section) {
    // Only the count in the header changes. The later transactions remain in the file but are no
    // longer counted.
    put_u32(bytes, TRANSACTION_COUNT_AT, 2);
    if (section) {
        // A nil reference has an offset of all ones and a size of zero, so both parts are written.
        put_u64(bytes, HASHED_CHUNK_LIST_AT, ~std::uint64_t{0});
        put_u32(bytes, HASHED_CHUNK_LIST_AT + 8, 0);
    }
    return bytes;
}

std::vector<std::uint8_t> placeholder_section() {
    return before_first_revision(fixture("real/no-file-data.one"), true);
}

// Only the version in the header changes; the rest of the file keeps its content.
std::vector<std::uint8_t> in_older_encoding(std::vector<std::uint8_t> bytes) {
    put_u32(bytes, OLDEST_READER_AT, TABLE_OF_CONTENTS_READER_VERSION);
    return bytes;
}

std::vector<std::uint8_t> truncated(std::vector<std::uint8_t> bytes) {
    // The half is rounded down: 7 bytes leave 3, and empty input stays empty.
    bytes.resize(bytes.size() / 2);
    return bytes;
}

namespace undeclared {

namespace {

// JCIDs.
namespace object_kind = store::object_kind;

// Each object and revision has its own seed, here and in the constants below; a repeated seed
// would give two of them one identity.
const revisions::ExGuid ROOT = exguid_of(1);
const revisions::ExGuid ROOT_REV = exguid_of(2);
const revisions::ExGuid PAGE_REV = exguid_of(4);
const revisions::ExGuid SECTION = exguid_of(10);
const revisions::ExGuid SERIES = exguid_of(11);
const revisions::ExGuid METADATA = exguid_of(12);
const revisions::ExGuid MANIFEST = exguid_of(13);
const revisions::ExGuid OUTLINE = exguid_of(17);
const revisions::ExGuid PARAGRAPH = exguid_of(18);
const revisions::ExGuid OTHER_PARAGRAPH = exguid_of(19);

}  // namespace

const revisions::ExGuid PAGE_SPACE = exguid_of(3);
const revisions::ExGuid PAGE = exguid_of(14);
// Bound to `NOWHERE`, which uses the same seed: the two share a GUID and differ only in number, 1
// here and 0 there. Change both seeds together.
const revisions::ExGuid TEXT = exguid_of(15);
const revisions::ExGuid OTHER_TEXT = exguid_of(20);
const revisions::ExGuid STYLE = exguid_of(16);
// Compact ID 0 of the text's table: its own GUID with number 0, which nothing declares.
const revisions::ExGuid NOWHERE{guid_of(15), 0};

// The root space holds the section node, whose one series lists the page space, and the section
// metadata.
std::vector<std::uint8_t> section() {
    const doc::Revision root{
        ROOT_REV,
        {{SECTION, object_kind::SECTION, {doc::refs(property::ELEMENT_CHILD_NODES, {SERIES})}},
         {SERIES,
          object_kind::PAGE_SERIES,
          {doc::refs(property::CHILD_GRAPH_SPACE_ELEMENT_NODES, {PAGE_SPACE})}},
         {METADATA,
          object_kind::SECTION_METADATA,
          {doc::text(property::SECTION_DISPLAY_NAME, "Notes")}}},
        {{1, SECTION}, {2, METADATA}}};
    // `NOWHERE` is used in two ways: as the page's first child, ahead of a sound outline, and as a
    // format in the text. The run index holds the little-endian positions 1 and 2, which cut
    // "Hello" into "H", "e" and "llo". The three formats belong to those runs in order, so only
    // "llo" has a declared style. The second paragraph has no reference to `NOWHERE`.
    doc::Revision page{
        PAGE_REV,
        {{MANIFEST, object_kind::PAGE_MANIFEST, {doc::refs(property::CONTENT_CHILD_NODES, {PAGE})}},
         {PAGE, object_kind::PAGE, {doc::refs(property::ELEMENT_CHILD_NODES, {NOWHERE, OUTLINE})}},
         {OUTLINE,
          object_kind::OUTLINE,
          {doc::refs(property::ELEMENT_CHILD_NODES, {PARAGRAPH, OTHER_PARAGRAPH})}},
         {PARAGRAPH,
          object_kind::OUTLINE_ELEMENT,
          {doc::refs(property::CONTENT_CHILD_NODES, {TEXT})}},
         {OTHER_PARAGRAPH,
          object_kind::OUTLINE_ELEMENT,
          {doc::refs(property::CONTENT_CHILD_NODES, {OTHER_TEXT})}},
         {TEXT,
          object_kind::RICH_TEXT,
          {doc::text(TEXT_UNICODE, "Hello"),
           doc::bytes(property::TEXT_RUN_INDEX, {1, 0, 0, 0, 2, 0, 0, 0}),
           doc::refs(property::TEXT_RUN_FORMATTING, {NOWHERE, NOWHERE, STYLE})}},
         {OTHER_TEXT, object_kind::RICH_TEXT, {doc::text(TEXT_UNICODE, "World")}},
         {STYLE, object_kind::PARAGRAPH_STYLE, {}}},
        {{1, MANIFEST}}};
    // The counts match the references above: `NOWHERE` has three, one from the page and two from
    // the text runs, and `TEXT` has one from its paragraph.
    page.overrides = {{NOWHERE, 3}, {TEXT, 1}};
    return doc::store_of({doc::Space{ROOT, {root}}, doc::Space{PAGE_SPACE, {page}}});
}

// The new style takes the very identity the page and text already refer to, so no reference has to
// change. `section` must hold `PAGE_SPACE`, as one opened from the bytes of `section()` does.
std::expected<bool, store::Error> declare_nowhere(section::Section& section,
                                                  const std::string& name) {
    ASSIGN_OR_RETURN(auto style,
                     new_object(NOWHERE, object_kind::PARAGRAPH_STYLE,
                                {{property::PARAGRAPH_STYLE_ID, create::string(name)}}));
    std::map<revisions::ExGuid, write::PropertyObject> changes;
    changes.emplace(NOWHERE, std::move(style));
    return section.apply_changes(PAGE_SPACE, {}, std::move(changes));
}

}  // namespace undeclared

}  // namespace onestore::testing
