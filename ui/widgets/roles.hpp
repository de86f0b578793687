/*
 * Turns the toolkit's accessibility roles into ready-made byte constants, so that widget code can
 * set a box's role without calling the conversion itself. Each constant is the result of role_byte
 * on one Role value, so the numbers stay defined by the access layer alone. The two using
 * declarations also make Role and role_byte reachable through this namespace.
 */
#pragma once

// The accessibility roles the widgets give their boxes, as the box's role byte.

#include <cstdint>

#include "ui/access/node.hpp"

namespace ui::widgets::role {

using access::Role;
using access::role_byte;

// Being constexpr, the conversions run at compile time, and inline gives all sources that include
// the header one shared constant.
inline constexpr std::uint8_t MENU = role_byte(Role::Menu);
inline constexpr std::uint8_t DIALOG = role_byte(Role::Dialog);
inline constexpr std::uint8_t LIST_BOX = role_byte(Role::ListBox);
inline constexpr std::uint8_t RADIO_GROUP = role_byte(Role::RadioGroup);
inline constexpr std::uint8_t TAB_LIST = role_byte(Role::TabList);
inline constexpr std::uint8_t TEXT_INPUT = role_byte(Role::TextInput);
inline constexpr std::uint8_t SEARCH_INPUT = role_byte(Role::SearchInput);
inline constexpr std::uint8_t COMBO_BOX = role_byte(Role::ComboBox);
inline constexpr std::uint8_t PASSWORD_INPUT = role_byte(Role::PasswordInput);
inline constexpr std::uint8_t BUTTON = role_byte(Role::Button);
inline constexpr std::uint8_t DEFAULT_BUTTON = role_byte(Role::DefaultButton);
inline constexpr std::uint8_t CHECK_BOX = role_byte(Role::CheckBox);
inline constexpr std::uint8_t RADIO_BUTTON = role_byte(Role::RadioButton);
inline constexpr std::uint8_t MENU_ITEM = role_byte(Role::MenuItem);
inline constexpr std::uint8_t MENU_ITEM_CHECK_BOX = role_byte(Role::MenuItemCheckBox);
inline constexpr std::uint8_t LIST_BOX_OPTION = role_byte(Role::ListBoxOption);
inline constexpr std::uint8_t HEADING = role_byte(Role::Heading);
inline constexpr std::uint8_t TAB = role_byte(Role::Tab);

}  // namespace ui::widgets::role
