// BMP, read here: the Windows and OS/2 headers, palettes of 1, 2, 4 and 8 bits, 16, 24 and 32-bit
// pixels with or without bit-field masks, and RLE4 and RLE8 runs. Rows are bottom-up unless the
// height is negative. A PNG or JPEG stored inside a BMP is handed to that format's reader.
#include <algorithm>
#include <array>
#include <bit>
#include <optional>

#include "draw/render/image_formats.hpp"

namespace draw::render::formats {

namespace {

// The file header's size: the info header starts at this offset, and its own length field is its
// first four bytes.
constexpr std::size_t FILE_HEADER = 14;
constexpr std::uint32_t CORE_HEADER = 12;

// Unscoped with a 32-bit base, so the raw header field compares against these names without a
// cast, even when it holds a number that has no name here.
enum Compression : std::uint32_t {
    RGB = 0,
    RLE8 = 1,
    RLE4 = 2,
    BITFIELDS = 3,
    JPEG = 4,
    PNG = 5,
    ALPHABITFIELDS = 6,
};

// The caller has already checked that four bytes exist at `at`. Each byte is widened before its
// shift, because a byte promoted to int and shifted by 24 could reach the sign bit.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// One channel of a bit-field pixel, scaled to 8 bits.
struct Field {
    std::uint32_t mask = 0;
    unsigned shift = 0;
    std::uint32_t max = 0;

    // The lowest set bit gives the shift, and the mask moved down by it gives the largest value:
    // 0x03e0 has shift 5 and max 31. A zero mask must return early, since max stays 0 and read()
    // divides by it.
    static Field of(std::uint32_t mask) {
        Field f{mask, 0, 0};
        if (mask == 0) return f;
        f.shift = static_cast<unsigned>(std::countr_zero(mask));
        f.max = mask >> f.shift;
        return f;
    }
    // `absent` stands in for a channel without a mask: plain_row() passes 0 for colours and 255
    // for alpha. Otherwise the value is scaled with rounding: 16 of 31 gives (16 * 255 + 15) / 31
    // = 132.
    std::uint8_t read(std::uint32_t pixel, std::uint8_t absent) const {
        if (mask == 0) return absent;
        // 64 bits wide, because a mask may cover all 32 bits and the product with 255 would then
        // overflow 32.
        const std::uint64_t value = (pixel & mask) >> shift;
        return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
    }
};

// What read_layout() hands to BmpDecoder. Depths up to 8 bits use the palette, 16-bit pixels and
// masked 32-bit ones use the fields, and 24-bit and unmasked 32-bit pixels use neither.
struct Layout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool top_down = false;
    unsigned bits = 0;
    // Keeps this default when the header is shorter than 20 bytes and so has no compression field.
    std::uint32_t compression = RGB;
    std::size_t pixels_at = 0;                         // offset of the pixel data
    std::vector<std::array<std::uint8_t, 3>> palette;  // red, green, blue
    std::array<Field, 4> fields{};                     // red, green, blue, alpha
    bool has_fields = false;
};

// Reads headers, masks and palette only, checking each length before the bytes are used. Pixel
// data is left for read(), so opening a file stays cheap whatever size it claims.
[[nodiscard]] std::expected<Layout, RenderError> read_layout(std::span<const std::uint8_t> bytes) {
    const auto damaged = [] {
        return std::unexpected(decode_error(ImageFormat::Bmp, Failure::Damaged));
    };
    const auto truncated = [] {
        return std::unexpected(decode_error(ImageFormat::Bmp, Failure::Truncated));
    };
    // Covers the pixel offset at byte 10 and the header length at bytes 14 to 17, and keeps the
    // subtraction below from wrapping.
    if (bytes.size() < FILE_HEADER + 4) return truncated();
    Layout layout;
    layout.pixels_at = le32(bytes, 10);
    const std::uint32_t header = le32(bytes, FILE_HEADER);
    if (header < CORE_HEADER || header > bytes.size() - FILE_HEADER) return truncated();
    std::size_t palette_entry = 4;
    std::uint32_t colours_used = 0;
    // The 12-byte header has unsigned 16-bit sides, so its rows are bottom-up, and its palette
    // entries are three bytes with no filler.
    if (header == CORE_HEADER) {
        layout.width = le16(bytes, FILE_HEADER + 4);
        layout.height = le16(bytes, FILE_HEADER + 6);
        layout.bits = le16(bytes, FILE_HEADER + 10);
        palette_entry = 3;
    } else {
        // The depth field ends at byte 16 of the header. Later fields are read only when the
        // header is long enough to hold them.
        if (header < 16) return damaged();
        const auto width = static_cast<std::int32_t>(le32(bytes, FILE_HEADER + 4));
        const auto height = static_cast<std::int32_t>(le32(bytes, FILE_HEADER + 8));
        // INT32_MIN has no positive counterpart in 32 bits, so negating it below would overflow.
        if (width < 0 || height == INT32_MIN) return damaged();
        layout.width = static_cast<std::uint32_t>(width);
        layout.top_down = height < 0;
        layout.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
        layout.bits = le16(bytes, FILE_HEADER + 14);
        if (header >= 20) layout.compression = le32(bytes, FILE_HEADER + 16);
        if (header >= 36) colours_used = le32(bytes, FILE_HEADER + 32);
    }
    // Where the palette would start; masks that follow a 40-byte header push it further on.
    std::size_t after = FILE_HEADER + header;

    // Masks: inside a larger header, or just after the 40-byte one.
    if (layout.compression == BITFIELDS || layout.compression == ALPHABITFIELDS) {
        const unsigned count = layout.compression == ALPHABITFIELDS ? 4 : 3;
        // Both placements put the first mask here: the end of a 40-byte header is also offset 40
        // inside a longer one. Only the 40-byte case moves `after`, as three masks then shift the
        // palette from 54 to 66.
        std::size_t at = FILE_HEADER + 40;
        if (header < 40) return damaged();
        if (header == 40) {
            if (bytes.size() < after + 4 * count) return truncated();
            after += 4 * count;
        } else if (header < 40 + 4 * count) {
            return damaged();
        }
        for (unsigned i = 0; i < count; ++i) layout.fields[i] = Field::of(le32(bytes, at + 4 * i));
        // A header of 56 bytes or more has room for a fourth mask even when the compression names
        // three. If that mask is 0, alpha counts as absent and pixels come out opaque.
        if (header >= 56 && count == 3) layout.fields[3] = Field::of(le32(bytes, at + 12));
        layout.has_fields = true;
    }

    if (layout.bits <= 8) {
        if (layout.bits != 1 && layout.bits != 2 && layout.bits != 4 && layout.bits != 8) {
            return damaged();
        }
        const std::size_t most = std::size_t{1} << layout.bits;
        // A count of 0 means the full palette for the depth, and a larger claim is cut to it: 300
        // colours at 8 bits become 256.
        const std::size_t count =
            colours_used == 0 ? most : std::min<std::size_t>(colours_used, most);
        // The palette ends where the pixels begin; one cut short keeps what it has.
        const std::size_t end = std::min<std::size_t>(layout.pixels_at, bytes.size());
        // With a 40-byte header and pixels at 1078, (1078 - 54) / 4 leaves room for 256 entries.
        // Pixels that start at or before `after` leave none, which ends in `NoColours`.
        const std::size_t room = end > after ? (end - after) / palette_entry : 0;
        layout.palette.resize(std::min(count, room));
        for (std::size_t i = 0; i < layout.palette.size(); ++i) {
            const std::size_t at = after + i * palette_entry;
            // Entries are stored blue, green, red; the palette keeps red first.
            layout.palette[i] = {bytes[at + 2], bytes[at + 1], bytes[at]};
        }
        if (layout.palette.empty())
            return std::unexpected(decode_error(ImageFormat::Bmp, Failure::NoColours));
    } else if (layout.bits != 16 && layout.bits != 24 && layout.bits != 32) {
        return damaged();
    }

    const bool rle = layout.compression == RLE8 || layout.compression == RLE4;
    // Each run encoding works at one depth and only bottom-up, because runs() counts lines from
    // the bottom. Masks need pixels of 16 or 32 bits, the two sizes plain_row() reads through
    // fields.
    if ((layout.compression == RLE8 && layout.bits != 8) ||
        (layout.compression == RLE4 && layout.bits != 4) || (rle && layout.top_down) ||
        (layout.has_fields && layout.bits != 16 && layout.bits != 32)) {
        return damaged();
    }
    if (layout.compression > ALPHABITFIELDS) {
        return std::unexpected(decode_error(ImageFormat::Bmp, Failure::Unsupported));
    }
    // Without masks, 16-bit pixels are five bits per channel with red highest. The empty fourth
    // field makes them opaque.
    if (!layout.has_fields && layout.bits == 16) {
        layout.fields = {Field::of(0x7c00), Field::of(0x03e0), Field::of(0x001f), Field{}};
        layout.has_fields = true;
    }
    // Lets later code take a subspan at this offset. An offset equal to the file's size passes and
    // gives empty pixel data.
    if (layout.pixels_at > bytes.size()) return truncated();
    return layout;
}

// Turns the pixel data into top-down RGBA8. It keeps a view of the file, not a copy, so the
// caller's bytes must outlive the decoder.
class BmpDecoder final : public ImageDecoder {
  public:
    BmpDecoder(std::span<const std::uint8_t> bytes, Layout layout)
        : ImageDecoder(ImageFormat::Bmp, layout.width, layout.height),
          bytes_(bytes),
          layout_(std::move(layout)) {}

    // decode() calls this at most once, so `saw_alpha_` is never reset. Run-length data and plain
    // rows part ways after the buffer is made.
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, RenderError> read() override {
        const auto data = bytes_.subspan(layout_.pixels_at);
        const bool rle = layout_.compression == RLE8 || layout_.compression == RLE4;
        // Rows are padded to 32 bits: five 24-bit pixels are 120 bits, and (120 + 31) / 32 * 4
        // gives 16 bytes. The width must not be 0, as the stride divides below; decoder() turns
        // such pictures away before anyone can call decode().
        const std::size_t stride = (std::size_t{width()} * layout_.bits + 31) / 32 * 4;
        // Checked before the output is allocated: a short file claiming a huge picture costs
        // nothing.
        if (!rle && data.size() / stride < height()) {
            return std::unexpected(decode_error(format(), Failure::Truncated));
        }
        auto pixels = output_buffer(*this);
        if (!pixels) return pixels;
        if (rle) {
            // Relies on output_buffer() filling with zeros: pixels that no run reaches are
            // transparent because nothing writes them.
            runs(data, *pixels);
            return pixels;
        }
        for (std::uint32_t row = 0; row < height(); ++row) {
            // The first stored row is the bottom one unless the picture is top-down: of 10 rows,
            // stored row 0 lands at y = 9.
            const std::uint32_t y = layout_.top_down ? row : height() - 1 - row;
            plain_row(data.subspan(std::size_t{row} * stride, stride),
                      pixels->data() + std::size_t{y} * width() * 4);
        }
        // A 32-bit file without an alpha mask whose fourth bytes are all 0 meant them as padding.
        if (layout_.bits == 32 && !layout_.fields[3].mask && !saw_alpha_) {
            // Has to wait for the last row, since a single nonzero fourth byte anywhere means that
            // all of them are real alpha.
            for (std::size_t i = 3; i < pixels->size(); i += 4) (*pixels)[i] = 255;
        }
        return pixels;
    }

  private:
    void put(std::uint8_t* out, const std::array<std::uint8_t, 3>& rgb) const {
        out[0] = rgb[0];
        out[1] = rgb[1];
        out[2] = rgb[2];
        out[3] = 255;
    }

    std::array<std::uint8_t, 3> colour(std::size_t index) const {
        // Indices past a short palette draw black, as Windows does.
        return index < layout_.palette.size() ? layout_.palette[index]
                                              : std::array<std::uint8_t, 3>{0, 0, 0};
    }

    void plain_row(std::span<const std::uint8_t> row, std::uint8_t* out) {
        const unsigned bits = layout_.bits;
        for (std::uint32_t x = 0; x < width(); ++x, out += 4) {
            if (bits <= 8) {
                const std::size_t bit = std::size_t{x} * bits;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8
                // and takes the high half of byte 1 with shift 4; x = 3 takes the low half with
                // shift 0.
                const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
                put(out, colour((row[bit / 8] >> shift) & ((1u << bits) - 1)));
            } else if (bits == 24) {
                const std::uint8_t* p = row.data() + std::size_t{x} * 3;
                put(out, {p[2], p[1], p[0]});
            } else if (layout_.has_fields) {
                const std::uint32_t pixel =
                    bits == 16 ? le16(row, std::size_t{x} * 2) : le32(row, std::size_t{x} * 4);
                for (int c = 0; c < 3; ++c) out[c] = layout_.fields[c].read(pixel, 0);
                out[3] = layout_.fields[3].read(pixel, 255);
            } else {
                const std::uint8_t* p = row.data() + std::size_t{x} * 4;
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
                out[3] = p[3];
                saw_alpha_ = saw_alpha_ || p[3] != 0;
            }
        }
    }

    // RLE4 and RLE8: runs and literal stretches, with end-of-line, end-of-picture and delta
    // escapes. Pixels no run reaches stay transparent; data that ends early keeps what was drawn.
    void runs(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& pixels) const {
        const bool four = layout_.compression == RLE4;
        // 64 bits wide, so that repeated delta escapes cannot wrap the position back into the
        // picture.
        std::uint64_t x = 0;
        std::uint64_t line = 0;  // counted from the bottom
        std::size_t at = 0;
        // Moves x on even when the pixel falls outside the picture, so a literal stretch past the
        // right edge is consumed without being drawn.
        const auto draw = [&](std::size_t index) {
            if (x < width() && line < height()) {
                const std::uint64_t y = height() - 1 - line;
                put(pixels.data() + (y * width() + x) * 4, colour(index));
            }
            ++x;
        };
        while (at + 1 < data.size() && line < height()) {
            const unsigned count = data[at];
            const unsigned value = data[at + 1];
            at += 2;
            if (count > 0) {
                for (unsigned i = 0; i < count && x < width(); ++i) {
                    // In RLE4 the two halves of the byte alternate, high first: count 5 with value
                    // 0x12 draws 1, 2, 1, 2, 1.
                    draw(four ? (i % 2 == 0 ? value >> 4 : value & 0x0f) : value);
                }
                continue;
            }
            if (value == 0) {
                x = 0;
                ++line;
            } else if (value == 1) {
                return;
            } else if (value == 2) {
                // A delta moves right and up by the next two bytes. Landing above the top row ends
                // the loop.
                if (at + 1 >= data.size()) return;
                x += data[at];
                line += data[at + 1];
                at += 2;
            } else {
                // Two RLE4 pixels share a byte and an odd count rounds up: 5 pixels take 3 bytes,
                // and the padding below then moves `at` by 4.
                const std::size_t bytes = four ? (value + 1) / 2 : value;
                if (at + bytes > data.size()) return;
                for (unsigned i = 0; i < value; ++i) {
                    const std::uint8_t byte = data[at + (four ? i / 2 : i)];
                    draw(four ? (i % 2 == 0 ? byte >> 4 : byte & 0x0f) : byte);
                }
                at += (bytes + 1) / 2 * 2;  // literal stretches are padded to 16 bits
            }
        }
    }

    std::span<const std::uint8_t> bytes_;
    Layout layout_;
    bool saw_alpha_ = false;
};

}  // namespace

// Only the headers are parsed here, so decoder() can judge the picture's size before any pixel is
// decoded.
Opened open_bmp(std::span<const std::uint8_t> bytes) {
    auto layout = read_layout(bytes);
    if (!layout) return std::unexpected(std::move(layout.error()));
    // Straight to the inner reader, never back through format guessing: a BMP cannot nest.
    if (layout->compression == PNG) return open_png(bytes.subspan(layout->pixels_at));
    if (layout->compression == JPEG) return open_jpeg(bytes.subspan(layout->pixels_at));
    return std::make_unique<BmpDecoder>(bytes, std::move(*layout));
}

}  // namespace draw::render::formats
