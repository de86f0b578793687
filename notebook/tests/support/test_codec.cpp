#include "notebook/tests/support/test_codec.hpp"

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
    if (auto opened = reader.open('{', "an edit"); !opened) return std::unexpected(opened.error());
    while (true) {
        auto key = reader.key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        const std::string name(**key);
        if (auto colon = reader.colon(); !colon) return std::unexpected(colon.error());
        if (name == "filler") {
            if (auto skipped = reader.skip(); !skipped) return std::unexpected(skipped.error());
            continue;
        }
        auto number = reader.number("an unsigned number");
        if (!number) return std::unexpected(number.error());
        if (name == "at") {
            at = number->u;
        } else if (name == "record") {
            record = number->u;
        } else {
            return std::unexpected(Error::unknown_field(name, "`at`, `record` or `filler`"));
        }
    }
    if (auto end = reader.finish(); !end) return std::unexpected(end.error());
    if (!at) return std::unexpected(Error::missing_field("at"));
    if (!record || *record >= records_.size()) {
        return std::unexpected(Error::check("no such record"));
    }
    auto edit = records_[*record];
    if (edit.at != *at) return std::unexpected(Error::check("the record has another time"));
    // What the text holds: the edit with its slots emptied.
    for (auto* slot : queue::slots(edit.ops)) *slot = nullptr;
    return edit;
}

}  // namespace notebook::testing
