// JPEG through libjpeg-turbo. Its errors leave by longjmp from the error manager, so every call
// that can fail runs inside a small function whose frame holds nothing with a destructor.
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "draw/render/image_formats.hpp"

namespace draw::render::formats {

namespace {

// Progressive files can hold any number of scans, each a pass over the whole image; past this
// many the file is damaged or hostile.
constexpr int MAX_JPEG_SCANS = 1000;

struct JpegContext {
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
};

JpegContext& context_of(j_common_ptr info) { return *static_cast<JpegContext*>(info->client_data); }

[[noreturn]] void jpeg_fail(j_common_ptr info) {
    (*info->err->format_message)(info, context_of(info).message);
    std::longjmp(context_of(info).jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

void jpeg_watch_scans(j_common_ptr info) {
    if (!info->is_decompressor) return;
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > MAX_JPEG_SCANS) {
        std::strncpy(context_of(info).message, "The picture holds too many scans",
                     sizeof context_of(info).message - 1);
        std::longjmp(context_of(info).jump, 1);
    }
}

bool read_header(jpeg_decompress_struct& info, JpegContext& context, const std::uint8_t* data,
                 std::size_t size) {
    if (setjmp(context.jump)) return false;
    jpeg_create_decompress(&info);
    info.client_data = &context;
    info.progress = &context.progress;
    info.mem->max_memory_to_use = static_cast<long>(MAX_DECODE_BYTES);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    return true;
}

// Reads every row into `out` (RGBA8 for colour and grey, CMYK for CMYK and YCCK files); false
// with the message kept on failure.
bool read_rows(jpeg_decompress_struct& info, JpegContext& context, std::uint8_t* out,
               std::size_t stride, bool cmyk, long allocation_limit) {
    if (setjmp(context.jump)) return false;
    info.mem->max_memory_to_use = allocation_limit;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    if (info.output_components != 4) {
        std::strncpy(context.message, "The picture's colours do not convert to RGBA",
                     sizeof context.message - 1);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out + std::size_t{info.output_scanline} * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    // Not finished: whatever follows the last row cannot cost the picture.
    return true;
}

class JpegDecoder final : public ImageDecoder {
public:
    JpegDecoder(std::unique_ptr<jpeg_decompress_struct> info, std::unique_ptr<JpegContext> context)
        : ImageDecoder(ImageFormat::Jpeg, info->image_width, info->image_height),
          info_(std::move(info)), context_(std::move(context)) {}
    ~JpegDecoder() override { jpeg_destroy_decompress(info_.get()); }

    std::expected<std::vector<std::uint8_t>, RenderError> read() override {
        auto pixels = output_buffer(*this);
        if (!pixels) return pixels;
        const bool cmyk = info_->jpeg_color_space == JCS_CMYK || info_->jpeg_color_space == JCS_YCCK;
        if (!read_rows(*info_, *context_, pixels->data(), std::size_t{width()} * 4, cmyk,
                       static_cast<long>(allocation_limit()))) {
            return std::unexpected(decode_error(format(), context_->message));
        }
        if (cmyk) cmyk_to_rgba(*pixels, info_->saw_Adobe_marker != 0);
        return pixels;
    }

private:
    // Adobe's files store CMYK inverted (0 is full ink); others store it plainly.
    static void cmyk_to_rgba(std::vector<std::uint8_t>& pixels, bool inverted) {
        for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
            unsigned k = pixels[i + 3];
            if (!inverted) k = 255 - k;
            for (int c = 0; c < 3; ++c) {
                unsigned v = pixels[i + c];
                if (!inverted) v = 255 - v;
                pixels[i + c] = static_cast<std::uint8_t>((v * k + 127) / 255);
            }
            pixels[i + 3] = 255;
        }
    }

    std::unique_ptr<jpeg_decompress_struct> info_;
    std::unique_ptr<JpegContext> context_;
};

}  // namespace

Opened open_jpeg(std::span<const std::uint8_t> bytes) {
    auto info = std::make_unique<jpeg_decompress_struct>();
    auto context = std::make_unique<JpegContext>();
    std::memset(info.get(), 0, sizeof *info);
    info->err = jpeg_std_error(&context->errors);
    context->errors.error_exit = jpeg_fail;
    context->errors.emit_message = jpeg_quiet;
    context->progress.progress_monitor = jpeg_watch_scans;
    // The error manager reaches the context through client_data, set before anything can fail.
    info->client_data = context.get();
    if (!read_header(*info, *context, bytes.data(), bytes.size())) {
        auto error = decode_error(ImageFormat::Jpeg, context->message);
        jpeg_destroy_decompress(info.get());
        return std::unexpected(std::move(error));
    }
    return std::make_unique<JpegDecoder>(std::move(info), std::move(context));
}

}  // namespace draw::render::formats
