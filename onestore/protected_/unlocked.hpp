#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <utility>

#include "onestore/objects/object.hpp"
#include "onestore/primitives/primitives.hpp"
#include "onestore/protected_/crypto.hpp"
#include "onestore/protected_/error.hpp"
#include "onestore/revisions/exguid.hpp"
#include "onestore/revisions/index.hpp"

namespace onestore::protected_ {

// What one construction of an unlocked view may decrypt, so that a hostile file cannot make a
// background reader work without end.
struct UnlockLimits {
    // Objects of every resolved labelled revision, counted per revision.
    std::uint64_t objects = 1'000'000;
    // Stored bytes of the payloads decrypted, each payload once.
    std::uint64_t bytes = 268'435'456;
};

// A read-only, fully decrypted view of a protected section, built in one pass. The index, its
// store and the file image must outlive it; it owns the clear bytes and zeroes them when dropped.
class UnlockedSection {
  public:
    // (object space, file offset of the stored payload)
    using PropertyKey = std::pair<revisions::ExGuid, std::uint64_t>;

    static std::expected<UnlockedSection, Error> create(const revisions::RevisionIndex& index,
                                                        const Key& key,
                                                        const UnlockLimits& limits = {});

    // A revision with every encrypted property set replaced by the clear form this view holds.
    std::expected<objects::ResolvedRevision, store::Error> resolve(
        const revisions::ExGuid& space, const revisions::ExGuid& revision) const;

    const std::map<PropertyKey, primitives::SecretBytes>& property_sets() const {
        return property_sets_;
    }
    const std::map<revisions::Guid, primitives::SecretBytes>& payloads() const { return payloads_; }

  private:
    explicit UnlockedSection(const revisions::RevisionIndex& index) : index_(&index) {}

    const revisions::RevisionIndex* index_;
    std::map<PropertyKey, primitives::SecretBytes> property_sets_;
    std::map<revisions::Guid, primitives::SecretBytes> payloads_;
};

}  // namespace onestore::protected_
