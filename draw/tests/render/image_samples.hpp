#pragma once

// Small pictures for the decoder tests, encoded in memory with the same libraries that decode
// them (BMP by hand), so every test states its own pixels.

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

#include <unistd.h>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace draw::render::samples {

using Bytes = std::vector<std::uint8_t>;

// A width × height RGBA8 picture whose pixel (x, y) is `at(x, y)`.
template <typename Pixel>
Bytes picture(std::uint32_t width, std::uint32_t height, Pixel at) {
    Bytes out;
    out.reserve(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::array<std::uint8_t, 4> p = at(x, y);
            out.insert(out.end(), p.begin(), p.end());
        }
    }
    return out;
}

// A gradient with every pixel different enough to see rows and columns swapped.
inline Bytes gradient(std::uint32_t width, std::uint32_t height, std::uint8_t alpha = 255) {
    return picture(width, height, [&](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 40 % 256),
                                           static_cast<std::uint8_t>(y * 40 % 256),
                                           static_cast<std::uint8_t>((x + y) * 20 % 256), alpha};
    });
}

// PNG through libpng's simplified writer; `format` is one of PNG_FORMAT_*.
inline Bytes png(std::uint32_t width, std::uint32_t height, const Bytes& pixels,
                 std::uint32_t format = PNG_FORMAT_RGBA) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
        throw std::runtime_error(image.message);
    }
    Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) {
        throw std::runtime_error(image.message);
    }
    out.resize(size);
    return out;
}

// A 16-bit RGBA PNG through libpng's full writer, each 8-bit value v stored as v·257, optionally
// interlaced (Adam7).
inline Bytes png16(std::uint32_t width, std::uint32_t height, const Bytes& rgba, bool interlaced) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* sink = static_cast<Bytes*>(png_get_io_ptr(p));
            sink->insert(sink->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, 16, PNG_COLOR_TYPE_RGB_ALPHA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<Bytes> rows(height, Bytes(std::size_t{width} * 8));
    std::vector<png_bytep> pointers;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < std::size_t{width} * 4; ++i) {
            const std::uint8_t v = rgba[std::size_t{y} * width * 4 + i];
            rows[y][2 * i] = v;  // big-endian v·257: the same byte twice
            rows[y][2 * i + 1] = v;
        }
        pointers.push_back(rows[y].data());
    }
    png_set_rows(png, info, pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A palette PNG (with transparency for entries whose alpha is below 255): `indices` one byte a
// pixel into `colours` (RGBA).
inline Bytes png_palette(std::uint32_t width, std::uint32_t height, const Bytes& indices,
                         const std::vector<std::array<std::uint8_t, 4>>& colours) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    image.colormap_entries = static_cast<png_uint_32>(colours.size());
    Bytes map;
    for (const auto& c : colours) map.insert(map.end(), c.begin(), c.end());
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, indices.data(), 0, map.data())) {
        throw std::runtime_error(image.message);
    }
    Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, indices.data(), 0, map.data())) {
        throw std::runtime_error(image.message);
    }
    out.resize(size);
    return out;
}

// The PNG with its header chunk claiming another size (checksum mended): for limits that must be
// checked before any pixel is read.
inline Bytes png_claiming(Bytes png, std::uint32_t width, std::uint32_t height) {
    auto put = [&](std::size_t at, std::uint32_t v) {
        png[at] = static_cast<std::uint8_t>(v >> 24);
        png[at + 1] = static_cast<std::uint8_t>(v >> 16);
        png[at + 2] = static_cast<std::uint8_t>(v >> 8);
        png[at + 3] = static_cast<std::uint8_t>(v);
    };
    put(16, width);
    put(20, height);
    // The header chunk's type and data (17 bytes from offset 12) are covered by its CRC.
    put(29, static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17)));
    return png;
}

// JPEG through libjpeg: `components` 3 (RGB), 1 (grey, from the red channel) or 4 (CMYK given
// as the RGBA bytes, written Adobe-style).
// `orientation` 1 to 8 adds an Exif block (big-endian) carrying it.
inline Bytes jpeg(std::uint32_t width, std::uint32_t height, const Bytes& rgba, int components = 3,
                  bool progressive = false, int orientation = 0) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = components == 3 ? JCS_RGB : components == 1 ? JCS_GRAYSCALE : JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    if (components == 3) {
        // No chroma subsampling, so small pictures keep their colours.
        for (int c = 0; c < 3; ++c)
            info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    }
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    if (orientation != 0) {
        const std::uint8_t exif[] = {'E',  'x',
                                     'i',  'f',
                                     0,    0,
                                     'M',  'M',
                                     0,    42,
                                     0,    0,
                                     0,    8,
                                     0,    1,  // one entry
                                     0x01, 0x12,
                                     0,    3,
                                     0,    0,
                                     0,    1,  // orientation SHORT
                                     0,    static_cast<std::uint8_t>(orientation),
                                     0,    0,
                                     0,    0,
                                     0,    0};  // no next directory
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif, sizeof exif);
    }
    std::vector<std::uint8_t> row(std::size_t{width} * components);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = rgba.data() + (std::size_t{y} * width + x) * 4;
            for (int c = 0; c < components; ++c) row[std::size_t{x} * components + c] = p[c];
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> indices{};
    bool interlace = false;
    int transparent = -1;
};

// A GIF with a global colour table of `colours` (RGB triples) and the frames in order.
inline Bytes gif(int screen_width, int screen_height,
                 const std::vector<std::array<std::uint8_t, 3>>& colours,
                 const std::vector<GifFrame>& frames) {
    Bytes out;
    auto write = [](GifFileType* file, const GifByteType* data, int length) {
        auto* sink = static_cast<Bytes*>(file->UserData);
        sink->insert(sink->end(), data, data + length);
        return length;
    };
    int error = 0;
    GifFileType* file = EGifOpen(&out, write, &error);
    int size = 2;
    while (size < static_cast<int>(colours.size())) size *= 2;
    ColorMapObject* map = GifMakeMapObject(size, nullptr);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        map->Colors[i] = {colours[i][0], colours[i][1], colours[i][2]};
    }
    EGifSetGifVersion(file, true);
    EGifPutScreenDesc(file, screen_width, screen_height, 8, 0, map);
    for (const auto& frame : frames) {
        if (frame.transparent >= 0) {
            GraphicsControlBlock control{};
            control.TransparentColor = frame.transparent;
            GifByteType block[4];
            const auto length = EGifGCBToExtension(&control, block);
            EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), block);
        }
        EGifPutImageDesc(file, frame.left, frame.top, frame.width, frame.height, frame.interlace,
                         nullptr);
        // giflib writes interlaced frames in the order it is given rows: pass order.
        std::vector<int> order;
        if (frame.interlace) {
            for (int y = 0; y < frame.height; y += 8) order.push_back(y);
            for (int y = 4; y < frame.height; y += 8) order.push_back(y);
            for (int y = 2; y < frame.height; y += 4) order.push_back(y);
            for (int y = 1; y < frame.height; y += 2) order.push_back(y);
        } else {
            for (int y = 0; y < frame.height; ++y) order.push_back(y);
        }
        for (int y : order) {
            std::vector<GifPixelType> line(frame.indices.begin() + y * frame.width,
                                           frame.indices.begin() + (y + 1) * frame.width);
            EGifPutLine(file, line.data(), frame.width);
        }
    }
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);
    return out;
}

// A TIFF written by libtiff to a real file and read back: RGBA with `alpha` (EXTRASAMPLE_*)
// or RGB when `channels` is 3.
inline Bytes tiff(std::uint32_t width, std::uint32_t height, const Bytes& rgba, int channels = 4,
                  std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA,
                  std::uint16_t compression = COMPRESSION_NONE) {
    static std::atomic<int> serial{0};
    const auto path =
        std::filesystem::temp_directory_path() / ("quillmere-sample-" + std::to_string(::getpid()) +
                                                  "-" + std::to_string(serial++) + ".tif");
    TIFF* file = TIFFOpen(path.c_str(), "w");
    TIFFSetField(file, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(file, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(file, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(file, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(file, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(file, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(file, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(file, TIFFTAG_ROWSPERSTRIP, height);
    if (channels == 4) TIFFSetField(file, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    std::vector<std::uint8_t> row(std::size_t{width} * channels);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                row[std::size_t{x} * channels + c] = rgba[(std::size_t{y} * width + x) * 4 + c];
            }
        }
        TIFFWriteScanline(file, row.data(), y, 0);
    }
    TIFFClose(file);
    std::ifstream in(path, std::ios::binary);
    Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return out;
}

// Little-endian writing for hand-made BMP files.
inline void put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(Bytes& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

struct BmpSpec {
    std::int32_t width = 0;
    std::int32_t height = 0;  // negative: top-down
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> masks{};                  // written after a 40-byte header
    std::vector<std::array<std::uint8_t, 3>> palette{};  // red, green, blue
    Bytes data{};                                        // the pixel data as stored
    bool core = false;                                   // the 12-byte OS/2 header
};

inline Bytes bmp(const BmpSpec& spec) {
    Bytes header;
    const std::uint32_t info = spec.core ? 12 : 40;
    const std::size_t entry = spec.core ? 3 : 4;
    const std::uint32_t offset =
        static_cast<std::uint32_t>(14 + info + spec.masks.size() * 4 + spec.palette.size() * entry);
    header.push_back('B');
    header.push_back('M');
    put32(header, static_cast<std::uint32_t>(offset + spec.data.size()));
    put32(header, 0);
    put32(header, offset);
    put32(header, info);
    if (spec.core) {
        put16(header, static_cast<std::uint32_t>(spec.width));
        put16(header, static_cast<std::uint32_t>(spec.height));
        put16(header, 1);
        put16(header, spec.bits);
    } else {
        put32(header, static_cast<std::uint32_t>(spec.width));
        put32(header, static_cast<std::uint32_t>(spec.height));
        put16(header, 1);
        put16(header, spec.bits);
        put32(header, spec.compression);
        put32(header, static_cast<std::uint32_t>(spec.data.size()));
        put32(header, 2835);
        put32(header, 2835);
        put32(header, static_cast<std::uint32_t>(spec.palette.size()));
        put32(header, 0);
    }
    for (auto m : spec.masks) put32(header, m);
    for (const auto& c : spec.palette) {
        header.push_back(c[2]);
        header.push_back(c[1]);
        header.push_back(c[0]);
        if (!spec.core) header.push_back(0);
    }
    header.insert(header.end(), spec.data.begin(), spec.data.end());
    return header;
}

}  // namespace draw::render::samples
