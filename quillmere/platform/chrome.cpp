// The chrome decisions by version record, and this system's answers (Linux: the system draws
// the frame).

#include "quillmere/platform/chrome.hpp"

#include <sys/utsname.h>

#include <charconv>
#include <cmath>

#include "draw/render/colour.hpp"

namespace quillmere::platform {

// Width and height are separate atomics, so a reader on another thread may see a new width with an
// old height.
MinSize MIN_SIZE;
std::atomic<std::uint32_t> CAPTION_HOVERED{0};

namespace version {

// The system stays Linux. "6.1.0-18-amd64" stops at the dash with 6, 1 and 0; "6.1" leaves the
// build at 0.
Version from_release(std::string_view release) {
    Version out;
    std::array<std::uint32_t*, 3> parts{&out.major, &out.minor, &out.build};
    const char* at = release.data();
    const char* end = release.data() + release.size();
    for (std::uint32_t* part : parts) {
        const auto [next, error] = std::from_chars(at, end, *part);
        // Missing digits or a number too big for 32 bits end the reading, and the parts before it
        // are kept.
        if (error != std::errc()) {
            *part = 0;
            break;
        }
        at = next;
        if (at == end || *at != '.') break;
        ++at;
    }
    return out;
}

const Version& current() {
    // The static is filled once, even when several threads call first together. A failed uname
    // gives the all-zero Linux record.
    static const Version read = [] {
        utsname names{};
        if (::uname(&names) != 0) return Version{};
        return from_release(names.release);
    }();
    return read;
}

}  // namespace version

namespace {

bool windows(const Version& v) {
    return v.system == System::Windows;
}
// Windows 8 is 6.2, so 6.1 is before it. The system is not looked at, so callers must test windows
// first.
bool before_8(const Version& v) {
    return v.major < 6 || (v.major == 6 && v.minor < 2);
}

}  // namespace

bool windows_11(const Version& v) {
    return windows(v) && v.major >= 10 && v.build >= 22000;
}

// Composition matters only before Windows 8. From 8 up to 11 the caption is the program's own.
std::uint8_t caption(const Version& v, bool composed) {
    if (!windows(v)) return SYSTEM_CAPTION;
    if (windows_11(v)) return EXTENDED_FRAME;
    if (before_8(v)) return composed ? EXTENDED_FRAME : SYSTEM_CAPTION;
    return BORDERLESS;
}

// False for composed has no effect here, because a Linux record is answered by the first test.
std::uint8_t caption() {
    return caption(version::current(), false);
}

float corner_radius(const Version& v, bool maximized, bool full_screen) {
    return windows_11(v) && !maximized && !full_screen ? 8.0f : 0.0f;
}

float corner_radius(const Window& window) {
    return corner_radius(version::current(), window.maximized(), false);
}

std::optional<std::uint32_t> dark_mode_attribute(const Version& v) {
    if (!windows(v) || v.major < 10) return std::nullopt;
    return v.build < 18985 ? 19u : 20u;
}

Backdrop backdrop(const Version& v, bool composed, std::optional<std::uint32_t> transparency,
                  bool screenshot) {
    if (screenshot || !windows(v)) return Backdrop::None;
    // A missing value counts as transparency being on.
    const bool switched_off = transparency && *transparency == 0;
    switch (caption(v, composed)) {
        case SYSTEM_CAPTION:
            return Backdrop::None;
        case BORDERLESS:
            // Windows 8 and 8.1 are borderless too but get no backdrop. On 10, build 17133 gives
            // Blur and 17134 Acrylic.
            if (v.major < 10 || switched_off) return Backdrop::None;
            return v.build >= 17134 ? Backdrop::Acrylic : Backdrop::Blur;
        default:
            // Vista and 7 with composition share the extended frame with Windows 11; they leave
            // here before the transparency setting is looked at.
            if (v.major < 10 || v.build < 22000) return Backdrop::BlurBehind;
            if (switched_off) return Backdrop::None;
            return v.build < 22621 ? Backdrop::Attribute1029 : Backdrop::SystemBackdrop;
    }
}

std::optional<std::uint32_t> resize_band(std::array<float, 2> point, std::array<float, 2> size,
                                         float scale) {
    // At scale 1.5 the band is 12 pixels: in a window 800 wide, x below 12 is left and x from 788
    // is right.
    const float border = std::round(8 * scale);
    const auto [x, y] = point;
    const bool left = x < border, right = x >= size[0] - border;
    // Top and bottom are tested before the sides, so that a corner gets its diagonal code and not
    // a plain edge's.
    if (y < border) return left ? 13u : right ? 14u : 12u;
    if (y >= size[1] - border) return left ? 16u : right ? 17u : 15u;
    if (left) return 10u;
    if (right) return 11u;
    return std::nullopt;
}

std::optional<TitleColours> titlebar(const Version& v, bool dark,
                                     std::optional<std::uint32_t> prevalence,
                                     std::optional<std::uint32_t> accent) {
    if (!windows(v) || v.major < 10) return std::nullopt;
    const auto grey = [](float c) { return ui::theme::Colour{c, c, c, 1}; };
    if (prevalence == 1u && accent) {
        // The lowest byte is red: 0xFFD47800 gives red 0x00, green 0x78 and blue 0xD4. The top
        // byte is dropped and the colour made opaque.
        const ui::theme::Colour first = draw::render::srgb(
            static_cast<std::uint8_t>(*accent), static_cast<std::uint8_t>(*accent >> 8),
            static_cast<std::uint8_t>(*accent >> 16));
        return TitleColours{ui::theme::Colour{first[0], first[1], first[2], 1},
                            dark ? grey(std::pow(0.21196915f, 2.4f)) : grey(1)};
    }
    if (dark) return TitleColours{grey(0.014443844f), grey(0.024157630f)};
    return TitleColours{grey(1), grey(1)};
}

std::optional<TitleColours> titlebar(bool dark) {
    // No registry here: the user's accent on title bars is a Windows setting.
    return titlebar(version::current(), dark, std::nullopt, std::nullopt);
}

// Anything but Windows 11, a Linux record included, gets the second look.
CaptionLook caption_look(const Version& v) {
    if (windows_11(v)) return CaptionLook{ui::theme::hex(0xC42B1C), 0.06f};
    return CaptionLook{ui::theme::hex(0xE81123), 0.1f};
}

void zoom(Window& window) {
    window.toggle_maximized();
}

}  // namespace quillmere::platform
