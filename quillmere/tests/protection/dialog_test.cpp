// The password dialog's modes and buttons, without a window: what each press does to the mode,
// its error and its fields, and the names and lines the layout shows.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/protection/dialog.hpp"

namespace quillmere::protection {
namespace {

// Replaces the field's whole content through edited(), so earlier text does not mix with the new.
void type(Secret& field, std::string_view text) { field.edited().assign(text); }

// Asks field_count for the bound, so it serves every mode; a mode without fields, such as Status,
// counts as all empty.
bool all_empty(Dialog& dialog) {
    for (std::size_t i = 0; i < field_count(dialog); ++i) {
        if (!field(dialog, i).empty()) return false;
    }
    return true;
}

// The Set and Change checks: what OK gives and the message left, fields emptied after an error.
TEST(Dialog, OkChecksTheNewPasswordsBeforeAnythingIsAsked) {
    // One press of OK on a filled-in dialog. old_password is typed only when change is true, since
    // Set has no such field.
    struct Case {
        std::string_view what;
        bool change;
        std::string_view old_password, password, confirmation;
        Pressed pressed;
        std::optional<std::string_view> error;
    };
    // The first row differs as well as being empty, yet expects ENTER_A_PASSWORD: the empty check
    // comes before the comparison. The comparison is exact, so a trailing space or another case is
    // a mismatch. Change has its own mismatch message, NO_NEW_MATCH.
    const std::vector<Case> cases = {
        {"set: empty first field, a confirmation", false, "", "", "abc", Pressed::Stay,
         ENTER_A_PASSWORD},
        {"set: one character differs", false, "", "secret1", "secret2", Pressed::Stay, NO_MATCH},
        {"set: a length differs", false, "", "secret", "secret ", Pressed::Stay, NO_MATCH},
        {"set: case differs", false, "", "Secret", "secret", Pressed::Stay, NO_MATCH},
        {"set: the same", false, "", "s\u00E9cret", "s\u00E9cret", Pressed::SetPassword,
         std::nullopt},
        {"change: empty new password", true, "old", "", "", Pressed::Stay, ENTER_A_PASSWORD},
        {"change: new ones differ", true, "old", "new1", "new2", Pressed::Stay, NO_NEW_MATCH},
        {"change: an empty old password is the section's to check", true, "", "new", "new",
         Pressed::Submit, std::nullopt},
        {"change: valid", true, "old", "new", "new", Pressed::Submit, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dialog dialog = c.change ? Dialog{Change{}} : Dialog{Set{}};
        // Fields are numbered in the order they are shown. Change takes old, new and confirmation
        // at 0, 1 and 2; Set has no old one, so the new password is at 0 and the confirmation at
        // 1.
        std::size_t i = 0;
        if (c.change) type(field(dialog, i++), c.old_password);
        type(field(dialog, i++), c.password);
        type(field(dialog, i), c.confirmation);
        EXPECT_EQ(press(dialog, "OK"), c.pressed);
        EXPECT_EQ(problem(dialog), c.error);
        // An error empties every field; a valid press leaves them for the caller to take.
        EXPECT_EQ(all_empty(dialog), c.error.has_value());
    }
}

TEST(Dialog, ButtonsSwitchModesCloseAndLock) {
    struct Case {
        std::string_view what;
        // A plain function pointer, which a lambda without captures converts to, so each row makes
        // its own fresh dialog.
        Dialog (*start)();
        std::string_view button;
        Pressed pressed;
        // The dialog's index() after the press: 0 Unlock, 1 Status, 2 Set, 3 Change, 4 Remove. A
        // press that only reports a result leaves the index where it started.
        std::size_t mode;
    };
    // Status has no button named OK, yet a press of "OK" there gives Close, which is how Enter
    // closes it.
    const std::vector<Case> cases = {
        {"status: Set Password", [] { return Dialog{Status{}}; }, "Set Password", Pressed::Stay, 2},
        {"status: Change Password", [] { return Dialog{Status{}}; }, "Change Password",
         Pressed::Stay, 3},
        {"status: Remove Password", [] { return Dialog{Status{}}; }, "Remove Password",
         Pressed::Stay, 4},
        {"status: Enter closes", [] { return Dialog{Status{}}; }, "OK", Pressed::Close, 1},
        {"status: Lock All", [] { return Dialog{Status{}}; }, "Lock All", Pressed::LockAll, 1},
        {"status: Close", [] { return Dialog{Status{}}; }, "Close", Pressed::Close, 1},
        {"unlock: OK, an empty password checked like any other", [] { return Dialog{Unlock{}}; },
         "OK", Pressed::Submit, 0},
        {"unlock: Cancel", [] { return Dialog{Unlock{}}; }, "Cancel", Pressed::Close, 0},
        {"remove: OK", [] { return Dialog{Remove{}}; }, "OK", Pressed::Submit, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dialog dialog = c.start();
        EXPECT_EQ(press(dialog, c.button), c.pressed);
        EXPECT_EQ(dialog.index(), c.mode);
        // A mode reached by a button starts empty, without an error.
        EXPECT_TRUE(all_empty(dialog));
        EXPECT_EQ(problem(dialog), std::nullopt);
    }
}

TEST(Dialog, TitlesFieldsPromptsAndButtons) {
    struct Case {
        Dialog (*make)();
        std::string_view title;
        std::vector<std::string_view> prompts;
    };
    const std::vector<Case> cases = {
        {[] { return Dialog{Unlock{}}; }, "Protected Section", {"Enter Password:"}},
        {[] { return Dialog{Status{}}; }, "Password Protection", {}},
        {[] { return Dialog{Set{}}; }, "Password Protection",
         {"Enter Password:", "Confirm Password:"}},
        {[] { return Dialog{Change{}}; }, "Change Password",
         {"Old Password:", "Enter New Password:", "Confirm Password:"}},
        {[] { return Dialog{Remove{}}; }, "Remove Password",
         {"To remove password protection, enter the current password:"}},
    };
    for (const Case& c : cases) {
        const Dialog dialog = c.make();
        SCOPED_TRACE(c.title);
        EXPECT_EQ(title(dialog), c.title);
        // Stops the test on a wrong count, because the loop below uses the expected prompts'
        // indices to ask the dialog for its own.
        ASSERT_EQ(field_count(dialog), c.prompts.size());
        for (std::size_t i = 0; i < c.prompts.size(); ++i) EXPECT_EQ(prompt(dialog, i), c.prompts[i]);
        // Index 1 is Status, which has four buttons for a protected section; the other modes have
        // two.
        EXPECT_EQ(buttons(dialog, true).size(), dialog.index() == 1 ? 4u : 2u);
    }
    // The spoken name drops the colons at the end, however many: "Odd::" gives "Odd".
    EXPECT_EQ(spoken("Enter Password:"), "Enter Password");
    EXPECT_EQ(spoken("Odd::"), "Odd");
    // For Status the flag tells whether the section has a password: without one it offers to set
    // it, with one to change or remove it.
    EXPECT_EQ(buttons(Status{}, false),
              (std::vector<std::string_view>{"Set Password", "Lock All", "Close"}));
    EXPECT_EQ(buttons(Status{}, true),
              (std::vector<std::string_view>{"Change Password", "Remove Password", "Lock All",
                                             "Close"}));
    EXPECT_EQ(buttons(Unlock{}, false), (std::vector<std::string_view>{"Cancel", "OK"}));
}

TEST(Dialog, SectionNamesAndStatusLines) {
    // Only the part after the last slash is kept, and ".one" is dropped only at the very end, so
    // "Work.one.bak" stays whole.
    EXPECT_EQ(display_name("Work.one"), "Work");
    EXPECT_EQ(display_name("Notes/Work.one"), "Work");
    EXPECT_EQ(display_name("Notes/Work"), "Work");
    EXPECT_EQ(display_name("Notes/Work.one.bak"), "Work.one.bak");
    // The line takes the section's path and shows its display name, here "Work" for
    // "Notes/Work.one".
    EXPECT_EQ(status_line("Notes/Work.one", true),
              "Section \u201CWork\u201D is password protected.");
    EXPECT_EQ(status_line("Work.one", false),
              "Section \u201CWork\u201D is not password protected.");
}

TEST(Dialog, TheIncorrectFlagShowsItsSentence) {
    // The second member is the incorrect flag. It alone brings up the message, with nothing typed
    // and no button pressed.
    Dialog unlock = Unlock{Secret(), true};
    EXPECT_EQ(problem(unlock), INCORRECT);
    Dialog remove = Remove{Secret(), false};
    EXPECT_EQ(problem(remove), std::nullopt);
}

}  // namespace
}  // namespace quillmere::protection
