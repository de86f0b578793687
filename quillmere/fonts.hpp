#pragma once

// The fonts of a run, set up once while the state is made: the text engine with the system's
// fallback families and the metric-compatible substitutes named by "--substitute-font", a copy
// of it for loader threads, the toolkit's fallback chain and substitute previews, and the font
// families offered to the user.

#include <array>
#include <expected>
#include <functional>
#include <future>
#include <map>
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

// `system` answering each script's fallback families once: the toolkit's collection and the page
// engine's both ask for every script at start, and each answer is a slow search of the installed
// fonts. At most `REMEMBERED` answers are kept; the rest are asked again each time. Safe to share
// between threads.
inline constexpr std::size_t REMEMBERED = 1024;
std::shared_ptr<const draw::text::FontSystem> remembering(
    std::shared_ptr<const draw::text::FontSystem> system);

// The loader threads' engine, perhaps still being made on a job while the window starts: a load
// waits for it on its own thread, never on the UI thread.
using PendingEngine = std::shared_future<std::shared_ptr<SharedEngine>>;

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

// The part of `install` that needs no toolkit, with no substitute file (so it cannot fail):
// safe on a job while the UI thread gives the toolkit its chain with `give_toolkit`.
Installed engines(std::shared_ptr<const draw::text::FontSystem> system);
// The toolkit's fallback chain and the previews of `substitutes`; before anything is laid out.
void give_toolkit(ui::Ui& ui,
                  const std::map<std::string_view, canvas::layout::Substitute>& substitutes);

}  // namespace quillmere::fonts
