/*
 * Holds the rules of the password dialog apart from any drawing. Each mode's title, prompts,
 * fields, error and buttons are read off the variant, and press turns a button's label into a
 * change of the dialog in place or a request to the caller. field and prompt share the index range
 * that field_count gives. Errors raised here concern the typed text alone; whether a password
 * opens the section is for the caller to find out, which then shows the dialog again with its
 * error set.
 */
#include "quillmere/protection/dialog.hpp"

#include "base/invariant/invariant.hpp"

namespace quillmere::protection {

namespace {

// Joins one lambda per mode into a single visitor; a mode added to Dialog without a lambda in
// title fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// Goes through field, so it reaches the secrets of whichever mode is held; Status has none and
// nothing happens.
void empty_all(Dialog& dialog) {
    for (std::size_t i = 0; i < field_count(dialog); ++i) field(dialog, i).clear();
}

}  // namespace

std::string_view title(const Dialog& dialog) {
    return std::visit(Overloaded{
                          [](const Unlock&) { return std::string_view("Protected Section"); },
                          [](const Status&) { return std::string_view("Password Protection"); },
                          [](const Set&) { return std::string_view("Password Protection"); },
                          [](const Change&) { return std::string_view("Change Password"); },
                          [](const Remove&) { return std::string_view("Remove Password"); },
                      },
                      dialog);
}

std::size_t field_count(const Dialog& dialog) {
    // Indexed by the variant's position, so the order must follow Dialog's alternatives: Unlock 1,
    // Status 0, Set 2, Change 3, Remove 1.
    constexpr std::size_t COUNTS[] = {1, 0, 2, 3, 1};
    return COUNTS[dialog.index()];
}

Secret& field(Dialog& dialog, std::size_t index) {
    // Status has no fields, so every index fails here and the last line below only ever meets
    // Unlock.
    quillmere_invariant(index < field_count(dialog), "A dialog's field is one of its own");
    if (auto* set = std::get_if<Set>(&dialog)) return index == 0 ? set->password : set->confirmation;
    if (auto* change = std::get_if<Change>(&dialog)) {
        // The same order as the CHANGE prompts: index 0 is the old password in both.
        Secret* fields[] = {&change->old_password, &change->password, &change->confirmation};
        return *fields[index];
    }
    if (auto* remove = std::get_if<Remove>(&dialog)) return remove->password;
    return std::get<Unlock>(dialog).password;
}

std::string_view prompt(const Dialog& dialog, std::size_t index) {
    quillmere_invariant(index < field_count(dialog), "A dialog's field is one of its own");
    if (std::holds_alternative<Set>(dialog)) {
        return index == 0 ? "Enter Password:" : "Confirm Password:";
    }
    if (std::holds_alternative<Change>(dialog)) {
        constexpr std::string_view CHANGE[] = {"Old Password:", "Enter New Password:",
                                               "Confirm Password:"};
        return CHANGE[index];
    }
    if (std::holds_alternative<Remove>(dialog)) {
        return "To remove password protection, enter the current password:";
    }
    return "Enter Password:";
}

std::string_view spoken(std::string_view prompt) {
    while (prompt.ends_with(':')) prompt.remove_suffix(1);
    return prompt;
}

std::optional<std::string_view> problem(const Dialog& dialog) {
    if (const auto* unlock = std::get_if<Unlock>(&dialog); unlock && unlock->incorrect) {
        return INCORRECT;
    }
    if (const auto* remove = std::get_if<Remove>(&dialog); remove && remove->incorrect) {
        return INCORRECT;
    }
    // Set and Change keep their own text, so the view returned points into the dialog and lasts
    // only while that error stays unchanged.
    if (const auto* set = std::get_if<Set>(&dialog); set && set->error) return *set->error;
    if (const auto* change = std::get_if<Change>(&dialog); change && change->error) {
        return *change->error;
    }
    return std::nullopt;
}

std::string display_name(std::string_view path) {
    // "Work/Plans.one" gives "Plans"; a path without a slash is taken whole.
    if (const auto slash = path.rfind('/'); slash != std::string_view::npos) {
        path.remove_prefix(slash + 1);
    }
    if (path.ends_with(".one")) path.remove_suffix(4);
    return std::string(path);
}

std::string status_line(std::string_view path, bool protected_) {
    return "Section \u201C" + display_name(path) +
           (protected_ ? "\u201D is password protected." : "\u201D is not password protected.");
}

std::vector<std::string_view> buttons(const Dialog& dialog, bool protected_) {
    if (!std::holds_alternative<Status>(dialog)) return {"Cancel", "OK"};
    if (protected_) return {"Change Password", "Remove Password", "Lock All", "Close"};
    return {"Set Password", "Lock All", "Close"};
}

Pressed press(Dialog& dialog, std::string_view button) {
    if (button == "Close" || button == "Cancel") return Pressed::Close;
    if (button == "Lock All") return Pressed::LockAll;
    if (button == "Set Password") {
        dialog = Set{};
        return Pressed::Stay;
    }
    if (button == "Change Password") {
        dialog = Change{};
        return Pressed::Stay;
    }
    if (button == "Remove Password") {
        dialog = Remove{};
        return Pressed::Stay;
    }
    // A label no mode knows leaves the dialog as it was.
    if (button != "OK") return Pressed::Stay;
    // Status draws no OK button, but Enter arrives as "OK" and closes it.
    if (std::holds_alternative<Status>(dialog)) return Pressed::Close;
    // `error` refers into the dialog itself; emptying the fields in place keeps the mode, and so
    // the reference, as it is.
    const auto refuse = [&](std::optional<std::string>& error, std::string_view why) {
        error = std::string(why);
        empty_all(dialog);
        return Pressed::Stay;
    };
    if (auto* set = std::get_if<Set>(&dialog)) {
        // Comes before the comparison, since two empty fields are equal and would pass as a match.
        if (set->password.empty()) return refuse(set->error, ENTER_A_PASSWORD);
        if (!(set->password == set->confirmation)) return refuse(set->error, NO_MATCH);
        return Pressed::SetPassword;
    }
    if (auto* change = std::get_if<Change>(&dialog)) {
        if (change->password.empty()) return refuse(change->error, ENTER_A_PASSWORD);
        if (!(change->password == change->confirmation)) {
            return refuse(change->error, NO_NEW_MATCH);
        }
    }
    // Unlock, Remove and a valid Change: the old password is checked against the section.
    return Pressed::Submit;
}

}  // namespace quillmere::protection
