/*
 * Pins down how a key press becomes an editing command: when two keys count as equal, which chord
 * gives which command, and how a command prints. The chord table sends each key and its modifiers
 * through both Command::from_key and Platform::command, so the platform's shorter answer is held
 * to the same kind as the full command, or to nothing where there is none. The tests are
 * independent and share only the modifier constants.
 */
#include "draw/edit/keys.hpp"

#include <gtest/gtest.h>

namespace draw::edit {
namespace {

using C = Command;
using M = Motion;
using K = NamedKey;

constexpr Modifiers NONE{};
constexpr Modifiers CTRL{.control = true};
constexpr Modifiers ALT{.alt = true};
constexpr Modifiers CTRL_ALT{.control = true, .alt = true};
constexpr Modifiers SHIFT{.shift = true};

TEST(Keys, KeysEqualOnlyWithinTheirSort) {
    EXPECT_TRUE(Key::eq(K::Enter, K::Enter));
    EXPECT_FALSE(Key::eq(K::Enter, K::Escape));
    EXPECT_TRUE(Key::eq(Key::character("é"), Key::character("é")));
    EXPECT_FALSE(Key::eq(Key::character("a"), Key::character("A")));
    // A space typed as text is not the named Space key.
    EXPECT_FALSE(Key::eq(Key::character(" "), K::Space));
    // Asked again the other way round, since a comparison that looks only at the sort of its first
    // key could pass one order and fail the other.
    EXPECT_FALSE(Key::eq(K::Space, Key::character(" ")));
    EXPECT_EQ(name(K::ArrowLeft), "ArrowLeft");
    EXPECT_EQ(name(K::Other), "Other");
}

TEST(Keys, TableOfChords) {
    struct Case {
        Key key;
        Modifiers modifiers;
        // Empty means the chord must give no command at all, which is checked as strictly as a
        // command is.
        std::optional<Command> want;
    };
    const Case cases[] = {
        {K::Backspace, NONE, C::delete_(true)},
        {K::Backspace, CTRL, C::delete_to(M::WordLeft)},
        {K::Backspace, ALT, std::nullopt},
        {K::Delete, NONE, C::delete_(false)},
        {K::Delete, CTRL, C::delete_to(M::WordRight)},
        {K::ArrowLeft, NONE, C::move(M::Left)},
        {K::ArrowLeft, CTRL, C::move(M::WordLeft)},
        {K::ArrowLeft, ALT, std::nullopt},
        {K::ArrowLeft, CTRL_ALT, std::nullopt},
        {K::ArrowRight, NONE, C::move(M::Right)},
        {K::ArrowRight, CTRL, C::move(M::WordRight)},
        {K::ArrowUp, NONE, C::move(M::Up)},
        {K::ArrowUp, CTRL, C::move(M::ParagraphUp)},
        {K::ArrowUp, ALT, C::move_item(true)},
        {K::ArrowUp, CTRL_ALT, std::nullopt},
        {K::ArrowDown, CTRL, C::move(M::ParagraphDown)},
        {K::ArrowDown, ALT, C::move_item(false)},
        {K::Home, NONE, C::move(M::LineStart)},
        {K::Home, CTRL, C::move(M::Start)},
        {K::End, NONE, C::move(M::LineEnd)},
        {K::End, CTRL, C::move(M::End)},
        {K::End, ALT, std::nullopt},
        {K::PageUp, NONE, C::page(true)},
        {K::PageDown, NONE, C::page(false)},
        {K::PageDown, SHIFT, C::page(false)},
        {K::PageDown, CTRL, std::nullopt},
        {K::PageDown, ALT, std::nullopt},
        {K::Enter, NONE, std::nullopt},
        {K::Tab, CTRL, std::nullopt},
        {K::Escape, NONE, std::nullopt},
        {K::Modifier, CTRL, std::nullopt},
        {Key::character("a"), CTRL, std::nullopt},
        {Key::character("\b"), NONE, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string what = c.key.named() ? std::string(name(*c.key.named())) : *c.key.text();
        // Shift and the system key never change what a chord does.
        for (const bool shift : {false, true}) {
            for (const bool system : {false, true}) {
                // Every row runs four times. The system flag is overwritten, but shift is or-ed
                // in, so the PageDown row with SHIFT keeps it held in all four runs.
                Modifiers m = c.modifiers;
                m.shift = m.shift || shift;
                m.system = system;
                EXPECT_EQ(Command::from_key(c.key, m), c.want)
                    << what << " control " << m.control << " alt " << m.alt << " shift " << m.shift
                    << " system " << m.system;
                // This answer carries the kind alone, without direction or motion. Presence is
                // compared first, and the kinds only when both sides have one, as reading an empty
                // optional is undefined.
                const auto kind = Platform::command(c.key, m);
                EXPECT_EQ(kind.has_value(), c.want.has_value()) << what;
                if (kind && c.want) {
                    EXPECT_EQ(*kind, c.want->kind) << what;
                }
            }
        }
    }
}

TEST(Keys, CommandsHaveReadableDebugForms) {
    // The flag prints as a word that suits its command: true is "backward" for Delete but "up" for
    // MoveItem and Scroll.
    EXPECT_EQ(C::move(M::WordLeft).debug(), "Move(WordLeft)");
    EXPECT_EQ(C::delete_(true).debug(), "Delete(backward)");
    EXPECT_EQ(C::delete_to(M::End).debug(), "DeleteTo(End)");
    EXPECT_EQ(C::delete_to_line_end().debug(), "DeleteToLineEnd");
    EXPECT_EQ(C::page(false).debug(), "Page(down)");
    EXPECT_EQ(C::move_item(true).debug(), "MoveItem(up)");
    EXPECT_EQ(C::scroll(true).debug(), "Scroll(up)");
}

}  // namespace
}  // namespace draw::edit
