// Frames built from arbitrary primitives and layers: coordinates, sizes and colours come from
// files (ink points, picture boxes, zoom), so no value may crash the frame loop or overflow.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "draw/render/raster_image.hpp"
#include "draw/render/renderer.hpp"

namespace {

using namespace draw::render;

// Holds no pixels: image primitives can go through the renderer without a graphics device.
struct Texture final : ImageTexture {};
struct Uploader final : ImageUploader {
    std::unique_ptr<ImageTexture> create_image_texture(const RasterImage&) override {
        return std::make_unique<Texture>();
    }
};

// Turns the input into typed values, front to back. Single bytes read as 0 once the input has run
// out, so a value or layer begun near the end is still completed, with zeros. The same input gives
// the same frame, which is what makes a crash repeatable.
class Bytes {
  public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Mostly small values, sometimes any bit pattern (NaN, infinities, huge).
    float number() {
        const std::uint8_t tag = byte();
        // Tags 0 to 199 give whole numbers from -2048 to 2032, a signed byte times 1 to 16. Tag 17
        // followed by 0xFE gives -2 times 2, so -4.
        if (tag < 200) return static_cast<float>(static_cast<std::int8_t>(byte())) * (tag % 16 + 1);
        float value = 0;
        // Braces evaluate their items from left to right, so the four bytes are taken in input
        // order; the compound values below rely on the same rule. As arguments of an ordinary call
        // they could be read in any order.
        std::uint8_t raw[4] = {byte(), byte(), byte(), byte()};
        std::memcpy(&value, raw, 4);
        return value;
    }
    Point point() { return {number(), number()}; }
    Bounds bounds() { return {number(), number(), number(), number()}; }
    Color color() { return {number(), number(), number(), number()}; }
    std::string text(std::size_t most) {
        const std::size_t length =
            std::min<std::size_t>(byte() % (most + 1), size_ - std::min(at_, size_));
        std::string out(reinterpret_cast<const char*>(data_ + at_), length);
        at_ += length;
        return out;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so it is made once and its address stays good for the image primitives of every run.
    // Sixteen bytes are 2 by 2 pixels of four channels.
    static const RasterImage IMAGE =
        *RasterImage::premultiplied(2, 2, std::vector<std::uint8_t>(16, 255));
    Bytes in(data, size);
    // The largest side allowed is 2048, 4096 or 8192. The atlas starts at 2048, so with the first
    // choice it refuses to grow at all, and the renderer has to cope with a full atlas.
    Renderer renderer(std::make_unique<PixelAtlas>(2048 << (in.byte() % 3)),
                      std::make_unique<Uploader>());
    renderer.clear_glyph_cache();
    std::vector<std::string> paths;
    // Reserved up front, and case 7 adds a string only while there is room, so the vector never
    // reallocates. The strings keep their addresses until the frame is built, for any primitive
    // that refers to them.
    paths.reserve(64);
    std::vector<Layer> layers;
    // Eight layers of at most 15 primitives bound the work of one run. The order of reads in this
    // loop is the input format: a read added or moved changes what stored inputs mean.
    while (!in.done() && layers.size() < 8) {
        Layer layer;
        layer.scale = in.number();
        layer.offset = in.point();
        // Each bit switches one option on by itself: flags 5 gives a scissor and a group but no
        // rounded clip, and the options left out consume no input.
        const std::uint8_t flags = in.byte();
        if (flags & 1) layer.scissor = in.bounds();
        if (flags & 2) layer.clip = RoundedClip{in.bounds(), in.number()};
        if (flags & 4) layer.group = GroupStyle{in.number(), in.number(), in.number(), in.number()};
        const int count = in.byte() % 16;
        for (int i = 0; i < count && !in.done(); ++i) {
            // The remainder is 0 to 9 and each value has its case, so no default is needed. A new
            // kind needs both a case and a larger divisor.
            switch (in.byte() % 10) {
                case 0:
                    layer.primitives.push_back(Primitive::Rect{in.bounds(), in.color()});
                    break;
                case 1:
                    // Modulo 3 keeps the cast to the values 0 to 2; only the numbers are left
                    // unbounded.
                    layer.primitives.push_back(
                        Primitive::RoundedRect{static_cast<Border>(in.byte() % 3), in.number(),
                                               in.bounds(), in.number(), in.number(), in.color()});
                    break;
                case 2:
                    layer.primitives.push_back(Primitive::Gradient{
                        in.color(), in.color(), in.bounds(), in.number(), in.number()});
                    break;
                case 3:
                    layer.primitives.push_back(
                        Primitive::Shadow{in.bounds(), in.color(), in.number(), in.number()});
                    break;
                case 4:
                    layer.primitives.push_back(Primitive::Line{in.point(), in.point(), in.number(),
                                                               in.color(), (in.byte() & 1) != 0});
                    break;
                case 5:
                    layer.primitives.push_back(Primitive::Taper{in.point(), in.point(), in.number(),
                                                                in.number(), in.color()});
                    break;
                case 6:
                    layer.primitives.push_back(
                        Primitive::Highlight{in.color(), in.point(), in.point(), in.number()});
                    break;
                case 7:
                    // Without room for another string the primitive is dropped, and just its kind
                    // byte has been used.
                    if (paths.size() < paths.capacity()) {
                        paths.push_back(in.text(64));
                        layer.primitives.push_back(
                            Primitive::Path{static_cast<PathMode>(in.byte() % 4), in.number(),
                                            paths.back(), in.point(), in.color(), in.color()});
                    }
                    break;
                case 8:
                    layer.primitives.push_back(Primitive::Image{&IMAGE, in.bounds()});
                    break;
                case 9:
                    // The optionals and the list stay empty, so only the point and the last two
                    // numbers vary.
                    layer.primitives.push_back(Primitive::Icon{std::nullopt,
                                                               std::nullopt,
                                                               std::nullopt,
                                                               {},
                                                               in.point(),
                                                               {1, 1, 1},
                                                               in.number(),
                                                               in.number()});
                    break;
            }
        }
        layers.push_back(std::move(layer));
    }
    // From 1 to 2041 pixels, never 0. If the input ran out in the loop above, both bytes read as 0
    // and the target is 1 by 1.
    const std::uint32_t width = 1 + in.byte() * 8u;
    const std::uint32_t height = 1 + in.byte() * 8u;
    const auto built = renderer.frame(layers, width, height);
    // The vertex limit is checked only for a frame that was built; a refused one is a valid
    // answer.
    if (built && renderer.vertices().size() > MAX_VERTICES) __builtin_trap();
    // Batches are checked after a refused frame too: each must be an ordered range, possibly
    // empty, within the vertices that exist.
    for (const auto& batch : renderer.batches()) {
        if (batch.first > batch.end || batch.end > renderer.vertices().size()) __builtin_trap();
    }
    return 0;
}
