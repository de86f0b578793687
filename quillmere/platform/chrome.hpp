#pragma once

// The window's chrome and appearance. The decisions are pure functions of a version record (and
// of the system they run on), so that the Windows tables are checked here with a made-up version;
// the answers for this system read its own record. On Linux the system draws the frame: no caption
// of ours, square corners, no backdrop, and light or dark from the desktop portal.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "quillmere/platform/loop.hpp"
#include "ui/theme/theme.hpp"

namespace quillmere::platform {

// The system the chrome is decided for.
enum class System : std::uint8_t { Linux, Windows };

// The kernel's or Windows's version: (major, minor, build). On Linux the release of `uname`
// ("6.1.0-18-amd64" is 6.1.0).
struct Version {
    System system = System::Linux;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    friend bool operator==(const Version&, const Version&) = default;
};

namespace version {
// This system's record, read once.
const Version& current();
// The record of a `uname` release text; numbers that are missing are 0.
Version from_release(std::string_view release);
}  // namespace version

// Who draws the caption: 0 the system (with its frame), 1 the system's buttons over a frame
// extended into the window, 2 the program's own (borderless).
inline constexpr std::uint8_t SYSTEM_CAPTION = 0;
inline constexpr std::uint8_t EXTENDED_FRAME = 1;
inline constexpr std::uint8_t BORDERLESS = 2;
std::uint8_t caption(const Version& version, bool composed);
// This system's.
std::uint8_t caption();

// Windows 11 and later: build 22000 on major 10 or later.
bool windows_11(const Version& version);

// The radius the window's own drawing rounds its outer corners with, in points.
float corner_radius(const Version& version, bool maximized, bool full_screen);
float corner_radius(const Window& window);

// The window attribute that turns on the dark frame: 19 before build 18985, 20 from it; none
// before Windows 10 and off Windows.
std::optional<std::uint32_t> dark_mode_attribute(const Version& version);

// The backdrop asked for once the window is made.
enum class Backdrop : std::uint8_t {
    None,
    Blur,            // the accent policy's blur (Windows 10 up to build 17133)
    Acrylic,         // the acrylic accent (Windows 10 from build 17134)
    BlurBehind,      // Windows Vista and 7 with composition: frame extended, blur behind
    Attribute1029,   // Windows 11 before build 22621
    SystemBackdrop,  // DWMWA_SYSTEMBACKDROP_TYPE (38) = 2, from build 22621
};
// `transparency` is the user's "EnableTransparency" value when there is one; a screenshot run
// never asks for a backdrop.
Backdrop backdrop(const Version& version, bool composed, std::optional<std::uint32_t> transparency,
                  bool screenshot);

// The resize band's answer of a borderless window at a client point (pixels): the non-client codes
// 10 to 17 of the edges and corners, none inside. The band is round(8 × scale) pixels.
std::optional<std::uint32_t> resize_band(std::array<float, 2> point, std::array<float, 2> size,
                                         float scale);

// The title strip's two colours (linear light): none before Windows 10 and off Windows.
// `prevalence` and `accent` are the user's "ColorPrevalence" and "AccentColor" (0xAABBGGRR).
struct TitleColours {
    ui::theme::Colour first{};
    ui::theme::Colour second{};
    friend bool operator==(const TitleColours&, const TitleColours&) = default;
};
std::optional<TitleColours> titlebar(const Version& version, bool dark,
                                     std::optional<std::uint32_t> prevalence,
                                     std::optional<std::uint32_t> accent);
std::optional<TitleColours> titlebar(bool dark);

// The caption buttons' look on a system where the program draws them.
struct CaptionLook {
    ui::theme::Colour close_hover{};
    // The foreground's opacity behind a hovered Minimize or Maximize.
    float hover_opacity = 0;
};
CaptionLook caption_look(const Version& version);

// The least inner size in points, shared with the window: its height is always 400.
struct MinSize {
    std::atomic<float> width{600};
    std::atomic<float> height{400};
};
extern MinSize MIN_SIZE;

// The caption button under the pointer (8 minimise, 9 maximise, 20 close), 0 for none.
extern std::atomic<std::uint32_t> CAPTION_HOVERED;

// Maximises the window when it is not, else restores it.
void zoom(Window& window);

// Starts reading whether the desktop asks for dark, on a thread of its own: the portal's
// "color-scheme" over the session bus when there is one (1 asks for dark). The thread then follows
// it: each change, and a dark answer that came after the window first asked, posts `Colorization`
// through `quit()`'s proxy. Called as early as the program starts, so the answer is usually there
// before the first frame; later calls do nothing.
void watch_appearance();
// Whether the desktop asks for dark, as last heard: light until the portal has answered, and
// without a bus or a portal. Never waits.
bool appearance();
// The portal's value read once from the bus at `address` (a test's private bus), none when it
// cannot be read within `timeout_ms`.
std::optional<std::uint32_t> portal_color_scheme(const char* address, int timeout_ms);

}  // namespace quillmere::platform
