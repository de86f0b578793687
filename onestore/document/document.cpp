#include "onestore/document/document.hpp"

#include "onestore/bytes/cursor.hpp"
#include "onestore/invariant/invariant.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/revisions/walk.hpp"

#include <algorithm>
#include <bit>
#include <memory>
#include <set>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

namespace onestore::document {

namespace {

using store::Error;
using ErrorKind = store::Kind;

// The role of a revision's current label and of its content root.
constexpr std::uint32_t CURRENT_ROLE = 1;
// A note tag whose status has this bit carries its own action type.
constexpr std::uint16_t OWN_ACTION_TYPE = 0x0004;

std::unexpected<Error> fail(ErrorKind kind) {
    return std::unexpected(Error{kind, 0});
}

// (object space, context) still to be visited.
using Pending = std::pair<ExGuid, ExGuid>;

bool is_style(const ElementMap& elements, const ExGuid& id) {
    const auto found = elements.find(id);
    return found != elements.end() && found->second.kind.is<Kind::Style>();
}

std::expected<void, Error> check_text(const Element& element, const ElementMap& elements) {
    const auto* text = element.kind.get<Kind::RichText>();
    if (text == nullptr) return {};
    if (text->paragraph_style && !is_style(elements, *text->paragraph_style)) {
        return fail(ErrorKind::TextFormattingDoesNotReferenceAStyle);
    }
    for (const auto& run : text->runs) {
        if (run.format && !is_style(elements, *run.format)) {
            return fail(ErrorKind::TextFormattingDoesNotReferenceAStyle);
        }
    }
    return {};
}

std::expected<void, Error> check_tags(const Element& element, const ElementMap& elements) {
    std::set<std::uint16_t> action_types;
    for (const auto& tag : element.tags) {
        std::optional<std::uint16_t> action_type;
        if ((tag.status & OWN_ACTION_TYPE) != 0) {
            if (!tag.action_type) return fail(ErrorKind::NoteTagHasNoActionType);
            action_type = tag.action_type;
        } else {
            const Kind::TagDefinition* definition = nullptr;
            if (tag.definition) {
                const auto found = elements.find(*tag.definition);
                if (found != elements.end()) {
                    definition = found->second.kind.get<Kind::TagDefinition>();
                }
            }
            if (definition == nullptr) {
                return fail(ErrorKind::NoteTagDoesNotReferenceATagDefinition);
            }
            if (!definition->action_type) return fail(ErrorKind::NoteTagHasNoActionType);
            action_type = definition->action_type;
        }
        if (!action_types.insert(*action_type).second) {
            return fail(ErrorKind::RepeatedNoteTagActionType);
        }
    }
    return {};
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
std::expected<void, Error> check_history(const Space& space) {
    for (const auto& [revision_id, revision] : space.revisions) {
        for (const auto& [id, element] : revision.elements) {
            if (const auto* manifest = element.kind.get<Kind::Manifest>()) {
                if (!manifest->history) continue;
                const auto history = space.contexts.find(*manifest->history);
                if (history == space.contexts.end()) continue;
                const Element* root = context_root(space, history->second);
                if (root == nullptr || !root->kind.is<Kind::VersionHistory>()) {
                    return fail(ErrorKind::HistoryContextDoesNotResolveToVersionHistory);
                }
            } else if (const auto* proxy = element.kind.get<Kind::VersionProxy>()) {
                const auto version = space.contexts.find(proxy->context);
                if (version == space.contexts.end()) continue;
                const Element* root = context_root(space, version->second);
                if (root == nullptr || !root->kind.is<Kind::Manifest>()) {
                    return fail(ErrorKind::VersionContextDoesNotResolveToAHistoricalPage);
                }
            }
        }
    }
    return {};
}

// Property identifiers of the references that a document walk and its checks follow.
constexpr std::uint32_t CHILDREN = 0x24001C20;
constexpr std::uint32_t CONTENTS = 0x24001C1F;
constexpr std::uint32_t STRUCTURE = 0x24001D5F;
constexpr std::uint32_t TEXT_RUN_FORMATTING = 0x24001E13;
constexpr std::uint32_t PARAGRAPH_STYLE = 0x2000342C;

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
    const auto prune = [&](std::uint32_t property, std::vector<ExGuid>& ids) {
        if (std::none_of(ids.begin(), ids.end(), undeclared)) return;
        keep_raw(property, ids);
        std::erase_if(ids, undeclared);
    };
    prune(CHILDREN, element.children);
    prune(CONTENTS, element.contents);
    prune(STRUCTURE, element.structure);

    auto* text = element.kind.get<Kind::RichText>();
    if (text == nullptr) return;
    if (text->paragraph_style && undeclared(*text->paragraph_style)) {
        keep_raw(PARAGRAPH_STYLE, {*text->paragraph_style});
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
    keep_raw(TEXT_RUN_FORMATTING, std::move(formats));
}

}  // namespace

bool names_undeclared(const Element& element, const std::map<ExGuid, objects::Object>& objects) {
    return names_undeclared_by(element, [&objects](const ExGuid& id) { return !objects.contains(id); });
}

void drop_undeclared(Element& element, const std::map<ExGuid, objects::Object>& objects) {
    drop_undeclared_by(element, [&objects](const ExGuid& id) { return !objects.contains(id); });
}

std::expected<void, Error> check_element(const Element& element, const ElementMap& elements) {
    if (auto checked = check_text(element, elements); !checked) return checked;
    return check_tags(element, elements);
}

std::expected<void, Error> check_elements(const ElementMap& elements) {
    for (const auto& [id, element] : elements) {
        if (auto checked = check_element(element, elements); !checked) return checked;
    }
    return {};
}

namespace {

bool is_placeholder(const revisions::RevisionIndex& index) {
    const auto& spaces = index.spaces();
    return spaces.size() == 1 && spaces.begin()->first == index.root() &&
           spaces.begin()->second.revisions.empty();
}

class Parser {
  public:
    Parser(const revisions::RevisionIndex& index, Sources sources, bool shared)
        : shared_(shared),
          index_(index),
          store_(index.store()),
          table_of_contents_(store_.header().kind == store::FileKind::TableOfContents),
          sources_(std::move(sources)) {}
    // `alike_` compares through `ids_`: a parser stays where it was made.
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    std::expected<Document, Error> run() {
        if (!store_.mismatches().empty()) {
            return fail(ErrorKind::DocumentTransactionChecksumMismatch);
        }
        Document document;
        document.file = store_.header().file;
        document.root = index_.root();
        // A file created but never given a revision holds its root space alone, empty: a
        // section without pages, a table of contents without entries.
        if (is_placeholder(index_)) {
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
                return fail(ErrorKind::DocumentContextHasNoRevision);
            }
            space.contexts.emplace(context, *labelled);
            if (space.revisions.contains(*labelled)) continue;

            std::vector<Pending> pending;
            auto revision = read_revision(space_id, *labelled, pending);
            if (!revision) return std::unexpected(revision.error());
            space.revisions.emplace(*labelled, std::move(*revision));
            work.insert(work.end(), pending.begin(), pending.end());
        }

        for (const auto& [id, space] : document.spaces) {
            if (auto checked = check_history(space); !checked) {
                return std::unexpected(checked.error());
            }
        }
        return document;
    }

  private:
    // Resolves one revision, walks its objects from the roots and reads every one it reaches.
    // The pairs its objects refer to are appended to `pending`.
    std::expected<Revision, Error> read_revision(const ExGuid& space_id, const ExGuid& revision_id,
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
            auto found = index_.resolved(space_id, revision_id);
            if (!found) return std::unexpected(found.error());
            resolved = std::move(*found);
        } else {
            auto found = sources_.resolve(space_id, revision_id);
            if (!found) return std::unexpected(found.error());
            resolved = std::make_shared<const objects::ResolvedRevision>(std::move(*found));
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
                return fail(ErrorKind::DocumentObjectHasNoDeclaration);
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
                if (auto counted = index_.check_counts(space_id, revision_id); !counted) {
                    return std::unexpected(counted.error());
                }
            } else if (auto reachable = resolved->reachable(); !reachable) {
                return std::unexpected(reachable.error());
            }
        }

        Revision revision;
        revision.backing = sources_.backing;
        revision.roots = resolved->roots;
        for (const auto& [id, entry] : visited) {
            const objects::Object& object = *entry.first;
            if (entry.second != nullptr) {
                const objects::ObjectReferences& references = *entry.second;
                for (const auto& space : references.spaces) {
                    pending.emplace_back(space, revisions::DEFAULT_CONTEXT);
                }
                for (const auto& context : references.contexts) {
                    pending.emplace_back(space_id, context);
                }
            }
            const auto undeclared = [&resolved](const ExGuid& target) {
                return !resolved->objects.contains(target);
            };
            if (auto added = add(revision, id, object, undeclared); !added) {
                return std::unexpected(added.error());
            }
        }
        if (auto checked = check_elements(revision.elements); !checked) {
            return std::unexpected(checked.error());
        }
        return revision;
    }

    // `read_revision` over the objects of a checked walk, in ID order.
    std::expected<Revision, Error> read_walked(const ExGuid& space_id, const revisions::Walk& walk,
                                               std::vector<Pending>& pending) {
        for (const auto& references : walk.outward) {
            for (const auto& space : references->spaces) {
                pending.emplace_back(space, revisions::DEFAULT_CONTEXT);
            }
            for (const auto& context : references->contexts)
                pending.emplace_back(space_id, context);
        }
        Revision revision;
        revision.backing = sources_.backing;
        revision.roots = walk.roots();
        const auto undeclared = [&walk](const ExGuid& id) { return !walk.declares(id); };
        expect(walk.size());
        for (std::size_t i = 0; i < walk.size(); ++i) {
            if (auto added = add(revision, walk.id(i), walk.object(i), undeclared); !added) {
                return std::unexpected(added.error());
            }
        }
        if (auto checked = check_elements(revision.elements); !checked) {
            return std::unexpected(checked.error());
        }
        return revision;
    }

    // Adds the element of `object` to `revision` after the elements it holds; shared with other
    // revisions unless it names objects its revision does not declare.
    template <typename Undeclared>
    std::expected<void, Error> add(Revision& revision, const ExGuid& id,
                                   const objects::Object& object, const Undeclared& undeclared) {
        auto element = parse_element(object);
        if (!element) return std::unexpected(element.error());
        if (names_undeclared_by(**element, undeclared)) {
            auto own = std::make_shared<Element>(**element);
            drop_undeclared_by(*own, undeclared);
            *element = std::move(own);
        }
        revision.elements.share_hint(revision.elements.end(), id, std::move(*element));
        return {};
    }

    // The revisions of a space share most of their objects, and files with a page history store
    // most objects again in every revision that touches their page, at a new place and under a
    // new ID table, with the same properties and references. Such objects read alike: one
    // element serves them all, keyed by the properties after the ID streams and the identities
    // the compact IDs resolve to. The resolved IDs of every key lie end to end in `ids_`.
    struct Content {
        std::uint32_t jcid = 0;
        std::span<const std::uint8_t> properties;
        std::size_t first = 0;
        std::size_t count = 0;
        std::size_t hash = 0;
    };
    struct ContentHash {
        std::size_t operator()(const Content& key) const noexcept { return key.hash; }
    };
    struct ContentEqual {
        const std::vector<ExGuid>* ids;
        bool operator()(const Content& a, const Content& b) const {
            const auto at = [this](const Content& key) {
                return std::span<const ExGuid>(ids->data() + key.first, key.count);
            };
            return a.hash == b.hash && a.jcid == b.jcid && std::ranges::equal(at(a), at(b)) &&
                   std::ranges::equal(a.properties, b.properties);
        }
    };

    // A hash of the key: its identities, the size of its properties and their first bytes (the
    // comparison takes them all).
    std::size_t hash_of(const Content& key) const {
        constexpr std::uint64_t MIX = 0x9E3779B97F4A7C15ull;
        std::uint64_t h = (std::uint64_t{key.jcid} << 32 ^ key.properties.size()) * MIX;
        const auto add = [&h](std::uint64_t word) {
            h = (h ^ word) * MIX;
            h ^= h >> 29;
        };
        for (std::size_t i = key.first; i < key.first + key.count; ++i) {
            const ExGuid& id = ids_[i];
            add(bytes::load_u64(id.guid.data()));
            add(bytes::load_u64(id.guid.data() + 8) ^ std::uint64_t{id.n} << 1);
        }
        constexpr std::size_t LEADING = 64;
        const auto leading = key.properties.first(std::min(key.properties.size(), LEADING));
        std::size_t at = 0;
        for (; at + 8 <= leading.size(); at += 8) add(bytes::load_u64(leading.data() + at));
        std::uint64_t tail = 0;
        for (; at < leading.size(); ++at) tail = tail << 8 | leading[at];
        add(tail);
        return static_cast<std::size_t>(h);
    }

    // The key of a property-set object, its IDs appended to `ids_`; nothing when its ID streams
    // cannot be read or do not resolve (the parse then says what is wrong).
    std::optional<Content> content_of(const objects::Object& object) {
        const auto* stored = std::get_if<objects::Properties>(&object.data);
        const revisions::GlobalIdTable* table = object.global_ids.get();
        if (stored == nullptr || table == nullptr) return std::nullopt;
        bytes::Cursor cursor(stored->bytes, 0);
        const auto streams = properties::reference_streams(cursor);
        if (!streams) return std::nullopt;
        const auto& dense = dense_of(object.global_ids);
        Content key{object.jcid, cursor.rest(), ids_.size(), 0, 0};
        const auto unresolved = [&] {
            ids_.resize(key.first);
            return std::nullopt;
        };
        for (const auto* stream : {&streams->objects, &streams->spaces, &streams->contexts}) {
            const auto ids = stream->ids;
            if (ids.size() % 4 != 0) return unresolved();
            for (std::size_t at = 0; at < ids.size(); at += 4) {
                const std::uint32_t compact = bytes::load_u32(ids.data() + at);
                const std::uint32_t index = compact >> 8;
                const Guid* guid = index < dense.size() ? dense[index] : nullptr;
                if (guid == nullptr) {
                    const auto found = table->find(index);
                    if (found == table->end()) return unresolved();
                    guid = &found->second;
                }
                ids_.push_back(ExGuid{*guid, compact & 0xFF});
            }
            // Streams stay apart: the same IDs split otherwise are other references.
            ids_.push_back(ExGuid{});
        }
        key.count = ids_.size() - key.first;
        key.hash = hash_of(key);
        return key;
    }

    // The entries of an ID table by index, for the small indices tables use; larger ones are
    // found in the table itself. The table is held until the parse ends, so that no other table
    // takes its place in memory.
    const std::vector<const Guid*>& dense_of(const objects::SharedIdTable& table) {
        if (table.get() == last_table_) return *last_dense_;
        auto [at, made] = dense_.try_emplace(table.get());
        auto& [held, dense] = at->second;
        if (made) {
            held = table;
            // Tables number their entries from 0 up, mostly without gaps.
            const std::size_t most = std::min<std::size_t>(4096, 2 * table->size() + 16);
            for (const auto& [index, guid] : *table) {
                if (index >= most) break;
                if (index >= dense.size()) dense.resize(index + 1, nullptr);
                dense[index] = &guid;
            }
        }
        last_table_ = table.get();
        last_dense_ = &dense;
        return dense;
    }

    std::expected<std::shared_ptr<Element>, Error> parse_element(const objects::Object& object) {
        // File data also names its extension, and encrypted data is not read: such objects are
        // read each time.
        const auto* stored = std::get_if<objects::Properties>(&object.data);
        if (stored == nullptr) return parse_alone(object);
        // Revisions that keep an object unchanged hold the same blob under the same table: met
        // again soon after, it is found by place without a key.
        const Place place{stored->bytes.data(), stored->bytes.size(), object.global_ids.get(),
                          object.jcid};
        Recent* recent = nullptr;
        if (!recent_.empty()) {
            recent = &recent_[place.slot() & (recent_.size() - 1)];
            if (recent->element != nullptr && recent->place == place) return *recent->element;
        }

        auto key = content_of(object);
        if (!key) return parse_alone(object);
        const std::shared_ptr<Element>* element = nullptr;
        if (const auto same = alike_.find(*key); same != alike_.end()) {
            ids_.resize(key->first);
            element = &same->second;
        } else {
            auto parsed = parse_alone(object);
            if (!parsed) return parsed;
            element = &alike_.emplace(*key, std::move(*parsed)).first->second;
        }
        if (recent != nullptr) *recent = Recent{place, element};
        return *element;
    }

    struct Place {
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
        const revisions::GlobalIdTable* table = nullptr;
        std::uint32_t jcid = 0;
        friend bool operator==(const Place&, const Place&) = default;
        std::size_t slot() const {
            std::uint64_t h = reinterpret_cast<std::uintptr_t>(data) * 0x9E3779B97F4A7C15ull;
            h ^= reinterpret_cast<std::uintptr_t>(table) * 0xBF58476D1CE4E5B9ull;
            return static_cast<std::size_t>(h >> 32);
        }
    };
    // The element of a place, pointing into `alike_`.
    struct Recent {
        Place place;
        const std::shared_ptr<Element>* element = nullptr;
    };

    // Room in the cache of places for a revision of `objects` objects; it grows with the
    // largest revision and forgets what it held when it does.
    void expect(std::size_t objects) {
        const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(objects, 16));
        if (recent_.size() < wanted) recent_.assign(wanted, Recent{});
    }

    std::expected<std::shared_ptr<Element>, Error> parse_alone(const objects::Object& object) {
        auto element = Element::parse_with(object, table_of_contents_, sources_.payloads);
        if (!element) return std::unexpected(element.error());
        return std::make_shared<Element>(std::move(*element));
    }

    std::vector<ExGuid> ids_;
    std::vector<Recent> recent_;
    std::unordered_map<Content, std::shared_ptr<Element>, ContentHash, ContentEqual> alike_{
        0, ContentHash{}, ContentEqual{&ids_}};
    std::unordered_map<const revisions::GlobalIdTable*,
                       std::pair<objects::SharedIdTable, std::vector<const Guid*>>>
        dense_;
    const revisions::GlobalIdTable* last_table_ = nullptr;
    const std::vector<const Guid*>* last_dense_ = nullptr;
    // Revisions come from the index's shared resolutions, not from `sources_.resolve`.
    bool shared_;
    const revisions::RevisionIndex& index_;
    const store::Store& store_;
    bool table_of_contents_;
    Sources sources_;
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
