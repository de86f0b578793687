#include "onestore/document/compact.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "onestore/document/element.hpp"
#include "onestore/document/format.hpp"

namespace onestore::document {
namespace {

// std::optional is the oracle: every comparison, in every spelling and order, must agree with it.
template <class Compacted, class T>
void expect_compares_as_std_optional(const std::vector<std::optional<T>>& values) {
    for (const auto& a : values) {
        const Compacted ca = a;
        EXPECT_EQ(ca.has_value(), a.has_value());
        EXPECT_EQ(static_cast<bool>(ca), a.has_value());
        EXPECT_EQ(ca == std::nullopt, a == std::nullopt);
        EXPECT_EQ(std::nullopt == ca, a == std::nullopt);
        for (const auto& b : values) {
            const Compacted cb = b;
            const bool expected = a == b;
            SCOPED_TRACE(testing::Message() << "a " << ca << ", b " << cb);
            EXPECT_EQ(ca == cb, expected);
            EXPECT_EQ(ca != cb, !expected);
            EXPECT_EQ(ca == b, expected);
            EXPECT_EQ(b == ca, expected);
            EXPECT_EQ(ca != b, !expected);
            EXPECT_EQ(b != ca, !expected);
            if (b) {
                EXPECT_EQ(ca == *b, a == *b);
                EXPECT_EQ(*b == ca, a == *b);
                EXPECT_EQ(ca != *b, a != *b);
            }
        }
    }
}

TEST(Compact, FloatComparesAsStdOptional) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    expect_compares_as_std_optional<Compact<float>, float>(
        {std::nullopt, 0.0f, -0.0f, 1.5f, nan, -nan, std::numeric_limits<float>::infinity(),
         std::bit_cast<float>(Compact<float>::NONE)});
}

TEST(Compact, IntegerComparesAsStdOptional) {
    expect_compares_as_std_optional<Compact<std::uint32_t>, std::uint32_t>(
        {std::nullopt, 0u, 1u, 0xFF000000u, 0xFFFFFFFFu});
    expect_compares_as_std_optional<Compact<std::uint16_t>, std::uint16_t>(
        {std::nullopt, 0, 0xFFFF});
}

TEST(Compact, BoxComparesAsStdOptional) {
    expect_compares_as_std_optional<OptionalBox<std::string>, std::string>(
        {std::nullopt, "", "Calibri", "CALIBRI", std::string(40, 'x')});
    expect_compares_as_std_optional<SharedOptional<std::string>, std::string>(
        {std::nullopt, "", "Calibri", "CALIBRI", std::string(40, 'x')});
    EXPECT_TRUE(OptionalBox<std::string>("Arial") == "Arial");
    EXPECT_TRUE("Arial" != OptionalBox<std::string>("Arial Black"));
}

// The unset pattern is a NaN that only bit patterns made by hand can hold; stored on any path, it
// stays a present NaN instead of turning the field unset.
TEST(Compact, TheUnsetPatternStoredIsAPresentNaN) {
    const float reserved = std::bit_cast<float>(Compact<float>::NONE);
    ASSERT_TRUE(std::isnan(reserved));
    const std::optional<float> as_optional = reserved;

    Compact<float> assigned;
    assigned = reserved;
    Compact<float> emplaced;
    emplaced.emplace(reserved);
    const Compact<float> stored[] = {Compact<float>(reserved), assigned, emplaced,
                                     Compact<float>(as_optional), Compact<float>(emplaced)};
    for (const auto& value : stored) {
        EXPECT_TRUE(value.has_value());
        EXPECT_TRUE(std::isnan(*value));
        EXPECT_NE(value, value);
        const std::optional<float> back = value;
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(std::isnan(*back));
    }

    // Arithmetic and ordinary NaNs keep their bits: only the one pattern is moved.
    const float quiet = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*Compact<float>(quiet)),
              std::bit_cast<std::uint32_t>(quiet));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*Compact<float>(-0.0f)), 0x80000000u);
    const float zero = 0.0f;
    const float made = zero / zero;
    EXPECT_TRUE(Compact<float>(made).has_value());
}

TEST(Compact, ReadsAndWritesLikeStdOptional) {
    Compact<float> size;
    EXPECT_FALSE(size);
    EXPECT_EQ(size.value_or(11.0f), 11.0f);
    EXPECT_THROW((void)size.value(), std::bad_optional_access);
    size = 10.5;
    EXPECT_EQ(*size, 10.5f);
    EXPECT_EQ(size.value(), 10.5f);
    EXPECT_EQ(size.value_or(11.0f), 10.5f);
    size = {};
    EXPECT_FALSE(size.has_value());
    size = std::optional<float>(2.0f);
    EXPECT_EQ(size, 2.0f);
    size = std::nullopt;
    EXPECT_EQ(size, std::nullopt);
    EXPECT_EQ(size.emplace(3), 3.0f);
    size.reset();
    EXPECT_FALSE(size.has_value());

    // Zero and every bit set are colours like any other.
    Compact<std::uint32_t> color = 0u;
    EXPECT_TRUE(color.has_value());
    EXPECT_EQ(*color, 0u);
    color = 0xFFFFFFFFu;
    EXPECT_EQ(color.value(), 0xFFFFFFFFu);
    color.reset();
    EXPECT_EQ(color.value_or(7u), 7u);
    EXPECT_EQ(color, Compact<std::uint32_t>{});

    OptionalBox<std::string> font;
    EXPECT_EQ(font.value_or("Arial"), "Arial");
    EXPECT_THROW((void)font.value(), std::bad_optional_access);
    font = "Calibri";
    EXPECT_EQ(font->size(), 7u);
    font->append(" Light");
    EXPECT_EQ(*font, "Calibri Light");
    font.emplace(3, 'x');
    EXPECT_EQ(font.value(), "xxx");
    font = std::optional<std::string>();
    EXPECT_FALSE(font);
    font = std::optional<std::string>("Segoe");
    const std::optional<std::string> back = font;
    EXPECT_EQ(back, std::optional<std::string>("Segoe"));
    EXPECT_EQ(std::move(font).value_or("none"), "Segoe");
}

TEST(Compact, BoxesCopyDeeplyAndMoveOut) {
    OptionalBox<std::string> a = std::string("Segoe UI");
    OptionalBox<std::string> b = a;
    b->append(" Light");
    EXPECT_EQ(*a, "Segoe UI");
    b = a;
    EXPECT_EQ(b, a);
    a->clear();
    EXPECT_EQ(*b, "Segoe UI");
    b = OptionalBox<std::string>{};
    EXPECT_FALSE(b);

    OptionalBox<std::string> moved = std::move(a);
    EXPECT_EQ(moved, "");
    EXPECT_FALSE(a.has_value());  // NOLINT: a moved-from box is empty, not a moved-from value

    Box<std::vector<int>> list(std::vector<int>{1, 2});
    Box<std::vector<int>> copy = list;
    copy->push_back(3);
    EXPECT_EQ(list->size(), 2u);
    EXPECT_NE(copy, list);
    copy = list;
    EXPECT_EQ(copy, list);
    Box<std::vector<int>> taken = std::move(list);
    EXPECT_EQ(list.get(), nullptr);  // NOLINT: only assigned to or destroyed from here on
    EXPECT_EQ(taken->size(), 2u);
    list = taken;
    EXPECT_EQ(list, taken);
}

// Copies share until one is written; every path of writing shows in that one value only.
TEST(Compact, SharedValuesAreCopiedWhenWritten) {
    const SharedOptional<std::string> original = std::string("Segoe UI");
    const auto unchanged = [&] { EXPECT_EQ(*original, "Segoe UI"); };

    SharedOptional<std::string> copy = original;
    EXPECT_EQ(&*std::as_const(copy), &*original);  // shared, not copied
    copy->append(" Light");
    EXPECT_EQ(*copy, "Segoe UI Light");
    unchanged();

    copy = original;
    *copy = "Arial";
    unchanged();
    copy = original;
    copy.value() += "!";
    unchanged();
    copy = original;
    copy = "Calibri";
    unchanged();
    copy = original;
    copy.emplace(2, 'x');
    unchanged();
    copy = original;
    copy.reset();
    unchanged();
    copy = original;
    EXPECT_EQ(std::move(copy).value_or(""), "Segoe UI");
    unchanged();

    // A reference that can write, taken before a copy, still writes only its own value.
    SharedOptional<std::string> held = original;
    std::string& writer = *held;
    const SharedOptional<std::string> later = held;
    writer = "Changed";
    EXPECT_EQ(*later, "Segoe UI");
    EXPECT_EQ(*held, "Changed");
    unchanged();

    // Assigning a value to itself, or its own text, keeps it.
    held = held;
    EXPECT_EQ(*held, "Changed");
    SharedOptional<std::string> twin = held;
    twin = *twin;
    EXPECT_EQ(*twin, "Changed");
    held = std::move(held);
    EXPECT_EQ(held, "Changed");

    SharedOptional<std::string> moved = std::move(held);
    EXPECT_EQ(moved, "Changed");
    EXPECT_FALSE(held.has_value());  // NOLINT: a moved-from value is empty
}

// An empty box reads as a default value without holding one, and compares by value either way.
TEST(Compact, DefaultBoxReadsAsDefaultAndComparesByValue) {
    const DefaultBox<Format> empty;
    EXPECT_FALSE(empty.held());
    EXPECT_FALSE(empty->bold.has_value());
    EXPECT_EQ(*empty, Format{});
    EXPECT_FALSE(empty.held());

    DefaultBox<Format> unset = Format{};
    EXPECT_TRUE(unset.held());
    EXPECT_EQ(unset, empty);
    EXPECT_EQ(empty, unset);

    DefaultBox<Format> bold;
    bold.edit().bold = true;
    EXPECT_TRUE(bold.held());
    EXPECT_NE(bold, empty);
    EXPECT_EQ(bold->bold, true);

    // A NaN field is unequal even to itself, as a bare format is.
    DefaultBox<Format> nan;
    nan.edit().space_before = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(nan, nan);
    EXPECT_NE(nan, empty);

    // Copies are deep; a moved-from box reads as default again.
    DefaultBox<Format> copy = bold;
    copy.edit().bold = false;
    EXPECT_EQ(bold->bold, true);
    copy = empty;
    EXPECT_FALSE(copy.held());
    copy = bold;
    EXPECT_EQ(copy, bold);
    DefaultBox<Format> moved = std::move(copy);
    EXPECT_EQ(moved->bold, true);
    EXPECT_EQ(*copy, Format{});  // NOLINT: a moved-from box reads as default
    moved.reset();
    EXPECT_EQ(moved, empty);

    // Elements compare through it: an element that holds an all-unset format equals one that
    // holds none.
    Element plain;
    Element holding;
    holding.format = Format{};
    EXPECT_EQ(plain, holding);
    holding.format.edit().italic = false;
    EXPECT_NE(plain, holding);
}

TEST(Compact, RecordComparesAsStdOptional) {
    const ExGuid a{Guid{1, 2, 3}, 4};
    const ExGuid b{Guid{1, 2, 3}, 5};
    expect_compares_as_std_optional<Compact<ExGuid>, ExGuid>({std::nullopt, a, b, ExGuid{}});

    Compact<ExGuid> author = a;
    EXPECT_EQ(author->n, 4u);
    EXPECT_EQ(author.value_or(b), a);
    author = std::optional<ExGuid>(b);
    EXPECT_EQ(*author, b);
    // The zero identity is a value like any other, not "unset".
    author = ExGuid{};
    EXPECT_TRUE(author.has_value());
    author.reset();
    EXPECT_EQ(author.value_or(a), a);
    EXPECT_THROW((void)author.value(), std::bad_optional_access);
}

// One step of the oracle test below, spelled once for a std::vector and a VectorBox alike.
template <class V>
void vector_step(std::string_view step, V& v) {
    const int more[] = {4, 5, 6};
    if (step == "push_back") v.push_back(1);
    if (step == "emplace_back") v.emplace_back(2);
    if (step == "insert at front") v.insert(v.begin(), 3);
    if (step == "insert range at end") v.insert(v.end(), std::begin(more), std::end(more));
    if (step == "erase first") v.erase(v.begin());
    if (step == "erase middle range") v.erase(v.begin() + 1, v.begin() + 3);
    if (step == "write through index") v[0] = 9;
    if (step == "pop_back") v.pop_back();
    if (step == "erase everything") v.erase(v.begin(), v.end());
    if (step == "insert into empty") v.insert(v.begin(), 7);
    if (step == "insert range into empty") v.insert(v.begin(), std::begin(more), std::end(more));
    if (step == "erase nothing") v.erase(v.end(), v.end());
    if (step == "resize") v.resize(3, 8);
    if (step == "resize up") v.resize(2);
    if (step == "resize to nothing") v.resize(0);
    if (step == "assign list") v = {1, 2};
    if (step == "assign empty list") v = {};
    if (step == "emplace into empty") v.emplace(v.end(), 5);
    if (step == "clear") v.clear();
}

// std::vector is the oracle: after every step the box holds what the vector holds, and a box left
// empty by any path holds no heap.
TEST(Compact, VectorBoxActsAsVector) {
    const std::string_view steps[] = {
        "push_back",
        "emplace_back",
        "insert at front",
        "insert range at end",
        "erase first",
        "erase middle range",
        "write through index",
        "pop_back",
        "erase everything",
        "insert into empty",
        "erase nothing",
        "pop_back",
        "insert range into empty",
        "resize",
        "resize to nothing",
        "assign list",
        "assign empty list",
        "emplace into empty",
        "pop_back",
        "resize up",
        "clear",
        "erase nothing",
    };
    std::vector<int> oracle;
    VectorBox<int> box;
    for (const std::string_view step : steps) {
        SCOPED_TRACE(step);
        vector_step(step, oracle);
        vector_step(step, box);
        EXPECT_EQ(box.vector(), oracle);
        EXPECT_EQ(box.size(), oracle.size());
        EXPECT_EQ(box.empty(), oracle.empty());
        EXPECT_EQ(std::vector<int>(box.begin(), box.end()), oracle);
        EXPECT_TRUE(box == oracle);
        if (oracle.empty()) {
            EXPECT_EQ(box.data(), nullptr);
            EXPECT_EQ(box.capacity(), 0u);
        }
    }
}

TEST(Compact, VectorBoxesCopyDeeply) {
    VectorBox<std::string> a = {"one", "two"};
    VectorBox<std::string> b = a;
    b[0] = "changed";
    b.push_back("three");
    EXPECT_EQ(a.vector(), (std::vector<std::string>{"one", "two"}));
    b = a;
    EXPECT_EQ(b, a);
    a.clear();
    EXPECT_EQ(b.size(), 2u);
    EXPECT_NE(a, b);

    // An empty box equals an empty vector however it got there, and reads as one.
    VectorBox<std::string> emptied = {"x"};
    EXPECT_EQ(erase_if(emptied, [](const std::string&) { return true; }), 1u);
    EXPECT_EQ(emptied, VectorBox<std::string>{});
    EXPECT_EQ(emptied.data(), nullptr);
    EXPECT_TRUE(emptied.vector().empty());
    EXPECT_TRUE(std::span<const std::string>(emptied).empty());

    // A value of the box itself pushed into a full box survives the box's growth.
    const std::string first(40, 'a');
    const std::string second(40, 'b');
    VectorBox<std::string> full = {first, second};
    full.shrink_to_fit();
    ASSERT_EQ(full.capacity(), full.size());
    full.push_back(full[0]);
    full.emplace_back(full[1]);
    EXPECT_EQ(full.vector(), (std::vector<std::string>{first, second, first, second}));
    const std::span<const std::string> as_span = b;
    EXPECT_EQ(as_span.size(), 2u);
    EXPECT_EQ(as_span[1], "two");

    VectorBox<std::string> moved = std::move(b);
    EXPECT_EQ(moved.size(), 2u);
    EXPECT_TRUE(b.empty());  // NOLINT: a moved-from box is empty
}

// Boxes that hold one empty list share it: a write through any path reaches the written box only,
// and the box then reads as a vector does after the same write.
TEST(Compact, VectorBoxesOfOneEmptyListShareIt) {
    using Sets = std::vector<std::vector<int>>;
    using Write = void (*)(VectorBox<std::vector<int>>&, Sets&);
    const std::pair<std::string_view, Write> writes[] = {
        {"front", [](auto& box, Sets& oracle) {
             box.front().push_back(1);
             oracle.front().push_back(1);
         }},
        {"back", [](auto& box, Sets& oracle) {
             box.back().push_back(2);
             oracle.back().push_back(2);
         }},
        {"index", [](auto& box, Sets& oracle) {
             box[0].push_back(3);
             oracle[0].push_back(3);
         }},
        {"data", [](auto& box, Sets& oracle) {
             box.data()->push_back(4);
             oracle.data()->push_back(4);
         }},
        {"iterator", [](auto& box, Sets& oracle) {
             for (auto& set : box) set.push_back(5);
             for (auto& set : oracle) set.push_back(5);
         }},
        {"reverse iterator", [](auto& box, Sets& oracle) {
             box.rbegin()->push_back(6);
             oracle.rbegin()->push_back(6);
         }},
        {"at", [](auto& box, Sets& oracle) {
             box.at(0).push_back(6);
             oracle.at(0).push_back(6);
         }},
        {"erase_if", [](auto& box, Sets& oracle) {
             const auto empty = [](const std::vector<int>& set) { return set.empty(); };
             erase_if(box, empty);
             std::erase_if(oracle, empty);
         }},
        {"reserve", [](auto& box, Sets& oracle) {
             box.reserve(4);
             box.front().push_back(10);
             oracle.reserve(4);
             oracle.front().push_back(10);
         }},
        {"emplace_back", [](auto& box, Sets& oracle) {
             box.emplace_back(2, 11);
             oracle.emplace_back(2, 11);
         }},
        {"push_back", [](auto& box, Sets& oracle) {
             box.push_back({7});
             oracle.push_back({7});
         }},
        {"insert", [](auto& box, Sets& oracle) {
             box.insert(box.begin(), std::vector<int>{8});
             oracle.insert(oracle.begin(), std::vector<int>{8});
         }},
        {"erase", [](auto& box, Sets& oracle) {
             box.erase(box.begin());
             oracle.erase(oracle.begin());
         }},
        {"pop_back", [](auto& box, Sets& oracle) {
             box.pop_back();
             oracle.pop_back();
         }},
        {"resize", [](auto& box, Sets& oracle) {
             box.resize(3);
             oracle.resize(3);
         }},
        {"assign", [](auto& box, Sets& oracle) {
             box = Sets{{9}, {}};
             oracle = Sets{{9}, {}};
         }},
    };
    const Sets one_empty(1);
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        const VectorBox<std::vector<int>> kept(one_empty);
        VectorBox<std::vector<int>> copied = kept;
        VectorBox<std::vector<int>> assigned;
        assigned = kept;
        Sets oracle = one_empty;
        write(copied, oracle);
        Sets assigned_oracle = one_empty;
        write(assigned, assigned_oracle);
        EXPECT_EQ(copied.vector(), oracle);
        EXPECT_EQ(assigned.vector(), assigned_oracle);
        EXPECT_EQ(kept.vector(), one_empty);
        EXPECT_EQ(VectorBox<std::vector<int>>(one_empty).vector(), one_empty);
        if (oracle.empty()) {
            EXPECT_EQ(copied.data(), nullptr);
        }
    }

    // Moved in, as the element reader hands its lists over, it reads the same.
    Sets filled(1);
    VectorBox<std::vector<int>> box;
    box = std::move(filled);
    EXPECT_EQ(box.vector(), one_empty);
    box.front().push_back(1);
    EXPECT_EQ(box.vector(), (Sets{{1}}));
    EXPECT_EQ(VectorBox<std::vector<int>>(one_empty).vector(), one_empty);

    // Other lists move over whole, and the vector they left is empty, ready to be filled again.
    Sets two = {{1, 2}, {}};
    box = std::move(two);
    EXPECT_EQ(box.vector(), (Sets{{1, 2}, {}}));
    EXPECT_TRUE(two.empty());  // NOLINT: the reader fills its list again
    const VectorBox<std::vector<int>> copy = box;
    box.clear();
    EXPECT_EQ(copy.vector(), (Sets{{1, 2}, {}}));
}

// The point of the types: records that every element, paragraph and span carries.
TEST(Compact, RecordsStaySmall) {
    EXPECT_EQ(sizeof(Compact<float>), sizeof(float));
    EXPECT_EQ(sizeof(Compact<std::uint32_t>), 5u);
    EXPECT_EQ(alignof(Compact<std::uint32_t>), 1u);
    EXPECT_EQ(sizeof(OptionalBox<std::string>), sizeof(void*));
    EXPECT_EQ(sizeof(SharedOptional<std::string>), sizeof(void*));
    EXPECT_LE(sizeof(Format), 80u);
    EXPECT_LE(sizeof(Layout), 24u);
    EXPECT_LE(sizeof(Kind), 96u);
    EXPECT_EQ(sizeof(Compact<ExGuid>), sizeof(ExGuid) + 1);
    EXPECT_EQ(sizeof(VectorBox<Tag>), sizeof(void*));
    EXPECT_LE(sizeof(Element), 344u);
}

template <std::size_t... I>
void expect_found_as_itself(std::index_sequence<I...>) {
    (
        [] {
            using A = Kind::AlternativeAt<I>;
            const Kind one = A{};
            EXPECT_EQ(one.index(), I);
            EXPECT_TRUE(one.is<A>()) << one.name();
            EXPECT_NE(one.get<A>(), nullptr) << one.name();
            EXPECT_EQ(one.is<Kind::Page>(), I == 7) << one.name();
            EXPECT_EQ(one.get<Kind::Toc>() != nullptr, I == 31) << one.name();
        }(),
        ...);
}

// A boxed alternative is reached, copied and compared like an inline one.
TEST(Compact, BoxedKindsActAsInlineOnes) {
    Kind::Page page;
    page.alternate_title = "Plans";
    page.width = 612.0f;
    const Kind kind = page;
    EXPECT_TRUE(kind.is<Kind::Page>());
    EXPECT_FALSE(kind.is<Kind::Image>());
    EXPECT_EQ(kind.index(), 7u);
    EXPECT_EQ(kind.name(), "Page");
    ASSERT_NE(kind.get<Kind::Page>(), nullptr);
    EXPECT_EQ(*kind.get<Kind::Page>(), page);
    EXPECT_EQ(kind.get<Kind::Image>(), nullptr);

    Kind copy = kind.clone();
    EXPECT_EQ(copy, kind);
    copy.get<Kind::Page>()->alternate_title = "Other";
    EXPECT_EQ(kind.get<Kind::Page>()->alternate_title, std::optional<std::string>("Plans"));
    EXPECT_NE(copy, kind);
    copy = Kind::Image{};
    EXPECT_TRUE(copy.is<Kind::Image>());
    EXPECT_NE(copy, Kind{Kind::Attachment{}});
    EXPECT_EQ(copy, Kind{Kind::Image{}});

    // Every alternative, boxed or not, is found by is and get under its own type only.
    expect_found_as_itself(std::make_index_sequence<std::tuple_size_v<Kind::Alternatives>>{});
}

}  // namespace
}  // namespace onestore::document
