#pragma once

// A protected section unlocked for reading: a decrypted view of every labelled revision within
// limits on what one unlock may decrypt.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <utility>

#include "base/crypto/crypto.hpp"
#include "onestore/document/document.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/protected_/crypto.hpp"
#include "onestore/protected_/error.hpp"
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

// A read-only, fully decrypted view of a protected section, built in one pass. It keeps the index
// (and so the file image) and owns the clear bytes, zeroing them when the last user lets go.
class UnlockedSection {
  public:
    // (object space, file offset of the stored payload)
    using PropertyKey = std::pair<revisions::ExGuid, std::uint64_t>;

    [[nodiscard]] static std::expected<UnlockedSection, Error> create(
        const revisions::RevisionIndex& index, const Key& key, const UnlockLimits& limits = {});

    // A revision with every encrypted property set replaced by the clear form this view holds.
    [[nodiscard]] std::expected<objects::ResolvedRevision, store::Error> resolve(
        const revisions::ExGuid& space, const revisions::ExGuid& revision) const;

    // The section's document model, read from the clear forms this view holds.
    [[nodiscard]] std::expected<document::Document, store::Error> document() const;

    const std::map<PropertyKey, base::crypto::SecretBytes>& property_sets() const {
        return clear_->property_sets;
    }
    const std::map<revisions::Guid, base::crypto::SecretBytes>& payloads() const {
        return clear_->payloads;
    }

  private:
    // Shared with the documents read from the view, whose elements point into these bytes.
    struct Clear {
        std::map<PropertyKey, base::crypto::SecretBytes> property_sets;
        std::map<revisions::Guid, base::crypto::SecretBytes> payloads;
    };

    explicit UnlockedSection(const revisions::RevisionIndex& index)
        : index_(index), clear_(std::make_shared<Clear>()) {}

    revisions::RevisionIndex index_;
    std::shared_ptr<Clear> clear_;
};

}  // namespace onestore::protected_
