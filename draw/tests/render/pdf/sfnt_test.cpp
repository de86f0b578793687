// The font facts the PDF writer reads itself: CIDs from a CID-keyed CFF charset, COLR base
// glyphs, and the object counter's limit.

#include <gtest/gtest.h>

#include <limits>

#include "draw/render/pdf/document.hpp"
#include "draw/render/pdf/sfnt.hpp"

namespace draw::render::pdf {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, unsigned v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}
void put32(Bytes& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

// A CFF table of four glyphs: header, a one-name INDEX, a Top DICT (with or without ROS), empty
// String and Global Subr INDEXes, the charset and a CharStrings INDEX.
Bytes cff(bool ros, const Bytes& charset) {
    Bytes top;
    if (ros) top.insert(top.end(), {139, 140, 139, 12, 30});  // Registry, Ordering, Supplement
    const std::uint32_t top_size = std::uint32_t(top.size()) + 12;
    const std::uint32_t charset_at = 4 + 6 + 5 + top_size + 2 + 2;
    const std::uint32_t strings_at = charset_at + std::uint32_t(charset.size());
    top.push_back(29);
    put32(top, charset_at);
    top.push_back(15);
    top.push_back(29);
    put32(top, strings_at);
    top.push_back(17);
    Bytes out = {1, 0, 4, 1};
    out.insert(out.end(), {0, 1, 1, 1, 2, 'A'});                                   // Name INDEX
    out.insert(out.end(), {0, 1, 1, 1, std::uint8_t(1 + top.size())});            // Top DICT INDEX
    out.insert(out.end(), top.begin(), top.end());
    out.insert(out.end(), {0, 0, 0, 0});                                           // strings, subrs
    out.insert(out.end(), charset.begin(), charset.end());
    out.insert(out.end(), {0, 4, 1, 1, 2, 3, 4, 5, 14, 14, 14, 14});              // CharStrings
    return out;
}

TEST(PdfSfnt, CidsComeFromTheCharset) {
    struct Case {
        const char* what;
        Bytes table;
        std::optional<std::vector<std::uint16_t>> cids;
    };
    const std::vector<Case> cases = {
        {"format 0", cff(true, {0, 0, 7, 0, 9, 1, 0}), std::vector<std::uint16_t>{0, 7, 9, 256}},
        {"format 1", cff(true, {1, 0, 100, 2}), std::vector<std::uint16_t>{0, 100, 101, 102}},
        {"format 2, two ranges", cff(true, {2, 0, 50, 0, 0, 3, 0, 0, 1}),
         std::vector<std::uint16_t>{0, 50, 768, 769}},
        {"name-keyed", cff(false, {1, 0, 100, 2}), std::nullopt},
        {"unknown charset format", cff(true, {3, 0, 0}), std::nullopt},
        {"empty", {}, std::nullopt},
        {"header only", {1, 0, 4, 1}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(cff_cids(c.table), c.cids) << c.what;
    // Every prefix of a good table fails cleanly.
    const Bytes good = cff(true, {1, 0, 100, 2});
    for (std::size_t n = 0; n < good.size(); ++n) {
        const Bytes cut(good.begin(), good.begin() + std::ptrdiff_t(n));
        EXPECT_FALSE(cff_cids(cut).has_value()) << n;
    }
}

TEST(PdfSfnt, ColrBaseGlyphs) {
    // Version 1: two base glyph records (glyph 3 with 2 layers, glyph 5 with none), then a base
    // glyph list of glyphs 7 and 9.
    Bytes colr;
    put16(colr, 1);
    put16(colr, 2);
    put32(colr, 34);  // base glyph records
    put32(colr, 0);   // layer records
    put16(colr, 0);
    put32(colr, 46);  // base glyph list
    put32(colr, 0);
    put32(colr, 0);
    put32(colr, 0);
    put32(colr, 0);
    put16(colr, 3), put16(colr, 0), put16(colr, 2);
    put16(colr, 5), put16(colr, 0), put16(colr, 0);
    put32(colr, 2);
    put16(colr, 7), put32(colr, 0);
    put16(colr, 9), put32(colr, 0);
    EXPECT_EQ(colr_base_glyphs(colr), (std::unordered_set<std::uint32_t>{3, 7, 9}));
    // Version 0 reads no list; cut tables keep what they hold.
    Bytes zero = colr;
    zero[1] = 0;
    EXPECT_EQ(colr_base_glyphs(zero), (std::unordered_set<std::uint32_t>{3}));
    const Bytes cut(colr.begin(), colr.begin() + 52);
    EXPECT_EQ(colr_base_glyphs(cut), (std::unordered_set<std::uint32_t>{3, 7}));
    EXPECT_TRUE(colr_base_glyphs(Bytes(13, 0)).empty());
}

TEST(PdfSfnt, ObjectNumbersStopAtTheirLimit) {
    Document document;
    document.next = std::numeric_limits<std::int32_t>::max() - 1;
    EXPECT_EQ(document.take(), std::numeric_limits<std::int32_t>::max() - 1);
    EXPECT_FALSE(document.exhausted);
    document.take();
    EXPECT_TRUE(document.exhausted);
    EXPECT_EQ(document.next, std::numeric_limits<std::int32_t>::max());
}

}  // namespace
}  // namespace draw::render::pdf
