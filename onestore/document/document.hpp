#pragma once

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
#include "onestore/revisions/exguid.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/error.hpp"

namespace onestore::document {

// Element to the elements that list it among their children, contents or structure, in the order
// they were met.
using ParentMap = std::map<ExGuid, std::vector<ExGuid>>;

// Elements by identity. The revisions of a space share what they have in common: a read hands the
// same immutable element to every revision whose object holds the same stored data, and a copy of
// the map shares them all. Changing an element through `at` or `[]` of a map first gives that map
// its own copy of it, so a copy behaves as a deep copy.
class ElementMap {
  public:
    using Shared = std::shared_ptr<const Element>;

    // What the iterators show: the identity and the element, both read-only.
    struct Entry {
        const ExGuid& first;
        const Element& second;
    };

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
        Entry operator*() const { return Entry{at_->first, *at_->second}; }
        pointer operator->() const { return pointer{**this}; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(at_++); }
        const_iterator& operator--() {
            --at_;
            return *this;
        }
        const_iterator operator--(int) { return const_iterator(at_--); }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

        // The shared element itself.
        Shared shared() const { return at_->second; }

      private:
        friend class ElementMap;
        using Base = std::map<ExGuid, std::shared_ptr<Element>>::const_iterator;
        explicit const_iterator(Base at) : at_(at) {}
        Base at_;
    };
    using iterator = const_iterator;

    const_iterator begin() const { return const_iterator(map_.begin()); }
    const_iterator end() const { return const_iterator(map_.end()); }
    const_iterator find(const ExGuid& id) const { return const_iterator(map_.find(id)); }
    bool contains(const ExGuid& id) const { return map_.contains(id); }
    std::size_t count(const ExGuid& id) const { return map_.count(id); }
    std::size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }
    const Element& at(const ExGuid& id) const { return *map_.at(id); }

    // A changeable element of this map alone (copied first when shared); `[]` adds an empty one.
    Element& at(const ExGuid& id) { return own(map_.at(id)); }
    Element& operator[](const ExGuid& id);

    // Adds `element` under `id` unless `id` is there already.
    std::pair<const_iterator, bool> emplace(const ExGuid& id, Element element);
    const_iterator emplace_hint(const_iterator hint, const ExGuid& id, Element element);
    // Adds an element that other maps may hold too; nobody changes it through `element` after.
    std::pair<const_iterator, bool> share(const ExGuid& id, std::shared_ptr<Element> element);
    const_iterator share_hint(const_iterator hint, const ExGuid& id,
                              std::shared_ptr<Element> element);
    void insert_or_assign(const ExGuid& id, Element element);
    std::size_t erase(const ExGuid& id) { return map_.erase(id); }
    const_iterator erase(const_iterator at) { return const_iterator(map_.erase(at.at_)); }
    void clear() { map_.clear(); }

    // By content, wherever the elements lie.
    friend bool operator==(const ElementMap& a, const ElementMap& b);

  private:
    static Element& own(std::shared_ptr<Element>& element);
    // Elements are made changeable here only and handed out read-only, so sharing them is safe.
    std::map<ExGuid, std::shared_ptr<Element>> map_;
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
    std::expected<std::vector<ResolvedTextRun>, store::Error> text_runs(const ExGuid& id) const;

    // For every element reachable from `starts` through child lists, the elements that list it.
    std::expected<ParentMap, store::Error> parents(std::span<const ExGuid> starts) const;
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
std::expected<void, store::Error> check_element(const Element& element, const ElementMap& elements);
std::expected<void, store::Error> check_elements(const ElementMap& elements);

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

    static std::expected<Document, store::Error> parse(const revisions::RevisionIndex& index);
    // The same walk and checks over other sources of revisions and payloads.
    static std::expected<Document, store::Error> parse_with(const revisions::RevisionIndex& index,
                                                            Sources sources);

    // The pages of a section in stored order: section children, then each series' page spaces,
    // then each manifest's contents. A section whose root is still encrypted has none.
    std::expected<std::vector<PageRef>, store::Error> pages() const;
};

}  // namespace onestore::document
