#pragma once

// The accessibility roles the widgets give their boxes, as the box's role byte (the order of the
// accessibility tree's roles).

#include <cstdint>

namespace ui::widgets::role {

inline constexpr std::uint8_t MENU = 5;
inline constexpr std::uint8_t DIALOG = 7;
inline constexpr std::uint8_t LIST_BOX = 11;
inline constexpr std::uint8_t RADIO_GROUP = 13;
inline constexpr std::uint8_t TAB_LIST = 16;
inline constexpr std::uint8_t TEXT_INPUT = 19;
inline constexpr std::uint8_t SEARCH_INPUT = 21;
inline constexpr std::uint8_t COMBO_BOX = 22;
inline constexpr std::uint8_t PASSWORD_INPUT = 25;
inline constexpr std::uint8_t BUTTON = 26;
inline constexpr std::uint8_t DEFAULT_BUTTON = 27;
inline constexpr std::uint8_t CHECK_BOX = 28;
inline constexpr std::uint8_t RADIO_BUTTON = 29;
inline constexpr std::uint8_t MENU_ITEM = 30;
inline constexpr std::uint8_t MENU_ITEM_CHECK_BOX = 31;
inline constexpr std::uint8_t LIST_BOX_OPTION = 33;
inline constexpr std::uint8_t HEADING = 34;
inline constexpr std::uint8_t TAB = 35;

}  // namespace ui::widgets::role
