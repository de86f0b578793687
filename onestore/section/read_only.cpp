// Reading a file without opening it for editing: every question takes the index and the document
// from the one read that the first question made, and asks nothing of the store again.

#include "onestore/section/read_only.hpp"

#include <memory>
#include <utility>

#include "base/result/try.hpp"
#include "onestore/protected_/opened.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/model.hpp"

namespace onestore::section {

namespace {

namespace doc = document;
using document::Kind;
using revisions::ExGuid;
using store::Error;
using store::ModelKind;
using store::EditKind;

using store::fail;

// Null covers both a role the revision does not have and a root id without an element. The pointer
// borrows from `revision`.
const doc::Element* root_element(const doc::Revision& revision, std::uint32_t role) {
    const auto root = revision.roots.find(role);
    if (root == revision.roots.end()) return nullptr;
    const auto element = revision.elements.find(root->second);
    if (element == revision.elements.end()) return nullptr;
    return &element->second;
}

// The element whose author reference tells who changed the page last: the latest last-change
// time wins, a later element on a tie; one without a time gives way to any later one.
const doc::Element* author_element(const doc::Revision& revision) {
    const doc::Element* chosen = nullptr;
    for (const auto entry : revision.elements) {
        const doc::Element& element = entry.second;
        if (!element.last_author) continue;
        if (chosen == nullptr || !chosen->modified ||
            (element.modified && *element.modified >= *chosen->modified)) {
            chosen = &element;
        }
    }
    return chosen;
}

// A reference to a missing element, or to one that is not an author, gives no name instead of an
// error, so a page can still be listed without its author.
std::optional<std::string> author_named(const doc::Revision& revision, const ExGuid& reference) {
    const auto found = revision.elements.find(reference);
    if (found == revision.elements.end()) return std::nullopt;
    const auto* author = found->second.kind.get<Kind::Author>();
    if (author == nullptr) return std::nullopt;
    return author->name;
}

// Checks the kind as well as the role, so a caller with a non-null result may dereference
// get<Kind::RevisionMetadata>() without another test, as stored_pages() does.
const doc::Element* revision_metadata(const doc::Revision& revision) {
    const auto* found = root_element(revision, revisions::REVISION_METADATA_ROLE);
    if (found == nullptr || found->kind.get<Kind::RevisionMetadata>() == nullptr) return nullptr;
    return found;
}

// The deletion time in the page metadata's own properties.
std::optional<std::uint64_t> deleted_at(const doc::Revision& revision) {
    const doc::Element* metadata = root_element(revision, revisions::METADATA_ROLE);
    if (metadata == nullptr || metadata->extra.empty()) return std::nullopt;
    // Looks only in the first property set. The first field with this id decides, and anything but
    // eight bytes counts as no deletion time.
    for (const doc::Field& field : metadata->extra.front()) {
        if (field.id != DELETED_AT) continue;
        const auto* value = std::get_if<doc::Field::Bytes>(&field.value);
        if (value == nullptr || value->bytes.size() != 8) return std::nullopt;
        std::uint64_t at = 0;
        // Assembles the bytes lowest first: 01 02 followed by six zero bytes gives 0x0201, or 513.
        // Each byte is widened to 64 bits before the shift, which goes up to 56 and would not fit
        // an int.
        for (std::size_t i = 0; i < 8; ++i) at |= std::uint64_t{value->bytes[i]} << (8 * i);
        return at;
    }
    return std::nullopt;
}

}  // namespace

// Turns whole seconds into the 100-nanosecond ticks of FILETIME and moves them to its epoch.
// Widening comes before the multiplication, since 430 seconds already exceed 32 bits in ticks.
std::uint64_t filetime_of(std::uint32_t time32) {
    return std::uint64_t{time32} * 10'000'000ull + TIME32_EPOCH;
}

// The first comparison keeps the unsigned subtraction in the second from wrapping; times outside
// the span give nothing. Fractions of a second are dropped: 119,600,064,025,000,000 divides to
// 11,960,006,402, which leaves 2. A value from filetime_of() therefore survives the round trip,
// but an arbitrary FILETIME may lose its fraction.
std::optional<std::uint32_t> time32_of(std::uint64_t filetime) {
    if (filetime < TIME32_EPOCH || filetime - TIME32_EPOCH >= TIME32_SPAN) return std::nullopt;
    return static_cast<std::uint32_t>(filetime / 10'000'000ull - 11'960'006'400ull);
}

// Only a failure to list the pages fails the call. A page whose space is missing, has no active
// revision or cannot be built is left out without an error, so the result can be shorter than
// document.pages().
std::expected<std::vector<StoredPage>, store::Error> stored_pages(
    const document::Document& document) {
    ASSIGN_OR_RETURN(auto pages, document.pages());
    std::vector<StoredPage> stored;
    for (const auto& [space_id, page_id] : pages) {
        const auto space = document.spaces.find(space_id);
        if (space == document.spaces.end()) continue;
        const doc::Revision* revision = space->second.active();
        if (revision == nullptr) continue;
        auto page = page::Page::from_revision(*revision, page_id);
        if (!page) continue;

        StoredPage entry{std::move(*page), std::nullopt, std::nullopt, space_id, std::nullopt};
        const doc::Element* metadata = revision_metadata(*revision);
        const doc::Element* authored = author_element(*revision);
        std::optional<ExGuid> reference;
        // The author reference in the revision metadata takes precedence over one found on an
        // element.
        if (metadata != nullptr && metadata->last_author) {
            reference = metadata->last_author;
        } else if (authored != nullptr) {
            reference = authored->last_author;
        }
        if (reference) entry.author = author_named(*revision, *reference);

        if (metadata != nullptr) {
            // The dereference relies on revision_metadata() having checked the kind.
            entry.modified = metadata->kind.get<Kind::RevisionMetadata>()->modified_filetime;
        }
        // Without a time in the revision metadata, the page element's own 32-bit time is used,
        // converted so that `modified` has the same unit either way. If neither exists it stays
        // empty.
        if (!entry.modified) {
            const auto element = revision->elements.find(page_id);
            if (element != revision->elements.end() && element->second.modified) {
                entry.modified = filetime_of(*element->second.modified);
            }
        }
        entry.deleted = deleted_at(*revision);
        stored.push_back(std::move(entry));
    }
    return stored;
}

// Parses only the store; the index and the document wait until a question needs them, so their
// errors appear on that later call and not here.
std::expected<ReadOnly, store::Error> ReadOnly::parse(store::Image image) {
    ASSIGN_OR_RETURN(auto store, store::Store::parse(std::move(image)));
    return ReadOnly(std::move(store));
}

std::expected<ReadOnly, store::Error> ReadOnly::parse(std::vector<std::uint8_t> image) {
    return parse(store::make_image(std::move(image)));
}

// Keeps the outcome of the first parse, error included, so a failed parse is not tried again. The
// returned reference points into this object and must not outlive it.
const std::expected<revisions::RevisionIndex, store::Error>& ReadOnly::index() const {
    if (!index_) index_.emplace(revisions::RevisionIndex::parse(store_));
    return *index_;
}

// Builds on index(), whose error is copied in when it failed. Either way the outcome is stored
// once and later calls get the same one.
const std::expected<document::Document, store::Error>& ReadOnly::document() const {
    if (!document_) {
        const auto& indexed = index();
        if (indexed) {
            document_.emplace(document::Document::parse(*indexed));
        } else {
            document_.emplace(std::unexpected(indexed.error()));
        }
    }
    return *document_;
}

// A null pointer inside a successful result is not a failure: it is the answer when the root space
// is absent, so callers test for both error and null. A non-null pointer borrows from the cached
// document.
std::expected<const document::Revision*, store::Error> ReadOnly::root_revision() const {
    ASSIGN_OR_RETURN(const auto& read, document());
    const auto space = read.spaces.find(read.root);
    if (space == read.spaces.end()) return nullptr;
    return space->second.active();
}

// Gives only the GUID half of the root id, and needs the index but not the document.
std::expected<revisions::Guid, store::Error> ReadOnly::identity() const {
    ASSIGN_OR_RETURN(const auto& indexed, index());
    return indexed.root().guid;
}

std::expected<revisions::ExGuid, store::Error> ReadOnly::root() const {
    ASSIGN_OR_RETURN(const auto& indexed, index());
    return indexed.root();
}

// An unknown space answers false, just like an unknown revision in a known space; only an index
// that failed to parse is an error.
std::expected<bool, store::Error> ReadOnly::holds(const revisions::ExGuid& space,
                                                  const revisions::ExGuid& revision) const {
    ASSIGN_OR_RETURN(const auto& indexed, index());
    const auto found = indexed.spaces().find(space);
    return found != indexed.spaces().end() && found->second.revisions.contains(revision);
}

std::expected<revisions::ExGuid, store::Error> ReadOnly::active(
    const revisions::ExGuid& space) const {
    ASSIGN_OR_RETURN(const auto& indexed, index());
    return indexed.active(space);
}

// Hands out a pointer because std::expected cannot hold a reference. The map belongs to the cached
// index.
std::expected<const std::map<revisions::ExGuid, revisions::ObjectSpace>*, store::Error>
ReadOnly::spaces() const {
    ASSIGN_OR_RETURN(const auto& indexed, index());
    return &indexed.spaces();
}

// The check runs at most once, and its outcome is kept like that of index(). An index that failed
// to parse is stored as the validation error.
std::expected<void, store::Error> ReadOnly::validate() const {
    if (!valid_) {
        const auto& indexed = index();
        if (indexed) {
            valid_.emplace(indexed->validate_current());
        } else {
            valid_.emplace(std::unexpected(indexed.error()));
        }
    }
    return *valid_;
}

std::expected<RootState, store::Error> ReadOnly::root_state() const {
    ASSIGN_OR_RETURN(auto revision, root_revision());
    // Dereferencing without a test is sound here because root_revision() has just succeeded
    // through the same cached document.
    const auto& read = *document();
    RootState state;
    state.present = revision != nullptr;
    const auto only = read.spaces.find(read.root);
    // True only when the root is the sole space and has no contexts; a second space makes it false
    // even if the root is empty.
    state.unwritten =
        read.spaces.size() == 1 && only != read.spaces.end() && only->second.contexts.empty();
    // Without an active revision `encrypted` keeps its default, so read it together with
    // `present`.
    if (revision != nullptr) {
        const auto* content = root_element(*revision, revisions::CONTENT_ROLE);
        state.encrypted = content != nullptr && content->kind.is<Kind::Encrypted>();
    }
    return state;
}

// A missing revision, missing metadata or metadata of another kind all give a default result; only
// a failed read is an error.
std::expected<SectionMetadata, store::Error> ReadOnly::section_metadata() const {
    ASSIGN_OR_RETURN(auto revision, root_revision());
    SectionMetadata out;
    if (revision == nullptr) return out;
    if (const auto* metadata = root_element(*revision, revisions::METADATA_ROLE)) {
        if (const auto* fields = metadata->kind.get<Kind::SectionMetadata>()) {
            out.name = fields->name;
            out.color = fields->color;
        }
    }
    return out;
}

// Unlike section_metadata(), a root without an active revision is an error here. Neither the file
// kind nor the validation outcome is consulted, which is how this differs from table().
std::expected<toc::Stored, store::Error> ReadOnly::stored_table() const {
    ASSIGN_OR_RETURN(auto revision, root_revision());
    if (revision == nullptr) return fail(ModelKind::ObjectSpaceHasNoActiveRevision);
    return toc::stored(*revision);
}

std::expected<toc::Table, store::Error> ReadOnly::table() const {
    ASSIGN_OR_RETURN(const auto& indexed, index());
    // Tested before validate() so that a file of another kind gets this error and not whatever
    // validation would report.
    if (header().kind != store::FileKind::TableOfContents) {
        return fail(EditKind::ChooseATableOfContentsFile);
    }
    // Must come before read_checked(), so that the table is read only from an index that passed
    // validation.
    RETURN_IF_ERROR(validate());
    ASSIGN_OR_RETURN(const auto& read, document());
    return toc::read_checked(indexed, read);
}

std::expected<std::vector<document::PageRef>, store::Error> ReadOnly::pages() const {
    ASSIGN_OR_RETURN(const auto& read, document());
    return read.pages();
}

std::expected<std::optional<revisions::Guid>, store::Error> ReadOnly::page_identity(
    const ExGuid& space) const {
    ASSIGN_OR_RETURN(const auto& read, document());
    const auto found = read.spaces.find(space);
    // An absent space and a space without an active revision end in the same error. The identity
    // comes from the parsed document here, not from a single stored object.
    const doc::Revision* revision = found == read.spaces.end() ? nullptr : found->second.active();
    if (revision == nullptr) return fail(ModelKind::ObjectSpaceHasNoActiveRevision);
    return page::Page::identity_of(*revision);
}

std::expected<std::vector<StoredPage>, store::Error> ReadOnly::stored_pages() const {
    ASSIGN_OR_RETURN(const auto& read, document());
    // The qualification is needed: inside the class the plain name finds this member, which takes
    // no argument, and hides the free function.
    return section::stored_pages(read);
}

// Works on the store directly, without the index or the document, and reports protected_::Error
// instead of store::Error. A password that does not open the container returns before anything is
// copied.
std::expected<protected_::Key, protected_::Error> ReadOnly::key(std::string_view password) const {
    ASSIGN_OR_RETURN(auto container, protected_::metadata(store_));
    ASSIGN_OR_RETURN(auto opened, protected_::crypto::Key::open(container, password));
    // Copies the container's bytes into a shared constant vector, so the key holds its own copy
    // alongside the opened key and copies of it can share the bytes.
    return protected_::Key{std::make_shared<const std::vector<std::uint8_t>>((container)->begin(),
                                                                             (container)->end()),
                           std::move(opened)};
}

}  // namespace onestore::section
