#pragma once

// Checking a section's password: the file read through its notebook's storage and its key opened
// from the encryption descriptor. Blocks (a file read and up to a million rounds of hashing): runs
// on a job, never on the UI thread.

#include <expected>
#include <string_view>

#include "quillmere/error.hpp"
#include "quillmere/library/library.hpp"

namespace quillmere::protection {

// The key the password opens for the section at `path`. A library that holds no notebook fails
// with a not-found I/O error; a file that is no section with its store error; a password the
// verifier refuses, a profile not read, a work limit or a damaged descriptor with the notebook's
// `Protected` error.
[[nodiscard]] std::expected<library::Key, Error> open_key(const library::Library& library,
                                                          std::string_view path,
                                                          std::string_view password);

// How the dialog takes a check's failure: only a password the verifier refused reopens it with
// "Password is incorrect."; anything else is an alert of its own sentence.
bool incorrect(const Error& error);

// The unlock of a section: its key opened and kept, then the section opened with it and given to
// the library's kept sessions, so that showing it next takes that session. A failure to open the
// section after the key is kept leaves the key kept: the section shows, or says why, as any other.
[[nodiscard]] std::expected<void, Error> unlock(const std::shared_ptr<library::Library>& library,
                                                std::string_view path, std::string_view password,
                                                const std::shared_ptr<library::Wake>& wake);

}  // namespace quillmere::protection
