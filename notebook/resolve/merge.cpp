#include "notebook/resolve/merge.hpp"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "notebook/merge/conflict.hpp"
#include "notebook/merge/order.hpp"
#include "notebook/merge/rebase.hpp"
#include "notebook/now.hpp"
#include "notebook/resolve/bases.hpp"
#include "onestore/op/lower/lower.hpp"
#include "onestore/op/op.hpp"
#include "onestore/pages/conflict.hpp"
#include "onestore/pages/creation.hpp"
#include "onestore/pages/edit.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/section/section.hpp"

namespace notebook::resolve {

namespace {

using onestore::op::Op;
using onestore::op::SectionOp;
using onestore::page::Page;
using onestore::pages::ConflictPage;
using onestore::pages::PageCreation;
using onestore::pages::PageEdit;
using onestore::pages::PagePosition;
using onestore::section::Arena;
using onestore::section::ReadOnly;
using onestore::section::Section;

using Bytes = std::vector<std::uint8_t>;

// An image read through the format's read-only door, its revision index read here, so that an
// image whose index fails is the merge's failure before the next image is read.
[[nodiscard]] std::expected<ReadOnly, Error> indexed(std::span<const std::uint8_t> image) {
    auto file = ReadOnly::parse(Bytes(image.begin(), image.end()));
    if (!file) return std::unexpected(Error::document(file.error()));
    if (auto root = file->root(); !root) return std::unexpected(Error::document(root.error()));
    return std::move(*file);
}

// What the merge takes of a read image: its root space and every space's history, which the
// image keeps.
struct Histories {
    ExGuid root;
    const Spaces* spaces = nullptr;
};

[[nodiscard]] std::expected<Histories, Error> histories(const ReadOnly& file) {
    auto root = file.root();
    if (!root) return std::unexpected(Error::document(root.error()));
    auto spaces = file.spaces();
    if (!spaces) return std::unexpected(Error::document(spaces.error()));
    return Histories{*root, *spaces};
}

// A section opened on its own arena; the arena goes with it.
struct Opened {
    std::unique_ptr<Arena> arena = std::make_unique<Arena>();
    std::optional<Section> section;
};

[[nodiscard]] std::expected<Opened, Error> opened(std::span<const std::uint8_t> image) {
    Opened out;
    auto section = Section::open(*out.arena, Bytes(image.begin(), image.end()));
    if (!section) return std::unexpected(Error::document(section.error()));
    out.section.emplace(std::move(*section));
    return out;
}

// Conflict page space to the page it belongs to and its record, in key order.
using ConflictMap = std::map<ExGuid, std::pair<ExGuid, ConflictPage>>;

[[nodiscard]] std::expected<ConflictMap, Error> conflict_map(Section& section) {
    auto listed = section.conflicts();
    if (!listed) return std::unexpected(Error::document(listed.error()));
    ConflictMap out;
    for (auto& [page, copies] : *listed) {
        for (auto& copy : copies) {
            const ExGuid space = copy.space;
            out.emplace(space, std::pair{page, std::move(copy)});
        }
    }
    return out;
}

Op section_op(SectionOp op) {
    return Op{Op::Section{std::move(op)}};
}

// The remote's current revision of a space, when it holds the space and has one.
std::optional<ExGuid> remote_current(const Spaces& remote, const ExGuid& space) {
    const auto found = remote.find(space);
    if (found == remote.end()) return std::nullopt;
    return onestore::section::current(found->second);
}

// Whether both sections read the page and the two read equal; a page that does not read counts
// as different.
bool reads_equal(const Section& a, const Section& b, const ExGuid& page) {
    auto left = a.page(page);
    if (!left) return false;
    auto right = b.page(page);
    return right && *left == *right;
}

// Everything the merge opens, kept together so that nothing outlives a failure.
class Merge {
  public:
    Merge(std::span<const std::uint8_t> remote_image, std::span<const std::uint8_t> version_image,
          std::string_view author, const Spaces& remote, Bases bases)
        : remote_image_(remote_image),
          version_image_(version_image),
          author_(author),
          remote_(remote),
          bases_(std::move(bases)) {}

    [[nodiscard]] std::expected<Resolution, Error> run() {
        if (auto done = open(); !done) return std::unexpected(std::move(done.error()));
        if (auto done = placement(); !done) return std::unexpected(std::move(done.error()));
        if (auto done = deletions(); !done) return std::unexpected(std::move(done.error()));
        if (auto done = contents(); !done) return std::unexpected(std::move(done.error()));
        if (auto done = new_conflicts(); !done) return std::unexpected(std::move(done.error()));
        const onestore::op::Edit edit{notebook::now(), std::move(ops_)};
        auto rebased = attempts(edit);
        if (!rebased) return std::unexpected(std::move(rebased.error()));
        if (auto done = copies(*rebased); !done) return std::unexpected(std::move(done.error()));
        auto sealed = working_.section->seal_as(names_);
        if (!sealed) return std::unexpected(Error::document(sealed.error()));
        if (!*sealed) return NothingToWrite{};
        return Write{std::move(**sealed)};
    }

  private:
    Section& ancestor() { return *ancestor_.section; }
    Section& version() { return *version_.section; }
    Section& remote() { return *remote_section_.section; }

    // A page of the version. A conflict page's title is kept in its record beside the page it
    // belongs to, and the page alone reads untitled: a page made from it takes that title, as an
    // untitled copy is one the section's writer cannot fill.
    [[nodiscard]] std::expected<Page, onestore::store::Error> version_page(const ExGuid& id) {
        auto page = version().page(id);
        if (!page || !page->title.empty()) return page;
        if (const auto record = version_conflicts_.find(id); record != version_conflicts_.end()) {
            page->title = record->second.second.title;
        }
        return page;
    }

    bool remote_holds(const ExGuid& space) const { return remote_.contains(space); }
    // A deleted page's object space stays in the index, so a page is the remote's only while the
    // remote lists it.
    bool remote_lists(const ExGuid& page) const { return remote_pages_.contains(page); }

    [[nodiscard]] std::expected<void, Error> open() {
        std::vector<Bytes> images;
        images.emplace_back(version_image_.begin(), version_image_.end());
        images.emplace_back(remote_image_.begin(), remote_image_.end());
        auto at = Section::open_at(*ancestor_.arena, std::move(images), bases_.bases);
        if (!at) return std::unexpected(Error::document(at.error()));
        ancestor_.section.emplace(std::move(*at));
        auto version_section = opened(version_image_);
        if (!version_section) return std::unexpected(std::move(version_section.error()));
        version_ = std::move(*version_section);
        auto remote_section = opened(remote_image_);
        if (!remote_section) return std::unexpected(std::move(remote_section.error()));
        remote_section_ = std::move(*remote_section);

        auto listed = version().pages();
        if (!listed) return std::unexpected(Error::document(listed.error()));
        version_pages_ = std::move(*listed);
        auto earlier = ancestor().pages();
        if (!earlier) return std::unexpected(Error::document(earlier.error()));
        ancestor_pages_ = std::move(*earlier);
        auto theirs = remote().pages();
        if (!theirs) return std::unexpected(Error::document(theirs.error()));
        for (const auto& entry : *theirs) remote_pages_.insert(entry.space);
        auto moved = merge::moved(ancestor(), version());
        if (!moved) return std::unexpected(std::move(moved.error()));
        moved_ = std::move(*moved);
        return {};
    }

    // Moves and restores, from the last page to the first, so that the page each one goes before
    // is already where it belongs.
    [[nodiscard]] std::expected<void, Error> placement() {
        for (std::size_t i = version_pages_.size(); i-- > 0;) {
            const auto& entry = version_pages_[i];
            std::optional<ExGuid> successor;
            if (i + 1 < version_pages_.size()) successor = version_pages_[i + 1].space;
            if (remote_lists(entry.space)) {
                if (!moved_.contains(entry.space)) continue;
                const PagePosition position = successor
                                                  ? PagePosition{PagePosition::Before{successor}}
                                                  : PagePosition{PagePosition::Keep{}};
                auto edit = PageEdit::move_to(entry.space, position, entry.level);
                if (!edit) return std::unexpected(Error::document(edit.error()));
                ops_.push_back(section_op(SectionOp{SectionOp::Pages{{std::move(*edit)}}}));
                continue;
            }
            if (auto done = restore(entry, successor); !done) return done;
        }
        return {};
    }

    // The page the remote lacks made again before its successor, with its identity and creation
    // time: in its own space when its id is a page space's first and the remote never held that
    // space, else as a copy with fresh object identities.
    [[nodiscard]] std::expected<void, Error> restore(const onestore::section::PageEntry& entry,
                                                     const std::optional<ExGuid>& successor) {
        auto page = version().page(entry.space);
        if (!page) return std::unexpected(Error::document(page.error()));
        auto creation = PageCreation::create(successor, merge::title_of(*page), author_);
        if (!creation) return std::unexpected(Error::document(creation.error()));
        if (page->identity && page->created) {
            creation = std::move(*creation).keeping(*page->identity, *page->created);
            if (!creation) return std::unexpected(Error::document(creation.error()));
        }
        ExGuid made{creation->guid, 1};
        // A page the remote deleted keeps its object space there, and a space is never made
        // twice: such a page comes back as a copy.
        if (entry.space.n == 1 && !remote_holds(entry.space)) {
            creation = std::move(*creation).in_space(entry.space.guid);
            if (!creation) return std::unexpected(Error::document(creation.error()));
            made = entry.space;
            ops_.push_back(section_op(SectionOp{SectionOp::Import{std::move(*creation), *page}}));
        } else {
            auto imported = merge::import(*page, *creation);
            if (!imported) return std::unexpected(std::move(imported.error()));
            ops_.push_back(section_op(std::move(*imported)));
        }
        if (entry.level >= 2) {
            auto level = PageEdit::set_level(made, entry.level);
            if (!level) return std::unexpected(Error::document(level.error()));
            ops_.push_back(section_op(SectionOp{SectionOp::Pages{{std::move(*level)}}}));
        }
        return {};
    }

    // Pages the version deleted since the ancestor, then the conflict pages it deleted whose page
    // both sides share history for.
    [[nodiscard]] std::expected<void, Error> deletions() {
        std::set<ExGuid> listed;
        for (const auto& entry : version_pages_) listed.insert(entry.space);
        auto earlier = conflict_map(ancestor());
        if (!earlier) return std::unexpected(std::move(earlier.error()));
        auto current = conflict_map(version());
        if (!current) return std::unexpected(std::move(current.error()));
        version_conflicts_ = std::move(*current);
        for (auto& [space, entry] : *earlier) {
            if (bases_.related.contains(entry.first)) kept_conflicts_.emplace(space, entry);
        }
        std::vector<ExGuid> gone;
        for (const auto& entry : ancestor_pages_) {
            if (!listed.contains(entry.space)) gone.push_back(entry.space);
        }
        for (const auto& [space, _] : kept_conflicts_) {
            if (!version_conflicts_.contains(space)) gone.push_back(space);
        }
        if (!gone.empty())
            ops_.push_back(section_op(SectionOp{SectionOp::Delete{std::move(gone)}}));
        return {};
    }

    // What the version changed inside pages both sides hold.
    [[nodiscard]] std::expected<void, Error> contents() {
        for (const auto& entry : version_pages_) {
            const ExGuid& id = entry.space;
            // A page the remote no longer lists was restored with the version's content.
            if (!bases_.changed.contains(id) || !remote_lists(id)) continue;
            auto page = version().page(id);
            if (!page) return std::unexpected(Error::document(page.error()));
            if (bases_.unrelated.contains(id)) {
                auto theirs = remote().page(id);
                if (!theirs || !(*theirs == *page)) forced_.insert(id);
                continue;
            }
            auto before = ancestor().page(id);
            if (!before) return std::unexpected(Error::document(before.error()));
            auto lowered = onestore::op::lower::lower_page(*before, *page);
            if (!lowered) {
                forced_.insert(id);
                continue;
            }
            for (auto& op : *lowered) ops_.push_back(Op{Op::Page{id, std::move(op)}});
        }
        return {};
    }

    // Conflict pages the version made since the ancestor, recreated under their pages.
    [[nodiscard]] std::expected<void, Error> new_conflicts() {
        for (const auto& [space, entry] : version_conflicts_) {
            if (remote_holds(space) || kept_conflicts_.contains(space)) continue;
            const auto& [of, record] = entry;
            auto page = version_page(space);
            if (!page) return std::unexpected(Error::document(page.error()));
            auto creation = PageCreation::create(std::nullopt, merge::title_of(*page),
                                                 record.author.empty() ? author_ : record.author);
            if (!creation) return std::unexpected(Error::document(creation.error()));
            creation = std::move(*creation).in_space(space.guid);
            if (!creation) return std::unexpected(Error::document(creation.error()));
            ops_.push_back(section_op(SectionOp{
                SectionOp::Conflict{of, std::move(*creation), std::move(*page), record.objects}}));
        }
        return {};
    }

    // Rebases the edit onto a fresh working section until no page is reported in conflict whose
    // two sides read alike; such pages are skipped on the next attempt.
    [[nodiscard]] std::expected<merge::Merged, Error> attempts(const onestore::op::Edit& edit) {
        const std::vector<merge::Queued> queue{{0, author_, edit}};
        std::set<ExGuid> skipped;
        while (true) {
            auto working = opened(remote_image_);
            if (!working) return std::unexpected(std::move(working.error()));
            // The previous attempt's section goes before its arena does.
            working_.section.reset();
            working_ = std::move(*working);
            auto rebased = merge::rebase(ancestor(), remote(), *working_.section, queue, skipped);
            if (!rebased) return std::unexpected(std::move(rebased.error()));
            std::vector<ExGuid> alike;
            for (const auto& [page, _] : rebased->conflicts) {
                if (reads_equal(remote(), version(), page)) alike.push_back(page);
            }
            if (alike.empty()) return std::move(*rebased);
            skipped.insert(alike.begin(), alike.end());
        }
    }

    // A conflict copy per conflicted page, under the identity every device derives for it, and
    // the revision names of the changed spaces and of those copies.
    [[nodiscard]] std::expected<void, Error> copies(merge::Merged& rebased) {
        for (const ExGuid& page : forced_) {
            rebased.conflicts.try_emplace(page, merge::Conflict{author_, {}});
        }
        for (const ExGuid& space : bases_.changed) {
            const auto head = bases_.heads.find(space);
            if (head == bases_.heads.end()) continue;
            names_.emplace(space, merged(head->second, remote_current(remote_, space)));
        }
        Section& working = *working_.section;
        for (const auto& [page, conflict] : rebased.conflicts) {
            auto local = version_page(page);
            if (!local) continue;
            const auto head = bases_.heads.find(page);
            if (head == bases_.heads.end()) continue;
            const ExGuid copy = named(head->second, "conflict");
            auto made = merge::conflict_page(working, version(), &rebased.moved, page, *local,
                                             author_, conflict.objects, notebook::now(), copy.guid);
            if (!made && made.error().kind() == Error::Kind::Rejected) {
                // A copy the section refuses still keeps the version's side, as a page of its own.
                auto appended = merge::appended(working, *local, author_, notebook::now());
                if (!appended) return std::unexpected(std::move(appended.error()));
                continue;
            }
            if (!made) return std::unexpected(std::move(made.error()));
            names_.emplace(ExGuid{copy.guid, 1},
                           merged(head->second, remote_current(remote_, page)));
        }
        return {};
    }

    std::span<const std::uint8_t> remote_image_;
    std::span<const std::uint8_t> version_image_;
    std::string author_;
    const Spaces& remote_;
    Bases bases_;

    Opened ancestor_;
    Opened version_;
    Opened remote_section_;
    Opened working_;

    std::vector<onestore::section::PageEntry> version_pages_;
    std::vector<onestore::section::PageEntry> ancestor_pages_;
    std::set<ExGuid> remote_pages_;
    std::set<ExGuid> moved_;
    ConflictMap version_conflicts_;
    ConflictMap kept_conflicts_;
    std::set<ExGuid> forced_;
    std::vector<Op> ops_;
    std::map<ExGuid, ExGuid> names_;
};

}  // namespace

std::expected<Resolution, Error> merge(std::span<const std::uint8_t> remote,
                                       std::span<const std::uint8_t> version,
                                       std::string_view author) {
    auto remote_file = indexed(remote);
    if (!remote_file) return std::unexpected(std::move(remote_file.error()));
    auto version_file = indexed(version);
    if (!version_file) return std::unexpected(std::move(version_file.error()));
    auto theirs = histories(*remote_file);
    if (!theirs) return std::unexpected(std::move(theirs.error()));
    auto ours = histories(*version_file);
    if (!ours) return std::unexpected(std::move(ours.error()));
    if (theirs->root != ours->root) return OtherSection{};
    Merge run(remote, version, author, *theirs->spaces,
              merge_bases(*theirs->spaces, *ours->spaces, ours->root));
    return run.run();
}

}  // namespace notebook::resolve
