/*
 * Builds the shared byte payloads, compares and copies values of the page model, and keeps a
 * page's definitions in one sorted vector. A payload points at a view but shares ownership of the
 * small allocation around it, which keeps the bytes alive. Definition lookups and insertions go
 * through `lower_bound`, so they depend on ascending identities without repeats; `from_sorted`
 * checks that order and `try_emplace` preserves it.
 */
#include "onestore/page/page.hpp"

#include <algorithm>
#include <stdexcept>

#include "base/invariant/invariant.hpp"

namespace onestore::page {

namespace {

// What a payload's one small allocation holds: the owner of the bytes beside the view of them.
struct Viewed {
    // Not read again; holding it is what keeps `bytes` valid.
    std::shared_ptr<const void> owner;
    std::span<const std::uint8_t> bytes;
};

// `bytes` views `data` of the same object, so a copy would still view the first one's buffer.
struct Owned {
    std::vector<std::uint8_t> data;
    std::span<const std::uint8_t> bytes;
};

}  // namespace

// The result points at the inner view but counts references on the whole `Viewed`, so the last
// copy to go releases `owner` too. Empty bytes still give a non-null payload.
Payload share_payload(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes) {
    auto held = std::make_shared<const Viewed>(Viewed{std::move(owner), bytes});
    return Payload(held, &held->bytes);
}

Payload own_payload(std::vector<std::uint8_t> bytes) {
    auto held = std::make_shared<Owned>(Owned{std::move(bytes), {}});
    // Set once the vector is in its final place, so the view is taken from the buffer this
    // allocation owns.
    held->bytes = held->data;
    return Payload(std::shared_ptr<const Owned>(held), &held->bytes);
}

std::string Unsupported::debug() const {
    std::string out = "Unsupported { id: ";
    out += id.debug();
    out += ", jcid: ";
    out += std::to_string(jcid);
    out += ", layout: ";
    out += layout.debug();
    out += " }";
    return out;
}

std::ostream& operator<<(std::ostream& out, const Unsupported& unsupported) {
    return out << unsupported.debug();
}

// Written out because a defaulted comparison would compare payload pointers and tell apart two
// reads of the same picture. A new field must be added by hand.
bool operator==(const Image& a, const Image& b) {
    return a.id == b.id && a.layout == b.layout && a.size == b.size && a.alt == b.alt &&
           a.background == b.background && a.printout == b.printout && a.tags == b.tags &&
           a.link == b.link && a.text == b.text;
}

bool operator==(const Attachment& a, const Attachment& b) {
    return a.id == b.id && a.filename == b.filename && a.source_path == b.source_path &&
           a.size == b.size && a.layout == b.layout && a.recording == b.recording &&
           a.tags == b.tags;
}

// These members are defined here because `Table` is still incomplete where the header declares the
// box.
ParagraphContent::TableBox::TableBox() : table(std::make_unique<Table>()) {}
ParagraphContent::TableBox::TableBox(Table value)
    : table(std::make_unique<Table>(std::move(value))) {}
// Copies the table itself, so `other` must hold one; a moved-from box does not.
ParagraphContent::TableBox::TableBox(const TableBox& other)
    : table(std::make_unique<Table>(*other.table)) {}
ParagraphContent::TableBox::TableBox(TableBox&&) noexcept = default;
ParagraphContent::TableBox& ParagraphContent::TableBox::operator=(const TableBox& other) {
    // The new table is complete before the old one is released, so a copy that throws leaves this
    // box unchanged.
    if (this != &other) table = std::make_unique<Table>(*other.table);
    return *this;
}
ParagraphContent::TableBox& ParagraphContent::TableBox::operator=(TableBox&&) noexcept = default;
ParagraphContent::TableBox::~TableBox() = default;

bool operator==(const ParagraphContent::TableBox& a, const ParagraphContent::TableBox& b) {
    // Two moved-from boxes are equal; one against a full box is not.
    if (!a.table || !b.table) return !a.table && !b.table;
    return *a.table == *b.table;
}

const Table* ParagraphContent::table() const {
    const auto* box = std::get_if<TableBox>(&value);
    return box ? box->table.get() : nullptr;
}

Table* ParagraphContent::table() {
    auto* box = std::get_if<TableBox>(&value);
    return box ? box->table.get() : nullptr;
}

Definitions::Definitions(std::initializer_list<value_type> values) {
    entries_.reserve(values.size());
    for (const auto& [id, definition] : values) try_emplace(id, definition);
}

Definitions Definitions::from_sorted(std::vector<value_type> entries) {
    // True for equal neighbours as well as descending ones, so identities 1, 3, 3 are refused at
    // the second pair.
    const auto out_of_order = [](const auto& a, const auto& b) { return !(a.first < b.first); };
    quillmere_invariant(std::ranges::adjacent_find(entries, out_of_order) == entries.end(),
                        "definitions come in ascending identity order, each identity once");
    Definitions out;
    out.entries_ = std::move(entries);
    return out;
}

// The first entry not below `id`, which is also where a new one belongs: among 2, 5, 9, looking
// for 6 gives 9.
Definitions::iterator Definitions::lower_bound(const ExGuid& id) {
    return std::ranges::lower_bound(entries_, id, {}, &value_type::first);
}

Definitions::const_iterator Definitions::lower_bound(const ExGuid& id) const {
    return std::ranges::lower_bound(entries_, id, {}, &value_type::first);
}

Definitions::iterator Definitions::find(const ExGuid& id) {
    const auto at = lower_bound(id);
    return at != entries_.end() && at->first == id ? at : entries_.end();
}

Definitions::const_iterator Definitions::find(const ExGuid& id) const {
    const auto at = lower_bound(id);
    return at != entries_.end() && at->first == id ? at : entries_.end();
}

Definition& Definitions::at(const ExGuid& id) {
    const auto found = find(id);
    if (found == entries_.end()) throw std::out_of_range("no definition under this identity");
    return found->second;
}

const Definition& Definitions::at(const ExGuid& id) const {
    const auto found = find(id);
    if (found == entries_.end()) throw std::out_of_range("no definition under this identity");
    return found->second;
}

std::pair<Definitions::iterator, bool> Definitions::insert_or_assign(const ExGuid& id,
                                                                     Definition definition) {
    auto [at, added] = try_emplace(id, std::move(definition));
    // `definition` is still intact here, because `try_emplace` returns before touching its
    // arguments when the identity is present.
    if (!added) at->second = std::move(definition);
    return {at, added};
}

Definitions::size_type Definitions::erase(const ExGuid& id) {
    const auto found = find(id);
    if (found == entries_.end()) return 0;
    // Later entries move down one place, so iterators and references from here on become invalid.
    entries_.erase(found);
    return 1;
}

}  // namespace onestore::page
