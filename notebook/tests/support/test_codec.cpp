/*
 * Turns an edit into a short JSON text and back without writing out its operations. Writing keeps
 * the whole edit in a list inside the codec and puts its position there into the text; reading
 * parses the text and fetches the edit by that position. A text therefore means something only to
 * a codec that holds the same list.
 */
#include "notebook/tests/support/test_codec.hpp"

#include "base/result/try.hpp"
#include "notebook/queue/queue.hpp"
#include "onestore/json/reader.hpp"

namespace notebook::testing {

using onestore::json::Error;
using onestore::json::Kind;

std::expected<base::crypto::SecretBytes, Error> RecordCodec::write(
    const onestore::op::Edit& edit) const {
    auto copy = edit;
    for (const auto* slot : queue::slots(copy.ops)) {
        if (*slot) return std::unexpected(Error::check("a byte slot reached the edit text"));
    }
    // Taken before the push, so it is the index the new record gets: the first edit is record 0.
    const std::size_t index = records_.size();
    records_.push_back(edit);
    std::string text =
        "{\"at\":" + std::to_string(edit.at) + ",\"record\":" + std::to_string(index) +
        ",\"filler\":\"plain edit text number " + std::to_string(index) + " of the queue tests\"}";
    texts_.push_back(text);
    return base::crypto::SecretBytes(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::expected<onestore::op::Edit, Error> RecordCodec::read(
    std::span<const std::uint8_t> text) const {
    onestore::json::Reader reader(text);
    std::optional<std::uint64_t> at;
    std::optional<std::uint64_t> record;
    RETURN_IF_ERROR(reader.open('{', "an edit"));
    // Fields may come in any order, and a repeated one overwrites the earlier value.
    while (true) {
        ASSIGN_OR_RETURN(auto key, reader.key());
        if (!key) break;
        const std::string name(*key);
        RETURN_IF_ERROR(reader.colon());
        if (name == "filler") {
            RETURN_IF_ERROR(reader.skip());
            continue;
        }
        ASSIGN_OR_RETURN(auto number, reader.number("an unsigned number"));
        if (name == "at") {
            at = number.u;
        } else if (name == "record") {
            record = number.u;
        } else {
            return std::unexpected(Error::unknown_field(name, "`at`, `record` or `filler`"));
        }
    }
    RETURN_IF_ERROR(reader.finish());
    if (!at) return std::unexpected(Error::missing_field("at"));
    if (!record || *record >= records_.size()) {
        return std::unexpected(Error::check("no such record"));
    }
    // A copy, so that emptying the slots leaves the kept record as it was.
    auto edit = records_[*record];
    // Catches a text whose index exists but names another edit's record.
    if (edit.at != *at) return std::unexpected(Error::check("the record has another time"));
    // What the text holds: the edit with its slots emptied.
    for (auto* slot : queue::slots(edit.ops)) *slot = nullptr;
    return edit;
}

}  // namespace notebook::testing
