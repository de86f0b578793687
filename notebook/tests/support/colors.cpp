/*
 * Builds colour edits, reads a section's colour back, and supplies a writer that fails on cue for
 * two special colours. Reading goes from the section's root space through its metadata object to
 * that object's stored property bytes, and a gap on the way gives an empty result.
 * `FaultingWriter` scans a whole edit before handing it to the store's writer, so a refusal comes
 * before a change and an injected failure after one.
 */
#include "notebook/tests/support/colors.hpp"

#include <gtest/gtest.h>

#include "base/tests/support/fixtures.hpp"
#include "notebook/images/images.hpp"
#include "notebook/now.hpp"
#include "notebook/tests/support/caches.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/section/live.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace notebook::testing {

namespace {

namespace property = onestore::store::property;

using onestore::op::OpError;
namespace section = onestore::section;

// The key under which `color_holder` looks for the metadata object among a revision's roots.
constexpr std::uint32_t METADATA_ROLE = 2;

// Parses the object's raw property bytes and looks only in the first property set; an object of
// another kind, bytes that do not parse or an empty list of sets give none.
std::optional<std::uint32_t> color_of(const onestore::objects::Object& object) {
    const auto* stored = std::get_if<onestore::objects::Properties>(&object.data);
    if (stored == nullptr) return std::nullopt;
    auto sets = onestore::properties::PropertySets::parse(stored->bytes);
    if (!sets || sets->sets.empty()) return std::nullopt;
    for (const auto& property : sets->sets.front()) {
        const auto* value = std::get_if<onestore::properties::ByteValue>(&property.value);
        // The top bit of the stored id is masked off before the comparison, so an id matches
        // whether or not that bit is set. A match with a value that is not exactly four bytes is
        // passed over and the search goes on.
        if ((property.id & 0x7FFFFFFF) != property::NOTEBOOK_COLOR || value == nullptr ||
            value->bytes.size() != 4) {
            continue;
        }
        // The bytes are little-endian: 05 01 DC BA reads as 0xBADC0105. Each is widened before its
        // shift so that the top byte does not land in a signed int's sign bit.
        const auto& b = value->bytes;
        return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
               (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    }
    return std::nullopt;
}

// The object that holds the section's colour, where the writer puts it: its metadata object.
std::optional<onestore::section::ExGuid> color_holder(
    const std::map<std::uint32_t, onestore::section::ExGuid>& roots,
    const std::map<onestore::section::ExGuid, onestore::objects::Object>& objects) {
    // A root may name an object that is absent from the map; checking here is what lets
    // `section_color` call `at` without it throwing.
    const auto metadata = roots.find(METADATA_ROLE);
    if (metadata == roots.end() || !objects.contains(metadata->second)) return std::nullopt;
    return metadata->second;
}

// The colour an operation sets; null for any other operation.
const onestore::op::SectionOp::Color* color_op(const onestore::op::Op& op) {
    const auto* section_op = std::get_if<onestore::op::Op::Section>(&op.value);
    if (section_op == nullptr) return nullptr;
    return std::get_if<onestore::op::SectionOp::Color>(&section_op->op.value);
}

}  // namespace

onestore::op::Edit color_edit(std::optional<std::uint32_t> color, std::uint64_t at) {
    onestore::op::Edit edit;
    // Zero stands for "now", so a test cannot stamp an edit with time 0 itself.
    edit.at = at == 0 ? notebook::now() : at;
    // Built in place: GCC 12 takes the moved temporaries of the nested variants for unset.
    auto& op = edit.ops.emplace_back(onestore::op::Op::Section{});
    std::get<onestore::op::Op::Section>(op.value).op.value = onestore::op::SectionOp::Color{color};
    return edit;
}

std::optional<std::uint32_t> section_color(const section::Section& opened) {
    const auto space = opened.spaces().find(opened.root());
    if (space == opened.spaces().end()) return std::nullopt;
    const auto read = [](const auto& roots, const auto& objects) -> std::optional<std::uint32_t> {
        const auto holder = color_holder(roots, objects);
        if (!holder) return std::nullopt;
        return color_of(objects.at(*holder));
    };
    // A live page's revision is preferred to the space's stored state, which is read only when
    // nothing is live.
    if (space->second.live) {
        const auto& revision = space->second.live->page.revision;
        return read(revision.roots, revision.objects);
    }
    return read(space->second.state.roots(), space->second.state.objects());
}

std::optional<std::uint32_t> image_color(std::vector<std::uint8_t> image) {
    // Declared before the section opened with it, so it is destroyed after it. The colour is
    // returned by value and outlives both.
    section::Arena arena;
    auto opened = section::Section::open(arena, std::move(image));
    if (!opened) return std::nullopt;
    return section_color(*opened);
}

std::expected<void, OpError> FaultingWriter::apply(section::Section& target,
                                                   std::string_view author,
                                                   const onestore::op::Edit& edit) const {
    bool broken = false;
    for (const auto& op : edit.ops) {
        const auto* color = color_op(op);
        // An operation that clears the colour has no value to compare, so it can trigger neither
        // fault.
        if (color == nullptr || !color->value) continue;
        if (*color->value == REFUSED_COLOR) {
            return std::unexpected(OpError::unsupported("This colour is refused here"));
        }
        // Only remembered here: a refused colour later in the same edit still wins, with nothing
        // written.
        broken = broken || *color->value == BROKEN_COLOR;
    }
    // A real error from the store's writer is returned as it is; the injected failure replaces
    // only a success.
    auto written = section_thread::OperationWriter{}.apply(target, author, edit);
    if (!written || !broken) return written;
    // The change stays written: the section is left as a half-done edit leaves it.
    return std::unexpected(OpError::failed(
        onestore::store::Error{onestore::store::EditKind::FailedEditNeedsReopen, 0}));
}

section_thread::Services faulting_services() {
    return {queue::json_codec(), std::make_shared<FaultingWriter>(), nullptr};
}

const std::vector<std::uint8_t>& small_section() {
    // Read once, on the first call; the returned reference stays good for later tests in the
    // process.
    static const std::vector<std::uint8_t> bytes =
        base::testing::read_file(base::testing::real_fixtures() / "no-file-data.one");
    return bytes;
}

Connection cache_with_base(const std::filesystem::path& path,
                           const std::vector<std::uint8_t>& image) {
    Connection connection = open_cache(path);
    // A failed write marks the test as failed but does not stop it: the caller still gets the open
    // connection, without the base image.
    const auto written = images::write(connection, false, image);
    if (!written) ADD_FAILURE() << written.error();
    return connection;
}

}  // namespace notebook::testing
