#pragma once

// The document model of a store file: every object space's labelled revisions with their elements
// by identity, read once and shared, and the checks that an element's references resolve.

#include <cstdint>
#include <expected>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "onestore/document/element.hpp"
#include "onestore/document/text_runs.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::document {

// Element to the elements that list it among their children, contents or structure, in the order
// they were met.
using ParentMap = std::map<ExGuid, std::vector<ExGuid>>;

// Elements by identity, in identity order. A read hands the same immutable element to every
// revision whose object holds the same stored data, and keeps the maps it makes as compact sorted
// arrays that copies share. A map turns editable on its first change, and changing an element
// through `at` or `[]` first gives that map its own copy of it, so a copy behaves as a deep copy.
class ElementMap {
  public:
    using Shared = std::shared_ptr<const Element>;

    // What the iterators show: the identity and the element, both read-only.
    struct Entry {
        const ExGuid& first;
        const Element& second;
    };

  private:
    struct Table {
        // The identities by number, which the maps of one read's object space share; this map's
        // numbers in identity order, each with its element at the same position.
        std::shared_ptr<std::vector<ExGuid>> keys;
        std::vector<std::uint32_t> slots;
        std::vector<const Element*> elements;
        // Keeps alive the elements of a read, all at once.
        std::shared_ptr<const void> keep;
        // Once editable, one per element: its owner, or null for one that `keep` holds.
        std::vector<std::shared_ptr<Element>> owners;
    };

  public:
    class const_iterator {
      public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using reference = Entry;
        struct pointer {
            Entry entry;
            const Entry* operator->() const { return &entry; }
        };

        const_iterator() = default;
        Entry operator*() const { return Entry{keys_[*slot_], **element_}; }
        pointer operator->() const { return pointer{**this}; }
        const_iterator& operator++() {
            ++slot_;
            ++element_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++*this;
            return was;
        }
        const_iterator& operator--() {
            --slot_;
            --element_;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator was = *this;
            --*this;
            return was;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.slot_ == b.slot_;
        }

        // The shared element itself.
        Shared shared() const;

      private:
        friend class ElementMap;
        const_iterator(const Table* table, std::size_t at)
            : table_(table),
              keys_(table == nullptr ? nullptr : table->keys->data()),
              slot_(table == nullptr ? nullptr : table->slots.data() + at),
              element_(table == nullptr ? nullptr : table->elements.data() + at) {}
        const Table* table_ = nullptr;
        const ExGuid* keys_ = nullptr;
        const std::uint32_t* slot_ = nullptr;
        const Element* const* element_ = nullptr;
    };
    using iterator = const_iterator;

    ElementMap() = default;
    // What a read makes: the identities `keys[slots[i]]` ascending, each with `elements[i]`, all
    // kept alive by `keep`. `keys` may grow while the read goes on, and is never changed else.
    static ElementMap read_only(std::shared_ptr<std::vector<ExGuid>> keys,
                                std::vector<std::uint32_t> slots,
                                std::vector<const Element*> elements,
                                std::shared_ptr<const void> keep);

    const_iterator begin() const { return const_iterator(table_.get(), 0); }
    const_iterator end() const { return const_iterator(table_.get(), size()); }
    const_iterator find(const ExGuid& id) const;
    bool contains(const ExGuid& id) const { return find(id) != end(); }
    std::size_t count(const ExGuid& id) const { return contains(id) ? 1 : 0; }
    std::size_t size() const { return table_ == nullptr ? 0 : table_->slots.size(); }
    bool empty() const { return size() == 0; }
    // Throws std::out_of_range for an absent `id`, as a standard map does.
    const Element& at(const ExGuid& id) const;

    // A changeable element of this map alone (copied first when shared); `[]` adds an empty one.
    Element& at(const ExGuid& id);
    Element& operator[](const ExGuid& id);

    // Adds `element` under `id` unless `id` is there already.
    std::pair<const_iterator, bool> emplace(const ExGuid& id, Element element);
    const_iterator emplace_hint(const_iterator hint, const ExGuid& id, Element element);
    // Adds an element that other maps may hold too; nobody changes it through `element` after.
    std::pair<const_iterator, bool> share(const ExGuid& id, std::shared_ptr<Element> element);
    const_iterator share_hint(const_iterator hint, const ExGuid& id,
                              std::shared_ptr<Element> element);
    void insert_or_assign(const ExGuid& id, Element element);
    std::size_t erase(const ExGuid& id);
    const_iterator erase(const_iterator at);
    void clear() { table_.reset(); }

    // By content, wherever the elements lie.
    friend bool operator==(const ElementMap& a, const ElementMap& b);

    // Of a map `read_only` made and nothing changed: the numbers of its identities among the keys
    // it was made with, and its elements, by position.
    std::span<const std::uint32_t> slots() const {
        if (table_ == nullptr) return {};
        return table_->slots;
    }
    std::span<const Element* const> elements() const {
        if (table_ == nullptr) return {};
        return table_->elements;
    }

  private:
    // The table of this map alone, made editable.
    Table& editable();
    // The position of the first identity not below `id`.
    std::size_t lower_bound(const ExGuid& id) const;
    std::size_t position(const_iterator at) const;
    // Puts `element` at `at` (before what is there), for `id`.
    const_iterator insert_at(std::size_t at, const ExGuid& id, std::shared_ptr<Element> element);
    // The changeable element at `at` of an editable table.
    Element& own(std::size_t at);
    // The identity at position `at`.
    const ExGuid& id_at(std::size_t at) const { return (*table_->keys)[table_->slots[at]]; }

    // Shared between copies until one of them changes; absent while empty.
    std::shared_ptr<Table> table_;
};

// One parsed revision: its roots by role and every element they reach.
struct Revision {
    std::map<std::uint32_t, ExGuid> roots;
    ElementMap elements;
    // What the views of the elements point into (the file image). Held here so that a revision,
    // and every clone of it, keeps those bytes alive.
    std::shared_ptr<const void> backing;

    // A copy of both maps that shares the elements until one is changed; editing code changes
    // clones only.
    Revision clone() const { return *this; }

    // The runs of a rich-text element with their effective formats, equation objects and
    // hyperlink targets; refuses runs that do not partition the text in UTF-16 code units.
    [[nodiscard]] std::expected<std::vector<ResolvedTextRun>, store::Error> text_runs(
        const ExGuid& id) const;

    // For every element reachable from `starts` through child lists, the elements that list it.
    [[nodiscard]] std::expected<ParentMap, store::Error> parents(
        std::span<const ExGuid> starts) const;
};

// Files saved by the desktop program reference objects that their revision declares nowhere, of
// kinds nothing here models. `drop_undeclared` leaves such references out of the element and keeps
// the stored IDs of their properties among its unread ones; `names_undeclared` says whether it
// would change anything.
bool names_undeclared(const Element& element, const std::map<ExGuid, objects::Object>& objects);
void drop_undeclared(Element& element, const std::map<ExGuid, objects::Object>& objects);

// What every read revision must hold: rich text formatted by styles only, and note tags each with
// an action type (its own or its definition's), no two of one element sharing one. The first
// checks one element of `elements`, the second all of them.
[[nodiscard]] std::expected<void, store::Error> check_element(const Element& element,
                                                              const ElementMap& elements);
[[nodiscard]] std::expected<void, store::Error> check_elements(const ElementMap& elements);

// One object space of a document.
struct Space {
    // Every context in use that has a revision, with the revision labelled role 1 in it.
    std::map<ExGuid, ExGuid> contexts;
    // Every revision that `contexts` names, parsed once.
    std::map<ExGuid, Revision> revisions;

    // The revision of the default context, or null.
    const Revision* active() const;
};

// (page space, page element in that space's active revision)
using PageRef = std::pair<ExGuid, ExGuid>;

// Where a document reads its revisions from. The plain parse resolves through the index and reads
// payloads from the store; an unlocked protected section substitutes its clear forms for both.
struct Sources {
    std::function<std::expected<objects::ResolvedRevision, store::Error>(const ExGuid& space,
                                                                         const ExGuid& revision)>
        resolve;
    PayloadAccess payloads;
    // Keeps alive whatever the elements' views point into.
    std::shared_ptr<const void> backing;
};

// The document model of a section or a table of contents: every object space reached from the
// root space, with the current revision of every context in use.
struct Document {
    // The identity of the file.
    revisions::Guid file{};
    std::map<ExGuid, Space> spaces;
    // Always a key of `spaces` after a successful parse. Its space has a current revision, unless
    // the file was never given one: then it is empty and the only space.
    ExGuid root;

    [[nodiscard]] static std::expected<Document, store::Error> parse(
        const revisions::RevisionIndex& index);
    // The same walk and checks over other sources of revisions and payloads.
    [[nodiscard]] static std::expected<Document, store::Error> parse_with(
        const revisions::RevisionIndex& index, Sources sources);

    // The pages of a section in stored order: section children, then each series' page spaces,
    // then each manifest's contents. A section whose root is still encrypted has none.
    [[nodiscard]] std::expected<std::vector<PageRef>, store::Error> pages() const;
};

}  // namespace onestore::document
