/*
 * Builds the errors of a folder scan. Each named factory composes the full sentence once, from a
 * fixed prefix and the path, and stores it beside the kind, the path and any wrapped error. The
 * public constructor works the other way: it takes a finished sentence and derives the kind from
 * the cause. Printing returns the stored sentence, while debug() lays out all four fields.
 */
#include "notebook/discover/error.hpp"

#include <array>

namespace notebook::discover {

namespace {

// The sentences of the scan, before the path they concern.
constexpr std::string_view CANNOT_READ = "Cannot read ";
constexpr std::string_view INVALID_FILE = "Invalid notebook file ";
constexpr std::string_view LIMIT = "Discovery limit exceeded at ";
constexpr std::string_view CHANGED = "Directory changed during discovery: ";
constexpr std::string_view ENTRY = "Invalid or unsupported directory entry: ";

std::string joined(std::string_view prefix, std::string_view path) {
    std::string text(prefix);
    text += path;
    return text;
}

}  // namespace

Error Error::io(std::string path, base::os::Error error) {
    // Built before the return line because path and error are moved away there; reading them
    // afterwards would give moved-from values.
    auto sentence = joined(CANNOT_READ, path) + ": " + error.to_string();
    return Error(Kind::Io, std::move(path), std::move(sentence), Cause{std::move(error)});
}

Error Error::document(std::string path, onestore::store::Error error) {
    auto sentence = joined(INVALID_FILE, path) + ": " + error.to_string();
    Error out(Kind::Document, std::move(path), std::move(sentence), std::nullopt);
    // Index 1 picks the format error by its position in Cause, so reordering the variant's types
    // would break this line.
    out.cause_.emplace(std::in_place_index<1>, error);
    return out;
}

Error Error::limit(std::string path) {
    auto sentence = joined(LIMIT, path);
    return Error(Kind::Limit, std::move(path), std::move(sentence), std::nullopt);
}

Error Error::changed(std::string path) {
    auto sentence = joined(CHANGED, path);
    return Error(Kind::Changed, std::move(path), std::move(sentence), std::nullopt);
}

Error Error::entry(std::string path) {
    auto sentence = joined(ENTRY, path);
    return Error(Kind::Entry, std::move(path), std::move(sentence), std::nullopt);
}

// kind_ is declared before cause_, so it is worked out while the parameter still holds its value.
// path_ stays empty.
Error::Error(std::string sentence, std::optional<Cause> cause)
    : kind_(!cause                                              ? Kind::Entry
            : std::holds_alternative<base::os::Error>(*cause) ? Kind::Io
                                                                : Kind::Document),
      sentence_(std::move(sentence)),
      cause_(std::move(cause)) {}

// The pointer aims into this error's own cause_ and lives no longer than it; a wrapped format
// error gives null too.
const base::os::Error* Error::io_error() const {
    return cause_ ? std::get_if<base::os::Error>(&*cause_) : nullptr;
}

std::string_view name(Error::Kind kind) {
    static constexpr std::array NAMES = {std::string_view{"Io"}, std::string_view{"Document"},
                                         std::string_view{"Limit"}, std::string_view{"Changed"},
                                         std::string_view{"Entry"}};
    // NAMES must keep the order of Kind, since the enum's number is the index; at() throws for a
    // number past the end.
    return NAMES.at(static_cast<std::size_t>(kind));
}

std::string Error::debug() const {
    std::string text = "Error { message: \"" + sentence_ + "\", cause: ";
    if (!cause_) {
        text += "None";
    } else {
        text += std::visit([](const auto& inner) { return inner.debug(); }, *cause_);
    }
    text += ", kind: ";
    text += name(kind_);
    text += ", path: \"" + path_ + "\"";
    return text + " }";
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
    return out << error.to_string();
}

}  // namespace notebook::discover
