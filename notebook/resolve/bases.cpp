#include "notebook/resolve/bases.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/crypto/aead.hpp"
#include "onestore/section/section.hpp"

namespace notebook::resolve {

namespace {

using onestore::revisions::ObjectSpace;
using onestore::section::current;

constexpr std::array<std::uint8_t, 4> PAGE = {'p', 'a', 'g', 'e'};
constexpr std::array<std::uint8_t, 8> CONFLICT = {'c', 'o', 'n', 'f', 'l', 'i', 'c', 't'};

// One hash input: the merge label, a short label and up to two identities. The search derives
// identities in its inner loops, so a short label's input stays on the stack.
class Input {
  public:
    static constexpr std::size_t SHORT_LABEL = 32;

    // A longer label moves the input to the heap as it is put.
    Input(std::span<const std::uint8_t> label, const ExGuid& id) {
        put(MERGE_LABEL);
        put(label);
        put(id);
    }

    // The GUID bytes as the store writes them (they are kept that way), then the number
    // little-endian.
    void put(const ExGuid& id) {
        put(id.guid);
        const std::array<std::uint8_t, 4> number = {
            static_cast<std::uint8_t>(id.n), static_cast<std::uint8_t>(id.n >> 8),
            static_cast<std::uint8_t>(id.n >> 16), static_cast<std::uint8_t>(id.n >> 24)};
        put(number);
    }

    // The digest's first 16 bytes as the GUID's stored bytes, number 1.
    ExGuid digest() const {
        const auto digest = base::crypto::sha256(long_ ? std::span<const std::uint8_t>(*long_)
                                                         : std::span(short_.data(), size_));
        ExGuid out;
        std::copy_n(digest.begin(), out.guid.size(), out.guid.begin());
        out.n = 1;
        return out;
    }

  private:
    void put(std::span<const std::uint8_t> bytes) {
        // Moving to the heap when the bytes would not fit also tells the compiler they do.
        if (!long_ && bytes.size() > short_.size() - size_) {
            long_.emplace(short_.begin(), short_.begin() + static_cast<std::ptrdiff_t>(size_));
        }
        if (bytes.empty()) return;
        if (long_) {
            // Resized and copied, not inserted: GCC 12 warns falsely on a vector's range insert.
            const std::size_t at = long_->size();
            long_->resize(at + bytes.size());
            std::memcpy(long_->data() + at, bytes.data(), bytes.size());
            return;
        }
        std::memcpy(short_.data() + size_, bytes.data(), bytes.size());
        size_ += bytes.size();
    }

    std::array<std::uint8_t, MERGE_LABEL.size() + SHORT_LABEL + 2 * ExGuid::STORED_SIZE> short_{};
    std::size_t size_ = 0;
    std::optional<std::vector<std::uint8_t>> long_;
};

const ObjectSpace* find(const Spaces& spaces, const ExGuid& id) {
    const auto found = spaces.find(id);
    return found == spaces.end() ? nullptr : &found->second;
}

// Walks the version's history of one space back from its head, then the remote's from its current
// revision, for the first revision both histories know, directly or through a derived identity.
// Each walk takes at most one step per revision its index holds, so a dependency cycle in a
// hand-built index cannot hold it.
std::optional<ExGuid> base_of(const Spaces& remote_spaces, const ObjectSpace& version,
                              const ObjectSpace* remote, const ExGuid& head) {
    std::optional<ExGuid> x = head;
    for (std::size_t steps = 0; x && steps <= version.revisions.size(); ++steps) {
        if (remote) {
            if (remote->revisions.contains(*x)) return x;
            if (remote->revisions.contains(named(*x, PAGE))) return x;
            for (const auto& [k, revision] : remote->revisions) {
                if (k == merged(*x, revision.dependency)) return x;
            }
        }
        if (remote_spaces.contains(named(*x, CONFLICT))) return x;
        const auto own = version.revisions.find(*x);
        if (own == version.revisions.end()) break;
        if (remote) {
            for (const auto& [k, revision] : remote->revisions) {
                if (merged(k, own->second.dependency) == *x) return k;
                if (named(k, PAGE) == *x) return k;
            }
        }
        x = own->second.dependency;
    }

    if (!remote) return std::nullopt;
    std::optional<ExGuid> y = current(*remote);
    for (std::size_t steps = 0; y && steps <= remote->revisions.size(); ++steps) {
        if (version.revisions.contains(*y)) return y;
        const auto own = remote->revisions.find(*y);
        if (own == remote->revisions.end()) break;
        for (const auto& [k, revision] : version.revisions) {
            if (merged(k, own->second.dependency) == *y) return k;
            if (named(k, PAGE) == *y) return k;
        }
        y = own->second.dependency;
    }
    return std::nullopt;
}

}  // namespace

ExGuid named(const ExGuid& id, std::span<const std::uint8_t> label) {
    return Input(label, id).digest();
}

ExGuid named(const ExGuid& id, std::string_view label) {
    return named(id, std::span(reinterpret_cast<const std::uint8_t*>(label.data()), label.size()));
}

ExGuid merged(const ExGuid& id, const std::optional<ExGuid>& other) {
    Input input(PAGE, id);
    if (other) input.put(*other);
    return input.digest();
}

Bases merge_bases(const Spaces& remote, const Spaces& version, const ExGuid& root) {
    Bases out;
    for (const auto& [id, space] : version) {
        const auto head = current(space);
        if (!head) continue;
        out.heads.emplace(id, *head);
        if (auto base = base_of(remote, space, find(remote, id), *head))
            out.bases.emplace(id, *base);
    }
    for (const auto& [id, head] : out.heads) {
        const auto base = out.bases.find(id);
        if (base == out.bases.end()) {
            out.changed.insert(id);
            if (remote.contains(id)) out.unrelated.insert(id);
        } else if (base->second != head) {
            out.changed.insert(id);
        }
    }
    for (const auto& [id, base] : out.bases) out.related.insert(id);
    out.root_unrelated = out.unrelated.contains(root);
    for (const auto& [id, head] : out.heads) {
        if (out.root_unrelated || out.unrelated.contains(id)) out.bases.try_emplace(id, head);
    }
    return out;
}

Bases merge_bases(const onestore::revisions::RevisionIndex& remote,
                  const onestore::revisions::RevisionIndex& version) {
    return merge_bases(remote.spaces(), version.spaces(), version.root());
}

}  // namespace notebook::resolve
