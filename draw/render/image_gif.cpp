// GIF through giflib: the first frame only, placed on the logical screen, which stays
// transparent around it. Animation is not drawn.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "draw/render/image_formats.hpp"

namespace draw::render::formats {

namespace {

// A read cursor over borrowed bytes. `offset` never exceeds `size`, and `gif_read` relies on that
// when it subtracts the two.
struct GifInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset = 0;
};

// Hands giflib the next bytes from memory. Near the end it copies what is left and returns the
// smaller count, which giflib takes as a failed read.
int gif_read(GifFileType* gif, GifByteType* out, int length) {
    auto* input = static_cast<GifInput*>(gif->UserData);
    // A negative length counts as 0, since casting it directly would give a huge unsigned size.
    const std::size_t wanted = length < 0 ? 0 : static_cast<std::size_t>(length);
    const std::size_t count = std::min(wanted, input->size - input->offset);
    std::memcpy(out, input->data + input->offset, count);
    input->offset += count;
    return static_cast<int>(count);
}

// `GifErrorString` returns null for a code it does not know, hence the fallback text.
[[nodiscard]] RenderError gif_error(int code) {
    const char* text = GifErrorString(code);
    return decode_error(ImageFormat::Gif, text ? text : "giflib failed");
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// Holds a giflib stream that `open_gif` has left just after the first frame's descriptor, so
// `read` can go straight to the pixel lines.
class GifDecoder final : public ImageDecoder {
  public:
    GifDecoder(std::unique_ptr<GifInput> input, GifHandle gif, std::uint32_t width,
               std::uint32_t height, int transparent)
        : ImageDecoder(ImageFormat::Gif, width, height),
          input_(std::move(input)),
          gif_(std::move(gif)),
          transparent_(transparent) {}

    [[nodiscard]] std::expected<std::vector<std::uint8_t>, RenderError> read() override {
        auto pixels = output_buffer(*this);
        if (!pixels) return pixels;
        const GifImageDesc& frame = gif_->Image;
        // A frame's own colour table takes precedence over the one shared by the whole file.
        const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif_->SColorMap;
        if (colours == nullptr || colours->Colors == nullptr) {
            return std::unexpected(decode_error(format(), Failure::NoColours));
        }
        const int frame_width = std::max(frame.Width, 0);
        const int frame_height = std::max(frame.Height, 0);
        // The extra element keeps the buffer non-empty even for a frame of width 0.
        std::vector<GifPixelType> line(static_cast<std::size_t>(frame_width) + 1);
        // Interlaced frames store every 8th row from 0, every 8th from 4, every 4th from 2, then
        // every 2nd from 1.
        constexpr int INTERLACED_START[] = {0, 4, 2, 1};
        constexpr int INTERLACED_STEP[] = {8, 8, 4, 2};
        const int passes = frame.Interlace ? 4 : 1;
        int rows_read = 0;
        for (int pass = 0; pass < passes; ++pass) {
            const int start = frame.Interlace ? INTERLACED_START[pass] : 0;
            const int step = frame.Interlace ? INTERLACED_STEP[pass] : 1;
            // An interlaced frame of 10 rows arrives as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7,
            // 9.
            for (int y = start; y < frame_height; y += step) {
                // Rows below the screen are never shown; in order, nothing after them is either.
                if (!frame.Interlace && static_cast<std::int64_t>(frame.Top) + y >= height()) {
                    // Interlaced frames can't stop here, because a later pass returns to rows
                    // higher up.
                    return pixels;
                }
                // Lines come out of one compressed stream in order, so a row that falls off the
                // screen must still be read to reach the next.
                if (DGifGetLine(gif_.get(), line.data(), frame_width) != GIF_OK) {
                    // A cut-off file still shows the rows it holds, as browsers do.
                    if (rows_read > 0) return pixels;
                    return std::unexpected(gif_error(gif_->Error));
                }
                ++rows_read;
                place_row(*pixels, *colours, line, frame.Left, frame.Top + y, frame_width);
            }
        }
        return pixels;
    }

  private:
    // Copies one frame row to the screen, clipped on every side. With a screen 5 wide, `left` 3
    // and `count` 4, pixels 0 and 1 land in columns 3 and 4 and the other two are dropped.
    void place_row(std::vector<std::uint8_t>& pixels, const ColorMapObject& colours,
                   const std::vector<GifPixelType>& line, int left, int y, int count) const {
        if (y < 0 || static_cast<std::uint32_t>(y) >= height()) return;
        for (int i = 0; i < count; ++i) {
            const int x = left + i;
            if (x < 0 || static_cast<std::uint32_t>(x) >= width()) continue;
            const int index = line[static_cast<std::size_t>(i)];
            // Skipped pixels keep the buffer's zeros, so they stay fully transparent.
            // `NO_TRANSPARENT_COLOR` is negative and matches no index.
            if (index == transparent_) continue;
            std::uint8_t* out =
                pixels.data() +
                (static_cast<std::size_t>(y) * width() + static_cast<std::size_t>(x)) * 4;
            // An index past the end of the colour table keeps the zeroed colour and becomes opaque
            // black.
            if (index < colours.ColorCount) {
                const GifColorType& c = colours.Colors[index];
                out[0] = c.Red;
                out[1] = c.Green;
                out[2] = c.Blue;
            }
            out[3] = 255;
        }
    }

    // Declared before `gif_` so that it is destroyed after it: giflib holds a raw pointer to this
    // object. Being on the heap, it also keeps its address when ownership moves.
    std::unique_ptr<GifInput> input_;
    GifHandle gif_;
    int transparent_;
};

}  // namespace

// Walks the records up to the first image descriptor and leaves the pixel data unread for
// `GifDecoder::read`.
Opened open_gif(std::span<const std::uint8_t> bytes) {
    auto input = std::make_unique<GifInput>();
    input->data = bytes.data();
    input->size = bytes.size();
    int error = 0;
    GifHandle gif(DGifOpen(input.get(), gif_read, &error));
    // Without a handle there is no `gif->Error` to ask, so the code comes from the out parameter.
    if (!gif) return std::unexpected(gif_error(error));

    // Extensions up to the first frame; only the graphic control block (transparency) matters.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) != GIF_OK) {
            return std::unexpected(gif_error(gif->Error));
        }
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) != GIF_OK) {
                return std::unexpected(gif_error(gif->Error));
            }
            break;
        }
        if (record == TERMINATE_RECORD_TYPE) {
            // The file ended properly but held no frame.
            return std::unexpected(decode_error(ImageFormat::Gif, Failure::Empty));
        }
        if (record != EXTENSION_RECORD_TYPE) continue;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) {
            return std::unexpected(gif_error(gif->Error));
        }
        // `block[0]` is the length of the data after it, so at least 4 is needed before
        // `block[4]`, the transparent index, may be read. Bit 0 of `block[1]` says whether that
        // index applies. If several such blocks precede the frame, the last one wins.
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
            transparent = (block[1] & 0x01) ? block[4] : NO_TRANSPARENT_COLOR;
        }
        // The remaining sub-blocks must be consumed until giflib returns null, or the next record
        // type would be read from the middle of an extension.
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK) {
                return std::unexpected(gif_error(gif->Error));
            }
        }
    }
    // A frame wider or taller than any screen we accept is refused as such a screen would be.
    const GifImageDesc& frame = gif->Image;
    // The decoder's reported size is normally the screen's, so the frame needs its own check; this
    // also bounds the line buffer in `read`.
    if (frame.Width > static_cast<int>(MAX_DECODE_SIDE) ||
        frame.Height > static_cast<int>(MAX_DECODE_SIDE)) {
        return std::unexpected(decode_error(ImageFormat::Gif, Failure::TooLarge));
    }
    // A logical screen of no size takes the frame's own.
    std::uint32_t width = static_cast<std::uint32_t>(std::max(gif->SWidth, 0));
    std::uint32_t height = static_cast<std::uint32_t>(std::max(gif->SHeight, 0));
    if (width == 0 || height == 0) {
        // One missing side replaces both. A frame 10 wide at `Left` 2 gives a width of 12, so its
        // offset is kept and the whole frame fits.
        width = static_cast<std::uint32_t>(std::max(frame.Left, 0) + std::max(frame.Width, 0));
        height = static_cast<std::uint32_t>(std::max(frame.Top, 0) + std::max(frame.Height, 0));
    }
    return std::make_unique<GifDecoder>(std::move(input), std::move(gif), width, height,
                                        transparent);
}

}  // namespace draw::render::formats
