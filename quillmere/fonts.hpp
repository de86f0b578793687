#pragma once

// The fonts of a run, set up once while the state is made: the text engine with the system's
// fallback families and the metric-compatible substitutes named by "--substitute-font", a copy
// of it for loader threads, the toolkit's fallback chain and substitute previews, and the font
// families offered to the user.

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/layout/engine.hpp"
#include "draw/text/font_system.hpp"
#include "quillmere/error.hpp"
#include "ui/lib/ui.hpp"

namespace quillmere::fonts {

// The Office families whose substitutes the toolkit previews, in this order; a substitute for
// "Cambria" serves page text only.
inline constexpr std::array<std::string_view, 4> PREVIEWED{"Calibri", "Arial", "Times New Roman",
                                                           "Courier New"};

// The engine loader threads lay out with, one at a time.
struct SharedEngine {
    explicit SharedEngine(canvas::layout::TextEngine engine_) : engine(std::move(engine_)) {}
    std::mutex lock;
    canvas::layout::TextEngine engine;
};

struct Installed {
    // Goes with the first page view.
    canvas::layout::TextEngine engine;
    // A clone of it for loader threads.
    std::shared_ptr<SharedEngine> shared;
    // The families offered to the user: installed and registered, sorted, once each, none whose
    // name begins with ".".
    std::vector<std::string> families;
};

// Where the "Using {file} for {family}" lines go: standard error unless a test listens.
using FontLog = std::function<void(std::string_view line)>;

// Builds the engine over the installed fonts, registers each substitute file in order (the
// first file that fails ends it: a read error as the system words it after the file's path,
// a refused file with the text engine's sentence), then gives the toolkit `ui` the fallback
// chain and the previews. Runs on the UI thread before any loader thread starts.
[[nodiscard]] std::expected<Installed, Error> install(ui::Ui& ui,
                                                      std::span<const std::string> substitute_fonts,
                                                      const FontLog& log = {});
// The same over the fonts of `system` (a fixed list of files in tests).
[[nodiscard]] std::expected<Installed, Error> install(
    ui::Ui& ui, std::span<const std::string> substitute_fonts,
    std::shared_ptr<const draw::text::FontSystem> system, const FontLog& log = {});

}  // namespace quillmere::fonts
