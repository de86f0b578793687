/*
 * Turns an edit into JSON text and back by handing the work to the edit type's own writer and
 * reader. `write` builds the text in one secret buffer and copies it into the one it returns;
 * `read` parses the span it is given.
 */
#include "notebook/queue/json_codec.hpp"

#include "onestore/json/writer.hpp"
#include "onestore/op/op_json.hpp"

namespace notebook::queue {

std::expected<base::crypto::SecretBytes, onestore::json::Error> JsonCodec::write(
    const onestore::op::Edit& edit) const {
    // The text of a protected section's edit is as secret as its sealed row, growth copies too.
    onestore::json::TextWriter::Secret text;
    onestore::json::TextWriter writer(text);
    onestore::op::write_edit(writer, edit);
    // `write_edit` returns no error itself, so the writer must be asked before the text is used.
    auto done = writer.result();
    std::expected<base::crypto::SecretBytes, onestore::json::Error> result;
    if (done) {
        result = base::crypto::SecretBytes(text);
    } else {
        result = std::unexpected(std::move(done.error()));
    }
    return result;
}

std::expected<onestore::op::Edit, onestore::json::Error> JsonCodec::read(
    std::span<const std::uint8_t> text) const {
    return onestore::op::edit_from_bytes(text);
}

std::shared_ptr<const Codec> json_codec() {
    static const auto shared = std::make_shared<const JsonCodec>();
    return shared;
}

}  // namespace notebook::queue
