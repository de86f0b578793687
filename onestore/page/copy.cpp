#include "onestore/page/copy.hpp"

#include <map>
#include <string>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/json/identity.hpp"
#include "onestore/json/writer.hpp"

namespace onestore::page {

std::string_view CopyError::message() const {
    switch (kind) {
        case Kind::NotSerializable:
            return "Page is not serializable";
        case Kind::Unsupported:
            return "Content outside the page model cannot be copied";
        case Kind::Random:
            return "System random source failed";
        case Kind::NotDeserializable:
            return "Page copy does not deserialize";
        case Kind::OutlineGroups:
            return "Outline groups cannot be copied";
    }
    return "Page is not serializable";
}

std::ostream& operator<<(std::ostream& out, const CopyError& error) {
    return out << error.message();
}

namespace {

using json::Tree;

// The members whose strings hold identities: record ids and references of the page model and the
// identity members of element kinds. Any other string is user data or a payload. A text run's
// "format" names a style element, while a list definition's "format" is its number format text.
bool holds_identity(std::string_view key, std::string_view container) {
    static constexpr std::string_view KEYS[] = {
        "container", "context", "data", "date",  "default_template", "definition", "entries",
        "grouped",   "history", "id",   "lists", "paragraph_style",  "parent",     "preview",
        "strokes",   "style",
    };
    if (key == "format") return container == "runs";
    for (const auto k : KEYS) {
        if (k == key) return true;
    }
    return false;
}

// What a value's strings are: user data, identities, or (for an object) identities as keys.
enum class Role { Plain, Identity, Keyed };

class Walk {
  public:
    explicit Walk(const CopySources& sources) : sources_(sources) {}

    // `container` is the key the value stands under (through arrays).
    [[nodiscard]] std::expected<void, CopyError> value(Tree& v, Role role,
                                                       std::string_view container = {}) {
        if (v.is_string()) {
            auto& text = v.get_ref<std::string&>();
            if (role != Role::Identity || text.empty() || text.front() != '{') return {};
            const auto id = json::parse_identity(text);
            if (!id) return {};
            ASSIGN_OR_RETURN(auto mapped, counterpart(text));
            text = mapped;
            return {};
        }
        if (v.is_array()) {
            for (auto& element : v) {
                if (auto done = value(element, role, container); !done) return done;
            }
            return {};
        }
        if (!v.is_object()) return {};
        auto& members = v.get_ref<Tree::object_t&>();
        if (members.contains("Unsupported")) {
            return std::unexpected(CopyError{CopyError::Kind::Unsupported});
        }
        if (role != Role::Keyed) {
            // std::map: keys in ascending byte order.
            for (auto& [key, member] : members) {
                const Role inner = key == "definitions" && member.is_object() ? Role::Keyed
                                   : holds_identity(key, container)           ? Role::Identity
                                                                              : Role::Plain;
                if (auto done = value(member, inner, key); !done) return done;
            }
            return {};
        }
        Tree::object_t renamed;
        while (!members.empty()) {
            auto entry = members.extract(members.begin());
            if (auto done = value(entry.mapped(), Role::Plain); !done) return done;
            if (json::parse_identity(entry.key())) {
                ASSIGN_OR_RETURN(auto mapped, counterpart(entry.key()));
                entry.key() = mapped;
            }
            renamed.insert_or_assign(std::move(entry.key()), std::move(entry.mapped()));
        }
        members = std::move(renamed);
        return {};
    }

  private:
    [[nodiscard]] std::expected<std::string, CopyError> counterpart(const std::string& old) {
        if (const auto it = map_.find(old); it != map_.end()) return it->second;
        auto fresh = sources_.identity();
        if (!fresh) return std::unexpected(CopyError{CopyError::Kind::Random});
        return map_.emplace(old, fresh->to_string()).first->second;
    }

    const CopySources& sources_;
    std::map<std::string, std::string, std::less<>> map_;
};

}  // namespace

bool levels_hold(const std::vector<PageParagraph>& paragraphs, std::span<const ExGuid> grouped) {
    if (!grouped.empty()) return false;
    std::map<ExGuid, std::uint32_t> levels;
    for (const auto& p : paragraphs) levels.insert_or_assign(p.id, p.level);
    // With no group between, a paragraph's level is its own indent over the outline's or its
    // parent's level, and OneNote indents by any amount: the top paragraphs of one outline stand
    // at different levels, a child more than one level below its parent. Only a level below the
    // parent's is none the reader gives.
    for (const auto& p : paragraphs) {
        if (!p.parent) {
            if (p.level == 0) return false;
            continue;
        }
        const auto it = levels.find(*p.parent);
        if (it == levels.end() ? p.level != 0 : p.level < it->second) return false;
    }
    for (const auto& p : paragraphs) {
        const Table* table = p.content.table();
        if (table == nullptr) continue;
        for (const auto& row : table->rows) {
            for (const auto& cell : row.cells) {
                if (!levels_hold(cell.paragraphs, cell.grouped)) return false;
            }
        }
    }
    return true;
}

std::expected<Page, CopyError> copy_with(const Page& page, std::vector<ExGuid>& ids,
                                         const CopySources& sources) {
    auto written = json::write_tree([&](json::Writer& out) { page.serialize(out); });
    if (!written) return std::unexpected(CopyError{CopyError::Kind::NotSerializable});
    Tree pair = Tree::array();
    pair.push_back(std::move(*written));
    Tree list = Tree::array();
    for (const auto& id : ids) list.push_back(id.to_string());
    pair.push_back(std::move(list));

    Walk walk(sources);
    RETURN_IF_ERROR(walk.value(pair[0], Role::Plain));
    RETURN_IF_ERROR(walk.value(pair[1], Role::Identity));

    auto copy = Page::deserialize(pair[0]);
    auto counterparts = json::read_identity_list(pair[1]);
    if (!copy || !counterparts) {
        return std::unexpected(CopyError{CopyError::Kind::NotDeserializable});
    }
    quillmere_invariant(counterparts->size() == ids.size(),
                        "a page copy gives one counterpart per identity asked for");
    ids = std::move(*counterparts);

    auto guid = write::fresh_guid(sources.guid);
    if (!guid) return std::unexpected(CopyError{CopyError::Kind::Random});
    copy->identity = *guid;

    for (const auto& object : copy->objects) {
        const auto* outline = std::get_if<Outline>(&object.value);
        if (outline != nullptr && !levels_hold(outline->paragraphs, outline->grouped)) {
            return std::unexpected(CopyError{CopyError::Kind::OutlineGroups});
        }
    }
    return std::move(*copy);
}

std::expected<Page, CopyError> Page::copy_with(std::vector<ExGuid>& ids) const {
    static const CopySources SYSTEM;
    return page::copy_with(*this, ids, SYSTEM);
}

}  // namespace onestore::page
