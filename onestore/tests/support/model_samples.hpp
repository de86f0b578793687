#pragma once

// A value unlike the default for each type a model field has, and the check that a copy without
// children kept every other field: a field a copy drops then shows as a default value.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "onestore/page/model_fields.hpp"
#include "onestore/page/page.hpp"

namespace onestore::testing::model {

namespace detail {

template <class T, template <class...> class Of>
inline constexpr bool is = false;
template <class... A, template <class...> class Of>
inline constexpr bool is<Of<A...>, Of> = true;

template <class T>
inline constexpr bool is_inline_vector = false;
template <class T, std::size_t N>
inline constexpr bool is_inline_vector<page::InlineVector<T, N>> = true;

template <class T>
inline constexpr bool is_array = false;
template <class T, std::size_t N>
inline constexpr bool is_array<std::array<T, N>> = true;

}  // namespace detail

// A value of `T` that differs from `T{}`. A field of a type not known here fails to build, so a
// new field's type is added here before the checks below accept it.
template <class T>
T sample() {
    using revisions::ExGuid;
    if constexpr (std::is_same_v<T, bool>) {
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        return T(2.5);
    } else if constexpr (std::is_integral_v<T>) {
        return T(7);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "sample";
    } else if constexpr (detail::is_array<T>) {
        T value{};
        value.fill(sample<typename T::value_type>());
        return value;
    } else if constexpr (std::is_same_v<T, ExGuid>) {
        return ExGuid{sample<revisions::Guid>(), 9};
    } else if constexpr (detail::is<T, std::optional>) {
        return T(sample<typename T::value_type>());
    } else if constexpr (detail::is<T, std::vector> || detail::is<T, document::VectorBox>) {
        return T(std::vector<typename T::value_type>{sample<typename T::value_type>()});
    } else if constexpr (detail::is_inline_vector<T>) {
        return T{sample<typename T::value_type>()};
    } else if constexpr (std::is_same_v<T, document::Compact<std::uint32_t>>) {
        return T(sample<std::uint32_t>());
    } else if constexpr (std::is_same_v<T, document::Layout>) {
        T value;
        value.x = 3.0F;
        return value;
    } else if constexpr (std::is_same_v<T, page::Point>) {
        return T{1.5F, 2.5F};
    } else if constexpr (std::is_same_v<T, page::RuleLines>) {
        T value;
        value.spacing = 1.0F;
        return value;
    } else if constexpr (std::is_same_v<T, page::PageObject>) {
        return T{page::Unsupported{sample<ExGuid>(), 1, {}}};
    } else if constexpr (std::is_same_v<T, page::Definitions>) {
        return T{{sample<ExGuid>(), page::Definition{}}};
    } else if constexpr (std::is_same_v<T, page::SharedFormat>) {
        document::Format format;
        format.bold = true;
        return T(format);
    } else if constexpr (std::is_same_v<T, page::ParagraphContent>) {
        page::TextObject text;
        text.id = sample<ExGuid>();
        return T{text};
    } else if constexpr (std::is_same_v<T, document::Tag>) {
        T value;
        value.status = 4;
        return value;
    } else if constexpr (std::is_same_v<T, page::MediaIndex>) {
        T value;
        value.time_ms = sample<std::uint32_t>();
        return value;
    } else if constexpr (std::is_same_v<T, page::TableColumn>) {
        return T{1.5F, true};
    } else {
        // The nested elements (outlines, paragraphs, rows, cells, unsupported objects): an
        // identity is enough to tell one from the default.
        T value;
        value.id = sample<ExGuid>();
        return value;
    }
}

// Sets every field of `value` in the lists of `fields::Of<T>` to its sample.
template <class T>
void fill(T& value) {
    std::apply(
        [](auto&... field) { ((field = sample<std::remove_cvref_t<decltype(field)>>()), ...); },
        page::fields::Of<T>::all(value));
}

// The name of field `index` of `T`, for messages.
template <class T>
std::string field_name(std::size_t index) {
    std::string_view names = page::fields::Of<T>::names;
    for (std::size_t i = 0; i < index; ++i) names.remove_prefix(names.find(',') + 2);
    return std::string(names.substr(0, names.find(',')));
}

// The addresses of the fields of `value` that `list` (a tuple of member pointers) names.
template <class T, class List>
std::vector<const void*> addresses(const T& value, const List& list) {
    return std::apply([&](auto... field) { return std::vector<const void*>{&(value.*field)...}; },
                      list);
}

// Whether field `index` of `value` is one of its children.
template <class T>
bool is_child(const T& value, std::size_t index) {
    const auto all =
        std::apply([](const auto&... field) { return std::vector<const void*>{&field...}; },
                   page::fields::Of<T>::all(value));
    const auto children = addresses(value, page::fields::Of<T>::children);
    return std::find(children.begin(), children.end(), all[index]) != children.end();
}

// `copy`, made from `source` without its children, holds each of the source's other fields and
// none of its children; every field of `source` differs from its default, so that a field the
// copy left out cannot pass as kept.
template <class T>
void expect_kept_but_children(const T& source, const T& copy, std::string_view what) {
    const auto from = page::fields::Of<T>::all(source);
    const auto to = page::fields::Of<T>::all(copy);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        const auto one = [&](std::size_t index, const auto& was, const auto& now) {
            using Field = std::remove_cvref_t<decltype(was)>;
            const std::string name = std::string(what) + "." + field_name<T>(index);
            EXPECT_FALSE(was == Field{}) << name << " holds its default in the source";
            if (is_child(source, index)) {
                EXPECT_TRUE(now == Field{}) << name << " holds children, yet the copy has them";
            } else {
                EXPECT_TRUE(now == was) << name << " was not kept";
            }
        };
        (one(I, std::get<I>(from), std::get<I>(to)), ...);
    }
    (std::make_index_sequence<page::fields::field_count<T>>());
}

}  // namespace onestore::testing::model
