#include "onestore/document/compact.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "onestore/document/document.hpp"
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
// An element's type and level lie in what its kind's variant leaves of the kind's last bytes: no
// write of the kind, of any alternative to any other, reaches them.
TEST(Compact, AnElementsKindIsWrittenWithoutItsTypeAndLevel) {
    using Write = void (*)(Element&);
    const std::pair<std::string_view, Write> writes[] = {
        {"inline", [](Element& e) { e.kind = Kind::Paragraph{}; }},
        {"boxed", [](Element& e) { e.kind = Kind::Page{}; }},
        {"largest inline",
         [](Element& e) {
             Kind::VersionProxy proxy;
             proxy.context = ExGuid{Guid{0xFF, 0xFF}, 0xFFFFFFFF};
             proxy.modified_filetime = ~std::uint64_t{0};
             e.kind = proxy;
         }},
        {"empty", [](Element& e) { e.kind = Kind{}; }},
        {"value", [](Element& e) { e.kind.value.emplace<Kind::Unknown>(); }},
        {"copy", [](Element& e) {
             const Kind other = Kind::InkData{{ExGuid{Guid{1}, 1}}, std::array{-1, -1, -1, -1}};
             e.kind = other;
         }},
        {"through get", [](Element& e) {
             if (auto* text = e.kind.get<Kind::RichText>()) text->boilerplate = true;
         }},
        {"swap", [](Element& e) {
             Kind other = Kind::Cell{};
             std::swap(e.kind, other);
         }},
    };
    for (const auto& [name, write] : writes) {
        for (const Kind& before : {Kind{}, Kind{Kind::RichText{}}, Kind{Kind::Paragraph{}}}) {
            SCOPED_TRACE(name);
            Element element;
            element.kind = before;
            element.jcid = 0xFFFFFFFF;
            element.level = 0xFF;
            write(element);
            EXPECT_EQ(element.jcid, 0xFFFFFFFFu);
            EXPECT_EQ(element.level, std::uint8_t{0xFF});
            element.jcid = 0x0006000D;
            element.level = 3;
            write(element);
            EXPECT_EQ(element.jcid, 0x0006000Du);
            EXPECT_EQ(element.level, std::uint8_t{3});
        }
    }
}

TEST(Compact, RecordsStaySmall) {
    EXPECT_EQ(sizeof(Compact<float>), sizeof(float));
    EXPECT_EQ(sizeof(Compact<std::uint32_t>), 5u);
    EXPECT_EQ(alignof(Compact<std::uint32_t>), 1u);
    EXPECT_EQ(sizeof(OptionalBox<std::string>), sizeof(void*));
    EXPECT_EQ(sizeof(SharedOptional<std::string>), sizeof(void*));
    EXPECT_LE(sizeof(Format), 80u);
    EXPECT_LE(sizeof(Layout), 24u);
    EXPECT_LE(sizeof(Kind), 40u);
    EXPECT_EQ(sizeof(Compact<ExGuid>), sizeof(ExGuid) + 1);
    EXPECT_EQ(sizeof(OptionalBox<ExGuid>), sizeof(void*));
    EXPECT_EQ(sizeof(DefaultBox<Layout>), sizeof(void*));
    EXPECT_EQ(sizeof(VectorBox<Tag>), sizeof(void*));
    EXPECT_LE(sizeof(TextRun), 40u);
    EXPECT_LE(sizeof(Element), 144u);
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

// Values long enough to live on the heap, so that a value freed twice or never shows.
std::vector<std::string> long_texts() {
    return {"the first value, past any small-string room", "the second value, as long",
            "the third value, longer than sixteen bytes"};
}

// A box filled while an arena was in force, written after: every write leaves the box a block of
// its own on the heap and reads as a vector does after the same write.
TEST(Compact, VectorBoxesOutOfAnArenaAreWrittenInBlocksOfTheirOwn) {
    using Texts = std::vector<std::string>;
    using Write = void (*)(VectorBox<std::string>&, Texts&);
    const std::pair<std::string_view, Write> writes[] = {
        {"index", [](auto& box, Texts& oracle) {
             box[1] += "!";
             oracle[1] += "!";
         }},
        {"front", [](auto& box, Texts& oracle) {
             box.front() += "!";
             oracle.front() += "!";
         }},
        {"back", [](auto& box, Texts& oracle) {
             box.back() += "!";
             oracle.back() += "!";
         }},
        {"at", [](auto& box, Texts& oracle) {
             box.at(0) += "!";
             oracle.at(0) += "!";
         }},
        {"data", [](auto& box, Texts& oracle) {
             box.data()[2] += "!";
             oracle.data()[2] += "!";
         }},
        {"iterator", [](auto& box, Texts& oracle) {
             for (auto& text : box) text += "!";
             for (auto& text : oracle) text += "!";
         }},
        {"reverse iterator", [](auto& box, Texts& oracle) {
             *box.rbegin() += "!";
             *oracle.rbegin() += "!";
         }},
        {"push_back", [](auto& box, Texts& oracle) {
             box.push_back(box.front());
             oracle.push_back(oracle.front());
         }},
        {"emplace_back", [](auto& box, Texts& oracle) {
             box.emplace_back(40, 'e');
             oracle.emplace_back(40, 'e');
         }},
        {"pop_back", [](auto& box, Texts& oracle) {
             box.pop_back();
             oracle.pop_back();
         }},
        {"insert", [](auto& box, Texts& oracle) {
             box.insert(box.begin() + 1, std::string(30, 'i'));
             oracle.insert(oracle.begin() + 1, std::string(30, 'i'));
         }},
        {"emplace", [](auto& box, Texts& oracle) {
             box.emplace(box.begin(), 30, 'm');
             oracle.emplace(oracle.begin(), 30, 'm');
         }},
        {"erase", [](auto& box, Texts& oracle) {
             box.erase(box.begin());
             oracle.erase(oracle.begin());
         }},
        {"erase_if", [](auto& box, Texts& oracle) {
             const auto second = [](const std::string& text) {
                 return text.find("second") != std::string::npos;
             };
             erase_if(box, second);
             std::erase_if(oracle, second);
         }},
        {"resize", [](auto& box, Texts& oracle) {
             box.resize(5, std::string(20, 'r'));
             oracle.resize(5, std::string(20, 'r'));
         }},
        {"reserve", [](auto& box, Texts& oracle) {
             box.reserve(box.size());
             box.front() += "!";
             oracle.front() += "!";
         }},
        {"shrink_to_fit", [](auto& box, Texts& oracle) {
             box.shrink_to_fit();
             box.back() += "!";
             oracle.back() += "!";
         }},
        {"assign", [](auto& box, Texts& oracle) {
             box.assign(2, std::string(20, 'a'));
             oracle.assign(2, std::string(20, 'a'));
         }},
        {"assign a vector", [](auto& box, Texts& oracle) {
             box = Texts{std::string(20, 'v')};
             oracle = Texts{std::string(20, 'v')};
         }},
        {"assign a box", [](auto& box, Texts& oracle) {
             const VectorBox<std::string> other(Texts{std::string(20, 'b')});
             box = other;
             oracle = Texts{std::string(20, 'b')};
         }},
        {"clear", [](auto& box, Texts& oracle) {
             box.clear();
             oracle.clear();
         }},
    };
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        Arena arena;
        VectorBox<std::string> box;
        {
            InArena in(arena);
            box = long_texts();
        }
        ASSERT_TRUE(arena.holds(std::as_const(box).data()));
        Texts oracle = long_texts();
        write(box, oracle);
        EXPECT_EQ(box.vector(), oracle);
        EXPECT_EQ(box.size(), oracle.size());
        if (!box.empty()) {
            EXPECT_FALSE(arena.holds(std::as_const(box).data()));
        }
        // A copy of the written box is one too.
        const VectorBox<std::string> copy = box;
        EXPECT_EQ(copy.vector(), oracle);
    }
}

// The optional boxes and the element's format, filled while an arena was in force and written
// after: each ends with a value of its own on the heap, as written.
TEST(Compact, BoxedValuesOutOfAnArenaAreWrittenOnTheHeap) {
    const std::string text = "a font name well past the small-string room";
    using Write = void (*)(OptionalBox<std::string>&);
    const std::tuple<std::string_view, Write, std::optional<std::string>> writes[] = {
        {"dereference", [](auto& box) { *box += "!"; }, text + "!"},
        {"arrow", [](auto& box) { box->append("!"); }, text + "!"},
        {"value", [](auto& box) { box.value() += "!"; }, text + "!"},
        {"assign a value", [](auto& box) { box = std::string(30, 'v'); }, std::string(30, 'v')},
        {"assign its own value", [](auto& box) { box = *std::as_const(box); }, text},
        {"assign an optional",
         [](auto& box) { box = std::optional<std::string>(std::string(30, 'o')); },
         std::string(30, 'o')},
        {"assign a box",
         [](auto& box) {
             const OptionalBox<std::string> other = std::string(30, 'b');
             box = other;
         },
         std::string(30, 'b')},
        {"emplace", [](auto& box) { box.emplace(30, 'e'); }, std::string(30, 'e')},
        {"reset", [](auto& box) { box.reset(); }, std::nullopt},
        {"assign nothing", [](auto& box) { box = std::nullopt; }, std::nullopt},
    };
    for (const auto& [name, write, expected] : writes) {
        SCOPED_TRACE(name);
        Arena arena;
        OptionalBox<std::string> box;
        {
            InArena in(arena);
            box = text;
        }
        ASSERT_TRUE(arena.holds(&*std::as_const(box)));
        write(box);
        EXPECT_EQ(box, expected);
        if (box) {
            EXPECT_FALSE(arena.holds(&*std::as_const(box)));
        }
    }

    // Moved out, the value is the box's own, not the arena's.
    {
        Arena arena;
        OptionalBox<std::string> box;
        {
            InArena in(arena);
            box = text;
        }
        EXPECT_EQ(std::move(box).value_or(""), text);
        ASSERT_TRUE(box.has_value());  // NOLINT: a value moved from stays, moved from
        EXPECT_FALSE(arena.holds(&*std::as_const(box)));
    }

    using List = std::vector<std::string>;
    using WriteList = void (*)(Box<List>&);
    const std::pair<std::string_view, WriteList> list_writes[] = {
        {"dereference", [](auto& box) { (*box).push_back(std::string(20, 'd')); }},
        {"arrow", [](auto& box) { box->push_back(std::string(20, 'd')); }},
        {"get", [](auto& box) { box.get()->push_back(std::string(20, 'd')); }},
    };
    for (const auto& [name, write] : list_writes) {
        SCOPED_TRACE(name);
        Arena arena;
        std::optional<Box<List>> box;
        {
            InArena in(arena);
            box.emplace(List{text});
        }
        ASSERT_TRUE(arena.holds(std::as_const(*box).get()));
        write(*box);
        EXPECT_EQ(**box, (List{text, std::string(20, 'd')}));
        EXPECT_FALSE(arena.holds(std::as_const(*box).get()));
    }

    using WriteFormat = void (*)(DefaultBox<Format>&);
    const std::pair<std::string_view, WriteFormat> format_writes[] = {
        {"edit", [](auto& box) { box.edit().italic = true; }},
        {"assign", [](auto& box) {
             Format format = *box;
             format.italic = true;
             box = format;
         }},
    };
    for (const auto& [name, write] : format_writes) {
        SCOPED_TRACE(name);
        Arena arena;
        DefaultBox<Format> box;
        {
            InArena in(arena);
            box.edit().bold = true;
            box.edit().font = text;
        }
        ASSERT_TRUE(arena.holds(&*box));
        write(box);
        Format expected;
        expected.bold = true;
        expected.italic = true;
        expected.font = text;
        EXPECT_EQ(*box, expected);
        EXPECT_FALSE(arena.holds(&*box));
    }

    // A boxed kind, written through get after its read: the kind moves to the heap, and a copy
    // taken before keeps the value as read.
    using WriteText = void (*)(Kind::RichText&);
    const std::pair<std::string_view, WriteText> text_writes[] = {
        {"text", [](auto& kind) { kind.text += "!"; }},
        {"runs", [](auto& kind) { kind.runs.push_back(TextRun{38, 39, std::nullopt, std::nullopt}); }},
        {"style", [](auto& kind) { kind.paragraph_style.reset(); }},
    };
    for (const auto& [name, write] : text_writes) {
        SCOPED_TRACE(name);
        const auto make = [&text] {
            Kind::RichText made;
            made.text = text;
            made.runs = {TextRun{0, 38, std::nullopt, std::nullopt}};
            made.paragraph_style = ExGuid{Guid{3}, 1};
            return made;
        };
        const Kind::RichText as_read = make();
        Arena arena;
        std::optional<Kind> kind;
        {
            InArena in(arena);
            kind.emplace(make());
        }
        ASSERT_TRUE(arena.holds(std::as_const(*kind).get<Kind::RichText>()));
        ASSERT_TRUE(arena.holds(std::as_const(*kind).get<Kind::RichText>()->runs.data()));
        const Kind before = *kind;
        write(*kind->get<Kind::RichText>());
        Kind::RichText expected = as_read;
        write(expected);
        EXPECT_EQ(*std::as_const(*kind).get<Kind::RichText>(), expected);
        EXPECT_FALSE(arena.holds(std::as_const(*kind).get<Kind::RichText>()));
        EXPECT_EQ(*before.get<Kind::RichText>(), as_read);
    }
}

// While its arena is in force a box grows and is written where it lies, as the reader fills an
// element; under another arena a write moves it there; a copy is never in an arena.
TEST(Compact, BoxesAreWrittenInPlaceOnlyUnderTheirOwnArena) {
    Arena first;
    Arena second;
    VectorBox<std::string> box;
    OptionalBox<std::string> font;
    {
        InArena in(first);
        box.reserve(3);
        const std::string* const at = std::as_const(box).data();
        for (const auto& text : long_texts()) box.push_back(text);
        EXPECT_EQ(std::as_const(box).data(), at);
        EXPECT_TRUE(first.holds(at));
        font = long_texts()[0];
        const std::string* const font_at = &*std::as_const(font);
        *font += "!";
        font = long_texts()[1];
        EXPECT_EQ(&*std::as_const(font), font_at);

        const VectorBox<std::string> copy = box;
        const OptionalBox<std::string> font_copy = font;
        EXPECT_FALSE(first.holds(copy.data()));
        EXPECT_FALSE(first.holds(&*font_copy));
        EXPECT_EQ(copy, box);
        EXPECT_EQ(font_copy, font);

        // Code that keeps what it makes past the read steps out of the arena, and back.
        {
            OutOfArena caller;
            const OptionalBox<std::string> kept = long_texts()[2];
            EXPECT_FALSE(first.holds(&*kept));
        }
        const OptionalBox<std::string> after = long_texts()[2];
        EXPECT_TRUE(first.holds(&*after));
    }
    {
        InArena in(second);
        box.push_back("one more");
        *font += "!";
        EXPECT_TRUE(second.holds(std::as_const(box).data()));
        EXPECT_TRUE(second.holds(&*std::as_const(font)));
    }
    std::vector<std::string> expected = long_texts();
    expected.push_back("one more");
    EXPECT_EQ(box.vector(), expected);
    EXPECT_EQ(font, long_texts()[1] + "!");

    // The one empty list that boxes share is made for every read, never in one's arena.
    {
        std::optional<Arena> arena(std::in_place);
        std::optional<VectorBox<std::vector<short>>> held;
        {
            InArena in(*arena);
            held.emplace(std::vector<std::vector<short>>(1));
        }
        EXPECT_FALSE(arena->holds(std::as_const(*held).data()));
        held.reset();
        arena.reset();
        const VectorBox<std::vector<short>> later(std::vector<std::vector<short>>(1));
        EXPECT_EQ(later.size(), 1u);
        EXPECT_TRUE(later.front().empty());
    }
}

// The kinds an element is tried with: boxed, boxed with a list of its own, and inline with a
// text that copies share.
enum class Held { Page, Text, List };

// An element as the reader leaves it, every out-of-line part set, with the kind `held`.
Element element_with_every_part(Held held) {
    const ExGuid a{Guid{1, 2, 3}, 4};
    const ExGuid b{Guid{5, 6, 7}, 8};
    Element element;
    element.jcid = 0x0006000B;
    element.children = {a, b};
    element.contents = {b};
    element.structure.reserve(2);
    element.structure.push_back(a);
    element.spaces = {b, a};
    element.format.edit().bold = true;
    element.format.edit().font = std::string("a font name well past the small-string room");
    Tag tag;
    tag.definition = a;
    tag.status = 4;
    element.tags.push_back(tag);
    element.media = {Guid{9}};
    element.layout.edit().x = 3.0f;
    element.author = a;
    element.last_author = b;
    if (held == Held::Page) {
        Kind::Page kind;
        kind.alternate_title = "a title well past the small-string room";
        kind.recordings = {Guid{10}};
        element.kind = std::move(kind);
    } else if (held == Held::Text) {
        Kind::RichText text;
        text.text = "a text well past the small-string room";
        text.runs = {TextRun{0, 6, a, std::nullopt}, TextRun{6, 38, std::nullopt, std::uint64_t{1}}};
        text.paragraph_style = b;
        element.kind = std::move(text);
    } else {
        Kind::List list;
        list.font = std::string("a bullet font well past the small-string room");
        list.format = std::string("a list format well past the small-string room");
        element.kind = std::move(list);
    }
    element.extra = std::vector<VectorBox<Field>>(2);
    return element;
}

// Where the element's out-of-line parts lie; a list's texts live on the heap, shared.
std::vector<const void*> parts_of(const Element& element) {
    std::vector<const void*> parts = {
        element.children.data(), element.contents.data(), element.structure.data(),
        element.spaces.data(),   element.tags.data(),     element.media.data(),
        element.extra.data(),    &*element.format,        &*element.layout,
        &*element.author,        &*element.last_author,
    };
    if (const auto* page = element.kind.get<Kind::Page>()) parts.push_back(page);
    if (const auto* text = element.kind.get<Kind::RichText>()) {
        parts.push_back(text);
        parts.push_back(text->runs.data());
    }
    return parts;
}

// Every copy of an element read into an arena holds its parts on the heap, and outlives the
// arena (the sanitizer build reads freed memory as a fault).
TEST(Compact, ElementsCopiedOutOfAnArenaOutliveIt) {
    for (const Held held : {Held::Page, Held::Text, Held::List}) {
        SCOPED_TRACE(static_cast<int>(held));
        const Element expected = element_with_every_part(held);
        auto arena = std::make_unique<Arena>();
        std::optional<Element> read;
        {
            InArena in(*arena);
            read.emplace(element_with_every_part(held));
        }
        for (const void* part : parts_of(*read)) ASSERT_TRUE(arena->holds(part));
        ASSERT_EQ(*read, expected);

        const ExGuid id{Guid{0x77}, 1};
        auto keys = std::make_shared<std::vector<ExGuid>>(std::vector<ExGuid>{id});
        const ElementMap shared = ElementMap::read_only(keys, {0}, {&*read}, nullptr);
        ElementMap edited = shared;
        edited.at(id).children.push_back(id);

        std::vector<Element> copies;
        copies.push_back(*read);
        copies.push_back(read->clone());
        Element assigned;
        assigned = *read;
        copies.push_back(std::move(assigned));
        Element kind_only;
        kind_only.kind = read->kind.clone();
        {
            // Copies made while the arena is in force are the heap's too.
            InArena in(*arena);
            copies.push_back(*read);
        }
        for (const Element& copy : copies) {
            for (const void* part : parts_of(copy)) EXPECT_FALSE(arena->holds(part));
        }
        for (const void* part : parts_of(std::as_const(edited).at(id))) {
            EXPECT_FALSE(arena->holds(part));
        }

        read.reset();
        arena.reset();
        for (const Element& copy : copies) EXPECT_EQ(copy, expected);
        EXPECT_EQ(kind_only.kind, expected.kind);
        Element edited_expected = expected;
        edited_expected.children.push_back(id);
        EXPECT_EQ(std::as_const(edited).at(id), edited_expected);
    }
}

}  // namespace
}  // namespace onestore::document
