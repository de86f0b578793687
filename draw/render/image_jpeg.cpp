// JPEG through libjpeg-turbo, turned upright by the Exif orientation photographs carry. Its errors
// leave by longjmp from the error manager, so every call that can fail runs inside a small function
// whose frame holds nothing with a destructor.
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <span>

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

JpegContext& context_of(j_common_ptr info) {
    return *static_cast<JpegContext*>(info->client_data);
}

[[noreturn]] void jpeg_fail(j_common_ptr info) {
    (*info->err->format_message)(info, context_of(info).message);
    std::longjmp(context_of(info).jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

void jpeg_watch_scans(j_common_ptr info) {
    if (!info->is_decompressor) return;
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > MAX_JPEG_SCANS) {
        std::strncpy(context_of(info).message, sentence(Failure::TooManyScans).data(),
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
    // Kept for the Exif orientation of photographs.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&info, TRUE);
    return true;
}

// Where each decoded row goes: called with the row (stored_width RGBA8 or CMYK pixels) and its
// stored row number. A plain function pointer, so the frame below holds nothing with a destructor.
using PlaceRow = void (*)(void* target, std::uint8_t* row, std::size_t y);

// Decodes every row into `row` and hands it to `place`; false with the message kept on failure.
bool read_rows(jpeg_decompress_struct& info, JpegContext& context, std::uint8_t* row,
               PlaceRow place, void* target, bool cmyk, long allocation_limit) {
    if (setjmp(context.jump)) return false;
    info.mem->max_memory_to_use = allocation_limit;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    if (info.output_components != 4) {
        std::strncpy(context.message, sentence(Failure::Unconvertible).data(),
                     sizeof context.message - 1);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        const std::size_t y = info.output_scanline;
        JSAMPROW rows[] = {row};
        if (jpeg_read_scanlines(&info, rows, 1) == 1) place(target, row, y);
    }
    // Not finished: whatever follows the last row cannot cost the picture.
    return true;
}

// The Exif orientation (1 to 8) of the first Exif block, 1 when there is none or it is damaged.
int exif_orientation(const jpeg_decompress_struct& info) {
    for (auto* marker = info.marker_list; marker != nullptr; marker = marker->next) {
        const std::span<const std::uint8_t> block(marker->data, marker->data_length);
        if (marker->marker != JPEG_APP0 + 1 || block.size() < 14 ||
            std::memcmp(block.data(), "Exif\0\0", 6) != 0) {
            continue;
        }
        const auto tiff = block.subspan(6);
        const bool little = tiff[0] == 'I' && tiff[1] == 'I';
        if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
        const auto u16 = [&](std::size_t at) -> std::uint32_t {
            return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
        };
        const auto u32 = [&](std::size_t at) {
            return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
        };
        const std::size_t directory = u32(4);
        if (directory > tiff.size() - 2) return 1;
        const std::size_t entries = u16(directory);
        for (std::size_t i = 0; i < entries; ++i) {
            const std::size_t at = directory + 2 + 12 * i;
            if (at + 12 > tiff.size()) return 1;
            // Orientation: one SHORT.
            if (u16(at) == 0x0112 && u16(at + 2) == 3 && u32(at + 4) == 1) {
                const std::uint32_t value = u16(at + 8);
                return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
            }
        }
        return 1;
    }
    return 1;
}

// Orientations 5 to 8 store the picture turned a quarter: its width and height swap.
bool turns(int orientation) {
    return orientation >= 5;
}

// The output and how stored rows land in it, upright.
struct Upright {
    std::uint8_t* pixels;
    std::size_t stored_width;
    std::size_t stored_height;
    int orientation;
    bool cmyk;
    bool inverted;  // Adobe's CMYK, where 0 is full ink

    static void place(void* target, std::uint8_t* row, std::size_t sy) {
        const auto& self = *static_cast<const Upright*>(target);
        if (self.cmyk) cmyk_to_rgba(row, self.stored_width, self.inverted);
        const std::size_t w = self.stored_width;
        const std::size_t h = self.stored_height;
        // Shown width: the stored height when the picture is turned a quarter.
        const std::size_t shown = turns(self.orientation) ? h : w;
        if (self.orientation == 1) {
            std::memcpy(self.pixels + sy * w * 4, row, w * 4);
            return;
        }
        for (std::size_t sx = 0; sx < w; ++sx) {
            std::size_t x = sx;
            std::size_t y = sy;
            switch (self.orientation) {
                case 2:
                    x = w - 1 - sx;
                    break;
                case 3:
                    x = w - 1 - sx;
                    y = h - 1 - sy;
                    break;
                case 4:
                    y = h - 1 - sy;
                    break;
                case 5:
                    x = sy;
                    y = sx;
                    break;
                case 6:
                    x = h - 1 - sy;
                    y = sx;
                    break;
                case 7:
                    x = h - 1 - sy;
                    y = w - 1 - sx;
                    break;
                case 8:
                    x = sy;
                    y = w - 1 - sx;
                    break;
                default:
                    break;
            }
            std::memcpy(self.pixels + (y * shown + x) * 4, row + sx * 4, 4);
        }
    }

    static void cmyk_to_rgba(std::uint8_t* pixels, std::size_t count, bool inverted) {
        for (std::size_t i = 0; i < count * 4; i += 4) {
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
};

class JpegDecoder final : public ImageDecoder {
  public:
    JpegDecoder(std::unique_ptr<jpeg_decompress_struct> info, std::unique_ptr<JpegContext> context,
                int orientation)
        : ImageDecoder(ImageFormat::Jpeg,
                       turns(orientation) ? info->image_height : info->image_width,
                       turns(orientation) ? info->image_width : info->image_height),
          info_(std::move(info)),
          context_(std::move(context)),
          orientation_(orientation) {}
    ~JpegDecoder() override { jpeg_destroy_decompress(info_.get()); }

    [[nodiscard]] std::expected<std::vector<std::uint8_t>, RenderError> read() override {
        auto pixels = output_buffer(*this);
        if (!pixels) return pixels;
        // One stored row at a time, placed upright: no second copy of the picture.
        std::vector<std::uint8_t> row;
        try {
            row.resize(std::size_t{info_->image_width} * 4);
        } catch (const std::bad_alloc&) {
            return std::unexpected(decode_error(format(), Failure::OutOfMemory));
        }
        const bool cmyk =
            info_->jpeg_color_space == JCS_CMYK || info_->jpeg_color_space == JCS_YCCK;
        Upright target{
            pixels->data(), info_->image_width,          info_->image_height, orientation_,
            cmyk,           info_->saw_Adobe_marker != 0};
        if (!read_rows(*info_, *context_, row.data(), Upright::place, &target, cmyk,
                       static_cast<long>(allocation_limit()))) {
            return std::unexpected(decode_error(format(), context_->message));
        }
        return pixels;
    }

  private:
    std::unique_ptr<jpeg_decompress_struct> info_;
    std::unique_ptr<JpegContext> context_;
    int orientation_;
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
    const int orientation = exif_orientation(*info);
    return std::make_unique<JpegDecoder>(std::move(info), std::move(context), orientation);
}

}  // namespace draw::render::formats
