// Reading order: cuts along each axis, the recursive order with its asides rule, the grouping of
// overlapping page objects into blocks, a staircase of 10,000 blocks that cut one at a time, and
// the blocks of every real page.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "canvas/reading/order.hpp"
#include "base/tests/support/lookup.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "canvas/tests/support/page_blocks.hpp"
#include "onestore/tests/support/sections.hpp"

namespace canvas::reading {
namespace {

// Pins down how a page's regions become blocks and how the blocks are put in reading order. Tables
// of small hand-placed pages state the exact outcome of cut, order and group, with blocks written
// as short names so that a failure prints readably. Random pages then compare order and group with
// slow, literal models defined here, and a long staircase tests depth. Last, real pages go through
// group and then order, where a helper checks that no block or paragraph is lost or repeated. The
// random generators use fixed seeds, so a failing round can be run again.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

ExGuid id(std::uint32_t n) {
    return ExGuid{{}, n};
}

Block block(std::uint32_t n, float x0, float y0, float x1, float y1,
            BlockKind kind = BlockKind::Text) {
    Block b;
    b.ids = {id(n)};
    b.rect = {x0, y0, x1, y1};
    b.kind = kind;
    return b;
}
Block picture(std::uint32_t n, float x0, float y0, float x1, float y1) {
    return block(n, x0, y0, x1, y1, BlockKind::Picture);
}

// "3" for a whole block, "3[0,2) 0..100" for a part of a main text, "3*" for an aside.
std::string name(const Block& b) {
    std::ostringstream out;
    for (std::size_t i = 0; i < b.ids.size(); ++i) out << (i ? "+" : "") << b.ids[i].n;
    // The vertical extent is printed for parts only, since parts of one text share their ids and
    // differ in range and height.
    if (b.paragraphs) {
        out << "[" << b.paragraphs->first << "," << b.paragraphs->second << ") " << b.rect.y0
            << ".." << b.rect.y1;
    }
    if (b.aside != 0) out << "*";
    return out.str();
}
std::vector<std::string> names(const std::vector<Block>& blocks) {
    std::vector<std::string> out;
    for (const auto& b : blocks) out.push_back(name(b));
    return out;
}

// cut sorts by start along the axis and opens a new group when a start reaches the furthest end so
// far. That is a running maximum, not the end of the block before: in the wide-block case the ends
// are 100 and 20, so the start at 50 is still covered.
TEST(ReadingCut, Table) {
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        int axis;
        std::vector<std::vector<std::string>> groups;
    };
    const Case cases[] = {
        {"touching is a gap", {block(1, 0, 0, 10, 5), block(2, 10, 0, 20, 5)}, 0, {{"1"}, {"2"}}},
        {"touching is a gap along y",
         {block(1, 0, 0, 5, 10), block(2, 0, 10, 5, 20)},
         1,
         {{"1"}, {"2"}}},
        {"an overlap of one unit joins",
         {block(1, 0, 0, 10, 5), block(2, 9, 0, 20, 5)},
         0,
         {{"1", "2"}}},
        {"groups ascend along the axis whatever the input order",
         {block(1, 30, 0, 40, 5), block(2, 0, 0, 10, 5), block(3, 15, 0, 20, 5)},
         0,
         {{"2"}, {"3"}, {"1"}}},
        {"a wide block spans the gaps of those it covers",
         {block(1, 0, 0, 100, 5), block(2, 10, 0, 20, 5), block(3, 50, 0, 60, 5)},
         0,
         {{"1", "2", "3"}}},
        {"equal starts keep their input order",
         {block(1, 0, 0, 5, 5), block(2, 0, 0, 3, 5), block(3, 0, 0, 4, 5)},
         0,
         {{"1", "2", "3"}}},
        {"-0 sorts before +0",
         {block(1, 0.0F, 0, 5, 5), block(2, -0.0F, 0, 5, 5)},
         0,
         {{"2", "1"}}},
        {"a NaN start sorts last and never opens a group",
         {block(1, NaN, 0, 50, 5), block(2, 0, 0, 10, 5)},
         0,
         {{"2", "1"}}},
        {"a negative NaN start sorts first; its NaN end leaves the running end",
         {block(1, 0, 0, 10, 5), block(2, -NaN, 0, NaN, 5)},
         0,
         {{"2"}, {"1"}}},
        {"one block is one group", {block(1, 0, 0, 1, 1)}, 1, {{"1"}}},
        {"no blocks, no groups", {}, 1, {}},
    };
    for (const Case& c : cases) {
        const auto groups = cut(c.blocks, c.axis);
        std::vector<std::vector<std::string>> got;
        for (const auto& g : groups) got.push_back(names(g));
        EXPECT_EQ(got, c.groups) << c.name;
    }
}

TEST(ReadingOrder, Table) {
    // Tops of the main outlines: paragraphs at 0, 100 and 200 of an outline 300 tall.
    const ParagraphTops tops = {{id(1), {0, 100, 200}},
                                {id(7), {0, 150, 100, 200}},
                                {id(8), {50}},
                                {id(11), {20, 200, 400}},
                                {id(16), {NaN, 100, NaN, 200}}};
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        std::vector<std::string> order;
    };
    // An aside splits the main text after the paragraphs whose tops are at most 6 below its own.
    // For the aside at 94 the limit is 100, so the paragraph at exactly 100 is included and the
    // first part is [0,2). For the one at 120 the limit is 126; the tops 0, 150, 100, 200 already
    // pass it at 150, giving [0,1) although 100 is lower again.
    const Case cases[] = {
        {"blocks touching vertically are two bands, the top one first",
         {block(2, 0, 10, 100, 20), block(3, 0, 0, 100, 10)},
         {"3", "2"}},
        {"equal texts side by side are two strips, the left one first",
         {block(2, 200, 0, 300, 50), block(1, 0, 0, 100, 50)},
         {"1", "2"}},
        {"a shorter text 72 units right of a tall one's left edge is an aside",
         {block(2, 150, 0, 350, 50), block(1, 0, 0, 400, 300)},
         {"1[0,1) 0..100", "2*", "1[1,3) 100..300"}},
        {"an aside follows the paragraphs that start no more than 6 below its top",
         {block(1, 0, 0, 400, 300), block(2, 150, 120, 350, 170)},
         {"1[0,2) 0..200", "2*", "1[2,3) 200..300"}},
        {"asides read from top to bottom, each after its own paragraphs",
         {block(1, 0, 0, 400, 300), block(3, 150, 205, 350, 250), block(2, 150, 94, 350, 120)},
         {"1[0,2) 0..200", "2*", "1[2,3) 200..300", "3*"}},
        {"a shorter text entirely to the left is an aside too",
         {block(2, 0, 50, 150, 100), block(1, 200, 0, 600, 300)},
         {"1[0,1) 0..100", "2*", "1[1,3) 100..300"}},
        {"a shorter text 50 right of the left edge, overlapping it, is no aside",
         {block(2, 50, 20, 300, 100), block(1, 0, 0, 400, 300)},
         {"1", "2"}},
        {"a picture beside a tall text makes no aside: strips",
         {picture(2, 0, 50, 100, 100), block(1, 200, 0, 500, 300)},
         {"2", "1"}},
        {"a text without paragraph tops makes no aside",
         {block(2, 200, 0, 300, 50), block(5, 0, 0, 100, 300)},
         {"5", "2"}},
        {"a text with a single paragraph top makes no aside",
         {block(2, 200, 0, 300, 50), block(8, 0, 0, 100, 300)},
         {"8", "2"}},
        {"an uncuttable band reads by top edge, then left edge",
         {picture(1, 0, 10, 100, 100), picture(2, 50, 0, 150, 150), picture(3, 20, 10, 80, 200),
          picture(4, 10, 10, 90, 90)},
         {"2", "1", "4", "3"}},
        {"a header over two columns: the header, then each column down",
         {picture(1, 0, 0, 500, 50), block(3, 0, 110, 200, 150), block(2, 0, 60, 200, 100),
          block(5, 300, 130, 500, 150), block(4, 300, 60, 500, 120)},
         {"1", "2", "3", "4", "5"}},
        {"paragraph tops that fall back are searched as if they never did",
         {block(7, 0, 0, 400, 300), block(2, 150, 120, 350, 170)},
         {"7[0,1) 0..150", "2*", "7[1,4) 150..300"}},
        {"a NaN top takes the value before it, the first the block's top",
         {block(16, 0, 0, 400, 300), block(2, 150, 120, 350, 170)},
         {"16[0,3) 0..200", "2*", "16[3,4) 200..300"}},
        {"a copy of the main text is kept, not taken for the main text",
         {block(1, 0, 0, 400, 300), block(1, 0, 0, 400, 300)},
         {"1", "1"}},
        {"one block comes back as it is", {block(4, 0, 0, 1, 1)}, {"4"}},
        // 12 and 13 start level, 12 further left. Read in strips first, 12 comes before 13,
        // and the asides of the lower band are sorted from that order, not from the input's.
        {"blocks that start level keep the order the cuts before gave them",
         {block(13, 310, 100, 390, 150), block(12, 200, 100, 300, 150),
          block(11, 100, 20, 400, 500), block(14, 100, 0, 400, 10), picture(15, 0, 0, 50, 1000)},
         {"15", "14", "11[0,1) 20..200", "12*", "13*", "11[1,3) 200..500"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(order(c.blocks, tops)), c.order) << c.name;
    }
}

TEST(ReadingOrder, AsidesKeepTheMainTextsFieldsAndMarkOnlyTheAsides) {
    const ParagraphTops tops = {{id(1), {0, 100, 200}}};
    Block main = block(1, 0, 0, 400, 300);
    // The second id shows that tops are looked up by the first one, and that both parts carry the
    // full list.
    main.ids.push_back(id(9));
    const Block side = block(2, 150, 120, 350, 170);
    const auto applied = asides({main, side}, tops);
    ASSERT_TRUE(applied.has_value());
    ASSERT_EQ(applied->size(), 3u);
    const Block& first = (*applied)[0];
    EXPECT_EQ(first.ids, main.ids);
    EXPECT_EQ(first.kind, BlockKind::Text);
    EXPECT_EQ(first.aside, 0);
    // The split falls at the third paragraph's top: 120 + 6 admits the tops 0 and 100 but not 200.
    // The last part keeps the main text's own bottom, 300.
    EXPECT_EQ(first.rect, (Rect{0, 0, 400, 200}));
    Block expected_side = side;
    expected_side.aside = 1;
    EXPECT_EQ((*applied)[1], expected_side);
    EXPECT_EQ((*applied)[2].rect, (Rect{0, 200, 400, 300}));
    // Without a tall text, or with a non-text neighbour, the rule does not apply.
    EXPECT_FALSE(asides({picture(1, 0, 0, 400, 300), side}, tops).has_value());
    EXPECT_FALSE(asides({main, picture(2, 150, 120, 350, 170)}, tops).has_value());
}

// Each block sits at the top or the left of what is left, so every cut parts one block from the
// rest and the recursion the rule describes would go 10,000 levels deep.
TEST(ReadingOrder, TenThousandBlocksThatCutOneAtATime) {
    constexpr std::uint32_t N = 10000;
    // Beyond any coordinate the staircase reaches, as x and y both stop at 5000. A bar therefore
    // spans everything still to come and prevents a cut along its own length.
    constexpr float FAR = N + 10.0F;
    std::vector<Block> blocks;
    float x = 0, y = 0;
    for (std::uint32_t k = 0; k < N; ++k) {
        // A top bar covers the full remaining width, so the page can be cut along y alone; the
        // left bar after it covers the full remaining height and forces a cut along x. Each bar
        // ends exactly where the rest begins, which counts as a gap. Pictures keep the asides rule
        // out.
        if (k % 2 == 0) {
            blocks.push_back(picture(k, x, y, FAR, y + 1));  // a bar across the top
            y += 1;
        } else {
            blocks.push_back(picture(k, x, y, x + 1, FAR));  // a bar down the left
            x += 1;
        }
    }
    // Ids were assigned in reading order, so reversed input makes sure that the result does not
    // merely echo it.
    std::reverse(blocks.begin(), blocks.end());
    const auto ordered = order(std::move(blocks), {});
    ASSERT_EQ(ordered.size(), N);
    for (std::uint32_t k = 0; k < N; ++k) {
        ASSERT_EQ(ordered[k].ids.front().n, k) << "at " << k;
    }
}

// The order as the recursive definition gives it, with a sort at every level: what the work
// list, which sorts once and keeps groups sorted through the cuts, must agree with.
std::uint32_t total_order(float value) {
    // Maps a float's bits to an unsigned number that follows the IEEE total order: values with the
    // sign bit are inverted, the others get the top bit. -0 becomes 0x7FFFFFFF and +0 becomes
    // 0x80000000, so -0 sorts first; NaNs land at either end by sign. A plain < on floats would
    // break the strict weak ordering that stable_sort requires once a NaN appears.
    const auto bits = std::bit_cast<std::uint32_t>(value);
    return (bits & 0x80000000U) != 0 ? ~bits : bits | 0x80000000U;
}
std::vector<Block> order_by_definition(std::vector<Block> blocks, const ParagraphTops& tops) {
    if (blocks.size() < 2) return blocks;
    std::vector<Block> out;
    // More than one band means that each is smaller than the input, so the recursion ends. A
    // single band holds all the blocks, and recursing on it would never return.
    if (auto bands = cut(blocks, 1); bands.size() > 1) {
        for (auto& band : bands)
            for (auto& b : order_by_definition(std::move(band), tops)) out.push_back(std::move(b));
        return out;
    }
    // The asides rule comes after bands and before strips: a short text beside a tall one would
    // otherwise be split off as a strip and read wholly before or after it. The result is final
    // and is not cut again.
    if (auto applied = asides(blocks, tops)) return std::move(*applied);
    if (auto strips = cut(blocks, 0); strips.size() > 1) {
        for (auto& strip : strips)
            for (auto& b : order_by_definition(std::move(strip), tops)) out.push_back(std::move(b));
        return out;
    }
    // Reached when neither axis has a gap and no aside applies. Blocks equal in top and left edge
    // keep the order the earlier cuts gave them, which is why the sort must be stable.
    std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
        const auto ay = total_order(a.rect.y0), by = total_order(b.rect.y0);
        return ay != by ? ay < by : total_order(a.rect.x0) < total_order(b.rect.x0);
    });
    return blocks;
}

// Random pages on a coarse grid, so that blocks touch, start level and nest often, with texts
// whose paragraph tops are sometimes out of order or missing.
TEST(ReadingOrder, TheWorkListOrdersAsTheRecursiveCutsDo) {
    std::uint32_t seed = 2024;
    const auto next = [&](std::uint32_t range) {
        // Unsigned arithmetic wraps without undefined behaviour, so the sequence is the same on
        // all platforms. The low bits of such a generator repeat quickly, hence the shift before
        // the remainder.
        seed = seed * 1664525U + 1013904223U;
        return (seed >> 8) % range;
    };
    std::size_t asides_seen = 0;
    for (int round = 0; round < 1000; ++round) {
        // Every other page on a grid so coarse that many blocks share a corner; every third has
        // a few blocks only, as pages with asides do.
        const std::uint32_t count = 2 + next(round % 3 == 0 ? 3 : 40);
        const bool coarse = round % 2 != 0;
        const std::uint32_t columns = coarse ? 4 : 20, rows = coarse ? 5 : 30;
        const float pitch = coarse ? 80 : 10;
        std::vector<Block> blocks;
        ParagraphTops tops;
        for (std::uint32_t n = 0; n < count; ++n) {
            const float x = static_cast<float>(next(columns)) * pitch;
            const float y = static_cast<float>(next(rows) * 10);
            const float w = static_cast<float>(10 + next(12) * 10);
            const float h = static_cast<float>(10 + next(20) * 10);
            const auto kind = next(4) == 0 ? BlockKind::Picture : BlockKind::Text;
            blocks.push_back(block(n, x, y, x + w, y + h, kind));
            if (kind == BlockKind::Text && next(3) != 0) {
                std::vector<float> p;
                // Tops step down the block by 5 to 44 units. About one in eight is raised by 30,
                // which can put it above the one before and make the list fall back, or put the
                // first above the block itself.
                for (float top = y; top < y + h; top += static_cast<float>(5 + next(40)))
                    p.push_back(next(8) == 0 ? top - 30 : top);
                tops[id(n)] = std::move(p);
            }
        }
        const auto expected = order_by_definition(blocks, tops);
        const auto got = order(blocks, tops);
        EXPECT_EQ(names(got), names(expected)) << "round " << round;
        EXPECT_EQ(got, expected) << "round " << round;
        for (const auto& b : got) asides_seen += b.aside;
    }
    // The pages must reach the asides rule, or half of what is compared is never run.
    EXPECT_GT(asides_seen, 0u);
}

// rect is the frame of the region, and marks are the areas that hold its content. Joining needs
// both to meet, so a picture on an outline's empty area stays separate.
Region region(std::uint32_t n, Rect rect, BlockKind kind, std::vector<Rect> marks) {
    return Region{id(n), rect, kind, std::move(marks)};
}
Region whole(std::uint32_t n, Rect rect, BlockKind kind) {
    return region(n, rect, kind, {rect});
}

TEST(ReadingGroup, Table) {
    const Rect line{0, 0, 100, 10};
    const Rect outline{0, 0, 100, 100};
    struct Case {
        const char* name;
        std::vector<Region> regions;
        std::vector<std::string> blocks;
        std::vector<BlockKind> kinds;
    };
    const Case cases[] = {
        {"drawings 8 apart are one drawing",
         {whole(1, {0, 0, 10, 10}, BlockKind::Ink), whole(2, {18, 0, 28, 10}, BlockKind::Ink)},
         {"1+2"},
         {BlockKind::Ink}},
        {"drawings 10 apart stay two",
         {whole(1, {0, 0, 10, 10}, BlockKind::Ink), whole(2, {20, 0, 30, 10}, BlockKind::Ink)},
         {"1", "2"},
         {BlockKind::Ink, BlockKind::Ink}},
        {"a picture over a line of text by exactly 1 unit stays apart",
         {region(1, outline, BlockKind::Text, {line}),
          whole(2, {99, 0, 150, 50}, BlockKind::Picture)},
         {"1", "2"},
         {BlockKind::Text, BlockKind::Picture}},
        {"by 2 units the two are one mixed block",
         {region(1, outline, BlockKind::Text, {line}),
          whole(2, {98, 0, 150, 50}, BlockKind::Picture)},
         {"1+2"},
         {BlockKind::Mixed}},
        {"inside an outline's frame but off its lines, a picture stays apart",
         {region(1, outline, BlockKind::Text, {line}),
          whole(2, {10, 50, 60, 90}, BlockKind::Picture)},
         {"1", "2"},
         {BlockKind::Text, BlockKind::Picture}},
        {"a region without marks joins nothing",
         {region(1, outline, BlockKind::Text, {}), whole(2, {10, 0, 60, 50}, BlockKind::Picture)},
         {"1", "2"},
         {BlockKind::Text, BlockKind::Picture}},
        {"a NaN rectangle joins nothing",
         {whole(1, {NaN, 0, 10, 10}, BlockKind::Ink), whole(2, {0, 0, 10, 10}, BlockKind::Ink)},
         {"1", "2"},
         {BlockKind::Ink, BlockKind::Ink}},
        {"a chain is one block, its ids in region order",
         {whole(1, {0, 0, 10, 10}, BlockKind::Ink), whole(2, {15, 0, 25, 10}, BlockKind::Ink),
          whole(3, {30, 0, 40, 10}, BlockKind::Ink)},
         {"1+2+3"},
         {BlockKind::Ink}},
        // Joining (0, 3) makes 3 the root, (1, 2) makes 2 the root: the block of root 2 comes
        // first although its first region comes after the other's.
        {"blocks come in the order of their roots",
         {whole(1, {0, 0, 10, 10}, BlockKind::Ink), whole(2, {500, 0, 510, 10}, BlockKind::Ink),
          whole(3, {515, 0, 525, 10}, BlockKind::Ink), whole(4, {12, 0, 22, 10}, BlockKind::Ink)},
         {"2+3", "1+4"},
         {BlockKind::Ink, BlockKind::Ink}},
    };
    for (const Case& c : cases) {
        const auto blocks = group(c.regions);
        EXPECT_EQ(names(blocks), c.blocks) << c.name;
        std::vector<BlockKind> kinds;
        for (const auto& b : blocks) {
            kinds.push_back(b.kind);
            EXPECT_FALSE(b.paragraphs.has_value()) << c.name;
            EXPECT_EQ(b.aside, 0) << c.name;
        }
        EXPECT_EQ(kinds, c.kinds) << c.name;
    }
    const auto joined = group({region(1, outline, BlockKind::Text, {line}),
                               whole(2, {98, -5, 150, 50}, BlockKind::Picture)});
    ASSERT_EQ(joined.size(), 1u);
    // The union is taken over the frames, not the marks: the bottom is the outline's 100, although
    // its line ends at 10.
    EXPECT_EQ(joined.front().rect, (Rect{0, -5, 150, 100}));
}

// Every pair in index order, as the rule reads: what the sweep must give.
std::vector<Block> group_every_pair(const std::vector<Region>& regions) {
    // The comparisons are strict, so meeting at exactly the tolerance does not count, and a NaN
    // edge makes its comparison false and so joins nothing.
    const auto overlap = [](const Rect& a, const Rect& b, float t) {
        return a.x0 < b.x1 + t && b.x0 < a.x1 + t && a.y0 < b.y1 + t && b.y0 < a.y1 + t;
    };
    const std::size_t n = regions.size();
    std::vector<std::size_t> parent(n);
    for (std::size_t i = 0; i < n; ++i) parent[i] = i;
    const auto find = [&](std::size_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const Region& a = regions[i];
            const Region& b = regions[j];
            // A positive t bridges a gap, a negative one demands real overlap. Drawings 8 apart
            // join because 18 < 10 + 9, while 20 < 19 fails. A picture starting at 99 over a line
            // ending at 100 stays apart, since 99 < 100 - 1 is false; at 98 it joins.
            const float t = a.kind == BlockKind::Ink && b.kind == BlockKind::Ink ? 9.0F : -1.0F;
            bool marks = false;
            for (const Rect& p : a.marks)
                for (const Rect& q : b.marks) marks = marks || overlap(p, q, t);
            // The root of the later region wins. The direction matters because roots decide the
            // order of the blocks: joining the other way round could list the same blocks in a
            // different sequence.
            if (overlap(a.rect, b.rect, t) && marks) parent[find(i)] = find(j);
        }
    }
    std::map<std::size_t, Block> by_root;
    for (std::size_t i = 0; i < n; ++i) {
        // Indexing creates an empty block at the first region of a root; the empty id list then
        // marks it as new.
        Block& b = by_root[find(i)];
        if (b.ids.empty()) {
            b.rect = regions[i].rect;
            b.kind = regions[i].kind;
        } else {
            b.rect = {
                std::fmin(b.rect.x0, regions[i].rect.x0), std::fmin(b.rect.y0, regions[i].rect.y0),
                std::fmax(b.rect.x1, regions[i].rect.x1), std::fmax(b.rect.y1, regions[i].rect.y1)};
            // Two drawings are the one pair that keeps its kind; two texts or two pictures also
            // become Mixed, and a Mixed block stays so.
            if (!(b.kind == BlockKind::Ink && regions[i].kind == BlockKind::Ink))
                b.kind = BlockKind::Mixed;
        }
        b.ids.push_back(regions[i].id);
    }
    std::vector<Block> out;
    for (auto& [root, b] : by_root) out.push_back(std::move(b));
    return out;
}

TEST(ReadingGroup, TheSweepJoinsAsEveryPairDoes) {
    std::uint32_t seed = 12345;
    const auto next = [&](std::uint32_t range) {
        seed = seed * 1664525U + 1013904223U;
        return static_cast<float>((seed >> 8) % range);
    };
    for (int round = 0; round < 20; ++round) {
        std::vector<Region> regions;
        for (std::uint32_t n = 0; n < 150; ++n) {
            const float x = next(1000), y = next(1000), w = next(60) + 1, h = next(60) + 1;
            const auto kind = static_cast<BlockKind>(static_cast<int>(next(4)));
            Region r = whole(n, {x, y, x + w, y + h}, kind);
            if (kind == BlockKind::Text) {
                r.marks.clear();
                // Lines are 5 tall and start every 8 units, with random widths from 1 to w. A text
                // less than 5 tall gets no line and so can join nothing. w is at least 1, which
                // keeps the divisor inside next from being zero.
                for (float line = y; line + 5 <= y + h; line += 8)
                    r.marks.push_back(
                        {x, line, x + next(static_cast<std::uint32_t>(w)) + 1, line + 5});
            }
            regions.push_back(std::move(r));
        }
        EXPECT_EQ(names(group(regions)), names(group_every_pair(regions))) << "round " << round;
    }
}

// What order did to the blocks: each block read once, whole or in parts that cover its
// paragraphs in order.
void expect_reordered(const std::vector<Block>& before, const std::vector<Block>& after,
                      const ParagraphTops& tops, const std::string& where) {
    // Collects the result by first id, keeping the order in which the pieces are read. The
    // pointers refer into after, which outlives the map.
    std::map<ExGuid, std::vector<const Block*>> found;
    for (const Block& b : after) {
        ASSERT_FALSE(b.ids.empty()) << where;
        found[b.ids.front()].push_back(&b);
    }
    std::size_t seen = 0;
    for (const Block& b : before) {
        const auto& pieces = found[b.ids.front()];
        seen += pieces.size();
        ASSERT_FALSE(pieces.empty()) << where << ": block " << name(b) << " was lost";
        // One piece without a paragraph range is an uncut block and must match in ids and
        // rectangle. A lone piece with a range goes on to the checks below, where it has to start
        // at paragraph 0.
        if (pieces.size() == 1 && !pieces.front()->paragraphs) {
            EXPECT_EQ(pieces.front()->ids, b.ids) << where;
            EXPECT_EQ(pieces.front()->rect, b.rect) << where;
            continue;
        }
        // The paragraph expected next. Parts [0,2) and [2,3) take it from 0 to 2 to 3; a gap, an
        // overlap or a swapped pair fails at the first part that does not start there.
        std::size_t next = 0;
        for (const Block* piece : pieces) {
            ASSERT_TRUE(piece->paragraphs.has_value()) << where << ": " << name(*piece);
            EXPECT_EQ(piece->paragraphs->first, next) << where << ": " << name(*piece);
            next = piece->paragraphs->second;
            EXPECT_EQ(piece->ids, b.ids) << where;
        }
        if (const auto* top = base::testing::found(tops, b.ids.front(), "paragraph tops of")) {
            EXPECT_EQ(next, top->size()) << where;
        }
    }
    // Covers the opposite case: a piece whose first id matches no input block is never counted, so
    // after comes out larger than seen.
    EXPECT_EQ(seen, after.size()) << where << ": blocks that were never given";
}

TEST(ReadingRealFiles, EveryPagesBlocksOrderWithoutLossOrRepeat) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto engine = canvas::testing::test_engine();
    std::size_t pages = 0, blocks_read = 0, asides_found = 0;
    for (const auto& real : onestore::testing::real_pages()) {
        const auto regions = canvas::testing::page_regions(real.page, engine);
        const auto blocks = group(regions.regions);
        // group must partition the regions: insert reports an id met twice, and the final size
        // shows whether a region is missing.
        std::set<ExGuid> ids;
        for (const auto& b : blocks)
            for (const auto& i : b.ids) EXPECT_TRUE(ids.insert(i).second) << real.name;
        EXPECT_EQ(ids.size(), regions.regions.size()) << real.name;
        const auto ordered = order(blocks, regions.tops);
        expect_reordered(blocks, ordered, regions.tops, real.name);
        EXPECT_EQ(order(blocks, regions.tops), ordered) << real.name << ": not deterministic";
        for (const auto& b : ordered) asides_found += b.aside;
        ++pages;
        blocks_read += blocks.size();
    }
    // Without pages the loop would pass having compared nothing.
    EXPECT_GT(pages, 0u);
    std::printf("pages: %zu, blocks: %zu, asides: %zu\n", pages, blocks_read, asides_found);
}

}  // namespace
}  // namespace canvas::reading
