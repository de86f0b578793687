// TIFF through libtiff: the first page, through its RGBA interface, which reads every
// photometric kind and compression the library knows. libtiff reports errors through handlers,
// set per file here so nothing reaches standard error; the last message becomes the decoder's.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "draw/render/image_formats.hpp"

namespace draw::render::formats {

namespace {

struct TiffInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset = 0;
    char message[256] = "";
};

tmsize_t tiff_read(thandle_t handle, void* out, tmsize_t length) {
    auto* input = static_cast<TiffInput*>(handle);
    if (length <= 0 || input->offset >= input->size) return 0;
    const std::size_t count =
        std::min(static_cast<std::size_t>(length), input->size - input->offset);
    std::memcpy(out, input->data + input->offset, count);
    input->offset += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t tiff_write(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
    auto* input = static_cast<TiffInput*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = input->offset;
    if (whence == SEEK_END) base = input->size;
    const std::uint64_t target = base + offset;
    // Seeking past the end is allowed, as with a file; reads there return nothing.
    if (target < base) return static_cast<toff_t>(-1);
    input->offset = static_cast<std::size_t>(std::min<std::uint64_t>(target, SIZE_MAX));
    return target;
}

int tiff_close(thandle_t) {
    return 0;
}

toff_t tiff_size(thandle_t handle) {
    return static_cast<TiffInput*>(handle)->size;
}

int tiff_map(thandle_t, void**, toff_t*) {
    return 0;
}
void tiff_unmap(thandle_t, void*, toff_t) {}

int tiff_error(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
    auto* input = static_cast<TiffInput*>(user);
    char text[200];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::snprintf(input->message, sizeof input->message, "%s: %s", module ? module : "libtiff",
                  text);
    return 1;
}

int tiff_quiet(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Opens the bytes with the library's single-allocation cap; null with the message kept.
TiffHandle open(TiffInput& input, std::uint64_t allocation_limit) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(allocation_limit));
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_error, &input);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_quiet, &input);
    input.offset = 0;
    TiffHandle tiff(TIFFClientOpenExt("picture", "rm", &input, tiff_read, tiff_write, tiff_seek,
                                      tiff_close, tiff_size, tiff_map, tiff_unmap, options));
    TIFFOpenOptionsFree(options);
    return tiff;
}

[[nodiscard]] RenderError tiff_failure(const TiffInput& input, Failure otherwise) {
    if (input.message[0] != '\0') return decode_error(ImageFormat::Tiff, input.message);
    return decode_error(ImageFormat::Tiff, otherwise);
}

class TiffDecoder final : public ImageDecoder {
  public:
    TiffDecoder(std::unique_ptr<TiffInput> input, std::uint32_t width, std::uint32_t height)
        : ImageDecoder(ImageFormat::Tiff, width, height), input_(std::move(input)) {}

    [[nodiscard]] std::expected<std::vector<std::uint8_t>, RenderError> read() override {
        auto pixels = output_buffer(*this);
        if (!pixels) return pixels;
        // Reopened so that the cap left beside the output applies to everything read.
        TiffHandle tiff = open(*input_, allocation_limit());
        if (!tiff) return std::unexpected(tiff_failure(*input_, Failure::Damaged));
        char refusal[1024] = "";
        if (!TIFFRGBAImageOK(tiff.get(), refusal)) {
            return std::unexpected(decode_error(format(), refusal[0] ? refusal : "unsupported"));
        }
        // Packed 32-bit pixels; written into the output itself, then unpacked in place.
        static_assert(sizeof(std::uint32_t) == 4);
        auto* raster = reinterpret_cast<std::uint32_t*>(pixels->data());
        if (!TIFFReadRGBAImageOriented(tiff.get(), width(), height(), raster, ORIENTATION_TOPLEFT,
                                       1)) {
            return std::unexpected(tiff_failure(*input_, Failure::Damaged));
        }
        for (std::size_t i = 0; i < pixels->size(); i += 4) {
            std::uint32_t packed;
            std::memcpy(&packed, pixels->data() + i, 4);
            std::uint8_t* out = pixels->data() + i;
            const unsigned alpha = TIFFGetA(packed);
            unsigned rgb[3] = {TIFFGetR(packed), TIFFGetG(packed), TIFFGetB(packed)};
            // The RGBA interface hands out colour multiplied by alpha in the encoded values;
            // undone here so the product is taken again, in linear light.
            if (alpha != 255) {
                for (auto& c : rgb)
                    c = alpha == 0 ? 0 : std::min(255u, (c * 255 + alpha / 2) / alpha);
            }
            out[0] = static_cast<std::uint8_t>(rgb[0]);
            out[1] = static_cast<std::uint8_t>(rgb[1]);
            out[2] = static_cast<std::uint8_t>(rgb[2]);
            out[3] = static_cast<std::uint8_t>(alpha);
        }
        return pixels;
    }

  private:
    std::unique_ptr<TiffInput> input_;
};

}  // namespace

Opened open_tiff(std::span<const std::uint8_t> bytes) {
    auto input = std::make_unique<TiffInput>();
    input->data = bytes.data();
    input->size = bytes.size();
    TiffHandle tiff = open(*input, MAX_DECODE_BYTES);
    if (!tiff) return std::unexpected(tiff_failure(*input, Failure::Damaged));
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height)) {
        return std::unexpected(tiff_failure(*input, Failure::Damaged));
    }
    return std::make_unique<TiffDecoder>(std::move(input), width, height);
}

}  // namespace draw::render::formats
