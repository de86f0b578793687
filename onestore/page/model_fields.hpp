#pragma once

// The fields of the model types that nest others, each named once: which are the element's own
// and which hold its children. Differencing and the merge index copy an element without its
// children through these lists, so a field a type gains reaches them; a type that gains a field
// its list does not name stops the build, since the structured binding in `all` no longer fits.

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "onestore/page/page.hpp"

namespace onestore::page::fields {

// Every field of `value`, in declaration order, as a tuple of references, and their names for
// messages. A structured binding names as many fields as the type has, or the build fails.
#define ONESTORE_MODEL_FIELDS(...)                          \
    static constexpr std::string_view names = #__VA_ARGS__; \
    template <class Self>                                   \
    static auto all(Self& value) {                          \
        auto& [__VA_ARGS__] = value;                        \
        return std::tie(__VA_ARGS__);                       \
    }

// `own`: what the element itself is, kept by a copy without children. `children`: the fields
// that hold nested elements. `place` (optional): where the element stands (its identity and
// parent) when a holder keeps that apart from what the element is.
template <class T>
struct Of;

template <>
struct Of<Page> {
    static constexpr std::tuple own{&Page::title,         &Page::identity,   &Page::created,
                                    &Page::margin_origin, &Page::rtl,        &Page::color,
                                    &Page::rule_lines,    &Page::definitions};
    static constexpr std::tuple children{&Page::objects};
    ONESTORE_MODEL_FIELDS(title, identity, created, margin_origin, rtl, color, rule_lines, objects,
                          definitions)
};

template <>
struct Of<Title> {
    static constexpr std::tuple own{&Title::id, &Title::date, &Title::layout};
    static constexpr std::tuple children{&Title::outlines};
    ONESTORE_MODEL_FIELDS(id, date, layout, outlines)
};

template <>
struct Of<Outline> {
    static constexpr std::tuple own{&Outline::id,     &Outline::title,   &Outline::min_width,
                                    &Outline::layout, &Outline::indents, &Outline::unsupported,
                                    &Outline::grouped};
    static constexpr std::tuple children{&Outline::paragraphs};
    ONESTORE_MODEL_FIELDS(id, title, min_width, layout, indents, paragraphs, unsupported, grouped)
};

template <>
struct Of<PageParagraph> {
    static constexpr std::tuple place{&PageParagraph::id, &PageParagraph::parent};
    static constexpr std::tuple own{&PageParagraph::level,    &PageParagraph::style,
                                    &PageParagraph::format,   &PageParagraph::lists,
                                    &PageParagraph::tags,     &PageParagraph::media,
                                    &PageParagraph::collapsed};
    static constexpr std::tuple children{&PageParagraph::content};
    ONESTORE_MODEL_FIELDS(id, parent, level, style, format, content, lists, tags, media, collapsed)
};

template <>
struct Of<Table> {
    static constexpr std::tuple own{&Table::id, &Table::columns, &Table::borders, &Table::layout,
                                    &Table::tags};
    static constexpr std::tuple children{&Table::rows};
    ONESTORE_MODEL_FIELDS(id, columns, rows, borders, layout, tags)
};

template <>
struct Of<TableCell> {
    static constexpr std::tuple own{&TableCell::id,          &TableCell::layout,
                                    &TableCell::indents,     &TableCell::shading,
                                    &TableCell::unsupported, &TableCell::grouped};
    static constexpr std::tuple children{&TableCell::paragraphs};
    ONESTORE_MODEL_FIELDS(id, layout, indents, shading, paragraphs, unsupported, grouped)
};

#undef ONESTORE_MODEL_FIELDS

template <class T>
constexpr auto place_of() {
    if constexpr (requires { Of<T>::place; }) {
        return Of<T>::place;
    } else {
        return std::tuple{};
    }
}

template <class T>
inline constexpr std::size_t field_count =
    std::tuple_size_v<decltype(Of<T>::all(std::declval<const T&>()))>;

// Each field in exactly one list: the count here, the identity of each in the test.
template <class T>
inline constexpr bool complete =
    std::tuple_size_v<decltype(place_of<T>())> + std::tuple_size_v<decltype(Of<T>::own)> +
        std::tuple_size_v<decltype(Of<T>::children)> ==
    field_count<T>;

static_assert(complete<Page> && complete<Title> && complete<Outline> && complete<PageParagraph> &&
                  complete<Table> && complete<TableCell>,
              "a model type's field lists name each of its fields once");

// The element's own fields, as references into `value`, in the order of its list.
template <class T>
auto own(const T& value) {
    return std::apply([&](auto... field) { return std::tie(value.*field...); }, Of<T>::own);
}

// `value` with its place and own fields and empty children.
template <class T>
T without_children(const T& value) {
    T out;
    const auto copy = [&](auto... field) { ((out.*field = value.*field), ...); };
    std::apply(copy, place_of<T>());
    std::apply(copy, Of<T>::own);
    return out;
}

}  // namespace onestore::page::fields
