#pragma once

// The state of revision replays, shared by the replay itself and the handlers of object groups
// and reference-count overrides. Internal to the read side.
//
// A replay keeps nothing per object but numbers: every object ID of a space gets a slot once,
// every declaration a small record once (the node that made it, its table and its count), and
// the state of a revision is the declaration number of each slot. An `Object` is made from a
// record only when someone asks for it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/objects/flat_index.hpp"
#include "onestore/objects/global_ids.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/store/store.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/vocabulary/object_kinds.hpp"

namespace onestore::objects {

struct WordHash {
    std::size_t operator()(std::uint64_t key) const noexcept {
        key ^= key >> 33;
        key *= 0xFF51AFD7ED558CCDull;
        key ^= key >> 33;
        return static_cast<std::size_t>(key);
    }
};

// Dense numbers for the object IDs of one space: each ID gets the next slot the first time it is
// seen. The IDs of a space share few GUIDs: each is kept as the number of its GUID and its own
// number, in eight bytes.
class SlotTable {
  public:
    static constexpr std::uint32_t NONE = FlatIndex<std::uint64_t, WordHash>::NONE;

    // The slot of `id`, given one when new.
    std::uint32_t slot_of(const ExGuid& id) {
        return slots_.insert(std::uint64_t{guid_number(id.guid)} << 32 | id.n).first;
    }
    // The slot of `id`, or NONE.
    std::uint32_t find(const ExGuid& id) const {
        const std::uint32_t number = find_guid(id.guid);
        if (number == NONE) return NONE;
        return slots_.find(std::uint64_t{number} << 32 | id.n);
    }

    ExGuid id(std::uint32_t slot) const {
        const std::uint64_t key = slots_.keys()[slot];
        return ExGuid{guids_.keys()[key >> 32].guid, static_cast<std::uint32_t>(key)};
    }
    // A slot's ID as the number of its GUID << 32 | its number, and the distinct GUIDs by
    // number (each with number 0).
    std::uint64_t key(std::uint32_t slot) const { return slots_.keys()[slot]; }
    const std::vector<ExGuid>& guids() const { return guids_.keys(); }
    std::size_t size() const { return slots_.size(); }
    void shrink() {
        slots_.shrink();
        guids_.shrink();
    }

  private:
    // Mostly an ID has the GUID of the one before.
    bool is_last(const revisions::Guid& guid) const {
        if (last_ == NONE) return false;
        const revisions::Guid& last = guids_.keys()[last_].guid;
        return ExGuid::raw(last, 0) == ExGuid::raw(guid, 0) &&
               ExGuid::raw(last, 8) == ExGuid::raw(guid, 8);
    }
    std::uint32_t guid_number(const revisions::Guid& guid) {
        if (!is_last(guid)) last_ = guids_.insert(ExGuid{guid, 0}).first;
        return last_;
    }
    std::uint32_t find_guid(const revisions::Guid& guid) const {
        return is_last(guid) ? last_ : guids_.find(ExGuid{guid, 0});
    }

    FlatIndex<std::uint64_t, WordHash> slots_;
    FlatIndex<ExGuid, revisions::ExGuidHash> guids_;
    std::uint32_t last_ = NONE;
};


// One declaration: the node that made it, the table it was made under and its count (an override
// makes a new record with the new count).
struct Declared {
    static constexpr std::uint32_t ENCRYPTED = 0x80000000u;

    std::uint32_t slot = 0;
    std::uint32_t node = 0;  // the node's number in the store
    std::uint32_t table =
        0;  // table number, with ENCRYPTED for a declaration of an encrypted revision
    std::uint32_t ref_count = 0;

    std::uint32_t table_number() const { return table & ~ENCRYPTED; }
    bool encrypted() const { return (table & ENCRYPTED) != 0; }
    friend bool operator==(const Declared&, const Declared&) = default;
};

// What a space's declarations remember while its replays run, kept by whoever replays many
// spaces so that each reuses what an earlier one allocated.
struct ReplayMemory {
    // The slots of compact IDs, NONE for none yet, in blocks of 16 compact numbers of one GUID;
    // per GUID number and block, 1 + where its block lies in `slots`, 0 for none yet.
    std::vector<std::uint32_t> blocks;
    std::vector<std::uint32_t> slots;
    // The origin of every record by number.
    std::vector<std::uint32_t> origins;

    void clear() {
        blocks.clear();
        slots.clear();
        origins.clear();
    }
};

// The JCID every table-of-contents object has.
inline constexpr std::uint32_t TOC_JCID = store::object_kind::TOC_CONTAINER;

// Every declaration the replays of one space have made, with the space's slots and tables.
// Records are numbered from 1; 0 stands for no declaration.
class Declarations {
  public:
    explicit Declarations(store::Store store) : store_(std::move(store)) {}
    // A copy would point into the objects of the original.
    Declarations(const Declarations&) = delete;
    Declarations& operator=(const Declarations&) = delete;
    Declarations(Declarations&&) = default;
    Declarations& operator=(Declarations&&) = default;

    const store::Store& store() const { return store_; }

    SlotTable slots;
    IdTables tables;

    // Remembers what replays look up again in `memory` until `shrink`, starting it afresh.
    void remember_in(ReplayMemory& memory) {
        memory.clear();
        memory_ = &memory;
    }
    // The slot of compact ID `value` whose GUID `guid` has number `guid_number` in `tables`,
    // given one when new. Remembered per GUID and number while replays run: the same objects are
    // referenced under the tables of many revisions.
    std::uint32_t slot_of(std::uint32_t guid_number, std::uint32_t value,
                          const revisions::Guid& guid) {
        if (memory_ == nullptr) return slots.slot_of(ExGuid{guid, value & 0xFF});
        std::uint32_t& slot = remembered(guid_number, value);
        if (slot == SlotTable::NONE) slot = slots.slot_of(ExGuid{guid, value & 0xFF});
        return slot;
    }
    // The slot of that compact ID if it has one, or NONE.
    std::uint32_t find(std::uint32_t guid_number, std::uint32_t value,
                       const revisions::Guid& guid) const {
        if (memory_ != nullptr) {
            const std::size_t block = std::size_t{guid_number} * BLOCKS + (value & 0xFF) / BLOCK;
            if (block < memory_->blocks.size() && memory_->blocks[block] != 0) {
                const std::uint32_t slot =
                    memory_->slots[(std::size_t{memory_->blocks[block]} - 1) * BLOCK +
                                   (value & (BLOCK - 1))];
                if (slot != SlotTable::NONE) return slot;
            }
        }
        return slots.find(ExGuid{guid, value & 0xFF});
    }
    // What a replay learnt of a record, kept while replays run: its JCID, so that a
    // redeclaration is checked without decoding the node of the one held, and the stored
    // property set of a record made from a declaring node, so that its references are read
    // without decoding the node again.
    void note(std::uint32_t number, std::uint32_t type, Bytes properties = {}) {
        if (number > noted_.size()) grow_noted(number);
        Noted& noted = noted_[number - 1];
        noted.type = type;
        // A set too long to note is read from its node.
        if (properties.size() <= UINT32_MAX) {
            noted.properties = properties.data();
            noted.size = static_cast<std::uint32_t>(properties.size());
        }
    }
    std::optional<Bytes> properties(std::uint32_t number) const {
        if (number > noted_.size() || noted_[number - 1].size == 0) return std::nullopt;
        return Bytes(noted_[number - 1].properties, noted_[number - 1].size);
    }

    // A new record; `revised_type` is the JCID an object revision takes from the declaration it
    // revises (its node does not hold one); `origin` the record whose node it shares, if any (an
    // override of a count).
    std::uint32_t add(const Declared& declared, std::optional<std::uint32_t> revised_type,
                      std::uint32_t origin = 0);
    const Declared& at(std::uint32_t number) const { return records_[number - 1]; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(records_.size()); }

    // The JCID a record of an object revision took over, if it is one.
    std::optional<std::uint32_t> revised_type(std::uint32_t number) const;
    // Gives back what growing left unused and forgets what only replays use, once they are done,
    // remembering nothing more.
    void shrink();
    // The first record made from the node of record `number`: records with the same origin
    // hold the same data under the same table (a node is replayed once per space). Only while
    // replays run, or after replays that remembered nothing.
    std::uint32_t origin(std::uint32_t number) const {
        if (memory_ != nullptr && number <= memory_->origins.size()) {
            return memory_->origins[number - 1];
        }
        quillmere_invariant(origins_known_,
                            "origins are asked for while the replays remember them");
        if (origins_.empty() || number < origins_.front().first) return number;
        return origin_of_override(number);
    }

    // What a record stands for, read again from its node.
    std::uint32_t jcid(std::uint32_t number) const;
    ObjectData data(std::uint32_t number) const;
    // The record as an object, made once and kept until `forget_objects`.
    const Object& object(std::uint32_t number) const;
    // Drops every object made: no reference to one may be held. They are made again when asked
    // for.
    void forget_objects() const {
        made_ = std::vector<std::uint32_t>();
        objects_ = std::vector<std::vector<Object>>();
        made_count_ = 0;
    }

  private:
    std::uint32_t origin_of_override(std::uint32_t number) const;

    static constexpr std::size_t BLOCK = 16;
    static constexpr std::size_t BLOCKS = 256 / BLOCK;
    // The slot remembered for a compact ID, NONE for none yet; its block is made when one of its
    // numbers is first asked for.
    std::uint32_t& remembered(std::uint32_t guid_number, std::uint32_t value) {
        const std::size_t block = std::size_t{guid_number} * BLOCKS + (value & 0xFF) / BLOCK;
        if (block >= memory_->blocks.size()) {
            memory_->blocks.resize(std::size_t{tables.guids()} * BLOCKS, 0);
        }
        std::uint32_t& at = memory_->blocks[block];
        if (at == 0) {
            memory_->slots.resize(memory_->slots.size() + BLOCK, SlotTable::NONE);
            at = static_cast<std::uint32_t>(memory_->slots.size() / BLOCK);
        }
        return memory_->slots[(std::size_t{at} - 1) * BLOCK + (value & (BLOCK - 1))];
    }
    ReplayMemory* memory_ = nullptr;
    [[gnu::noinline]] void grow_noted(std::uint32_t number) {
        noted_.resize(std::max<std::size_t>(number, 2 * noted_.size()));
    }
    struct Noted {
        const std::uint8_t* properties = nullptr;
        std::uint32_t size = 0;  // of the property set; 0 for none
        std::uint32_t type = 0;  // 0 for none: every record's JCID has a flag set
    };
    std::vector<Noted> noted_;

    store::Store store_;
    std::vector<Declared> records_;
    // (record number, origin) of the records that are not their own origin, in number order,
    // for replays that remember nothing; those that remember keep them there alone, and forget
    // them once done.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> origins_;
    bool origins_known_ = true;
    // (record number, JCID) of the records of object revisions, in number order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> revised_types_;
    // Per record, 1 + the place of its object among those made, 0 for none yet; the objects lie
    // together in blocks that never move, each block reserved to twice the last, up to a limit,
    // so that few are allocated.
    mutable std::vector<std::uint32_t> made_;
    mutable std::vector<std::vector<Object>> objects_;
    mutable std::uint32_t made_count_ = 0;
};

// The changes made to a replay state, so that it can be taken back to where it was: the replays
// of a space's revisions walk its tree of revisions forward and back with one state.
class UndoLog {
  public:
    struct Entry {
        std::uint32_t array;
        std::uint32_t index;
        std::uint64_t old;
    };

    void record(std::uint32_t array, std::uint32_t index, std::uint64_t old) {
        if (size_ == block_end_) next_block();
        tail_[size_ & (BLOCK - 1)] = Entry{array, index, old};
        ++size_;
    }
    std::size_t mark() const { return size_; }
    // Calls `visit(entry)` for every change after `mark`, oldest first.
    template <typename Visit>
    void each_since(std::size_t mark, Visit&& visit) const {
        for (std::size_t i = mark; i < size_;) {
            const Entry* block = blocks_[i / BLOCK].get();
            const std::size_t end = std::min(size_, (i / BLOCK + 1) * BLOCK);
            for (; i < end; ++i) visit(block[i % BLOCK]);
        }
    }
    // Hands every change after `mark` to `restore`, newest first, and forgets them.
    template <typename Restore>
    void undo_to(std::size_t mark, Restore&& restore) {
        while (size_ > mark) {
            const std::size_t first = std::max(mark, (size_ - 1) / BLOCK * BLOCK);
            const Entry* block = blocks_[first / BLOCK].get();
            while (size_ > first) {
                --size_;
                restore(block[size_ % BLOCK]);
            }
        }
        seek();
    }

    // Forgets every change after `mark` without handing it back.
    void forget_to(std::size_t mark) {
        size_ = std::min(size_, mark);
        seek();
    }

  private:
    // Blocks, so that a long log is never copied to grow; the first starts small and doubles up
    // to a whole block, so that the log of a small space stays small.
    static constexpr std::size_t FIRST = 64;
    static constexpr std::size_t BLOCK = 1024;

    // Points `tail_` at the block that holds entry `size_` and `block_end_` where it ends; with
    // no room left, `block_end_` is `size_`, so that the next record makes room.
    void seek() {
        if (size_ == capacity_) {
            block_end_ = size_;
            return;
        }
        tail_ = blocks_[size_ / BLOCK].get();
        block_end_ = std::min(capacity_, (size_ / BLOCK + 1) * BLOCK);
    }
    void next_block() {
        if (size_ == capacity_) grow();
        seek();
    }
    void grow() {
        if (capacity_ >= BLOCK) {
            blocks_.push_back(std::make_unique_for_overwrite<Entry[]>(BLOCK));
            capacity_ += BLOCK;
            return;
        }
        const std::size_t size = capacity_ == 0 ? FIRST : 2 * capacity_;
        auto first = std::make_unique_for_overwrite<Entry[]>(size);
        if (capacity_ != 0) std::copy_n(blocks_[0].get(), size_, first.get());
        if (blocks_.empty()) {
            blocks_.push_back(std::move(first));
        } else {
            blocks_[0] = std::move(first);
        }
        capacity_ = size;
    }

    std::vector<std::unique_ptr<Entry[]>> blocks_;
    Entry* tail_ = nullptr;
    std::size_t block_end_ = 0;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

// What a chain replayed so far holds.
struct ReplayState {
    // The arrays an undo log names.
    static constexpr std::uint32_t ENTRIES = 0;
    static constexpr std::uint32_t SIGNED = 1;

    // Per slot, the number of the declaration the chain holds; 0 for none.
    std::vector<std::uint32_t> entries;
    // The root of each role, in role order.
    std::vector<std::pair<std::uint32_t, ExGuid>> roots;
    // Data recorded per (object slot, data signature group number), over the whole chain: the
    // declaration that first held it. Per slot a chain of its groups, newest first: `signed_head`
    // holds 1 + the index of the first link in `signed`, 0 for none. Taking a state back restores
    // the heads only; links no head leads to any more are left behind.
    struct Signed {
        std::uint32_t group;
        std::uint32_t declaration;
        std::uint32_t next;
    };
    std::vector<std::uint32_t> signed_head;
    std::vector<Signed> signed_links;
    // Dense numbers for data signature groups.
    FlatIndex<ExGuid, revisions::ExGuidHash> groups;
    // The table the last revision replayed ended with.
    std::uint32_t last_table = IdTables::EMPTY;

    std::uint32_t entry(std::uint32_t slot) const {
        return slot < entries.size() ? entries[slot] : 0;
    }
    // Back to the state before any revision, keeping what was allocated.
    void clear() {
        entries.clear();
        roots.clear();
        signed_head.clear();
        signed_links.clear();
        groups.clear();
        last_table = IdTables::EMPTY;
    }
    // Puts `value` in an array, recording the old value in `log` when there is one.
    void set(std::uint32_t array, std::uint32_t index, std::uint32_t value, UndoLog* log) {
        std::vector<std::uint32_t>& into = array == ENTRIES ? entries : signed_head;
        if (index >= into.size()) grow(into, index);
        if (log != nullptr) log->record(array, index, into[index]);
        into[index] = value;
    }
    void restore(const UndoLog::Entry& entry);

  private:
    // Makes room in `into` for `index`: slots come one by one, so it grows by more than one.
    [[gnu::noinline]] static void grow(std::vector<std::uint32_t>& into, std::uint32_t index) {
        into.resize(std::max<std::size_t>(std::size_t{index} + 1, 2 * into.size()), 0);
    }
};

struct Replay {
    Replay(Declarations& declared_in, ReplayState& state_in, UndoLog* log_in)
        : store(declared_in.store()),
          toc(store.header().kind == store::FileKind::TableOfContents),
          declared(declared_in),
          state(state_in),
          log(log_in),
          ids(declared_in.tables) {}

    const store::Store& store;
    const bool toc;
    Declarations& declared;
    ReplayState& state;
    UndoLog* log;
    GlobalIds ids;

    // Per revision.
    bool encrypted = false;
    // The numbers of the nodes still to handle, the next on top.
    std::vector<std::uint32_t> work;
    // The number of the data signature group in force.
    std::optional<std::uint32_t> signature_group;
    std::vector<ExGuid> groups_seen;
    bool in_group = false;
    std::uint32_t checksum = 0;

    // The number of the declaration the chain holds for `slot`, 0 for none.
    std::uint32_t held(std::uint32_t slot) const { return state.entry(slot); }
    // Makes `declared` the declaration of its slot, keeping the one held when it is the same; the
    // number of the declaration held.
    std::uint32_t hold(const Declared& record, std::optional<std::uint32_t> revised_type,
                       std::uint32_t origin = 0);

    std::uint32_t initial_checksum() const { return toc ? 0u : 0xFFFFFFFFu; }
    void advance_checksum(std::span<const std::uint8_t> bytes) {
        checksum = store::crc(checksum, bytes, toc);
    }
};

[[nodiscard]] std::expected<void, store::Error> handle_object_group(Replay& replay,
                                                                    const store::Node& node);
void handle_group_end(Replay& replay);
[[nodiscard]] std::expected<void, store::Error> handle_overrides(Replay& replay,
                                                                 const store::Node& node);

// Replays one revision, the nodes of its manifest, on top of what `replay` holds.
[[nodiscard]] std::expected<void, store::Error> replay_revision(Replay& replay,
                                                                const store::NodeSpan& nodes,
                                                                bool encrypted);

}  // namespace onestore::objects
