#pragma once

// Sections changed the way the program changes them, for the tests: new page spaces and conflict
// pages made in memory with `create_space`, references between spaces set, and a sealed
// transaction committed to a real copy of the file and read back.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "onestore/commit/transaction.hpp"
#include "onestore/document/document.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/section/section.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/properties.hpp"
#include "onestore/write/property_object.hpp"

namespace onestore::testing {

namespace jcid {
inline constexpr std::uint32_t PAGE_METADATA = store::object_kind::PAGE_METADATA;
inline constexpr std::uint32_t CONFLICT_METADATA = store::object_kind::CONFLICT_METADATA;
inline constexpr std::uint32_t PAGE = store::object_kind::PAGE;
inline constexpr std::uint32_t OUTLINE_ELEMENT = store::object_kind::OUTLINE_ELEMENT;
inline constexpr std::uint32_t PAGE_MANIFEST = store::object_kind::PAGE_MANIFEST;
inline constexpr std::uint32_t SECTION_NODE = store::object_kind::SECTION;
inline constexpr std::uint32_t PAGE_SERIES = store::object_kind::PAGE_SERIES;
}  // namespace jcid

namespace prop {
inline constexpr std::uint32_t CHILDREN = store::property::ELEMENT_CHILD_NODES;
inline constexpr std::uint32_t CONTENTS = store::property::CONTENT_CHILD_NODES;
inline constexpr std::uint32_t CHILD_SPACES = store::property::CHILD_GRAPH_SPACE_ELEMENT_NODES;
inline constexpr std::uint32_t CACHED_TITLE = store::property::CACHED_TITLE_STRING;
inline constexpr std::uint32_t CONFLICT_AUTHOR = store::property::CONFLICTING_USER_NAME;
inline constexpr std::uint32_t CREATED = store::property::TOPOLOGY_CREATION_TIME_STAMP;
inline constexpr std::uint32_t CONFLICT_MARK = store::property::IS_CONFLICT_OBJECT_FOR_RENDER;
}  // namespace prop

// A new property object `self` of type `jcid` holding `list`, each (property, identities) of
// `references` set as an array of references.
[[nodiscard]] std::expected<write::PropertyObject, store::Error> new_object(
    const revisions::ExGuid& self, std::uint32_t jcid, create::PropertyList list,
    const std::vector<std::pair<std::uint32_t, std::vector<revisions::ExGuid>>>& references = {});

// Identities of the spaces and objects the helpers make: GUIDs C0 `n` `k` 00..., so that the
// spaces of one test never meet.
revisions::Guid made_guid(std::uint8_t n, std::uint8_t k);

// A new page space (made_guid(n, 0), 1): a manifest, an empty page and page metadata titled
// `title`. Not yet listed by any page series.
[[nodiscard]] std::expected<revisions::ExGuid, store::Error> add_page_space(
    section::Section& section, std::uint8_t n, const std::string& title);

// A conflict page's space as another writer leaves it: metadata of `metadata_jcid` with what it
// is given, and two outline elements of which only the first is marked as conflicting, objects
// made_guid(n, 3) and made_guid(n, 4).
struct ConflictSpec {
    std::uint8_t n = 0;
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::uint64_t> created;
    std::uint32_t metadata_jcid = jcid::CONFLICT_METADATA;
};
[[nodiscard]] std::expected<revisions::ExGuid, store::Error> add_conflict_space(
    section::Section& section, const ConflictSpec& spec);

// Makes the content root of `page` list `spaces` as its child object spaces.
[[nodiscard]] std::expected<void, store::Error> link_spaces(
    section::Section& section, const revisions::ExGuid& page,
    const std::vector<revisions::ExGuid>& spaces);

// Adds `space` at the end of the last page series of the section node. A section never given a
// revision first gets its section node (made_guid(0, 1)) and one page series (made_guid(0, 2)).
[[nodiscard]] std::expected<void, store::Error> list_page(section::Section& section,
                                                          const revisions::ExGuid& space);

// The page series of the section node, each as the spaces it lists, in order: none for a section
// never given a revision; a node or series the section names but does not hold is a failure.
std::vector<std::vector<revisions::ExGuid>> series_of(section::Section& section);

// The text of the rich text `id` of `revision`, or "<absent>" or "<no text>": a read-back check
// that compares it fails naming what is missing instead of throwing or reading through null.
std::string text_in(const document::Revision& revision, const revisions::ExGuid& id);

// `original` written to a scratch file, `transaction` committed to it with the program's file
// commit, and the file read back; the failure in words otherwise.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> commit_to_copy(
    std::span<const std::uint8_t> original, const commit::Transaction& transaction);

}  // namespace onestore::testing
