// Conflict pages of a section, and change detection: the edits of a live space turned into a new
// revision holding exactly the objects that differ from the revision last sealed.

#include <algorithm>
#include <utility>
#include <variant>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/section/internal.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/property_encoding.hpp"
#include "onestore/write/tables.hpp"

namespace onestore::section {

namespace {

namespace property = store::property;

using document::Element;
using document::Kind;
using store::Error;
using store::FormatKind;
using store::WriteKind;

using onestore::revisions::CONTENT_ROLE;
using onestore::revisions::METADATA_ROLE;
// IsConflictObjectForRender, stored with its value bit set.

using store::fail;

// The object at `role` of a space's current content, or null.
const objects::Object* root_object(const Stored& stored, std::uint32_t role) {
    // A root can be absent in two ways, and both give null: the content names no object for the
    // role, or it names one its object map does not hold. The pointer leads into that map and is
    // good no longer than the map is.
    const auto root = stored.roots().find(role);
    if (root == stored.roots().end()) return nullptr;
    const auto object = stored.objects().find(root->second);
    return object == stored.objects().end() ? nullptr : &object->second;
}

// Whether the global ID table entries the property set refers to name the same GUIDs in both.
[[nodiscard]] std::expected<bool, Error> same_targets(objects::Bytes bytes,
                                                      const objects::SharedIdTable& a,
                                                      const objects::SharedIdTable& b) {
    ASSIGN_OR_RETURN(auto entries, write::table_entries(bytes));
    const auto& left = write::tables::of(a);
    const auto& right = write::tables::of(b);
    // Property bytes refer to GUIDs by table index, so equal bytes mean the same thing only if
    // each index they use resolves alike. If index 3 names G in one table and H in the other, the
    // answer is false. An index absent from both tables counts as alike, while one absent from a
    // single side does not.
    for (const std::uint32_t index : entries) {
        const auto l = left.find(index);
        const auto r = right.find(index);
        if ((l == left.end()) != (r == right.end())) return false;
        if (l != left.end() && l->second != r->second) return false;
    }
    return true;
}

[[nodiscard]] std::expected<std::string, Error> utf16_text(objects::Bytes bytes) {
    // Clearing the lowest bit of the length drops an odd trailing byte before decoding: 7 bytes
    // are read as 6, which is three UTF-16 units.
    auto text = base::unicode::utf16le_to_utf8(bytes.first(bytes.size() & ~std::size_t{1}));
    if (!text) return fail(WriteKind::InvalidUtf16FileDeclaration);
    return std::move(*text);
}

// An edited object as the property object the writer prepares.
[[nodiscard]] std::expected<write::PropertyObject, Error> as_property_object(
    const ExGuid& id, const objects::Object& object) {
    if (const auto* plain = std::get_if<objects::Properties>(&object.data)) {
        return write::PropertyObject(write::ByteVector(plain->bytes.begin(), plain->bytes.end()),
                                     object.global_ids, object.jcid);
    }
    // A file-data object is rebuilt from its two texts and the GUID of its ID instead of being
    // copied as bytes. Data of another form, such as a property set still encrypted, falls through
    // to the error below.
    if (const auto* file = std::get_if<objects::File>(&object.data)) {
        ASSIGN_OR_RETURN(auto reference, utf16_text(file->reference));
        ASSIGN_OR_RETURN(auto extension, utf16_text(file->extension));
        return write::PropertyObject::file(id.guid, reference, extension);
    }
    return fail(WriteKind::PageEditsOnlyProducePropertyObjects);
}

}  // namespace

// `base` is both what the edits are compared with and the revision they are committed to, so the
// comparisons with its old objects must come before `commit_as`. The result is empty when nothing
// differs, unless `force` asks for a revision that may declare no objects.
std::expected<std::optional<Change>, Error> changed(write::ByteStore& bytes,
                                                    const write::LiveRevision& edited,
                                                    const std::set<ExGuid>& touched,
                                                    write::LiveRevision& base, bool force) {
    // 1. What differs from the base, among the touched objects still reachable.
    write::Edits changes;
    for (const ExGuid& id : touched) {
        // An object edited and later cut off from the roots stays in `touched`, but it does not
        // enter the new revision.
        if (!edited.is_reachable(id)) continue;
        const auto object = edited.objects.find(id);
        quillmere_invariant(object != edited.objects.end(), "a counted object is declared");
        const objects::Object& now = object->second;
        if (const auto was = base.objects.find(id); was != base.objects.end()) {
            const objects::Object& before = was->second;
            // Reference counts are left out of the comparison, since a changed count alone is no
            // edit. Equal property bytes still need their ID tables compared, because the same
            // index may now name another GUID; other data holds no property set to look up and is
            // done here.
            if (before.jcid == now.jcid && before.data == now.data) {
                const auto* plain = std::get_if<objects::Properties>(&now.data);
                if (plain == nullptr) continue;
                ASSIGN_OR_RETURN(auto same,
                                 same_targets(plain->bytes, before.global_ids, now.global_ids));
                if (same) continue;
            }
        }
        ASSIGN_OR_RETURN(auto edit, as_property_object(id, now));
        RETURN_IF_ERROR(edit.reference(id));
        changes.emplace(id, std::move(edit));
    }

    // 2 and 3. Prepared against the base.
    ASSIGN_OR_RETURN(auto prepared, base.prepare(std::move(changes), true));
    if (prepared.empty() && !force) return std::nullopt;

    Change change;
    for (const auto& [id, edit] : prepared) {
        // `prepared` is walked in ID order, so the end is the right hint for both sets. `added`
        // must be worked out before the commit, which puts the new objects into `base` and would
        // make each look like an old one.
        change.changed.insert(change.changed.end(), id);
        if (!base.objects.contains(id)) change.added.insert(change.added.end(), id);
    }

    // 5. Declarations; bytes equal to the base's stored ones stay where they are.
    write::Declarations declarations;
    for (const auto& [id, edit] : prepared) {
        const auto was = base.objects.find(id);
        const auto* plain = was == base.objects.end()
                                ? nullptr
                                : std::get_if<objects::Properties>(&was->second.data);
        // Bytes can match here although the object counts as changed, for example when just its ID
        // table differs. The declaration then points at the base's stored bytes and takes the
        // table and type from the edit, so nothing is appended to the byte store.
        if (plain != nullptr && !write::is_file_data_jcid(edit.jcid) &&
            std::ranges::equal(plain->bytes, edit.data)) {
            declarations.emplace_back(
                id, objects::Object{objects::Properties{plain->bytes}, edit.table, edit.jcid, 0});
            continue;
        }
        // The shared helper takes a map of edits, so this one is wrapped alone. One edit in gives
        // one declaration out, which is why `front()` is present, and the declarations stay in the
        // order of `prepared`.
        write::Edits one;
        one.emplace(id, edit.clone());
        ASSIGN_OR_RETURN(auto declared, detail::declarations(one, bytes));
        declarations.push_back(std::move(declared.front()));
    }

    // 6. The new revision.
    ASSIGN_OR_RETURN(auto commit, base.commit_as(std::move(declarations), edited.roots));
    change.commit = std::move(commit);
    return change;
}

std::expected<std::vector<std::pair<ExGuid, std::vector<pages::ConflictPage>>>, Error>
Section::conflicts() {
    ASSIGN_OR_RETURN(auto listed, pages());
    const Files payloads = files();
    const auto parse = [&payloads](const objects::Object& object) {
        return Element::parse_with(object, false, payloads);
    };

    std::vector<std::pair<ExGuid, std::vector<pages::ConflictPage>>> out;
    // A listed page whose space is not held is an error, but a space named by the page's content
    // that is missing, has no metadata or has metadata of another kind is passed over as no
    // conflict page.
    for (const auto& entry : listed) {
        const auto space = spaces_.find(entry.space);
        if (space == spaces_.end()) return fail(FormatKind::NoActiveRevision);
        const objects::Object* root = root_object(space->second.state, CONTENT_ROLE);
        if (root == nullptr) continue;
        ASSIGN_OR_RETURN(auto element, parse(*root));

        std::vector<pages::ConflictPage> found;
        // Walked from the back, so the space listed last comes first in the result: spaces A, B, C
        // are reported as C, B, A.
        for (auto at = element.spaces.rbegin(); at != element.spaces.rend(); ++at) {
            const auto other = spaces_.find(*at);
            if (other == spaces_.end()) continue;
            const Stored& content = other->second.state;
            const objects::Object* metadata = root_object(content, METADATA_ROLE);
            if (metadata == nullptr) continue;
            ASSIGN_OR_RETURN(auto parsed, parse(*metadata));
            const auto* conflict = parsed.kind.get<Kind::ConflictMetadata>();
            if (conflict == nullptr) continue;

            pages::ConflictPage page{*at, std::nullopt, conflict->title.value_or(""),
                                     conflict->author.value_or(""), {}};
            std::vector<properties::Property> first_set;
            if (const auto* plain = std::get_if<objects::Properties>(&metadata->data)) {
                ASSIGN_OR_RETURN(auto sets, properties::PropertySets::parse(plain->bytes));
                first_set = std::move(sets.sets.front());
            }
            for (const auto& property : first_set) {
                // The top bit of the ID is masked off, so the property is found whether that bit
                // is set or not. The render flag further down is compared whole, because there the
                // bit carries the value true.
                if ((property.id & 0x7FFFFFFF) != property::TOPOLOGY_CREATION_TIME_STAMP) continue;
                const auto* value = std::get_if<properties::ByteValue>(&property.value);
                // A value that is not exactly eight bytes is ignored and the search goes on; with
                // no usable one, `created` stays empty.
                if (value != nullptr && value->bytes.size() == 8) {
                    std::uint64_t stamp = 0;
                    for (std::size_t i = 0; i < 8; ++i) {
                        // The lowest byte comes first: bytes 01 02 followed by six zeros give
                        // 0x0201. Widening before the shift keeps the upper four bytes from being
                        // lost.
                        stamp |= std::uint64_t{value->bytes[i]} << (8 * i);
                    }
                    page.created = stamp;
                    break;
                }
            }
            for (const auto& [object_id, object] : content.objects()) {
                const auto* plain = std::get_if<objects::Properties>(&object.data);
                if (plain == nullptr) continue;
                ASSIGN_OR_RETURN(auto object_sets, properties::PropertySets::parse(plain->bytes));
                // Just the first property set of an object is searched for the flag; sets nested
                // behind it do not make the object count.
                const auto& top = object_sets.sets.front();
                if (std::ranges::any_of(top, [](const properties::Property& property) {
                        return property.id == property::IS_CONFLICT_OBJECT_FOR_RENDER_TRUE;
                    })) {
                    page.objects.push_back(object_id);
                }
            }
            found.push_back(std::move(page));
        }
        if (!found.empty()) out.emplace_back(entry.space, std::move(found));
    }
    return out;
}

}  // namespace onestore::section
