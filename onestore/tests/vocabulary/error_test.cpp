/*
 * Pins down how errors read and how error kinds are told apart. A kind is made from one of four
 * enums, the wings, and sentence() maps it to its text; an error adds a byte offset and prints
 * both. The tests walk the wings by their counts, so they rely on each wing being numbered from 0
 * without gaps, and then look just past those counts.
 */
#include "onestore/vocabulary/error.hpp"

#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/kinds/write.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <vector>

namespace onestore::store {
namespace {

TEST(StoreError, DisplaysMessageAndLowerCaseHexOffset) {
    struct Case {
        Error error;
        const char* text;
    };
    // Offset 1024 prints as 0x400. The two ends of the range are here as well: zero still prints a
    // digit, and the largest 64-bit value prints all sixteen without being cut.
    const Case cases[] = {
        {Error{FormatKind::Truncated, 1024}, "Truncated structure at byte 0x400"},
        {Error{FormatKind::Truncated, 0}, "Truncated structure at byte 0x0"},
        {Error{FormatKind::OutsideDataArea, 0xFFFFFFFFFFFFFFFFull},
         "Chunk extends outside the data area at byte 0xffffffffffffffff"},
        {Error{FormatKind::BadFragmentFooter, 0xABC},
         "Incorrect file-node fragment footer at byte 0xabc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.text);
        // Streaming is checked beside to_string() because it is what test failure messages use.
        std::ostringstream out;
        out << c.error;
        EXPECT_EQ(out.str(), c.text);
    }
    // The debug form gives the offset in decimal, unlike the displayed text.
    EXPECT_EQ((Error{FormatKind::Truncated, 1024}).debug(),
              "Error { offset: 1024, message: \"Truncated structure\" }");
}

template <class Wing>
void every_kind_of(std::size_t count, std::vector<Kind>& into) {
    // Casts the number to the wing's enum first; the conversion to Kind then records which wing it
    // came from.
    for (std::size_t k = 0; k < count; ++k) into.push_back(static_cast<Wing>(k));
}

std::vector<Kind> every_kind() {
    std::vector<Kind> all;
    every_kind_of<FormatKind>(FORMAT_KINDS, all);
    every_kind_of<ModelKind>(MODEL_KINDS, all);
    every_kind_of<WriteKind>(WRITE_KINDS, all);
    every_kind_of<EditKind>(EDIT_KINDS, all);
    return all;
}

TEST(StoreError, EveryKindHasItsOwnSentence) {
    std::set<std::string_view> seen;
    for (const Kind kind : every_kind()) {
        const auto text = sentence(kind);
        EXPECT_FALSE(text.empty());
        // The insertion reports false when an equal sentence is already there, so two kinds that
        // share a text fail here, even across wings.
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
}

// A kind is its wing and its place there: the same place in two wings is two kinds, each with
// its own sentence, and the default is the first format kind.
TEST(StoreError, AKindIsItsWingAndPlace) {
    // A value-initialised enum is 0, so these four have the same place and differ in their wing
    // alone.
    const Kind same_place[] = {FormatKind{}, ModelKind{}, WriteKind{}, EditKind{}};
    for (std::size_t a = 0; a < std::size(same_place); ++a) {
        for (std::size_t b = 0; b < std::size(same_place); ++b) {
            // Equal only on the diagonal of the 4 by 4 comparison: a kind matches itself and none
            // of the other three.
            EXPECT_EQ(same_place[a] == same_place[b], a == b) << a << " " << b;
        }
    }
    EXPECT_EQ(Kind{}, FormatKind::Truncated);
    EXPECT_EQ(Error{}.message(), "Truncated structure");
    EXPECT_EQ(sentence(EditKind::IdentityAlreadyExists), "A new object's identity already exists");
    EXPECT_EQ(sentence(Kind{ModelKind{}}), "An element has more than nine note tags");
    std::ostringstream out;
    out << Kind{WriteKind{}};
    EXPECT_EQ(out.str(), sentence(WriteKind{}));
}

// A number cast to a wing's enum past its last kind reads as a fixed sentence of ours, never a
// neighbour's sentence or a throw; each wing's last kind keeps its own.
TEST(StoreError, AValueOutsideItsWingHasAFixedSentence) {
    constexpr std::string_view outside = "Unknown error kind";
    struct Case {
        const char* wing;
        Kind last, past, far;
    };
    // For a wing of n kinds, `last` is n - 1 and `past` is n, the closest value outside. 0xFFFF is
    // far beyond, to catch a lookup that merely tolerates one extra place.
    const Case cases[] = {
        {"format", static_cast<FormatKind>(FORMAT_KINDS - 1), static_cast<FormatKind>(FORMAT_KINDS),
         static_cast<FormatKind>(0xFFFF)},
        {"model", static_cast<ModelKind>(MODEL_KINDS - 1), static_cast<ModelKind>(MODEL_KINDS),
         static_cast<ModelKind>(0xFFFF)},
        {"write", static_cast<WriteKind>(WRITE_KINDS - 1), static_cast<WriteKind>(WRITE_KINDS),
         static_cast<WriteKind>(0xFFFF)},
        {"edit", static_cast<EditKind>(EDIT_KINDS - 1), static_cast<EditKind>(EDIT_KINDS),
         static_cast<EditKind>(0xFFFF)},
    };
    for (const auto& c : cases) {
        EXPECT_NE(sentence(c.last), outside) << c.wing;
        EXPECT_FALSE(sentence(c.last).empty()) << c.wing;
        EXPECT_EQ(sentence(c.past), outside) << c.wing;
        EXPECT_EQ(sentence(c.far), outside) << c.wing;
    }
    // An unknown kind costs only the sentence; the offset is still shown, 16 as 0x10.
    EXPECT_EQ((Error{static_cast<EditKind>(EDIT_KINDS), 16}).to_string(),
              "Unknown error kind at byte 0x10");
}

}  // namespace
}  // namespace onestore::store
