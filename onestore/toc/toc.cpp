/*
 * Reads a table of contents file into an ordered list of entries and turns a list of edits into
 * one transaction for that file. Reading follows the content root to its entries and sorts them by
 * their stored order. The edits then run one after another on that table in memory, each seeing
 * what the earlier ones left, while a plan records which objects are new, renamed or given another
 * identity. The plan goes to the writer, and the transaction is returned only after it has been
 * applied to the image and the result checked. The first error ends the call with nothing to
 * commit.
 */
#include "onestore/toc/toc.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <utility>

#include "base/result/try.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/document/document.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/write/build.hpp"
#include "onestore/write/properties.hpp"
#include "onestore/write/verify.hpp"

namespace onestore::toc {

namespace {

using document::Kind;
using store::Error;
using store::ModelKind;
using store::EditKind;

using onestore::revisions::CONTENT_ROLE;
namespace object_kind = store::object_kind;
// The number half of every identity made here; uniqueness comes from the fresh GUID, so it can be
// the same each time.
constexpr std::uint32_t ENTRY_NUMBER = 10;
// Stands in for a missing order when sorting. As the largest 32-bit value it puts such entries
// last.
constexpr std::uint32_t NO_ORDER = 0xFFFFFFFF;
constexpr std::uint32_t NO_COLOR = 0xFFFFFFFF;

using store::fail;

bool is_zero(const Guid& guid) {
    return std::ranges::all_of(guid, [](std::uint8_t byte) { return byte == 0; });
}

// Changes ASCII letters only. Bytes of other UTF-8 characters pass through, so names that differ
// in the case of an accented letter count as different.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, {}, ascii_lower, ascii_lower);
}

// Device names Windows keeps for itself, whatever extension follows them.
bool is_device_name(std::string_view name) {
    // The stem ends at the first dot, so "con.old.one" is judged as "con". With no dot, find gives
    // npos and substr takes the whole name; a stem of spaces alone trims to nothing and matches no
    // device.
    const std::string_view stem = name.substr(0, name.find('.'));
    // Windows also ignores spaces before the extension: "CON .one" is CON.
    const std::string_view trimmed = stem.substr(0, stem.find_last_not_of(' ') + 1);
    static constexpr std::array<std::string_view, 4> PLAIN = {"con", "prn", "aux", "nul"};
    for (const auto device : PLAIN) {
        if (same_name(trimmed, device)) return true;
    }
    // Matches com1 to com9 and lpt1 to lpt9. "com0" fails the digit test and "com10" has five
    // characters, so both are allowed.
    if (trimmed.size() == 4 && trimmed[3] >= '1' && trimmed[3] <= '9') {
        const std::string_view prefix = trimmed.substr(0, 3);
        return same_name(prefix, "com") || same_name(prefix, "lpt");
    }
    return false;
}

bool lists_identity(const std::vector<Entry>& entries, const Guid& identity) {
    return std::ranges::any_of(entries, [&](const Entry& e) { return e.identity == identity; });
}

std::vector<Entry>::iterator entry_with(std::vector<Entry>& entries, const Guid& identity) {
    return std::ranges::find_if(entries, [&](const Entry& e) { return e.identity == identity; });
}

create::ByteVector u32_value(std::uint32_t value) {
    create::ByteVector out;
    bytes::append_u32(out, value);
    return out;
}

// A new object of the table under a fresh GUID (numbered as entries are), holding `properties`,
// with its own global ID table.
[[nodiscard]] std::expected<std::pair<ExGuid, write::PropertyObject>, Error> new_object(
    const create::PropertyList& properties, const write::RandomSource& random) {
    // The GUID comes first because it serves twice: as the object's identity and as entry 0 of its
    // global ID table. A failing random source ends the edit here.
    ASSIGN_OR_RETURN(auto guid, write::fresh_guid(random));
    ASSIGN_OR_RETURN(auto encoded, create::properties(properties));
    return std::pair{ExGuid{guid, ENTRY_NUMBER},
                     write::PropertyObject(std::move(encoded),
                                           std::make_shared<const revisions::GlobalIdTable>(
                                               revisions::GlobalIdTable{{0, guid}}),
                                           object_kind::TOC_CONTAINER)};
}

// The working state of one call, edit by edit.
class Editing {
  public:
    // The random source is held by reference, so it must outlive this object; the table is taken
    // over and changed in place.
    Editing(Table table, const write::RandomSource& random) : random_(random) {
        plan_.table = std::move(table);
    }

    // Picks the overload of operator() for the edit's type. A new kind of edit without an overload
    // does not compile.
    [[nodiscard]] std::expected<void, Error> apply(const TocEdit& edit) {
        return std::visit([this](const auto& e) { return (*this)(e); }, edit.value);
    }

    Plan take() && { return std::move(plan_); }

  private:
    std::vector<Entry>& entries() { return plan_.table.entries; }

    [[nodiscard]] std::expected<void, Error> operator()(const TocEdit::Add& add) {
        // Set before the checks, which is harmless: a refused edit makes plan() return the error,
        // and the flag is dropped with the plan.
        plan_.list_changed = true;
        // A group may have any plain name, while a section must also end in ".one" in any case.
        // The length is tested first because the substr would otherwise start from a
        // wrapped-around position.
        const bool named =
            component(add.filename) &&
            (add.group ||
             (add.filename.size() >= 4 &&
              same_name(std::string_view(add.filename).substr(add.filename.size() - 4), ".one")));
        if (!named || is_zero(add.identity)) return fail(EditKind::TocEntryNeedsNameAndIdentity);
        // Either match is enough, so neither an identity nor a name, compared without ASCII case,
        // can be added twice.
        const bool listed = std::ranges::any_of(entries(), [&](const Entry& e) {
            return e.identity == add.identity || same_name(e.filename, add.filename);
        });
        if (listed) return fail(EditKind::TocListsThatEntry);

        // The order is written as 0 for each added entry. Its real place is the end of the list,
        // and `list_changed` asks the writer to renumber.
        create::PropertyList properties = {
            {write::FILE_IDENTITY_GUID,
             create::ByteVector(add.identity.begin(), add.identity.end())},
            {write::ORDERING_ID, u32_value(0)},
            {write::FOLDER_CHILD_FILENAME, create::string(add.filename)},
        };
        if (!add.group) properties.push_back({write::NOTEBOOK_COLOR, u32_value(NO_COLOR)});
        ASSIGN_OR_RETURN(auto made, new_object(properties, random_));
        auto& [id, object] = made;
        RETURN_IF_ERROR(object.reference(id));
        plan_.added.insert_or_assign(id, std::move(object));
        entries().push_back(Entry{add.identity, id, add.filename});
        return {};
    }

    [[nodiscard]] std::expected<void, Error> operator()(const TocEdit::Rename& rename) {
        if (!component(rename.filename)) return fail(EditKind::TocEntryNeedsPlainFilename);
        const auto entry = entry_with(entries(), rename.identity);
        if (entry == entries().end()) return fail(EditKind::TocHasNoSuchEntry);
        // The entry itself is left out by address, so a change of case alone, from "a.one" to
        // "A.one", is not refused as taken.
        const bool taken = std::ranges::any_of(entries(), [&](const Entry& e) {
            return &e != &*entry && same_name(e.filename, rename.filename);
        });
        if (taken) return fail(EditKind::TocListsThatName);
        entry->filename = rename.filename;
        plan_.renamed.insert(entry->id);
        return {};
    }

    [[nodiscard]] std::expected<void, Error> operator()(const TocEdit::SetColor& color) {
        // A later colour replaces an earlier one. The entries are untouched, so no renumbering is
        // asked for.
        plan_.color = color.color;
        return {};
    }

    // The named entries come first, in the order given, and the rest follow in their present
    // order: with A B C D, naming C and A gives C A B D.
    [[nodiscard]] std::expected<void, Error> operator()(const TocEdit::Reorder& reorder) {
        plan_.list_changed = true;
        std::vector<Entry> listed;
        std::vector<Entry> rest = entries();
        for (const auto& identity : reorder.identities) {
            // Tested before the search below, because an entry already placed has left `rest` and
            // would be reported as missing.
            if (lists_identity(listed, identity)) return fail(EditKind::TocEntryOrderedTwice);
            const auto entry = entry_with(rest, identity);
            if (entry == rest.end()) return fail(EditKind::TocHasNoSuchEntry);
            listed.push_back(std::move(*entry));
            rest.erase(entry);
        }
        listed.insert(listed.end(), std::make_move_iterator(rest.begin()),
                      std::make_move_iterator(rest.end()));
        entries() = std::move(listed);
        return {};
    }

    [[nodiscard]] std::expected<void, Error> operator()(const TocEdit::Remove& remove) {
        plan_.list_changed = true;
        const auto entry = entry_with(entries(), remove.identity);
        if (entry == entries().end()) return fail(EditKind::TocHasNoSuchEntry);
        // An entry added earlier in the same call loses its pending object, so it is never
        // written. For an entry from the file this erases nothing. It must come before the next
        // line, which invalidates `entry`.
        plan_.added.erase(entry->id);
        entries().erase(entry);
        return {};
    }

    [[nodiscard]] std::expected<void, Error> operator()(const TocEdit::ChangeIdentity& change) {
        const auto entry = entry_with(entries(), change.identity);
        if (entry == entries().end()) return fail(EditKind::TocHasNoSuchEntry);
        // Covers the entry's own identity too, so changing an identity to itself is refused.
        if (is_zero(change.new_identity) || lists_identity(entries(), change.new_identity)) {
            return fail(EditKind::TocListsThatIdentity);
        }
        entry->identity = change.new_identity;
        plan_.reidentified.insert(entry->id);
        return {};
    }

    const write::RandomSource& random_;
    Plan plan_;
};

}  // namespace

// Accepts a name usable as one path component on Windows: no separators, reserved characters or
// control bytes. Bytes from 0x80 up are allowed, which is why the comparison is made unsigned.
bool component(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == '/' || c == '\\') return false;
        if (c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*') {
            return false;
        }
    }
    // Windows drops a trailing dot or space, so such a name would not be found again as it was
    // written.
    if (name.back() == '.' || name.back() == ' ') return false;
    return !is_device_name(name);
}

// The content role gives the root's id, the id its element, and the element must be a table. A
// break at any of these steps gives the same error.
std::expected<Stored, store::Error> stored(const document::Revision& revision) {
    const auto root = revision.roots.find(CONTENT_ROLE);
    if (root == revision.roots.end()) return fail(EditKind::MissingTocRoot);
    const auto root_element = revision.elements.find(root->second);
    if (root_element == revision.elements.end()) return fail(EditKind::MissingTocRoot);
    const auto* toc = root_element->second.kind.get<Kind::Toc>();
    if (toc == nullptr) return fail(EditKind::MissingTocRoot);

    Stored out{root->second, toc->color, {}};
    out.entries.reserve(toc->entries.size());
    for (const auto& id : toc->entries) {
        const auto element = revision.elements.find(id);
        const auto* entry =
            element == revision.elements.end() ? nullptr : element->second.kind.get<Kind::Toc>();
        // An entry that is missing or of another kind is kept, marked as not found, so the caller
        // decides; read_checked refuses it.
        if (entry == nullptr) {
            out.entries.push_back(StoredEntry{id, false, std::nullopt, std::nullopt, std::nullopt});
        } else {
            out.entries.push_back(
                StoredEntry{id, true, entry->filename, entry->identity, entry->order});
        }
    }
    return out;
}

std::expected<Table, store::Error> read(const revisions::RevisionIndex& index) {
    if (index.store().header().kind != store::FileKind::TableOfContents) {
        return fail(EditKind::ChooseATableOfContentsFile);
    }
    // Validation comes before the document is built; read_checked does not repeat it, so its other
    // callers must have done it.
    RETURN_IF_ERROR(index.validate_current());
    ASSIGN_OR_RETURN(auto document, document::Document::parse(index));
    return read_checked(index, document);
}

std::expected<Table, store::Error> read_checked(const revisions::RevisionIndex& index,
                                                const document::Document& document) {
    const auto space = document.spaces.find(document.root);
    const document::Revision* revision =
        space == document.spaces.end() ? nullptr : space->second.active();
    if (revision == nullptr) {
        // Created but never given a revision: a table without entries, and without a root
        // until its first edit writes one.
        const auto stored = index.spaces().find(document.root);
        // Only a space with no revisions at all counts as an empty table. The zero root returned
        // for it is what edit_table_of_contents later recognises.
        if (stored != index.spaces().end() && stored->second.revisions.empty()) {
            return Table{document.root, ExGuid{}, {}, {}};
        }
        return fail(ModelKind::ObjectSpaceHasNoActiveRevision);
    }
    ASSIGN_OR_RETURN(auto found, stored(*revision));

    Table table{document.root, found.root, {}, {}};
    std::vector<std::pair<std::uint32_t, Entry>> keyed;
    for (auto& entry : found.entries) {
        // One incomplete entry refuses the whole table, since dropping it would lose it at the
        // next renumbering.
        if (!entry.found || !entry.identity) return fail(EditKind::IncompleteTocReference);
        if (entry.order) table.orders.emplace(entry.id, *entry.order);
        keyed.emplace_back(
            entry.order.value_or(NO_ORDER),
            Entry{*entry.identity, entry.id, std::move(entry.filename).value_or(std::string{})});
    }
    // The sort is stable, so equal orders keep their stored sequence: orders 2, none, 1, 1 give
    // the third, fourth, first and second entry.
    std::ranges::stable_sort(keyed, {}, [](const auto& pair) { return pair.first; });
    for (auto& [order, entry] : keyed) table.entries.push_back(std::move(entry));
    return table;
}

std::expected<Plan, store::Error> plan(Table table, std::span<const TocEdit> edits,
                                       const write::RandomSource& random) {
    Editing editing(std::move(table), random);
    // Stops at the first edit that fails; the partly edited table is discarded with `editing`.
    for (const auto& edit : edits) {
        RETURN_IF_ERROR(editing.apply(edit));
    }
    return std::move(editing).take();
}

std::expected<std::optional<commit::Transaction>, store::Error> edit_table_of_contents(
    std::span<const std::uint8_t> image, std::span<const TocEdit> edits,
    const write::RandomSource& random) {
    ASSIGN_OR_RETURN(auto store, store::Store::parse(
        store::make_image(std::vector<std::uint8_t>(image.begin(), image.end()))));
    ASSIGN_OR_RETURN(auto index, revisions::RevisionIndex::parse(store));
    ASSIGN_OR_RETURN(auto table, read(index));
    ASSIGN_OR_RETURN(auto planned, plan(std::move(table), edits, random));

    write::TocEdit edit;
    edit.space = planned.table.space;
    edit.root = planned.table.root;
    if (edit.root.is_zero()) {
        // With no edits nothing is written, so a table that never had a revision stays that way.
        // Otherwise it gets a root with an empty list of children first.
        if (edits.empty()) return std::nullopt;
        ASSIGN_OR_RETURN(auto made, new_object({{write::TOC_CHILDREN, {}}}, random));
        edit.root = made.first;
        edit.new_root = std::move(made.second);
    }
    // The sequence of this list is the table's final order, which the writer needs when `renumber`
    // is set.
    for (const auto& entry : planned.table.entries) {
        edit.entries.push_back(write::TocEntry{entry.id, entry.identity, entry.filename});
    }
    edit.new_entries = std::move(planned.added);
    edit.renumber = planned.list_changed;
    edit.names = std::move(planned.renamed);
    edit.identities = std::move(planned.reidentified);
    edit.colour = planned.color;
    ASSIGN_OR_RETURN(auto transaction,
                     write::build_on(index, write::table_of_contents_edits(std::move(edit))));

    // The writer may find nothing to change and give no transaction, which is passed on as a null
    // pointer.
    const commit::Transaction* built = transaction.has_value() ? &*transaction : nullptr;
    // A trial run: the result is checked and then dropped, and the caller gets the transaction,
    // not the new image.
    ASSIGN_OR_RETURN(auto result, write::applied(image, built));
    RETURN_IF_ERROR(write::check(result));
    return transaction;
}

}  // namespace onestore::toc
