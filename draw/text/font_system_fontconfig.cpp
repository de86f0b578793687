// The POSIX font platform: fontconfig lists the installed faces (FcFontList) and names the
// generic families; the fallback for a piece of text is the renderer's system fallback.

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "draw/render/text/fontconfig_config.hpp"
#include "draw/render/text/system_fonts.hpp"
#include "draw/text/font_system.hpp"

namespace draw::text {
namespace {

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// Gives the nth value of a property, or nothing past the last one, which is how installed() knows
// when to stop asking for family names. The string fontconfig hands out belongs to the pattern, so
// it is copied.
std::optional<std::string> string_of(FcPattern* pattern, const char* object, int n) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || value == nullptr)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value));
}

// Fontconfig's width (100 normal) as the OS/2 width class (5 normal): the nearest of the nine.
std::uint16_t width_class(int width) {
    // Ordered so that entry i stands for width class i + 1.
    constexpr int WIDTHS[] = {
        FC_WIDTH_ULTRACONDENSED, FC_WIDTH_EXTRACONDENSED, FC_WIDTH_CONDENSED,
        FC_WIDTH_SEMICONDENSED,  FC_WIDTH_NORMAL,         FC_WIDTH_SEMIEXPANDED,
        FC_WIDTH_EXPANDED,       FC_WIDTH_EXTRAEXPANDED,  FC_WIDTH_ULTRAEXPANDED};
    std::uint16_t best = 5;
    for (std::uint16_t i = 0; i < 9; ++i) {
        // The strict comparison keeps the earlier choice on a tie. For width 80 the distance falls
        // from 20 at class 5 to 17 at class 2 and 5 at class 3; class 4 is 7 away, so the result
        // is 3.
        if (std::abs(WIDTHS[i] - width) < std::abs(WIDTHS[best - 1] - width)) best = i + 1;
    }
    return best;
}

class Fontconfig final : public FontSystem {
  public:
    // The configuration the fallback uses too: loaded once per process.
    Fontconfig() : config_(render::text::fontconfig::config()) {}

    std::vector<InstalledFace> installed() const override {
        std::vector<InstalledFace> faces;
        if (config_ == nullptr) return faces;
        // Declared before the fontconfig objects, so they are destroyed while the lock is still
        // held. The returned faces hold copies and need no lock.
        std::lock_guard lock(render::text::fontconfig::lock());
        // An empty pattern matches every font; the object set names the properties each result
        // carries.
        Pattern pattern(FcPatternCreate());
        std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(FcObjectSetBuild(
            FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_FONTFORMAT, nullptr));
        std::unique_ptr<FcFontSet, FontSetDeleter> set(
            FcFontList(config_, pattern.get(), objects.get()));
        if (!set) return faces;
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* font = set->fonts[i];
            const auto file = string_of(font, FC_FILE, 0);
            if (!file) continue;
            // Only outline fonts that the shaper and scaler read.
            const auto format = string_of(font, FC_FONTFORMAT, 0);
            // A font that reports no format is kept; only a known other format is skipped.
            if (format && *format != "TrueType" && *format != "CFF") continue;
            int index = 0;
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            // The low 16 bits number the face within the file and the high bits the named
            // instance: 0x00020001 gives 2 after the shift and is skipped, while 1 gives 0 and is
            // kept.
            if (index < 0 || (index >> 16) != 0) continue;  // named instances of variable fonts
            InstalledFace face;
            face.file = *file;
            face.index = static_cast<std::uint32_t>(index);
            int weight = FC_WEIGHT_REGULAR;
            // Fontconfig has its own weight scale, where regular is 80, so the value is converted
            // to the OpenType scale, where it is 400. If the property is missing or is a range, as
            // in variable fonts, the description keeps its default.
            if (FcPatternGetInteger(font, FC_WEIGHT, 0, &weight) == FcResultMatch)
                face.description.weight = static_cast<std::uint16_t>(FcWeightToOpenType(weight));
            int width = FC_WIDTH_NORMAL;
            if (FcPatternGetInteger(font, FC_WIDTH, 0, &width) == FcResultMatch)
                face.description.width = width_class(width);
            int slant = FC_SLANT_ROMAN;
            if (FcPatternGetInteger(font, FC_SLANT, 0, &slant) == FcResultMatch)
                face.description.italic = slant != FC_SLANT_ROMAN;
            // Each family name yields its own entry with the same file, index and description, so
            // the face can be found under any of them.
            for (int n = 0;; ++n) {
                const auto family = string_of(font, FC_FAMILY, n);
                if (!family) break;
                face.family = *family;
                faces.push_back(face);
            }
        }
        return faces;
    }

    // The renderer picks one family at most, so the list has one entry or none.
    std::vector<std::string> fallback_for(std::u32string_view sample) const override {
        auto family = render::text::system_family(sample);
        if (!family) return {};
        return {std::move(*family)};
    }

    std::vector<std::string> script_fallback(std::string_view script,
                                             std::u32string_view sample) const override {
        auto family = render::text::system_script_family(script, sample);
        if (!family) return {};
        return {std::move(*family)};
    }

    std::optional<std::string> generic(std::string_view name) const override {
        if (config_ == nullptr) return std::nullopt;
        std::lock_guard lock(render::text::fontconfig::lock());
        Pattern pattern(FcPatternCreate());
        // FcPatternAddString needs a terminated string, which a string_view does not promise.
        const std::string family(name);
        FcPatternAddString(pattern.get(), FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(family.c_str()));
        // The configuration's substitutions turn the generic name into real families and the
        // defaults fill in the rest; FcFontMatch expects both to have been applied. It returns the
        // closest font there is, so the answer may be a family unrelated to the name.
        FcConfigSubstitute(config_, pattern.get(), FcMatchPattern);
        FcDefaultSubstitute(pattern.get());
        FcResult result = FcResultMatch;
        Pattern match(FcFontMatch(config_, pattern.get(), &result));
        if (!match) return std::nullopt;
        return string_of(match.get(), FC_FAMILY, 0);
    }

  private:
    // Borrowed from the shared configuration and not destroyed here. When null, installed() is
    // empty and generic() gives nothing.
    FcConfig* config_ = nullptr;
};

}  // namespace

std::shared_ptr<const FontSystem> system_fonts() {
    // Initialised once on first call, even when several threads arrive together, and shared from
    // then on.
    static const std::shared_ptr<const FontSystem> SYSTEM = std::make_shared<Fontconfig>();
    return SYSTEM;
}

}  // namespace draw::text
