// The system font fallback over fontconfig.

#include <fontconfig/fontconfig.h>
#include <unicode/uchar.h>
#include <unicode/uset.h>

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

namespace {

// The characters the text asks for.
CharSet charset_of(std::u32string_view text) {
    CharSet wanted(FcCharSetCreate());
    if (!wanted) return wanted;
    for (char32_t c : text) FcCharSetAddChar(wanted.get(), static_cast<FcChar32>(c));
    return wanted;
}

// Every character ICU gives the script (by its ISO 15924 code); none for an unknown code.
CharSet charset_of_script(std::string_view code) {
    const std::string name(code);
    const int script = u_getPropertyValueEnum(UCHAR_SCRIPT, name.c_str());
    if (script == UCHAR_INVALID_CODE) return nullptr;
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<USet, Release<USet, uset_close>> set(uset_openEmpty());
    uset_applyIntPropertyValue(set.get(), UCHAR_SCRIPT, script, &error);
    if (U_FAILURE(error)) return nullptr;
    CharSet out(FcCharSetCreate());
    if (!out) return out;
    for (std::int32_t i = 0, n = uset_getItemCount(set.get()); i < n; ++i) {
        UChar32 start = 0, end = 0;
        error = U_ZERO_ERROR;
        if (uset_getItem(set.get(), i, &start, &end, nullptr, 0, &error) != 0)
            continue;  // a string
        for (UChar32 c = start; c <= end; ++c) FcCharSetAddChar(out.get(), FcChar32(c));
    }
    return out;
}

// Every installed font in the system's order of preference for the text; the caller holds the
// lock.
FontSet sorted_for(FcConfig* fonts, const FcCharSet* wanted) {
    Pattern pattern(FcPatternCreate());
    if (!pattern || !FcPatternAddCharSet(pattern.get(), FC_CHARSET, const_cast<FcCharSet*>(wanted)))
        return nullptr;
    FcConfigSubstitute(fonts, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    return FontSet(FcFontSort(fonts, pattern.get(), FcFalse, nullptr, &result));
}

}  // namespace

std::optional<std::string> system_family(std::u32string_view text) {
    if (text.empty()) return std::nullopt;
    const CharSet wanted = charset_of(text);
    if (!wanted) return std::nullopt;
    const std::lock_guard guard(fontconfig::lock());
    FcConfig* fonts = fontconfig::config();
    if (fonts == nullptr) return std::nullopt;
    // The first that covers it all wins (the best match alone may be the default family, lacking
    // the script).
    const FontSet sorted = sorted_for(fonts, wanted.get());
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

std::optional<std::string> system_script_family(std::string_view script,
                                                std::u32string_view sample) {
    if (sample.empty()) return std::nullopt;
    const CharSet wanted = charset_of(sample);
    const CharSet repertoire = charset_of_script(script);
    if (!wanted) return std::nullopt;
    if (!repertoire) return system_family(sample);
    const std::lock_guard guard(fontconfig::lock());
    FcConfig* fonts = fontconfig::config();
    if (fonts == nullptr) return std::nullopt;
    const FontSet sorted = sorted_for(fonts, wanted.get());
    if (!sorted) return std::nullopt;
    // Of the fonts that cover the sample, the one made for the script: the most of its
    // characters, the system's order between equals.
    std::optional<std::string> best;
    FcChar32 most = 0;
    for (int i = 0; i < sorted->nfont; ++i) {
        FcCharSet* has = nullptr;
        FcChar8* family = nullptr;
        if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
            FcPatternGetString(sorted->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch ||
            !FcCharSetIsSubset(wanted.get(), has)) {
            continue;
        }
        const FcChar32 covered = FcCharSetIntersectCount(repertoire.get(), has);
        if (!best || covered > most) {
            best = std::string(reinterpret_cast<char*>(family));
            most = covered;
        }
    }
    return best;
}

}  // namespace draw::render::text
