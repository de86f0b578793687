#include "onestore/document/document.hpp"

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/document/reader.hpp"
#include "onestore/objects/flat_index.hpp"
#include "onestore/objects/global_ids.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/revisions/walk.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/property_ids.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

namespace onestore::document {

namespace {

namespace property = store::property;

using store::Error;
using store::ModelKind;

// The role of a revision's current label and of its content root.
constexpr std::uint32_t CURRENT_ROLE = 1;
// A note tag whose status has this bit carries its own action type.
constexpr std::uint16_t OWN_ACTION_TYPE = 0x0004;

using store::fail;

// (object space, context) still to be visited.
using Pending = std::pair<ExGuid, ExGuid>;

// The checks look elements up through `find`: the element of an identity in the same revision, or
// null.
template <typename Find>
bool is_style(const Find& find, const ExGuid& id) {
    const Element* found = find(id);
    return found != nullptr && found->kind.is<Kind::Style>();
}

template <typename Find>
[[nodiscard]] std::expected<void, Error> check_text(const Element& element, const Find& find) {
    const auto* text = element.kind.get<Kind::RichText>();
    if (text == nullptr) return {};
    if (text->paragraph_style && !is_style(find, *text->paragraph_style)) {
        return fail(ModelKind::TextFormattingDoesNotReferenceAStyle);
    }
    for (const auto& run : text->runs) {
        if (run.format && !is_style(find, *run.format)) {
            return fail(ModelKind::TextFormattingDoesNotReferenceAStyle);
        }
    }
    return {};
}

template <typename Find>
[[nodiscard]] std::expected<void, Error> check_tags(const Element& element, const Find& find) {
    if (element.tags.empty()) return {};
    // Elements carry at most nine tags; more take the heap.
    constexpr std::size_t INLINE = 9;
    std::array<std::uint16_t, INLINE> inline_types{};
    std::vector<std::uint16_t> more;
    if (element.tags.size() > INLINE) more.resize(element.tags.size());
    std::uint16_t* const types = more.empty() ? inline_types.data() : more.data();
    std::size_t count = 0;
    for (const auto& tag : element.tags) {
        std::optional<std::uint16_t> action_type;
        if ((tag.status & OWN_ACTION_TYPE) != 0) {
            if (!tag.action_type) return fail(ModelKind::NoteTagHasNoActionType);
            action_type = tag.action_type;
        } else {
            const Kind::TagDefinition* definition = nullptr;
            if (tag.definition) {
                if (const Element* found = find(*tag.definition)) {
                    definition = found->kind.get<Kind::TagDefinition>();
                }
            }
            if (definition == nullptr) {
                return fail(ModelKind::NoteTagDoesNotReferenceATagDefinition);
            }
            if (!definition->action_type) return fail(ModelKind::NoteTagHasNoActionType);
            action_type = definition->action_type;
        }
        if (std::find(types, types + count, *action_type) != types + count) {
            return fail(ModelKind::RepeatedNoteTagActionType);
        }
        types[count++] = *action_type;
    }
    return {};
}

template <typename Find>
[[nodiscard]] std::expected<void, Error> check_with(const Element& element, const Find& find) {
    if (auto checked = check_text(element, find); !checked) return checked;
    return check_tags(element, find);
}

// A lookup in a whole map.
auto finder(const ElementMap& elements) {
    return [&elements](const ExGuid& id) -> const Element* {
        const auto found = elements.find(id);
        return found == elements.end() ? nullptr : &found->second;
    };
}

// The element of the content root of the revision that `context` names in `space`, or null.
const Element* context_root(const Space& space, const ExGuid& revision_id) {
    const auto revision = space.revisions.find(revision_id);
    if (revision == space.revisions.end()) return nullptr;
    const auto root = revision->second.roots.find(CURRENT_ROLE);
    if (root == revision->second.roots.end()) return nullptr;
    const auto element = revision->second.elements.find(root->second);
    if (element == revision->second.elements.end()) return nullptr;
    return &element->second;
}

// Manifests must lead to version history, version proxies to a page. A version may be the
// current page itself: the program makes one by labelling the existing revision with a second
// context.
[[nodiscard]] std::expected<void, Error> check_history(const Space& space) {
    for (const auto& [revision_id, revision] : space.revisions) {
        for (const auto& [id, element] : revision.elements) {
            if (const auto* manifest = element.kind.get<Kind::Manifest>()) {
                if (!manifest->history) continue;
                const auto history = space.contexts.find(*manifest->history);
                if (history == space.contexts.end()) continue;
                const Element* root = context_root(space, history->second);
                if (root == nullptr || !root->kind.is<Kind::VersionHistory>()) {
                    return fail(ModelKind::HistoryContextDoesNotResolveToVersionHistory);
                }
            } else if (const auto* proxy = element.kind.get<Kind::VersionProxy>()) {
                const auto version = space.contexts.find(proxy->context);
                if (version == space.contexts.end()) continue;
                const Element* root = context_root(space, version->second);
                if (root == nullptr || !root->kind.is<Kind::Manifest>()) {
                    return fail(ModelKind::VersionContextDoesNotResolveToAHistoricalPage);
                }
            }
        }
    }
    return {};
}

// Property identifiers of the references that a document walk and its checks follow.

// Files saved by the desktop program reference objects that their revision declares nowhere, of
// kinds nothing here models. Such a reference is absent from the element; the property's stored
// IDs stay among its unread properties, so nothing of them is lost.
template <typename Undeclared>
bool names_undeclared_by(const Element& element, const Undeclared& undeclared) {
    if (std::ranges::any_of(element.children, undeclared) ||
        std::ranges::any_of(element.contents, undeclared) ||
        std::ranges::any_of(element.structure, undeclared)) {
        return true;
    }
    const auto* text = element.kind.get<Kind::RichText>();
    if (text == nullptr) return false;
    if (text->paragraph_style && undeclared(*text->paragraph_style)) return true;
    return std::ranges::any_of(
        text->runs, [&](const auto& run) { return run.format && undeclared(*run.format); });
}

template <typename Undeclared>
void drop_undeclared_by(Element& element, const Undeclared& undeclared) {
    const auto keep_raw = [&element](std::uint32_t property, std::vector<ExGuid> ids) {
        if (element.extra.empty()) element.extra.emplace_back();
        element.extra.front().push_back(Field{property, Field::Objects{std::move(ids)}});
    };
    const auto prune = [&](std::uint32_t property, VectorBox<ExGuid>& ids) {
        if (std::none_of(ids.begin(), ids.end(), undeclared)) return;
        keep_raw(property, ids.vector());
        erase_if(ids, undeclared);
    };
    prune(property::ELEMENT_CHILD_NODES, element.children);
    prune(property::CONTENT_CHILD_NODES, element.contents);
    prune(property::STRUCTURE_ELEMENT_CHILD_NODES, element.structure);

    auto* text = element.kind.get<Kind::RichText>();
    if (text == nullptr) return;
    if (text->paragraph_style && undeclared(*text->paragraph_style)) {
        keep_raw(property::PARAGRAPH_STYLE, {*text->paragraph_style});
        text->paragraph_style.reset();
    }
    const bool some_format =
        std::any_of(text->runs.begin(), text->runs.end(),
                    [&](const auto& run) { return run.format && undeclared(*run.format); });
    if (!some_format) return;
    std::vector<ExGuid> formats;
    for (auto& run : text->runs) {
        if (!run.format) continue;
        formats.push_back(*run.format);
        if (undeclared(*run.format)) run.format.reset();
    }
    keep_raw(property::TEXT_RUN_FORMATTING, std::move(formats));
}

}  // namespace

bool names_undeclared(const Element& element, const std::map<ExGuid, objects::Object>& objects) {
    return names_undeclared_by(element,
                               [&objects](const ExGuid& id) { return !objects.contains(id); });
}

void drop_undeclared(Element& element, const std::map<ExGuid, objects::Object>& objects) {
    drop_undeclared_by(element, [&objects](const ExGuid& id) { return !objects.contains(id); });
}

std::expected<void, Error> check_element(const Element& element, const ElementMap& elements) {
    return check_with(element, finder(elements));
}

std::expected<void, Error> check_elements(const ElementMap& elements) {
    const auto find = finder(elements);
    for (const auto& [id, element] : elements) {
        if (auto checked = check_with(element, find); !checked) return checked;
    }
    return {};
}

namespace {

// Every element a read makes, for all the revisions that hold it: the elements first read in one
// revision lie together in a few blocks, and the copies pruned for one revision each on their own.
class Pool {
  public:
    // What the element reader returns, kept as it came: read in place, never moved.
    using Read = std::expected<Element, Error>;

    // Reads a block holds at most: freeing a large block makes the allocator sweep every small
    // piece it keeps for reuse.
    static constexpr std::size_t BLOCK = 128;

    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() {
        std::allocator<Read> allocator;
        for (const Block& block : blocks_) {
            std::destroy_n(block.first, block.made);
            allocator.deallocate(block.first, block.room);
        }
    }

    // Room for the next `count` reads that `read` makes.
    void open(std::size_t count) {
        Block& block = blocks_.emplace_back();
        block.first = std::allocator<Read>().allocate(count);
        block.room = count;
    }
    // The element `reader` reads, or its refusal.
    template <typename Reader>
    [[nodiscard]] std::expected<const Element*, Error> read(const Reader& reader) {
        Block& block = blocks_.back();
        quillmere_invariant(block.made < block.room, "a block has room for every read");
        // Placement from the prvalue: the reader's result is built where it stays, its parts in
        // the pool's arena.
        const Read* made = nullptr;
        {
            InArena parts(arena_);
            made = ::new (static_cast<void*>(block.first + block.made)) Read(reader());
        }
        ++block.made;
        if (!made->has_value()) return std::unexpected(made->error());
        return &**made;
    }
    // A pruned copy, made outside the arena: its parts are its own.
    const Element* keep(Element element) {
        return loose_.emplace_back(std::make_unique<Element>(std::move(element))).get();
    }

  private:
    struct Block {
        Read* first = nullptr;
        std::size_t room = 0;
        std::size_t made = 0;
    };
    // The out-of-line parts of the elements read; first, so that it goes after them.
    Arena arena_;
    std::vector<Block> blocks_;
    std::vector<std::unique_ptr<Element>> loose_;
};

// Where the compact IDs of a blob's three ID streams lie, from and to each, and where its
// properties start after them.
using Layout = std::array<std::uint32_t, 7>;

// For keys that are hashes already.
struct Spread {
    std::size_t operator()(std::size_t hash) const noexcept { return hash; }
};
constexpr std::uint32_t NONE = objects::FlatIndex<std::size_t, Spread>::NONE;
// Below NONE: a layout's start of properties says NONE when the blob has none.
constexpr std::size_t MAX_PLACE = 0xFFFFFFFEu;

// Where an object's stored data lies: revisions that keep an object unchanged hold the same blob
// under the same table.
struct Place {
    const std::uint8_t* data = nullptr;
    const revisions::GlobalIdTable* table = nullptr;
    std::uint32_t size = 0;
    std::uint32_t jcid = 0;
    friend bool operator==(const Place&, const Place&) = default;
};

// A sequence that grows without moving what it holds, and without more room than the last step
// took: chunks of 16, 16, 32, 64, 128, then 256 each.
template <typename T>
class Chunks {
  public:
    T& operator[](std::size_t i) { return chunks_[chunk(i)][offset(i)]; }
    const T& operator[](std::size_t i) const { return chunks_[chunk(i)][offset(i)]; }
    std::size_t size() const { return size_; }
    T& push_back(const T& value) {
        if (next_ == end_) {
            const std::size_t room = first(chunks_.size() + 1) - size_;
            next_ = chunks_.emplace_back(std::make_unique<T[]>(room)).get();
            end_ = next_ + room;
        }
        T& added = *next_++;
        added = value;
        ++size_;
        return added;
    }

  private:
    static constexpr std::size_t FULL = 128;
    // The chunks below FULL.
    static constexpr std::size_t GROWING = std::bit_width(FULL >> 4);
    static std::size_t chunk(std::size_t i) {
        return i < FULL ? static_cast<std::size_t>(std::bit_width(i >> 4))
                        : GROWING - 1 + i / FULL;
    }
    // The position of `i` in its chunk: past the first two, chunks below FULL start at a power
    // of two.
    static std::size_t offset(std::size_t i) {
        if (i < 16) return i;
        return i < FULL ? i ^ std::bit_floor(i) : i % FULL;
    }
    // The first position of chunk `n`.
    static std::size_t first(std::size_t n) {
        if (n == 0) return 0;
        return n <= GROWING ? std::size_t{16} << (n - 1) : (n - GROWING + 1) * FULL;
    }
    std::vector<std::unique_ptr<T[]>> chunks_;
    std::size_t size_ = 0;
    // The room left in the last chunk.
    T* next_ = nullptr;
    T* end_ = nullptr;
};

class Parser {
  public:
    Parser(const revisions::RevisionIndex& index, Sources sources, bool shared)
        : shared_(shared),
          index_(index),
          store_(index.store()),
          table_of_contents_(store_.header().kind == store::FileKind::TableOfContents),
          sources_(std::move(sources)),
          pool_(std::make_shared<Pool>()) {
        // Called while an element is read into the pool's arena: what the caller's code makes
        // there may outlive the read, so it takes heap memory.
        if (sources_.payloads) {
            PayloadAccess given = std::move(sources_.payloads);
            sources_.payloads = [access = std::move(given)](const revisions::Guid& guid) {
                OutOfArena caller;
                return access(guid);
            };
        }
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    [[nodiscard]] std::expected<Document, Error> run() {
        if (!store_.mismatches().empty()) {
            return fail(ModelKind::DocumentTransactionChecksumMismatch);
        }
        Document document;
        document.file = store_.header().file;
        document.root = index_.root();
        // A file created but never given a revision holds its root space alone, empty: a
        // section without pages, a table of contents without entries.
        if (index_.unwritten()) {
            document.spaces[index_.root()];
            return document;
        }

        std::vector<Pending> work{{index_.root(), revisions::DEFAULT_CONTEXT}};
        while (!work.empty()) {
            const auto [space_id, context] = work.back();
            work.pop_back();
            Space& space = document.spaces[space_id];
            if (space.contexts.contains(context)) continue;

            const auto stored = index_.spaces().find(space_id);
            std::optional<ExGuid> labelled;
            if (stored != index_.spaces().end()) {
                const auto label = stored->second.labels.find({context, CURRENT_ROLE});
                if (label != stored->second.labels.end()) labelled = label->second;
            }
            if (!labelled) {
                if (context == revisions::EXEMPT_CONTEXT) continue;
                return fail(ModelKind::DocumentContextHasNoRevision);
            }
            space.contexts.emplace(context, *labelled);
            if (!space.revisions.contains(*labelled)) {
                std::vector<Pending> pending;
                ASSIGN_OR_RETURN(auto revision, read_revision(space_id, *labelled, pending));
                space.revisions.emplace(*labelled, std::move(revision));
                work.insert(work.end(), pending.begin(), pending.end());
            }
            // Once every context labelled in a space is met, nothing more is built there.
            const auto& labels = stored->second.labels;
            const auto current = std::ranges::count_if(
                labels, [](const auto& label) { return label.first.second == CURRENT_ROLE; });
            if (space.contexts.size() == static_cast<std::size_t>(current)) release(space_id);
        }

        forget_contents();
        while (!spaces_.empty()) release(spaces_.begin()->first);
        for (const auto& [id, space] : document.spaces) {
            RETURN_IF_ERROR(check_history(space));
        }
        return document;
    }

  private:
    // Drops what the parse remembers of a space but the identities, which outlive the parse in
    // its element maps without room to grow.
    void release(const ExGuid& space_id) {
        const auto found = spaces_.find(space_id);
        if (found == spaces_.end()) return;
        index_.forget_walks(space_id);
        // The rest goes first: the copy that shrinks the identities then comes on top of less.
        const std::shared_ptr<std::vector<ExGuid>> keys = found->second.slots.shared();
        spaces_.erase(found);
        // The buffers of one revision keep their room for the next space unless it is large.
        if (befores_.capacity() > KEPT_ROOM) forget_buffers();
        keys->shrink_to_fit();
    }

    // Drops what the revisions of every space share, once the last is built. Assigning `{}` to
    // a vector keeps its room: each is replaced by an empty one.
    void forget_contents() {
        contents_ = Chunks<Content>();
        pending_of_ = std::vector<std::uint32_t>();
        buckets_ = std::vector<std::uint32_t>();
        keyed_ = 0;
        rough_ = objects::FlatIndex<std::size_t, Spread>();
        waiting_of_ = std::vector<std::uint32_t>();
        last_table_ = nullptr;
        last_lookup_ = nullptr;
        last_agreement_ = nullptr;
        // The agreements point into the look-ups.
        agreements_ = decltype(agreements_)();
        lookups_ = decltype(lookups_)();
        forget_buffers();
    }

    // Entries of room that the buffers of one revision keep from one space to the next.
    static constexpr std::size_t KEPT_ROOM = 256;
    // Drops the room of the buffers of one revision.
    void forget_buffers() {
        objects_ = std::vector<const objects::Object*>();
        befores_ = std::vector<std::uint32_t>();
        deferred_ = std::vector<Deferred>();
        clean_ = std::vector<Clean>();
        checks_ = std::vector<Check>();
        reads_ = std::vector<const objects::Object*>();
        read_count_ = 0;
        read_elements_ = std::vector<const Element*>();
    }

    // Resolves one revision, walks its objects from the roots and reads every one it reaches.
    // The pairs its objects refer to are appended to `pending`.
    [[nodiscard]] std::expected<Revision, Error> read_revision(const ExGuid& space_id,
                                                               const ExGuid& revision_id,
                                                               std::vector<Pending>& pending) {
        // The plain parse shares the index's checked walk (that of its validation), which has
        // found what the roots reach already; a revision it refuses (encrypted objects among
        // them) is walked here, which finds the fault to report.
        if (shared_) {
            if (auto walked = index_.walk(space_id, revision_id); walked) {
                return read_walked(space_id, **walked, pending);
            }
        }
        std::shared_ptr<const objects::ResolvedRevision> resolved;
        if (shared_) {
            ASSIGN_OR_RETURN(auto found, index_.resolved(space_id, revision_id));
            resolved = std::move(found);
        } else {
            ASSIGN_OR_RETURN(auto found, sources_.resolve(space_id, revision_id));
            resolved = std::make_shared<const objects::ResolvedRevision>(std::move(found));
        }

        // Each visited object with its references; encrypted objects have none that can be read.
        using SharedReferences = std::shared_ptr<const objects::ObjectReferences>;
        std::map<ExGuid, std::pair<const objects::Object*, SharedReferences>> visited;
        bool encrypted = false;
        std::vector<ExGuid> stack;
        for (const auto& [role, root] : resolved->roots) stack.push_back(root);
        while (!stack.empty()) {
            const ExGuid id = stack.back();
            stack.pop_back();
            if (visited.contains(id)) continue;
            const auto found = resolved->objects.find(id);
            if (found == resolved->objects.end()) {
                return fail(ModelKind::DocumentObjectHasNoDeclaration);
            }
            if (std::holds_alternative<objects::Encrypted>(found->second.data)) {
                encrypted = true;
                visited.emplace(id, std::pair(&found->second, nullptr));
                continue;
            }
            std::expected<SharedReferences, Error> references = nullptr;
            if (shared_) {
                references = index_.references(found->second);
            } else if (auto read = found->second.references(); read) {
                references = std::make_shared<const objects::ObjectReferences>(std::move(*read));
            } else {
                references = std::unexpected(read.error());
            }
            if (!references) return std::unexpected(references.error());
            // References to objects declared nowhere are absent; only roots must be declared.
            for (const auto& target : (*references)->objects) {
                if (resolved->objects.contains(target)) stack.push_back(target);
            }
            visited.emplace(id, std::pair(&found->second, std::move(*references)));
        }

        // The stored reference counts cannot be checked through objects whose references are
        // unknown.
        if (!encrypted) {
            if (shared_) {
                RETURN_IF_ERROR(index_.check_counts(space_id, revision_id));
            } else RETURN_IF_ERROR(resolved->reachable());
        }

        std::vector<ExGuid> ids;
        ids.reserve(visited.size());
        objects_.clear();
        for (const auto& [id, entry] : visited) {
            if (entry.second != nullptr) {
                for (const auto& space : entry.second->spaces) {
                    pending.emplace_back(space, revisions::DEFAULT_CONTEXT);
                }
                for (const auto& context : entry.second->contexts) {
                    pending.emplace_back(space_id, context);
                }
            }
            ids.push_back(id);
            objects_.push_back(entry.first);
        }
        return build(space_id, resolved->roots, Listed{ids, objects_, *resolved});
    }

    // `read_revision` over the objects of a checked walk, in ID order.
    [[nodiscard]] std::expected<Revision, Error> read_walked(const ExGuid& space_id,
                                                             const revisions::Walk& walk,
                                                             std::vector<Pending>& pending) {
        for (const auto& references : walk.outward) {
            for (const auto& space : references->spaces) {
                pending.emplace_back(space, revisions::DEFAULT_CONTEXT);
            }
            for (const auto& context : references->contexts)
                pending.emplace_back(space_id, context);
        }
        return build(space_id, walk.roots(), Walked{walk});
    }

    // The objects of a revision to build, in ID order: those a resolution lists, or those a
    // checked walk reached. The walk numbers the space's identities and its distinct
    // declarations already; an identity that holds the declaration it held before holds what it
    // read as then, which is told without looking at the object.
    struct Listed {
        std::span<const ExGuid> ids;
        std::span<const objects::Object* const> objects;
        const objects::ResolvedRevision& resolved;
        std::size_t size() const { return ids.size(); }
        const ExGuid& id(std::size_t i) const { return ids[i]; }
        const objects::Object& object(std::size_t i) const { return *objects[i]; }
        bool declares(const ExGuid& id) const { return resolved.objects.contains(id); }
    };
    struct Walked {
        const revisions::Walk& walk;
        std::size_t size() const { return walk.size(); }
        ExGuid id(std::size_t i) const { return walk.id(i); }
        const objects::Object& object(std::size_t i) const { return walk.object(i); }
        bool declares(const ExGuid& id) const { return walk.declares(id); }
    };

    // Whether an element is held as read, naming only what its revision holds. Not a character
    // type, which the compiler would take for any other.
    enum class Clean : std::uint8_t { No, Yes };
    struct Content;
    // What the parse remembers of one identity of an object space.
    struct Known {
        // Where the object last met under it lies, and its layout (a record of `contents_`,
        // which never moves; null before the first); what it reads as (before pruning), or while
        // that is still to be read its place in `reads_`.
        Content* content = nullptr;
        const Element* element = nullptr;
        std::uint32_t pending = NONE;
        // The walk's number of that object's declaration, 0 when unknown.
        std::uint32_t declaration = 0;
        // The revision that last held the identity and its position there; the revision in
        // which its element changed (or it came or went).
        std::uint32_t revision = 0;
        std::uint32_t at = 0;
        std::uint32_t changed = 0;
        // The slots of what `refs_of` names (`SpaceIds::refs` from `refs_first`): its children,
        // contents, structure, paragraph style and runs' styles, which the pruning asks for,
        // then its tags' definitions. The checks' part starts at `checks_from`.
        const Element* refs_of = nullptr;
        std::uint32_t refs_first = 0;
        std::uint32_t refs_count = 0;
        std::uint32_t checks_from = 0;
        std::uint32_t prune_count = 0;
    };
    struct SpaceIds {
        // The identities by slot, in a vector the space's element maps share.
        objects::FlatIndex<ExGuid, revisions::ExGuidHash, true> slots;
        std::vector<Known> known;
        std::vector<std::uint32_t> refs;
        // Of the revision built last here: its element map, which holds the slots of its
        // identities and its elements, and whether each was held as read, naming only what the
        // revision held.
        ElementMap last;
        std::vector<Clean> last_clean;
        std::uint32_t last_revision = NONE;
        // The slots of the walk's slots of the space, NONE for one not met yet, and the
        // declarations the walk numbers them by.
        std::vector<std::uint32_t> of_walk;
        const objects::Declarations* declared = nullptr;
        // How many identities the walk's space has met, 0 when unknown.
        std::size_t met = 0;

        const std::vector<ExGuid>& keys() const { return slots.keys(); }
        // The slot of `id`, or NONE.
        std::uint32_t find(const ExGuid& id) const { return slots.find(id); }
        // The slot of `id`, given one when new.
        std::uint32_t slot_of(const ExGuid& id) {
            // Mostly the identity has one: the look-up alone needs little.
            const std::uint32_t slot = slots.find(id);
            return slot != NONE ? slot : add(id);
        }
        [[gnu::noinline]] std::uint32_t add(const ExGuid& id) {
            // Spaces grow by a few identities a revision: by half, not double, and no further
            // than the identities the walk has met, which the revisions mostly hold in all.
            if (known.size() == known.capacity()) {
                std::size_t room = known.capacity() * 3 / 2;
                if (met > known.size()) room = std::min(room, met);
                room = std::max(room, known.size() + 1);
                known.reserve(room);
                slots.shared()->reserve(room);
            }
            const std::uint32_t slot = slots.insert(id).first;
            known.emplace_back();
            return slot;
        }
    };

    // What an object of the revision being built reads as: an element read before, or the
    // element of `reads_[pending]`.
    struct Pick {
        const Element* element = nullptr;
        std::uint32_t pending = NONE;
    };
    // An element of the revision being built to check, by its position: the slots of what its
    // checks look up lie in `SpaceIds::refs` from `from` to `to`. One kept as it was, that names
    // what it named, passes again unless one of those changed.
    struct Check {
        std::uint32_t at = 0;
        std::uint32_t from = 0;
        std::uint32_t to = 0;
        bool again = false;
    };
    // An object of the revision being built that waits for its read.
    struct Deferred {
        std::uint32_t at = 0;
        std::uint32_t pending = NONE;
    };

    // Files with a page history store most objects again in every revision that touches their
    // page, at a new place and under a new ID table, with the same properties and references.
    // Such objects read alike: one element serves them all, keyed by the properties after the ID
    // streams and the identities the compact IDs resolve to.
    // One is kept for every content read, until the parse ends: its members are in an order
    // that leaves no padding.
    struct Content {
        Place place;
        // The element, null while it is still to be read (`pending_of_` says where).
        const Element* element = nullptr;
        // The layout, or NONE where properties start when it could not be read.
        Layout streams{0, 0, 0, 0, 0, 0, NONE};
        // Of the key, once keyed.
        std::uint32_t hash = 0;

        bool laid_out() const { return streams[6] != NONE; }

        std::span<const std::uint8_t> properties() const {
            return {place.data + streams[6], place.size - streams[6]};
        }
    };

    // The revision of the objects of `input`. Each stored content is read once per parse; the
    // elements are then pruned where the revision lacks what they name, and checked. Revisions of
    // a space mostly hold what the one built before held: what an identity held then, naming
    // only what is still held, is neither pruned nor checked again.
    template <typename Input>
    [[nodiscard]] std::expected<Revision, Error> build(const ExGuid& space_id,
                                                       const std::map<std::uint32_t, ExGuid>& roots,
                                                       const Input& input) {
        constexpr bool walked = std::is_same_v<Input, Walked>;
        const std::size_t size = input.size();
        SpaceIds& space = spaces_[space_id];
        const std::uint32_t revision_number = ++built_;
        // NONE before the space's first: no identity was held then.
        const std::uint32_t last_revision = std::exchange(space.last_revision, revision_number);
        befores_.resize(size);
        // Each object is read at most once.
        reads_.resize(size);
        read_count_ = 0;
        deferred_.clear();
        // At most one check each, and an end mark after those settled at once and after the
        // rest.
        checks_.resize(size + 2);
        clean_.resize(size);
        const std::size_t contents_before = contents_.size();
        contents_before_ = contents_before;
        pending_of_.clear();
        // What the first revision names beyond what it holds takes a few more.
        if (space.known.empty()) {
            space.known.reserve(size + size / 16 + 1);
            space.slots.shared()->reserve(space.known.capacity());
            space.slots.reserve(size);
        }

        if constexpr (walked) {
            const revisions::Walk& walk = input.walk;
            if (space.declared != walk.declared.get()) {
                // Numbers of other declarations tell nothing.
                for (Known& known : space.known) known.declaration = 0;
                space.of_walk.clear();
                space.declared = walk.declared.get();
            }
            space.met = walk.declared->slots.size();
            if (space.of_walk.size() < walk.declared->slots.size()) {
                space.of_walk.resize(walk.declared->slots.size(), NONE);
            }
        }

        // Each identity's slot, and its position in the revision built before. Which identities
        // came or went is known before anything is pruned or checked.
        std::vector<std::uint32_t> slots(size);
        std::uint32_t* const slot_at = slots.data();
        std::uint32_t* const before_at = befores_.data();
        std::size_t matched = 0;
        bool came = false;
        {
            // Only a slot added moves what `known` holds.
            Known* known_of = space.known.data();
            const std::uint32_t* reached = nullptr;
            std::uint32_t* of_walks = nullptr;
            if constexpr (walked) {
                reached = input.walk.reached.data();
                of_walks = space.of_walk.data();
            }
            for (std::size_t i = 0; i < size; ++i) {
                std::uint32_t slot;
                if constexpr (walked) {
                    std::uint32_t& of_walk = of_walks[reached[i]];
                    if (of_walk == NONE) {
                        of_walk = space.slot_of(input.id(i));
                        known_of = space.known.data();
                    }
                    slot = of_walk;
                } else {
                    slot = space.slot_of(input.id(i));
                    known_of = space.known.data();
                }
                slot_at[i] = slot;
                Known& known = known_of[slot];
                if (known.revision == last_revision) {
                    before_at[i] = known.at;
                    ++matched;
                } else {
                    before_at[i] = NONE;
                    known.changed = revision_number;
                    came = true;
                }
                known.revision = revision_number;
                known.at = static_cast<std::uint32_t>(i);
            }
        }
        const bool gone = matched != space.last.slots().size();
        if (gone) {
            for (const std::uint32_t slot : space.last.slots()) {
                Known& left = space.known[slot];
                if (left.revision != revision_number) left.changed = revision_number;
            }
        }

        std::vector<const Element*> elements(size);
        bool changed = came || gone;
        Check* next_check = checks_.data();
        const Settle<Input> settle{*this,     space,           input,         slot_at,
                                   before_at, elements.data(), clean_.data(), revision_number,
                                   gone,      changed,         next_check};

        // What each object reads as; those read before are settled at once, the rest once read.
        const std::uint32_t* declarations = nullptr;
        if constexpr (walked) declarations = input.walk.declarations.data();
        for (std::size_t i = 0; i < size; ++i) {
            Known& known = space.known[slot_at[i]];
            const Element* const prior = known.element;
            std::uint32_t declaration = 0;
            if constexpr (walked) declaration = declarations[i];
            // Every object of the revisions built before is read: `prior` is what it read as.
            if (declaration != 0 && known.declaration == declaration) {
                settle(i, prior, before_at[i] != NONE);
                continue;
            }
            const objects::Object& object = input.object(i);
            bool at_place = true;
            const Pick picked =
                same_place(object, known) ? Pick{prior, NONE} : pick(object, known, at_place);
            known.declaration = declaration != 0 && at_place ? declaration : 0;
            if (picked.element == nullptr) {
                deferred_.push_back(Deferred{static_cast<std::uint32_t>(i), picked.pending});
            } else {
                settle(i, picked.element, before_at[i] != NONE && picked.element == prior);
            }
        }
        *next_check++ = Check{NONE};
        Check* const settled = next_check;

        // What nothing read before holds, read in ID order: the first refusal wins.
        read_elements_.resize(read_count_);
        for (std::size_t from = 0; from < read_count_; from += Pool::BLOCK) {
            const std::size_t to = std::min(read_count_, from + Pool::BLOCK);
            pool_->open(to - from);
            for (std::size_t n = from; n < to; ++n) {
                const objects::Object& object = *reads_[n];
                ASSIGN_OR_RETURN(const auto element, pool_->read([&] {
                    return elements_.read(object, table_of_contents_, sources_.payloads);
                }));
                read_elements_[n] = element;
            }
        }
        for (std::size_t c = contents_before; c < contents_.size(); ++c) {
            const std::uint32_t pending = pending_of_[c - contents_before];
            if (pending != NONE) contents_[c].element = read_elements_[pending];
        }
        for (const Deferred& waiting : deferred_) {
            Known& known = space.known[slot_at[waiting.at]];
            if (known.pending != NONE) {
                known.element = read_elements_[known.pending];
                known.pending = NONE;
            }
            settle(waiting.at, read_elements_[waiting.pending], false);
        }
        *next_check = Check{NONE};

        // An element kept as it was passes again unless what its checks look up changed. Those
        // settled at once and those settled once read are each in ID order, and are checked in
        // ID order together: the first refusal wins.
        const auto held = [&](std::uint32_t slot) {
            return space.known[slot].revision == revision_number;
        };
        const Check* first = checks_.data();
        const Check* second = settled;
        for (;;) {
            // The end marks come after every position.
            const Check& check = second->at < first->at ? *second++ : *first++;
            if (check.at == NONE) break;
            if (check.again &&
                (!changed ||
                 std::ranges::none_of(space.refs.data() + check.from, space.refs.data() + check.to,
                                      [&](std::uint32_t named) {
                                          return space.known[named].changed == revision_number;
                                      }))) {
                continue;
            }
            Refs refs{space, check.from, check.to};
            const auto find = [&](const ExGuid& ref) -> const Element* {
                const std::uint32_t named = refs.slot(ref);
                return named == NONE || !held(named) ? nullptr : elements[space.known[named].at];
            };
            RETURN_IF_ERROR(check_with(*elements[check.at], find));
        }

        space.last_clean.swap(clean_);
        Revision revision;
        revision.backing = sources_.backing;
        revision.roots = roots;
        revision.elements = ElementMap::read_only(space.slots.shared(), std::move(slots),
                                                  std::move(elements), pool_);
        space.last = revision.elements;
        return revision;
    }

    // Settles what the object at `i` of the revision being built holds, given what it reads as
    // (`same` when that is what it read as in the revision built before): prunes it where the
    // revision lacks what it names, tells whether it changed, and lists it to check unless it
    // passes again as it is.
    template <typename Input>
    struct Settle {
        Parser& parser;
        SpaceIds& space;
        const Input& input;
        const std::uint32_t* slot_at;
        const std::uint32_t* before_at;
        const Element** elements;
        Clean* clean;
        std::uint32_t revision_number;
        // Whether an identity held in the revision built before is not held in this one.
        bool gone;
        bool& changed;
        // Where the next check goes.
        Check*& next_check;

        [[gnu::always_inline]] void operator()(std::size_t i, const Element* element,
                                               bool same) const {
            const std::uint32_t slot = slot_at[i];
            if (space.known[slot].refs_of != element) list_refs(space, slot, *element);
            Known& known = space.known[slot];
            const std::uint32_t before = before_at[i];
            // What was held as read named only what that revision held; unless something went,
            // this one holds it all still.
            bool kept =
                same && space.last_clean[before] == Clean::Yes && (!gone || names_held(known));
            if (kept) {
                clean[i] = Clean::Yes;
            } else {
                // What the revision holds is declared; anything else is asked.
                bool all_held = true;
                bool prune = false;
                for (const std::uint32_t named : names(known)) {
                    if (space.known[named].revision == revision_number) continue;
                    all_held = false;
                    if (!input.declares(space.keys()[named])) {
                        prune = true;
                        break;
                    }
                }
                if (prune) element = parser.pruned(space, input, *element, revision_number);
                clean[i] = all_held ? Clean::Yes : Clean::No;
                if (before != NONE && element == space.last.elements()[before]) {
                    kept = true;
                } else {
                    known.changed = revision_number;
                    changed = true;
                }
            }
            elements[i] = element;
            // A kept element that looks nothing up passes again.
            const bool listed = known.refs_of == known.element;
            if (!kept || !listed || known.checks_from != known.refs_count) {
                *next_check++ =
                    Check{static_cast<std::uint32_t>(i), known.refs_first + known.checks_from,
                          known.refs_first + (listed ? known.refs_count : 0), kept && listed};
            }
        }

        // What the pruning asks for of what `known` holds.
        std::span<const std::uint32_t> names(const Known& known) const {
            return {space.refs.data() + known.refs_first, known.prune_count};
        }
        // Whether the revision holds all of that.
        bool names_held(const Known& known) const {
            for (const std::uint32_t named : names(known)) {
                if (space.known[named].revision != revision_number) return false;
            }
            return true;
        }
    };

    // `element` without what it names that the revision being built neither holds nor declares.
    template <typename Input>
    [[gnu::noinline]] const Element* pruned(SpaceIds& space, const Input& input,
                                            const Element& element, std::uint32_t revision_number) {
        Element kept = element;
        drop_undeclared_by(kept, [&](const ExGuid& ref) {
            const std::uint32_t found = space.find(ref);
            return (found == NONE || space.known[found].revision != revision_number) &&
                   !input.declares(ref);
        });
        return pool_->keep(std::move(kept));
    }

    // The slots of what an element names, met in the order listed; anything else is looked up.
    struct Refs {
        SpaceIds& space;
        std::uint32_t next;
        std::uint32_t end;
        std::uint32_t slot(const ExGuid& id) {
            if (next < end) {
                const std::uint32_t listed = space.refs[next];
                if (space.keys()[listed] == id) {
                    ++next;
                    return listed;
                }
            }
            return space.find(id);
        }
    };

    // Lists the slots of what `element` names for the identity in `slot`: its children,
    // contents and structure, its paragraph style and its runs' styles (what the pruning asks
    // for, the checks from the paragraph style on), then its tags' definitions.
    static void list_refs(SpaceIds& space, std::uint32_t slot, const Element& element) {
        const auto first = static_cast<std::uint32_t>(space.refs.size());
        // Listing may add slots, and move what `known` holds.
        const auto add = [&space](const ExGuid& id) { space.refs.push_back(space.slot_of(id)); };
        // Through `data`, which an empty box answers without the vector it shares.
        for (const auto* list : {&element.children, &element.contents, &element.structure}) {
            const ExGuid* const ids = list->data();
            for (std::size_t i = 0, n = list->size(); i < n; ++i) add(ids[i]);
        }
        const auto checks_from = static_cast<std::uint32_t>(space.refs.size()) - first;
        if (const auto* text = element.kind.get<Kind::RichText>()) {
            if (text->paragraph_style) add(*text->paragraph_style);
            for (const auto& run : text->runs) {
                if (run.format) add(*run.format);
            }
        }
        const auto prune_count = static_cast<std::uint32_t>(space.refs.size()) - first;
        const Tag* const tags = element.tags.data();
        for (std::size_t i = 0, n = element.tags.size(); i < n; ++i) {
            if ((tags[i].status & OWN_ACTION_TYPE) == 0 && tags[i].definition) {
                add(*tags[i].definition);
            }
        }
        Known& known = space.known[slot];
        known.refs_of = &element;
        known.refs_first = first;
        known.refs_count = static_cast<std::uint32_t>(space.refs.size()) - first;
        known.checks_from = checks_from;
        known.prune_count = prune_count;
    }

    // Whether `object` lies where the identity's last object lay, read already.
    bool same_place(const objects::Object& object, const Known& known) const {
        return placed(object, known) && known.pending == NONE;
    }
    // Whether `object` lies where the identity's last object lay.
    bool placed(const objects::Object& object, const Known& known) const {
        const auto* stored = std::get_if<objects::Properties>(&object.data);
        if (stored == nullptr || known.content == nullptr) return false;
        const Place& place = known.content->place;
        return place.data == stored->bytes.data() && place.size == stored->bytes.size() &&
               place.table == object.global_ids.get() && place.jcid == object.jcid;
    }

    // What `object`, of the revision being built, held under the identity that `known` describes,
    // reads as; `placed` tells whether the identity's record then lies where `object` does.
    Pick pick(const objects::Object& object, Known& known, bool& placed) {
        const auto* stored = std::get_if<objects::Properties>(&object.data);
        // File data also names its extension, and encrypted data is not read: such objects are
        // read each time, as are blobs too large to be told apart by a place.
        if (stored == nullptr || stored->bytes.size() > MAX_PLACE) {
            placed = false;
            return read(object);
        }
        const Place place{stored->bytes.data(), object.global_ids.get(),
                          static_cast<std::uint32_t>(stored->bytes.size()), object.jcid};
        Content* last = known.content;
        if (last != nullptr && last->place == place) return Pick{known.element, known.pending};

        const objects::IdLookup* lookup =
            object.global_ids != nullptr ? &lookup_of(object.global_ids) : nullptr;
        // Revisions that change a page store its other objects again too, under a table of
        // their own: mostly the identity holds the same content as before. Its record then
        // names where the content lies now: keyed or not, it holds the same.
        if (last != nullptr && last->laid_out() && lookup != nullptr &&
            last->place.table != nullptr && stores_alike(place, *lookup, *last)) {
            last->place = place;
            return Pick{known.element, known.pending};
        }

        Content content{place};
        if (!lay_out(stored->bytes, content.streams)) content.streams[6] = NONE;
        if (!content.laid_out() || lookup == nullptr) return place_only(known, content, object);

        // Content met for the first time is read without a key: most is met once. What it
        // might share with is known by a rough hash; content met again is keyed in full.
        const std::size_t rough = rough_hash(object.jcid, content.streams, stored->bytes);
        auto [entry, fresh] = rough_.insert(rough);
        if (fresh) {
            waiting_of_.push_back(static_cast<std::uint32_t>(contents_.size()));
            return remember(known, add_content(known, content, object));
        }
        key_waiting(entry);
        if (!key(content)) return place_only(known, content, object);
        if (const std::uint32_t found = find_key(content); found != NONE) {
            // Its record tells where equal content lies: what it stores next is compared with
            // that.
            known.content = &contents_[found];
            placed = contents_[found].place == place;
            const std::uint32_t pending =
                found >= contents_before_ ? pending_of_[found - contents_before_] : NONE;
            return remember(known, Pick{contents_[found].element, pending});
        }
        const Pick made = add_content(known, content, object);
        place_key(static_cast<std::uint32_t>(contents_.size() - 1));
        return remember(known, made);
    }

    // Keeps `content` as what `object`, held under `known`, reads as, to be read.
    Pick add_content(Known& known, Content& content, const objects::Object& object) {
        const Pick made = read(object);
        pending_of_.push_back(made.pending);
        known.content = &contents_.push_back(content);
        return made;
    }
    // Reads `object`, held under `known`, and remembers only where it lies.
    Pick place_only(Known& known, const Content& content, const objects::Object& object) {
        pending_of_.push_back(NONE);
        known.content = &contents_.push_back(content);
        return remember(known, read(object));
    }

    static Pick remember(Known& known, Pick pick) {
        known.element = pick.element;
        known.pending = pick.element != nullptr ? NONE : pick.pending;
        return pick;
    }

    // Keys the content that waits under the rough hash numbered `entry`: once a rough hash is
    // met twice, all its content is keyed.
    void key_waiting(std::uint32_t entry) {
        const std::uint32_t waiting = waiting_of_[entry];
        if (waiting == NONE) return;
        waiting_of_[entry] = NONE;
        Content& content = contents_[waiting];
        if (key(content) && find_key(content) == NONE) place_key(waiting);
    }

    // Equal content has equal properties after its ID streams, in streams of equal lengths.
    static std::size_t rough_hash(std::uint32_t jcid, const Layout& layout,
                                  std::span<const std::uint8_t> blob) {
        const auto properties = blob.subspan(layout[6]);
        std::uint64_t h = (std::uint64_t{jcid} << 32 ^ properties.size()) * MIX;
        for (std::size_t stream = 0; stream < 3; ++stream) {
            h = mix(h, layout[2 * stream + 1] - layout[2 * stream]);
        }
        return static_cast<std::size_t>(hash_bytes(h, properties));
    }

    static constexpr std::uint64_t MIX = 0x9E3779B97F4A7C15ull;
    static std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
        h = (h ^ word) * MIX;
        return h ^ (h >> 29);
    }
    // `h` with `data` mixed in: a word a step, mixed in full once at the end.
    static std::uint64_t hash_bytes(std::uint64_t h, std::span<const std::uint8_t> data) {
        std::size_t at = 0;
        for (; at + 8 <= data.size(); at += 8) {
            h = std::rotl(h, 23) ^ bytes::load_u64(data.data() + at);
            h *= MIX;
        }
        std::uint64_t tail = 0;
        if (at < data.size()) std::memcpy(&tail, data.data() + at, data.size() - at);
        return mix(h, tail);
    }

    // Whether the blob at `place`, with the entries `lookup` of its table, holds what the one
    // `known` describes does: the same bytes but for the compact IDs, which resolve alike. Equal
    // bytes around the ID streams lay them out alike.
    bool stores_alike(const Place& place, const objects::IdLookup& lookup, const Content& known) {
        const Place& before = known.place;
        if (place.jcid != before.jcid || place.size != before.size) return false;
        const std::uint8_t* a = place.data;
        const std::uint8_t* b = before.data;
        const bool same_table = place.table == before.table;
        // Equal indices below `agree` resolve alike without a look-up.
        const Agreement* agreement =
            same_table ? nullptr : &agreement_of(place.table, before.table);
        const std::uint32_t agree = agreement == nullptr ? 0 : agreement->agree;
        // Mostly the blob is stored again as it was, under a table that lists the same
        // identities first.
        if (std::memcmp(a, b, place.size) == 0 &&
            (same_table || top_of(a, known.streams) <= agree)) {
            return true;
        }
        const objects::IdLookup& lookup_before = agreement == nullptr ? lookup : *agreement->before;
        std::uint32_t from = 0;
        for (std::size_t stream = 0; stream < 3; ++stream) {
            const std::uint32_t start = known.streams[2 * stream];
            const std::uint32_t end = known.streams[2 * stream + 1];
            if (!same_bytes(a + from, b + from, start - from)) return false;
            for (std::uint32_t at = start; at < end; at += 4) {
                const std::uint32_t x = bytes::load_u32(a + at);
                const std::uint32_t y = bytes::load_u32(b + at);
                if (((x ^ y) & 0xFF) != 0) return false;
                if (x == y && (same_table || (x >> 8) < agree)) continue;
                const Guid* first = lookup.find(x >> 8);
                const Guid* second = lookup_before.find(y >> 8);
                if (first == nullptr || second == nullptr || *first != *second) return false;
            }
            from = end;
        }
        return same_bytes(a + from, b + from, place.size - from);
    }

    // The highest index of the compact IDs of a blob laid out by `layout`, plus one.
    static std::uint32_t top_of(const std::uint8_t* blob, const Layout& layout) {
        std::uint32_t top = 0;
        for (std::size_t stream = 0; stream < 3; ++stream) {
            for (std::uint32_t at = layout[2 * stream]; at < layout[2 * stream + 1]; at += 4) {
                top = std::max(top, (bytes::load_u32(blob + at) >> 8) + 1);
            }
        }
        return top;
    }

    // Stream headers are a word each: compared without a call.
    static bool same_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
        if (size == 0) return true;
        if (size == 4) return bytes::load_u32(a) == bytes::load_u32(b);
        return std::memcmp(a, b, size) == 0;
    }

    // Lists `object` to be read.
    Pick read(const objects::Object& object) {
        const auto pending = static_cast<std::uint32_t>(read_count_++);
        reads_[pending] = &object;
        return Pick{nullptr, pending};
    }

    // Whether two keyed contents hold the same properties and resolve to the same identities,
    // stream by stream.
    bool same_content(const Content& a, const Content& b) const {
        if (a.hash != b.hash || a.place.jcid != b.place.jcid || a.place.size != b.place.size) {
            return false;
        }
        for (std::size_t stream = 0; stream < 3; ++stream) {
            if (a.streams[2 * stream + 1] - a.streams[2 * stream] !=
                b.streams[2 * stream + 1] - b.streams[2 * stream]) {
                return false;
            }
        }
        if (!std::ranges::equal(a.properties(), b.properties())) return false;
        const bool same_table = a.place.table == b.place.table;
        const objects::IdLookup& first = lookup_at(a.place.table);
        const objects::IdLookup& second = lookup_at(b.place.table);
        for (std::size_t stream = 0; stream < 3; ++stream) {
            const std::uint8_t* x = a.place.data + a.streams[2 * stream];
            const std::uint8_t* y = b.place.data + b.streams[2 * stream];
            const std::uint32_t length = a.streams[2 * stream + 1] - a.streams[2 * stream];
            for (std::uint32_t at = 0; at < length; at += 4) {
                const std::uint32_t p = bytes::load_u32(x + at);
                const std::uint32_t q = bytes::load_u32(y + at);
                if (((p ^ q) & 0xFF) != 0) return false;
                if (p == q && same_table) continue;
                if (*first.find(p >> 8) != *second.find(q >> 8)) return false;
            }
        }
        return true;
    }

    // Hashes the key of `content`: the identities its compact IDs resolve to, stream by stream,
    // the size of its properties and their first bytes (the comparison takes them all). False
    // when an ID does not resolve (the read then says what is wrong).
    bool key(Content& content) {
        const objects::IdLookup& lookup = lookup_at(content.place.table);
        const std::uint8_t* blob = content.place.data;
        std::uint64_t h = (std::uint64_t{content.place.jcid} << 32 ^ content.place.size) * MIX;
        for (std::size_t stream = 0; stream < 3; ++stream) {
            for (std::uint32_t at = content.streams[2 * stream];
                 at < content.streams[2 * stream + 1]; at += 4) {
                const std::uint32_t compact = bytes::load_u32(blob + at);
                const Guid* guid = lookup.find(compact >> 8);
                if (guid == nullptr) return false;
                h = mix(h, ExGuid::raw(*guid, 0));
                h = mix(h, ExGuid::raw(*guid, 8) ^ std::uint64_t{compact & 0xFF} << 1);
            }
            // Streams stay apart: the same IDs split otherwise are other references.
            h = mix(h, stream + 1);
        }
        constexpr std::size_t LEADING = 64;
        const auto properties = content.properties();
        const auto leading = properties.first(std::min(properties.size(), LEADING));
        content.hash = static_cast<std::uint32_t>(hash_bytes(h, leading));
        return true;
    }

    // Lays out the ID streams of a blob; false when they cannot be read.
    static bool lay_out(std::span<const std::uint8_t> blob, Layout& layout) {
        bytes::Cursor cursor(blob, 0);
        const auto streams = properties::reference_streams(cursor);
        if (!streams) return false;
        std::uint32_t from = 0;
        std::size_t number = 0;
        for (const auto* stream : {&streams->objects, &streams->spaces, &streams->contexts}) {
            const auto ids = stream->ids;
            if (ids.size() % 4 != 0) return false;
            // An absent stream lies empty where the one before it ended.
            if (!ids.empty()) from = static_cast<std::uint32_t>(ids.data() - blob.data());
            layout[2 * number] = from;
            from += static_cast<std::uint32_t>(ids.size());
            layout[2 * number + 1] = from;
            ++number;
        }
        layout[6] = static_cast<std::uint32_t>(blob.size() - cursor.rest().size());
        return true;
    }

    // The entries of an ID table by index. The table is held until the parse ends, so that no
    // other table takes its place in memory while places are remembered.
    const objects::IdLookup& lookup_of(const objects::SharedIdTable& table) {
        if (table.get() == last_table_) return *last_lookup_;
        auto [at, made] = lookups_.try_emplace(table.get());
        if (made) at->second = {table, objects::IdLookup(table)};
        last_table_ = table.get();
        last_lookup_ = &at->second.second;
        return *last_lookup_;
    }
    // The entries of a table looked up already.
    const objects::IdLookup& lookup_at(const revisions::GlobalIdTable* table) const {
        if (table == last_table_) return *last_lookup_;
        return lookups_.at(table).second;
    }

    // An entry that resolves nothing.
    static bool is_zero(const Guid& guid) {
        return (ExGuid::raw(guid, 0) | ExGuid::raw(guid, 8)) == 0;
    }
    // How far two ID tables agree: every index below `agree` is in both, with the same GUID.
    struct Agreement {
        const objects::IdLookup* before = nullptr;
        std::uint32_t agree = 0;
    };
    struct TablePair {
        const revisions::GlobalIdTable* now;
        const revisions::GlobalIdTable* before;
        friend bool operator==(const TablePair&, const TablePair&) = default;
    };
    struct PairHash {
        std::size_t operator()(const TablePair& pair) const noexcept {
            const auto a = reinterpret_cast<std::uintptr_t>(pair.now);
            const auto b = reinterpret_cast<std::uintptr_t>(pair.before);
            return static_cast<std::size_t>(mix(a * MIX, b));
        }
    };
    // The agreement of the table `now` with the table `before`, whose entries are looked up
    // already. The objects of one revision mostly compare the same two tables.
    const Agreement& agreement_of(const revisions::GlobalIdTable* now,
                                  const revisions::GlobalIdTable* before) {
        const TablePair pair{now, before};
        if (last_agreement_ != nullptr && last_pair_ == pair) return *last_agreement_;
        auto [at, made] = agreements_.try_emplace(pair);
        if (made) {
            at->second.before = &lookups_.at(before).second;
            auto x = now->begin();
            auto y = before->begin();
            std::uint32_t agree = 0;
            while (x != now->end() && y != before->end() && x->first == agree &&
                   y->first == agree && x->second == y->second && !is_zero(x->second)) {
                ++x;
                ++y;
                ++agree;
            }
            at->second.agree = agree;
        }
        last_pair_ = pair;
        last_agreement_ = &at->second;
        return at->second;
    }

    // The keyed content equal to `content`, or NONE.
    std::uint32_t find_key(const Content& content) const {
        if (buckets_.empty()) return NONE;
        const std::size_t mask = buckets_.size() - 1;
        for (std::size_t at = content.hash & mask;; at = (at + 1) & mask) {
            const std::uint32_t held = buckets_[at];
            if (held == 0) return NONE;
            if (same_content(contents_[held - 1], content)) return held - 1;
        }
    }

    // Keys `contents_[number]`, hashed already.
    void place_key(std::uint32_t number) {
        if (2 * (keyed_ + 1) > buckets_.size()) {
            std::vector<std::uint32_t> keyed = std::move(buckets_);
            buckets_.assign(std::max<std::size_t>(16, 2 * keyed.size()), 0);
            for (const std::uint32_t held : keyed) {
                if (held != 0) put_key(held - 1, contents_[held - 1].hash);
            }
        }
        ++keyed_;
        put_key(number, contents_[number].hash);
    }
    void put_key(std::uint32_t number, std::size_t hash) {
        const std::size_t mask = buckets_.size() - 1;
        std::size_t at = hash & mask;
        while (buckets_[at] != 0) at = (at + 1) & mask;
        buckets_[at] = number + 1;
    }

    // Revisions come from the index's shared resolutions, not from `sources_.resolve`.
    bool shared_;
    const revisions::RevisionIndex& index_;
    const store::Store& store_;
    bool table_of_contents_;
    Sources sources_;
    std::shared_ptr<Pool> pool_;
    // Reads as Element::parse_with, keeping its room from one object to the next.
    ElementReader elements_;

    std::map<ExGuid, SpaceIds> spaces_;
    std::uint32_t built_ = 0;
    // Every content read and laid out; open addressing over the numbers of those keyed (1 +
    // number, 0 for none).
    Chunks<Content> contents_;
    // The place in `reads_` of each content the revision being built adds, from
    // `contents_before_` on (NONE for one its read does not make).
    std::size_t contents_before_ = 0;
    std::vector<std::uint32_t> pending_of_;
    std::vector<std::uint32_t> buckets_;
    std::size_t keyed_ = 0;
    // Rough hashes of the content read, each with the head of what waits under it (NONE once
    // keyed).
    objects::FlatIndex<std::size_t, Spread> rough_;
    std::vector<std::uint32_t> waiting_of_;
    std::unordered_map<const revisions::GlobalIdTable*,
                       std::pair<objects::SharedIdTable, objects::IdLookup>>
        lookups_;
    const revisions::GlobalIdTable* last_table_ = nullptr;
    const objects::IdLookup* last_lookup_ = nullptr;
    std::unordered_map<TablePair, Agreement, PairHash> agreements_;
    TablePair last_pair_{};
    const Agreement* last_agreement_ = nullptr;

    // Of the revision being built: its objects, the position of each in the revision built
    // before, those waiting for their reads, whether each is held as read, those to check, and
    // what is to be read (the objects and the elements read).
    std::vector<const objects::Object*> objects_;
    std::vector<std::uint32_t> befores_;
    std::vector<Deferred> deferred_;
    std::vector<Clean> clean_;
    std::vector<Check> checks_;
    std::vector<const objects::Object*> reads_;
    std::size_t read_count_ = 0;
    std::vector<const Element*> read_elements_;
};

}  // namespace

std::expected<Document, store::Error> Document::parse(const revisions::RevisionIndex& index) {
    Sources sources;
    sources.resolve = [&index](const ExGuid& space, const ExGuid& revision) {
        return index.resolve(space, revision);
    };
    sources.payloads = [store = index.store()](const revisions::Guid& guid) {
        return store.file_data(guid);
    };
    sources.backing = index.store().image();
    return Parser(index, std::move(sources), true).run();
}

std::expected<Document, store::Error> Document::parse_with(const revisions::RevisionIndex& index,
                                                           Sources sources) {
    return Parser(index, std::move(sources), false).run();
}

}  // namespace onestore::document
