/*
 * Lays out file-data objects and UTF-16LE text byte by byte, so that tests have input that does
 * not depend on the code they check.
 */
#include "onestore/tests/support/file_data_builder.hpp"

#include <algorithm>
#include <iterator>

namespace onestore::testing {

namespace {

// {BDE316E7-2665-4511-A4C4-8D4D0B7A9EAC} and {71FBA722-0F79-4A0B-BB13-899256426B24} as stored,
// written out here rather than taken from the code under test.
constexpr std::uint8_t HEADER[16] = {0xE7, 0x16, 0xE3, 0xBD, 0x65, 0x26, 0x11, 0x45,
                                     0xA4, 0xC4, 0x8D, 0x4D, 0x0B, 0x7A, 0x9E, 0xAC};
constexpr std::uint8_t FOOTER[16] = {0x22, 0xA7, 0xFB, 0x71, 0x79, 0x0F, 0x0B, 0x4A,
                                     0xBB, 0x13, 0x89, 0x92, 0x56, 0x42, 0x6B, 0x24};

}  // namespace

ByteVector file_data_object(std::span<const std::uint8_t> data, std::uint8_t filler) {
    ByteVector out(36, filler);
    std::copy(std::begin(HEADER), std::end(HEADER), out.begin());
    put_u64(out, 16, data.size());
    out.insert(out.end(), data.begin(), data.end());
    // Pads so that the footer starts at a multiple of 8, counting the 36 bytes in front of the
    // data: 5 data bytes get 7, ending at 48, and empty data gets 4, ending at 40. The unsigned
    // subtraction may wrap, which the mask makes harmless.
    const std::size_t padding = (4 - (data.size() & 7)) & 7;
    out.resize(out.size() + padding, filler);
    out.insert(out.end(), std::begin(FOOTER), std::end(FOOTER));
    return out;
}

ByteVector utf16le(std::u16string_view text) {
    ByteVector out;
    for (const char16_t unit : text) {
        // Low byte first: 0x20AC becomes AC 20. Surrogates pass through as two separate units.
        out.push_back(static_cast<std::uint8_t>(unit));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return out;
}

}  // namespace onestore::testing
