#include "quillmere/fonts.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

#include "base/os/error.hpp"
#include "draw/render/text/fallback.hpp"

namespace quillmere::fonts {

namespace {

void write(const FontLog& log, const std::string& line) {
    if (log) {
        log(line);
        return;
    }
    std::fputs((line + "\n").c_str(), stderr);
}

[[nodiscard]] Error refusal(const std::string& path, const canvas::layout::SubstituteError& error) {
    if (error.read_failed) return Error::io(base::os::Error::from_code(error.file.value()), path);
    return Error::plain(error.layout.message());
}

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

}  // namespace

std::expected<Installed, Error> install(ui::Ui& ui, std::span<const std::string> substitute_fonts,
                                        const FontLog& log) {
    return install(ui, substitute_fonts, draw::text::system_fonts(), log);
}

std::expected<Installed, Error> install(ui::Ui& ui, std::span<const std::string> substitute_fonts,
                                        std::shared_ptr<const draw::text::FontSystem> system,
                                        const FontLog& log) {
    // The engine attaches the fallback families as it is made.
    auto engine = canvas::layout::TextEngine::create(system);
    for (const std::string& path : substitute_fonts) {
        const auto office = engine.add_substitute(path);
        if (!office) return std::unexpected(refusal(path, office.error()));
        write(log, "Using " + path + " for " + std::string(*office));
    }

    auto shared = std::make_shared<SharedEngine>(engine.clone());
    auto families = families_of(*system, engine);
    Installed out{std::move(engine), std::move(shared), std::move(families)};

    // Nothing is laid out in the toolkit yet, so its cached labels need no refresh.
    draw::fall_back_to(ui.texts.fonts(), draw::START_FALLBACK_FAMILIES);
    for (const std::string_view family : PREVIEWED) {
        const auto found = out.engine.substitutes().find(family);
        if (found == out.engine.substitutes().end()) continue;
        for (const auto& face : found->second.faces)
            ui.preview_font(face.font.bytes, std::string(family));
    }
    return out;
}

}  // namespace quillmere::fonts
