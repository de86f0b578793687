#pragma once

// The accessibility roles the widgets give their boxes, as the box's role byte.

#include <cstdint>

namespace ui::widgets::role {

inline constexpr std::uint8_t BUTTON = 1;
inline constexpr std::uint8_t DEFAULT_BUTTON = 2;
inline constexpr std::uint8_t CHECK_BOX = 3;
inline constexpr std::uint8_t TEXT_INPUT = 4;
inline constexpr std::uint8_t PASSWORD_INPUT = 5;
inline constexpr std::uint8_t SEARCH_INPUT = 6;
inline constexpr std::uint8_t COMBO_BOX = 7;
inline constexpr std::uint8_t RADIO_GROUP = 8;
inline constexpr std::uint8_t RADIO_BUTTON = 9;
inline constexpr std::uint8_t MENU = 10;
inline constexpr std::uint8_t MENU_ITEM = 11;
inline constexpr std::uint8_t MENU_ITEM_CHECK_BOX = 12;
inline constexpr std::uint8_t LIST_BOX = 13;
inline constexpr std::uint8_t LIST_BOX_OPTION = 14;
inline constexpr std::uint8_t HEADING = 15;
inline constexpr std::uint8_t DIALOG = 16;
inline constexpr std::uint8_t TAB_LIST = 17;
inline constexpr std::uint8_t TAB = 18;

}  // namespace ui::widgets::role
