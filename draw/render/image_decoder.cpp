/*
 * Recognises a picture's format from its first bytes, opens the matching reader and refuses
 * pictures whose size breaks the limits. decoder() returns a reader that has passed these checks,
 * and the caller then runs decode(), which passes control to that format's read() once. The
 * readers share the helpers in `formats`, which allocate the output and turn failures into errors
 * that start with the format's name. An unrecognised file gets its sentence without such a prefix.
 */
#include "draw/render/image_decoder.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <optional>

#include "base/invariant/invariant.hpp"
#include "draw/render/image_formats.hpp"

namespace draw::render {

namespace formats {

namespace {

// Indexed by the number of the `Failure`, so the order here must follow the enumeration. The
// assertion below catches a missing sentence but not two that have changed places.
constexpr std::array SENTENCES = {
    std::string_view{"The picture is in a format this program does not read"},
    std::string_view{"The picture is wider or taller than 16,384 pixels"},
    std::string_view{"The picture has no pixels"},
    std::string_view{"The picture’s data ends early"},
    std::string_view{"The picture’s data is damaged"},
    std::string_view{"The picture uses an encoding this program does not read"},
    std::string_view{"The picture has no colour table"},
    std::string_view{"The picture was already decoded"},
    std::string_view{"There is not enough memory for the picture"},
    std::string_view{"The picture’s colours do not convert to RGBA"},
    std::string_view{"The picture holds too many scans"},
};
static_assert(SENTENCES.size() == static_cast<std::size_t>(LAST_FAILURE) + 1,
              "one sentence per decoder failure");

}  // namespace

std::string_view sentence(Failure failure) {
    const auto index = static_cast<std::size_t>(failure);
    quillmere_invariant(index < SENTENCES.size(), "a decoder failure has a sentence");
    return SENTENCES[index];
}

// Gives texts such as "BMP: The picture has no pixels"; the overload below looks up the sentence
// of a `Failure` and ends here as well.
RenderError decode_error(ImageFormat format, std::string_view library_message) {
    std::string text{name(format)};
    text += ": ";
    text += library_message;
    return RenderError::image_decode(std::move(text));
}

RenderError decode_error(ImageFormat format, Failure failure) {
    return decode_error(format, sentence(failure));
}

// The buffer starts as zeros, that is transparent black, and the BMP run decoder depends on this
// for pixels it never writes. A size the vector cannot hold and a failed allocation are reported
// alike, so no exception from the allocation reaches the reader.
std::expected<std::vector<std::uint8_t>, RenderError> output_buffer(const ImageDecoder& decoder) {
    try {
        return std::vector<std::uint8_t>(decoder.output_bytes(), 0);
    } catch (const std::bad_alloc&) {
        return std::unexpected(decode_error(decoder.format(), Failure::OutOfMemory));
    } catch (const std::length_error&) {
        return std::unexpected(decode_error(decoder.format(), Failure::OutOfMemory));
    }
}

}  // namespace formats

namespace {

// Indexed by the number of the `ImageFormat`, so the order must match that enumeration.
constexpr std::array FORMAT_NAMES = {
    std::string_view{"PNG"},  std::string_view{"JPEG"}, std::string_view{"GIF"},
    std::string_view{"TIFF"}, std::string_view{"BMP"},
};

// Where char is signed, '\x89' is negative and would never equal the byte 137, hence the cast.
// Input shorter than the signature does not match.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic) {
    return bytes.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin(),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

std::optional<ImageFormat> guess(std::span<const std::uint8_t> bytes) {
    using namespace std::string_view_literals;
    // The `sv` suffix keeps the literal's full length. Without it the TIFF signatures below would
    // end at their zero byte, and "MM\0*" would match on "MM" alone.
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n"sv)) return ImageFormat::Png;
    if (starts_with(bytes, "\xff\xd8\xff"sv)) return ImageFormat::Jpeg;
    if (starts_with(bytes, "GIF87a"sv) || starts_with(bytes, "GIF89a"sv)) return ImageFormat::Gif;
    // Classic and big TIFF, either byte order.
    if (starts_with(bytes, "II*\0"sv) || starts_with(bytes, "MM\0*"sv) ||
        starts_with(bytes, "II+\0"sv) || starts_with(bytes, "MM\0+"sv)) {
        return ImageFormat::Tiff;
    }
    if (starts_with(bytes, "BM"sv)) return ImageFormat::Bmp;
    return std::nullopt;
}

}  // namespace

std::string_view name(ImageFormat format) {
    const auto index = static_cast<std::size_t>(format);
    quillmere_invariant(index < FORMAT_NAMES.size(), "an image format has a name");
    return FORMAT_NAMES[index];
}

// The flag is set before read() runs, so a failed attempt also uses up the decoder and a second
// call gets `AlreadyDecoded`.
std::expected<std::vector<std::uint8_t>, RenderError> ImageDecoder::decode() {
    if (decoded_) {
        return std::unexpected(formats::decode_error(format_, formats::Failure::AlreadyDecoded));
    }
    decoded_ = true;
    return read();
}

std::expected<std::unique_ptr<ImageDecoder>, RenderError> decoder(
    std::span<const std::uint8_t> bytes) {
    // Input and decoded output share one byte limit; the output is tested further down, once the
    // reader knows the dimensions.
    if (bytes.size() > MAX_DECODE_BYTES) {
        return std::unexpected(RenderError{RenderError::Kind::ImageBudget});
    }
    const auto format = guess(bytes);
    if (!format) {
        return std::unexpected(RenderError::image_decode(
            std::string{formats::sentence(formats::Failure::UnknownFormat)}));
    }
    formats::Opened opened = [&] {
        switch (*format) {
            case ImageFormat::Png:
                return formats::open_png(bytes);
            case ImageFormat::Jpeg:
                return formats::open_jpeg(bytes);
            case ImageFormat::Gif:
                return formats::open_gif(bytes);
            case ImageFormat::Tiff:
                return formats::open_tiff(bytes);
            case ImageFormat::Bmp:
                return formats::open_bmp(bytes);
        }
        // Reached only if the format holds a value outside the cases above.
        quillmere_invariant(false, "every image format has a reader");
        return formats::Opened{};
    }();
    if (!opened) return opened;
    const ImageDecoder& image = **opened;
    // These tests use the dimensions the reader reported at opening and come before decode() can
    // allocate the output. Refusing empty sides here also keeps the BMP reader from dividing by a
    // stride of 0.
    if (image.width() == 0 || image.height() == 0) {
        return std::unexpected(formats::decode_error(*format, formats::Failure::Empty));
    }
    if (image.width() > MAX_DECODE_SIDE || image.height() > MAX_DECODE_SIDE) {
        return std::unexpected(formats::decode_error(*format, formats::Failure::TooLarge));
    }
    // Two sides can each be within their limit and still give too many bytes together.
    if (image.output_bytes() > MAX_DECODE_BYTES) {
        return std::unexpected(RenderError{RenderError::Kind::ImageBudget});
    }
    return opened;
}

}  // namespace draw::render
