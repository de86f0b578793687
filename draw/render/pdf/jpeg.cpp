// Baseline JPEG for large opaque pictures through libjpeg-turbo. Its errors leave by longjmp from
// the error manager, so the encoding runs in a function whose frame holds nothing with a
// destructor, and the output buffer belongs to the library until it is copied out.
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>

#include "draw/render/pdf/document.hpp"

namespace draw::render::pdf {

namespace {

struct Errors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpeg_fail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

bool encode(jpeg_compress_struct& info, Errors& errors, std::uint32_t width, std::uint32_t height,
            const std::uint8_t* rgb, unsigned char** out, unsigned long* size) {
    if (setjmp(errors.jump)) return false;
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 92, TRUE);
    // No chroma subsampling: coloured text and lines in screenshots stay sharp.
    for (int i = 0; i < info.num_components; ++i) {
        info.comp_info[i].h_samp_factor = 1;
        info.comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + std::size_t{info.next_scanline} * width * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> jpeg(std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> rgb) {
    // JPEG sides are 16-bit and nonzero.
    if (width == 0 || height == 0 || width >= 65536 || height >= 65536 ||
        rgb.size() < std::size_t{width} * height * 3) {
        return std::nullopt;
    }
    jpeg_compress_struct info{};
    Errors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_fail;
    errors.manager.emit_message = jpeg_quiet;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool done = encode(info, errors, width, height, rgb.data(), &out, &size);
    std::optional<std::vector<std::uint8_t>> result;
    if (done && out != nullptr) result.emplace(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return result;
}

}  // namespace draw::render::pdf
