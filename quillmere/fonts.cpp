/*
 * Builds the text engine for a run, registers the substitute font files in it and hands the
 * toolkit its fallback families and previews. `install` does this in one call, while `engines` and
 * `give_toolkit` split it so that the engine part needs no toolkit. Both ways end in `finish`,
 * which clones the engine for loader threads and collects the family names while it still holds
 * the engine. `remembering` wraps a font system in a cache that several threads can share, guarded
 * by its own mutex.
 */
#include "quillmere/fonts.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "base/os/error.hpp"
#include "draw/render/text/fallback.hpp"

namespace quillmere::fonts {

namespace {

// A listener gets the bare line; standard error gets it with a newline added. An empty `log` is
// the default of `install`, so it has to be tested before the call.
void write(const FontLog& log, const std::string& line) {
    if (log) {
        log(line);
        return;
    }
    std::fputs((line + "\n").c_str(), stderr);
}

// `read_failed` decides which half of the error is used: the system's error code joined with the
// path, or the layout engine's own message.
[[nodiscard]] Error refusal(const std::string& path, const canvas::layout::SubstituteError& error) {
    if (error.read_failed) return Error::io(base::os::Error::from_code(error.file.value()), path);
    return Error::plain(error.layout.message());
}

// The set both sorts the names and drops duplicates, so a family that is installed and also
// substituted is listed once. A substitute without faces adds nothing.
std::vector<std::string> families_of(const draw::text::FontSystem& system,
                                     const canvas::layout::TextEngine& engine) {
    std::set<std::string> names;
    for (const auto& face : system.installed()) names.insert(face.family);
    for (const auto& [family, substitute] : engine.substitutes()) {
        if (!substitute.faces.empty()) names.emplace(family);
    }
    std::vector<std::string> out;
    for (const auto& name : names) {
        // Names beginning with "." are the system's own (".LastResort"), never offered.
        if (!name.starts_with('.')) out.push_back(name);
    }
    return out;
}

// Only `script_fallback` is cached; the other calls go straight to the wrapped system. The cache
// is `mutable` because the interface is const, so `answers_` must be touched only with `lock_`
// held.
class Remembering final : public draw::text::FontSystem {
  public:
    explicit Remembering(std::shared_ptr<const draw::text::FontSystem> system)
        : system_(std::move(system)) {}

    std::vector<draw::text::InstalledFace> installed() const override {
        return system_->installed();
    }
    std::vector<std::string> fallback_for(std::u32string_view sample) const override {
        return system_->fallback_for(sample);
    }
    std::vector<std::string> script_fallback(std::string_view script,
                                             std::u32string_view sample) const override {
        // The key owns copies of both texts, since the views may not outlive this call while the
        // map entry does. The sample is part of the key, so one script asked with two samples
        // takes two entries.
        std::pair<std::string, std::u32string> key{script, sample};
        {
            std::lock_guard hold(lock_);
            if (const auto found = answers_.find(key); found != answers_.end())
                return found->second;
        }
        // Asked without the lock held: two threads asking at once both search, harmlessly.
        std::vector<std::string> answer = system_->script_fallback(script, sample);
        // The size is checked under the same lock as the insertion, so the map cannot pass the
        // limit. If another thread stored this key meanwhile, `emplace` leaves that entry as it
        // is. Nothing is evicted.
        std::lock_guard hold(lock_);
        if (answers_.size() < REMEMBERED) answers_.emplace(std::move(key), answer);
        return answer;
    }
    std::optional<std::string> generic(std::string_view name) const override {
        return system_->generic(name);
    }
    [[nodiscard]] std::expected<draw::text::FontBytes, std::error_code> read(
        const std::filesystem::path& path) const override {
        return system_->read(path);
    }

  private:
    std::shared_ptr<const draw::text::FontSystem> system_;
    mutable std::mutex lock_;
    mutable std::map<std::pair<std::string, std::u32string>, std::vector<std::string>> answers_;
};

// The copy for loader threads and the families offered, once the engine has its substitutes.
Installed finish(canvas::layout::TextEngine engine, const draw::text::FontSystem& system) {
    // The clone and the family list are taken first, because the return below moves the engine
    // away.
    auto shared = std::make_shared<SharedEngine>(engine.clone());
    auto families = families_of(system, engine);
    return Installed{std::move(engine), std::move(shared), std::move(families)};
}

}  // namespace

std::shared_ptr<const draw::text::FontSystem> remembering(
    std::shared_ptr<const draw::text::FontSystem> system) {
    return std::make_shared<Remembering>(std::move(system));
}

Installed engines(std::shared_ptr<const draw::text::FontSystem> system) {
    // `system` is passed as a copy so that the pointer is still valid for `finish` on the next
    // line.
    auto engine = canvas::layout::TextEngine::create(system);
    return finish(std::move(engine), *system);
}

void give_toolkit(ui::Ui& ui,
                  const std::map<std::string_view, canvas::layout::Substitute>& substitutes) {
    // Nothing is laid out in the toolkit yet, so its cached labels need no refresh.
    draw::fall_back_to(ui.texts.fonts(), draw::START_FALLBACK_FAMILIES);
    // Walks the fixed list rather than the map, which keeps the preview order independent of how
    // the substitutes are stored. Families without a substitute are skipped.
    for (const std::string_view family : PREVIEWED) {
        const auto found = substitutes.find(family);
        if (found == substitutes.end()) continue;
        for (const auto& face : found->second.faces)
            ui.preview_font(face.font.bytes, std::string(family));
    }
}

std::expected<Installed, Error> install(ui::Ui& ui, std::span<const std::string> substitute_fonts,
                                        const FontLog& log) {
    return install(ui, substitute_fonts, draw::text::system_fonts(), log);
}

std::expected<Installed, Error> install(ui::Ui& ui, std::span<const std::string> substitute_fonts,
                                        std::shared_ptr<const draw::text::FontSystem> system,
                                        const FontLog& log) {
    // The engine attaches the fallback families as it is made.
    auto engine = canvas::layout::TextEngine::create(system);
    // A failing file returns from here, before `give_toolkit`, so the toolkit has been given
    // nothing when `install` fails. Lines already logged for earlier files stay.
    for (const std::string& path : substitute_fonts) {
        const auto office = engine.add_substitute(path);
        if (!office) return std::unexpected(refusal(path, office.error()));
        write(log, "Using " + path + " for " + std::string(*office));
    }
    Installed out = finish(std::move(engine), *system);
    give_toolkit(ui, out.engine.substitutes());
    return out;
}

}  // namespace quillmere::fonts
