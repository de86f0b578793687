// PNG through libpng. libpng reports errors by longjmp, so every libpng call that can fail runs
// inside a small function whose frame holds nothing with a destructor; the error text is kept in
// the reader and becomes the decoder's error.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "draw/render/image_formats.hpp"

namespace draw::render::formats {

namespace {

// Ancillary chunks kept at most (text and the like, which we never read anyway).
constexpr png_uint_32 PNG_CHUNK_CACHE = 128;

struct PngInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset = 0;
    std::jmp_buf jump;
    char message[256] = "";
};

[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
    auto* input = static_cast<PngInput*>(png_get_error_ptr(png));
    std::strncpy(input->message, message ? message : "", sizeof input->message - 1);
    std::longjmp(input->jump, 1);
}

void png_quiet(png_structp, png_const_charp) {}

void png_read_bytes(png_structp png, png_bytep out, png_size_t length) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (length > input->size - input->offset) png_error(png, sentence(Failure::Truncated).data());
    std::memcpy(out, input->data + input->offset, length);
    input->offset += length;
}

// Reads the signature and header chunks; false with the message kept on failure.
bool read_header(png_structp png, png_infop info, PngInput& input) {
    if (setjmp(input.jump)) return false;
    png_read_info(png, info);
    return true;
}

// Sets the transforms to RGBA8 and reads every row; false with the message kept on failure.
bool read_rows(png_structp png, png_infop info, PngInput& input, png_bytepp rows,
               png_size_t expected_row_bytes, png_alloc_size_t allocation_limit) {
    if (setjmp(input.jump)) return false;
    png_set_chunk_malloc_max(png, allocation_limit);
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != expected_row_bytes) {
        png_error(png, sentence(Failure::Unconvertible).data());
    }
    png_read_image(png, rows);
    return true;
}

class PngDecoder final : public ImageDecoder {
  public:
    PngDecoder(std::unique_ptr<PngInput> input, png_structp png, png_infop info,
               std::uint32_t width, std::uint32_t height)
        : ImageDecoder(ImageFormat::Png, width, height),
          input_(std::move(input)),
          png_(png),
          info_(info) {}
    ~PngDecoder() override { png_destroy_read_struct(&png_, &info_, nullptr); }

    [[nodiscard]] std::expected<std::vector<std::uint8_t>, RenderError> read() override {
        auto pixels = output_buffer(*this);
        if (!pixels) return pixels;
        std::vector<png_bytep> rows;
        try {
            rows.resize(height());
        } catch (const std::bad_alloc&) {
            return std::unexpected(decode_error(format(), Failure::OutOfMemory));
        }
        const std::size_t stride = std::size_t{width()} * 4;
        for (std::size_t y = 0; y < height(); ++y) rows[y] = pixels->data() + y * stride;
        if (!read_rows(png_, info_, *input_, rows.data(), stride, allocation_limit())) {
            return std::unexpected(decode_error(format(), input_->message));
        }
        return pixels;
    }

  private:
    std::unique_ptr<PngInput> input_;
    png_structp png_;
    png_infop info_;
};

}  // namespace

Opened open_png(std::span<const std::uint8_t> bytes) {
    auto input = std::make_unique<PngInput>();
    input->data = bytes.data();
    input->size = bytes.size();
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, input.get(), png_fail, png_quiet);
    if (png == nullptr)
        return std::unexpected(decode_error(ImageFormat::Png, Failure::OutOfMemory));
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::unexpected(decode_error(ImageFormat::Png, Failure::OutOfMemory));
    }
    png_set_read_fn(png, input.get(), png_read_bytes);
    png_set_user_limits(png, MAX_DECODE_SIDE, MAX_DECODE_SIDE);
    png_set_chunk_cache_max(png, PNG_CHUNK_CACHE);
    png_set_chunk_malloc_max(png, MAX_DECODE_BYTES);
    // A damaged checksum in an ancillary chunk (never read here) should not cost the picture.
    png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_QUIET_USE);
    if (!read_header(png, info, *input)) {
        auto error = decode_error(ImageFormat::Png, input->message);
        png_destroy_read_struct(&png, &info, nullptr);
        return std::unexpected(std::move(error));
    }
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    return std::make_unique<PngDecoder>(std::move(input), png, info, width, height);
}

}  // namespace draw::render::formats
