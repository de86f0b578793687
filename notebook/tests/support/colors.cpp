#include "notebook/tests/support/colors.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/tests/support/fixtures.hpp"
#include "notebook/base/base.hpp"
#include "notebook/now.hpp"
#include "notebook/tests/support/caches.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/section/live.hpp"
#include "onestore/write/property_object.hpp"

namespace notebook::testing {

namespace {

using onestore::op::OpError;
namespace section = onestore::section;

constexpr std::uint32_t SECTION_NODE_ROLE = 1;
constexpr std::uint32_t METADATA_ROLE = 2;
constexpr std::uint32_t SECTION_METADATA = 0x00020031;
constexpr std::uint32_t SECTION_COLOR = 0x14001CBE;

std::vector<std::uint8_t> u32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::optional<std::uint32_t> color_of(const onestore::objects::Object& object) {
    const auto* stored = std::get_if<onestore::objects::Properties>(&object.data);
    if (stored == nullptr) return std::nullopt;
    auto sets = onestore::properties::PropertySets::parse(stored->bytes);
    if (!sets || sets->sets.empty()) return std::nullopt;
    for (const auto& property : sets->sets.front()) {
        const auto* value = std::get_if<onestore::properties::ByteValue>(&property.value);
        if ((property.id & 0x7FFFFFFF) != SECTION_COLOR || value == nullptr ||
            value->bytes.size() != 4) {
            continue;
        }
        const auto& b = value->bytes;
        return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
               (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    }
    return std::nullopt;
}

// The object that holds the section's colour: its metadata object when it has one, otherwise its
// section node.
std::optional<onestore::section::ExGuid> color_holder(
    const std::map<std::uint32_t, onestore::section::ExGuid>& roots,
    const std::map<onestore::section::ExGuid, onestore::objects::Object>& objects) {
    const auto metadata = roots.find(METADATA_ROLE);
    if (metadata != roots.end()) {
        const auto object = objects.find(metadata->second);
        if (object != objects.end() && object->second.jcid == SECTION_METADATA) {
            return metadata->second;
        }
    }
    const auto node = roots.find(SECTION_NODE_ROLE);
    if (node == roots.end() || !objects.contains(node->second)) return std::nullopt;
    return node->second;
}

// The colour an operation sets; null for any other operation.
const onestore::op::SectionOp::Color* color_op(const onestore::op::Op& op) {
    const auto* section_op = std::get_if<onestore::op::Op::Section>(&op.value);
    if (section_op == nullptr) return nullptr;
    return std::get_if<onestore::op::SectionOp::Color>(&section_op->op.value);
}

[[nodiscard]] std::unexpected<OpError> failed(const onestore::store::Error& error) {
    return std::unexpected(OpError::failed(error));
}

}  // namespace

onestore::op::Edit color_edit(std::optional<std::uint32_t> color, std::uint64_t at) {
    onestore::op::Edit edit;
    edit.at = at == 0 ? notebook::now() : at;
    edit.ops.push_back(onestore::op::Op{
        onestore::op::Op::Section{onestore::op::SectionOp{onestore::op::SectionOp::Color{color}}}});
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
    if (space->second.live) {
        const auto& revision = space->second.live->page.revision;
        return read(revision.roots, revision.objects);
    }
    return read(space->second.state.roots(), space->second.state.objects());
}

std::optional<std::uint32_t> image_color(std::vector<std::uint8_t> image) {
    section::Arena arena;
    auto opened = section::Section::open(arena, std::move(image));
    if (!opened) return std::nullopt;
    return section_color(*opened);
}

std::expected<void, OpError> ColorApplier::apply(section::Section& target,
                                                 std::string_view author,
                                                 const onestore::op::Edit& edit) const {
    target.begin_batch();
    bool done = false;
    const auto finish = [&](bool succeeded) {
        if (!done) target.end_batch(succeeded);
        done = true;
    };
    for (const auto& op : edit.ops) {
        const auto* color = color_op(op);
        if (color == nullptr || color->value == REFUSED_COLOR) {
            finish(false);
            return std::unexpected(OpError::unsupported("Only section colours are applied here"));
        }
        const onestore::section::ExGuid root = target.root();
        auto live = target.editable(root);
        if (!live) {
            finish(false);
            return failed(live.error());
        }
        const auto& revision = (*live)->page.revision;
        const auto node = color_holder(revision.roots, revision.objects);
        if (!node) {
            finish(false);
            return std::unexpected(OpError::unsupported("The section has no section node"));
        }
        auto object = onestore::write::PropertyObject::from_object(revision.objects.at(*node));
        if (!object) {
            finish(false);
            return failed(object.error());
        }
        const std::uint32_t ids[] = {SECTION_COLOR};
        auto changed = color->value ? object->set({{SECTION_COLOR, u32(*color->value)}})
                                    : object->remove(ids);
        if (!changed) {
            finish(false);
            return failed(changed.error());
        }
        std::map<onestore::section::ExGuid, onestore::write::PropertyObject> changes;
        changes.emplace(*node, std::move(*object));
        auto applied = target.apply_changes(root, {}, std::move(changes));
        if (!applied) {
            finish(false);
            return failed(applied.error());
        }
        auto stamped = target.attribute(root, author, {*node});
        if (!stamped) {
            finish(false);
            return failed(stamped.error());
        }
        // The change stays written: the section is left as a half-done edit leaves it.
        if (color->value == BROKEN_COLOR) {
            finish(true);
            return failed(onestore::store::Error{onestore::store::Kind::FailedEditNeedsReopen, 0});
        }
    }
    finish(true);
    return {};
}

std::expected<::base::crypto::SecretBytes, onestore::json::Error> ColorCodec::write(
    const onestore::op::Edit& edit) const {
    nlohmann::json ops = nlohmann::json::array();
    for (const auto& op : edit.ops) {
        const auto* color = color_op(op);
        if (color == nullptr) return std::unexpected(onestore::json::Error::check("not a colour"));
        nlohmann::json value = color->value ? nlohmann::json(*color->value) : nlohmann::json();
        ops.push_back({{"Section", {{"Color", value}}}});
    }
    const std::string text = nlohmann::json{{"at", edit.at}, {"ops", ops}}.dump();
    return ::base::crypto::SecretBytes(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::expected<onestore::op::Edit, onestore::json::Error> ColorCodec::read(
    std::span<const std::uint8_t> text) const {
    const auto parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("at") ||
        !parsed.contains("ops") || !parsed["at"].is_number_unsigned() ||
        !parsed["ops"].is_array()) {
        return std::unexpected(onestore::json::Error::check("not a colour edit"));
    }
    onestore::op::Edit edit;
    edit.at = parsed["at"].get<std::uint64_t>();
    for (const auto& op : parsed["ops"]) {
        if (!op.is_object() || !op.contains("Section") || !op["Section"].is_object() ||
            !op["Section"].contains("Color")) {
            return std::unexpected(onestore::json::Error::check("not a colour operation"));
        }
        const auto& value = op["Section"]["Color"];
        std::optional<std::uint32_t> color;
        if (value.is_number_unsigned()) {
            color = value.get<std::uint32_t>();
        } else if (!value.is_null()) {
            return std::unexpected(onestore::json::Error::check("not a colour value"));
        }
        edit.ops.push_back(onestore::op::Op{onestore::op::Op::Section{
            onestore::op::SectionOp{onestore::op::SectionOp::Color{color}}}});
    }
    return edit;
}

working::Services color_services() {
    return {std::make_shared<ColorCodec>(), std::make_shared<ColorApplier>(), nullptr};
}

const std::vector<std::uint8_t>& small_section() {
    static const std::vector<std::uint8_t> bytes =
        ::base::testing::read_file(::base::testing::real_fixtures() / "no-file-data.one");
    return bytes;
}

Connection cache_with_base(const std::filesystem::path& path,
                           const std::vector<std::uint8_t>& image) {
    Connection connection = open_cache(path);
    const auto written = base::write(connection, false, image);
    if (!written) ADD_FAILURE() << written.error();
    return connection;
}

}  // namespace notebook::testing
