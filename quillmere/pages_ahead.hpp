#pragma once

// A page about to show has the glyphs in view that the atlas lacks rasterised on a job first, so
// that the frame in which it arrives only uploads them.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "draw/render/renderer.hpp"
#include "draw/render/text/scaler.hpp"
#include "ui/lib/ui.hpp"

namespace quillmere {

// How long a page waits for its glyphs at most; past that the frame rasterises what is missing.
inline constexpr std::chrono::milliseconds GLYPH_WAIT{100};

// What a waiting page knows of its glyphs: asked for at `asked`, and `ready` once the job
// answered. Answered with nothing to wait for, `done` is set at once.
struct GlyphsAhead {
    ui::Instant asked{};
    std::optional<std::vector<draw::render::PreparedGlyph>> ready;
    bool done = false;
    // How many the renderer took.
    std::size_t taken = 0;
};

// The scaler the glyph jobs share, one job at a time; made by the first of them. Only jobs take
// its lock.
struct GlyphJobs {
    std::mutex mutex;
    std::optional<draw::render::text::GlyphScaler> scaler;
};

}  // namespace quillmere
