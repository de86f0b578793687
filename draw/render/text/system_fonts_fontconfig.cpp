// The system font fallback over fontconfig.

#include <fontconfig/fontconfig.h>

#include <memory>
#include <mutex>

#include "draw/render/text/fontconfig_config.hpp"
#include "draw/render/text/system_fonts.hpp"

namespace draw::render::text {

namespace {

template <class T, void (*Destroy)(T*)>
struct Release {
    void operator()(T* p) const { Destroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, Release<FcPattern, FcPatternDestroy>>;
using CharSet = std::unique_ptr<FcCharSet, Release<FcCharSet, FcCharSetDestroy>>;
using FontSet = std::unique_ptr<FcFontSet, Release<FcFontSet, FcFontSetDestroy>>;
using Config = std::unique_ptr<FcConfig, Release<FcConfig, FcConfigDestroy>>;

}  // namespace

namespace fontconfig {

// Released at exit (fontconfig holds some of its blocks by offsets, which a leak checker cannot
// follow while it lives).
FcConfig* config() {
    static const Config loaded(FcInitLoadConfigAndFonts());
    return loaded.get();
}

std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace fontconfig

std::optional<std::string> system_family(std::u32string_view text) {
    if (text.empty()) return std::nullopt;
    CharSet wanted(FcCharSetCreate());
    if (!wanted) return std::nullopt;
    for (char32_t c : text) FcCharSetAddChar(wanted.get(), static_cast<FcChar32>(c));

    const std::lock_guard guard(fontconfig::lock());
    FcConfig* fonts = fontconfig::config();
    if (fonts == nullptr) return std::nullopt;
    Pattern pattern(FcPatternCreate());
    if (!pattern || !FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get())) {
        return std::nullopt;
    }
    FcConfigSubstitute(fonts, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    // Every font in the system's order of preference for this text; the first that covers it
    // all wins (the best match alone may be the default family, lacking the script).
    FcResult result = FcResultNoMatch;
    FontSet sorted(FcFontSort(fonts, pattern.get(), FcFalse, nullptr, &result));
    if (!sorted) return std::nullopt;
    for (int i = 0; i < sorted->nfont; ++i) {
        FcCharSet* has = nullptr;
        FcChar8* family = nullptr;
        if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
            FcPatternGetString(sorted->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) {
            continue;
        }
        if (FcCharSetIsSubset(wanted.get(), has))
            return std::string(reinterpret_cast<char*>(family));
    }
    return std::nullopt;
}

}  // namespace draw::render::text
