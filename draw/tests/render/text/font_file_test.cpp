/*
 * Checks which bytes is_font_file takes as a font and what sfnt_table finds in them, mostly on
 * fonts built here byte by byte. The builders stack: put_u32 writes big-endian numbers, face_with
 * makes a face with one table, and collection can wrap that face as its tail. Neither builder
 * compares counts, offsets or lengths with the bytes that follow, so a test describes a broken
 * font by passing values that do not fit.
 */
#include "draw/render/text/font_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace draw::render::text {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

void put_u32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

// A collection header with these face offsets, followed by `tail`.
Bytes collection(std::uint32_t count, const std::vector<std::uint32_t>& offsets, Bytes tail) {
    Bytes out = bytes("ttcf");
    put_u32(out, 0x00010000);
    // The count is written as given: the cut-short case claims 3 faces with one offset, so entry 2
    // would start at byte 20 of a 16-byte file.
    put_u32(out, count);
    for (std::uint32_t o : offsets) put_u32(out, o);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

TEST(FontFile, AcceptsFacesAndCollectionsOnly) {
    // That is byte 20, so face + 4 is 24, and index 1 into "OTTOtrue" lands on "true".
    const std::uint32_t face = 12 + 2 * 4;  // right after a two-entry table
    struct Case {
        const char* what;
        Bytes font;
        std::uint32_t index;
        bool want;
    };
    const Case cases[] = {
        {"TrueType", {0, 1, 0, 0}, 0, true},
        {"lone face, index 1", {0, 1, 0, 0}, 1, false},
        {"Apple true", bytes("true...."), 0, true},
        {"OpenType CFF", bytes("OTTO"), 0, true},
        {"WOFF", bytes("wOFF\0\1\0\0"), 0, false},
        {"WOFF2", bytes("wOF2"), 0, false},
        {"too short", {0, 1, 0}, 0, false},
        {"empty", {}, 0, false},
        {"collection face 1", collection(2, {face, face + 4}, bytes("OTTOtrue")), 1, true},
        {"collection index past count", collection(2, {face, face}, bytes("OTTO")), 2, false},
        {"collection offset to junk", collection(2, {face, face + 4}, bytes("OTTOwOFF")), 1, false},
        {"collection offset past the end", collection(1, {9999}, {}), 0, false},
        {"collection table cut short", collection(3, {face}, {}), 2, false},
        {"collection header cut short", bytes("ttcf\0\1"), 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_font_file(c.font, c.index), c.want) << c.what;
}

TEST(FontFile, InstalledFontsAreFonts) {
    const std::filesystem::path dir = "/usr/share/fonts/truetype/dejavu";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no fonts in " << dir;
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes font{std::istreambuf_iterator<char>(in), {}};
        EXPECT_TRUE(is_font_file(font, 0)) << entry.path();
        ++seen;
    }
    // Without this an empty directory would pass with no font read.
    EXPECT_GT(seen, 0);
}

// A face with one table directory entry (tag, offset, length) and `data` after the directory.
Bytes face_with(std::uint32_t tag, std::uint32_t offset, std::uint32_t length, Bytes data) {
    // Twelve header bytes: the version, a table count of 1 and search fields left at zero. The
    // 16-byte entry follows, so data starts at byte 28.
    Bytes out = {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    put_u32(out, tag);
    put_u32(out, 0);  // checksum
    put_u32(out, offset);
    put_u32(out, length);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

TEST(FontFile, FindsTablesOfAFaceOrOfACollectionsFace) {
    constexpr std::uint32_t COLR = 0x434F4C52;
    const Bytes face = face_with(COLR, 28, 3, {7, 8, 9});
    const auto found = sfnt_table(face, 0, COLR);
    EXPECT_EQ(Bytes(found.begin(), found.end()), (Bytes{7, 8, 9}));
    EXPECT_TRUE(sfnt_table(face, 0, 0x68656164).empty());                         // no "head"
    // The face is 31 bytes long, so a table of 4 bytes at 28 would end one byte beyond it.
    EXPECT_TRUE(sfnt_table(face_with(COLR, 28, 4, {7, 8, 9}), 0, COLR).empty());  // past the end
    EXPECT_TRUE(sfnt_table(Bytes{0, 1, 0, 0, 0, 9}, 0, COLR).empty());  // directory cut short
    // In a collection, offsets count from the file's start.
    const Bytes pair = collection(1, {16}, face_with(COLR, 16 + 28, 2, {5, 6}));
    // The collection header takes 16 bytes, so the data lies at 16 + 28 = 44. Adding the face's
    // offset again would look at 60, outside the 46-byte file.
    const auto in_pair = sfnt_table(pair, 0, COLR);
    EXPECT_EQ(Bytes(in_pair.begin(), in_pair.end()), (Bytes{5, 6}));
    EXPECT_TRUE(sfnt_table(pair, 1, COLR).empty());
}

}  // namespace
}  // namespace draw::render::text
