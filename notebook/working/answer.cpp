// The section thread's answers to questions about pages: each one computed from the in-memory
// section alone (a version the section no longer holds in memory is read from its image, also in
// memory), delivered once through the request's reply. Answering never changes the cache or the
// thread's state.

#include <algorithm>
#include <memory>
#include <type_traits>
#include <variant>
#include <utility>

#include "notebook/working/working.hpp"
#include "onestore/active/active.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/section/versions.hpp"

namespace notebook::working {

namespace {

using onestore::section::Section;
using onestore::store::Error;
using StoreKind = onestore::store::Kind;

using onestore::revisions::METADATA_ROLE;
// NotebookManagementEntityGuid of the page metadata object.
constexpr std::uint32_t ENTITY_GUID = 0x1C001C30;

template <class T>
using Stored = std::expected<T, Error>;

// Replies carry the notebook's Result while the section layer fails with its own Error, so a
// failure is wrapped as a document error here and a value is moved through unchanged.
template <class T>
[[nodiscard]] Result<T> lifted(Stored<T> value) {
    if (!value) return std::unexpected(notebook::Error::document(value.error()));
    return std::move(*value);
}

[[nodiscard]] std::unexpected<Error> fail(StoreKind kind) {
    return std::unexpected(Error{kind, 0});
}

// The 16-byte identity of a page's metadata object, from its active default revision.
[[nodiscard]] Stored<Identity> identity(const Section& section, const ExGuid& page) {
    // A page without an object space is an error. After that, a missing metadata root, object or
    // field gives an empty Identity instead, so a page that has no identity does not fail the
    // whole list built by identities().
    const auto space = section.spaces().find(page);
    if (space == section.spaces().end()) return fail(StoreKind::NoActiveRevision);
    const auto& stored = space->second.state;
    const auto root = stored.roots().find(METADATA_ROLE);
    if (root == stored.roots().end()) return Identity{};
    const auto object = stored.objects().find(root->second);
    if (object == stored.objects().end()) return Identity{};
    auto element =
        onestore::document::Element::parse_with(object->second, false, section.files());
    // Unlike absent metadata, metadata that is present but cannot be parsed is passed on as an
    // error.
    if (!element) return std::unexpected(element.error());
    if (!element->kind.is<onestore::document::Kind::Metadata>()) return Identity{};
    for (const auto& set : element->extra) {
        for (const auto& field : set) {
            // The mask clears the top bit before comparing, so a field stored as 0x9C001C30
            // matches just as 0x1C001C30 does.
            if ((field.id & 0x7FFFFFFF) != ENTITY_GUID) continue;
            const auto* bytes = std::get_if<onestore::document::Field::Bytes>(&field.value);
            // The first field with this id decides: another value type or a length other than 16
            // ends the search with an empty Identity. The length check also keeps the copy below
            // within the guid.
            if (bytes == nullptr || bytes->bytes.size() != 16) return Identity{};
            onestore::revisions::Guid guid{};
            std::copy(bytes->bytes.begin(), bytes->bytes.end(), guid.begin());
            return Identity{guid};
        }
    }
    return Identity{};
}

// Gives one pair for each page in the section's series, in that order. An error on one page
// discards the pairs gathered so far, so the caller gets either the full list or an error.
[[nodiscard]] Stored<std::vector<std::pair<ExGuid, Identity>>> identities(Section& section) {
    auto series = section.series();
    if (!series) return std::unexpected(series.error());
    std::vector<std::pair<ExGuid, Identity>> out;
    out.reserve(series->size());
    for (const auto& [page, listing] : *series) {
        auto found = identity(section, page);
        if (!found) return std::unexpected(found.error());
        out.emplace_back(page, *found);
    }
    return out;
}

// The one active page of a revision, in the page model.
[[nodiscard]] Stored<onestore::page::Page> page_of(
    const Section& section, std::shared_ptr<const onestore::objects::ResolvedRevision> revision) {
    auto document = section.read_revision(std::move(revision));
    if (!document) return std::unexpected(document.error());
    const auto pages = onestore::active::manifest_pages(*document);
    // A revision with no page or with several has no single answer, so both cases are refused and
    // `front` is reached only when there is exactly one.
    if (pages.size() != 1) return fail(StoreKind::ChooseOneActivePage);
    return onestore::page::Page::from_revision(*document, pages.front());
}

// Finds a version in three steps: it must be listed for the page, then the revisions frozen in
// memory are searched, and only when none matches is the section's image parsed.
[[nodiscard]] Stored<onestore::page::Page> version(const Section& section, const ExGuid& page,
                                                   const ExGuid& version) {
    auto listed = section.listed(page);
    if (!listed) return std::unexpected(listed.error());
    // Checked before the lookups below, so an unknown version gets its own error. The later `at`
    // throws for a page without a space, and so runs only once the page's listing was read and
    // holds the version.
    if (std::ranges::none_of(*listed, [&](const auto& entry) { return entry.second.version == version; })) {
        return fail(StoreKind::PageHasNoSuchVersion);
    }
    const auto& space = section.spaces().at(page);
    // The store every revision of the section views: the root space's.
    const auto& store = section.spaces().at(section.root()).state.revision->store;

    // A revision made in memory and not sealed yet.
    for (const auto& frozen : space.frozen) {
        // A frozen entry carries its revision id while the caller asks by version id; flipping
        // with VERSION_MASK turns the first into the second, so the two can be compared.
        if (onestore::section::versions::flipped(frozen.revision,
                                                 onestore::section::versions::VERSION_MASK) !=
            version) {
            continue;
        }
        return page_of(section, std::make_shared<onestore::objects::ResolvedRevision>(
                                    onestore::objects::ResolvedRevision{store, frozen.base.roots,
                                                                        frozen.base.objects}));
    }

    // Otherwise the revision as the section's image stores it.
    const auto whole = onestore::store::make_image(section.image());
    // The image is parsed and indexed anew for each such question and dropped on return, which
    // keeps the section unchanged at the price of a full parse.
    auto parsed = onestore::store::Store::parse(whole);
    if (!parsed) return std::unexpected(parsed.error());
    auto index = onestore::revisions::RevisionIndex::parse(*parsed);
    if (!index) return std::unexpected(index.error());
    // The caller's id names a version, but `resolve` needs a revision, so it is translated first
    // against the spaces of the freshly parsed index.
    auto revision = section.version_revision(index->spaces(), page, version);
    if (!revision) return std::unexpected(revision.error());
    auto resolved = index->resolve(page, *revision);
    if (!resolved) return std::unexpected(resolved.error());
    // `resolved` comes from the parse local to this call, so it is exchanged for a resident form
    // before the page is read, and its store is then replaced with the section's own.
    auto held = section.resident(parsed->bytes(), std::move(*resolved));
    if (!held) return std::unexpected(held.error());
    // Views of the section's own pieces, which live as long as the section.
    held->store = store;
    return page_of(section, std::make_shared<onestore::objects::ResolvedRevision>(std::move(*held)));
}

}  // namespace

// Collects what belongs to one page: its current content, its conflicts and its versions. The
// section is asked for the lists of all its pages and the matching entry is picked out. A failure
// in one of the three queries fails the whole answer.
Result<Moving> Working::moving(const ExGuid& page) {
    auto now = lifted(section.page(page));
    if (!now) return std::unexpected(std::move(now.error()));
    auto conflicts = lifted(section.conflicts());
    if (!conflicts) return std::unexpected(std::move(conflicts.error()));
    auto versions = lifted(section.versions());
    if (!versions) return std::unexpected(std::move(versions.error()));
    Moving record{std::move(*now), {}, {}, page};
    for (auto& [id, list] : *conflicts) {
        // A page without an entry keeps the empty list set above, so having no conflicts or
        // versions is not an error. The lists are local results, so the matching one can be moved
        // out.
        if (id != page) continue;
        record.conflicts = std::move(list);
        break;
    }
    for (auto& [id, list] : *versions) {
        if (id != page) continue;
        record.versions = std::move(list);
        break;
    }
    return record;
}

// Takes the request by value and returns none once its reply was called. Other kinds come back to
// the caller, who still has to handle them.
std::optional<Request> Working::answer(Request request) {
    bool answered = true;
    std::visit(
        [&](auto& asked) {
            using Asked = std::decay_t<decltype(asked)>;
            if constexpr (std::is_same_v<Asked, Request::Page>) {
                asked.reply(lifted(section.page(asked.page)));
            } else if constexpr (std::is_same_v<Asked, Request::Pages>) {
                asked.reply(lifted(section.pages()));
            } else if constexpr (std::is_same_v<Asked, Request::Identities>) {
                asked.reply(lifted(identities(section)));
            } else if constexpr (std::is_same_v<Asked, Request::Conflicts>) {
                asked.reply(lifted(section.conflicts()));
            } else if constexpr (std::is_same_v<Asked, Request::Versions>) {
                asked.reply(lifted(section.versions()));
            } else if constexpr (std::is_same_v<Asked, Request::Version>) {
                asked.reply(lifted(version(section, asked.page, asked.version)));
            } else if constexpr (std::is_same_v<Asked, Request::Moving>) {
                // `moving` already returns a notebook Result, so it needs no `lifted`.
                asked.reply(moving(asked.page));
            } else {
                // This branch leaves the request untouched, so it is returned with its reply still
                // unused. A new kind of request lands here until it gets a branch of its own.
                answered = false;
            }
        },
        request.value);
    if (answered) return std::nullopt;
    return request;
}

}  // namespace notebook::working
