#pragma once

// The section password dialog's modes with what the user typed into them, and what its buttons
// do to them. The window lays it out every frame (password.cpp); checking, setting and forgetting
// passwords belong to the application state.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillmere/protection/secret.hpp"

namespace quillmere::library {
class Library;
}

namespace quillmere::protection {

// The dialog's fixed sentences.
inline constexpr std::string_view INCORRECT = "Password is incorrect.";
inline constexpr std::string_view ENTER_A_PASSWORD = "Enter a password.";
inline constexpr std::string_view NO_MATCH = "The passwords don\u2019t match.";
inline constexpr std::string_view NO_NEW_MATCH = "The new passwords don\u2019t match.";
inline constexpr std::string_view CAUTION =
    "If you lose or forget the password, Quillmere cannot recover your data. (Remember that "
    "passwords are case-sensitive.)";
// Lock All when the page shown could not be stored: that section stays open, the rest lock.
inline constexpr std::string_view NOT_LOCKED_TITLE = "Couldn't lock every section";
inline constexpr std::string_view NOT_LOCKED =
    "The page shown couldn't be saved, so its section was left open. Every other section is "
    "locked.";
// What a busy dialog says while its check or change runs.
inline constexpr std::string_view UNLOCKING = "Unlocking\u2026";
inline constexpr std::string_view CHANGING = "Changing the password\u2026";

struct Unlock {
    Secret password;
    bool incorrect = false;
};
struct Status {};
struct Set {
    Secret password;
    Secret confirmation;
    std::optional<std::string> error;
};
struct Change {
    Secret old_password;
    Secret password;
    Secret confirmation;
    std::optional<std::string> error;
};
struct Remove {
    Secret password;
    bool incorrect = false;
};

using Dialog = std::variant<Unlock, Status, Set, Change, Remove>;

// The title the layout shows and announces.
std::string_view title(const Dialog& dialog);
// The password fields in order, with their prompts.
std::size_t field_count(const Dialog& dialog);
Secret& field(Dialog& dialog, std::size_t index);
std::string_view prompt(const Dialog& dialog, std::size_t index);
// A prompt as a field's accessible name: every trailing ":" removed.
std::string_view spoken(std::string_view prompt);
// The error row's message; none when the mode shows none.
std::optional<std::string_view> problem(const Dialog& dialog);

// A section's name in the dialog: the last "/" component of its path without a trailing ".one".
std::string display_name(std::string_view path);
// "Section “{name}” is password protected." or "… is not password protected.".
std::string status_line(std::string_view path, bool protected_);

// The buttons the layout draws, in row order: the Status mode's own for a section that is or is
// not protected, else "Cancel" and the default "OK".
std::vector<std::string_view> buttons(const Dialog& dialog, bool protected_);

// What pressing a button (by its label; "OK" for Enter) asks of the state once the dialog took
// it in: the dialog changed in place (a mode switched to, an error shown with the fields emptied).
enum class Pressed : std::uint8_t {
    // Nothing more: the dialog stays, perhaps in another mode.
    Stay,
    Close,
    LockAll,
    // The dialog's password goes to be checked (Unlock, Change, Remove).
    Submit,
    // A valid new password of the Set mode goes to be set.
    SetPassword,
};
Pressed press(Dialog& dialog, std::string_view button);

}  // namespace quillmere::protection
