#pragma once

// Loaded faces and the font collection of the text layer. A `Font` is one face of a font file
// opened by HarfBuzz at units per em (positions are scaled to the wanted size in floats, so
// 0.01 pt and huge sizes keep their precision); its bytes carry a process-wide identity. The
// collection holds the installed families (shared between copies), the families registered from
// files under names of the caller's choosing, the fallback families per script and the cache of
// loaded files. Copies share every loaded file; nothing in a collection is locked, so each thread
// uses its own copy.

#include <hb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "draw/render/text/fallback.hpp"
#include "draw/render/text/glyphs.hpp"
#include "draw/text/font_system.hpp"
#include "draw/text/sfnt.hpp"

namespace draw::text {

// A fresh process-wide identity for a block of font bytes.
std::uint64_t next_font_id();

// Font-unit metrics read once when the face is opened.
struct FaceMetrics {
    float ascender = 0;          // above the baseline, positive
    float descender = 0;         // below the baseline, positive
    float underline_offset = 0;  // from the baseline, positive upwards
    float underline_size = 0;
    float strikeout_offset = 0;
    float strikeout_size = 0;
};

class Font {
  public:
    // Opens face `index` of the bytes; none when HarfBuzz finds no glyphs or no units per em.
    static std::shared_ptr<const Font> open(render::text::FontBlob blob, std::uint32_t index);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const render::text::FontBlob& blob() const { return blob_; }
    std::uint32_t index() const { return index_; }
    sfnt::Bytes bytes() const { return *blob_.bytes; }
    hb_font_t* hb() const { return font_; }
    unsigned units_per_em() const { return upem_; }
    const FaceMetrics& metrics() const { return metrics_; }
    const sfnt::Description& description() const { return description_; }
    bool has(char32_t c) const;
    // 'COLR', 'sbix' with 'maxp', or 'CBDT': drawn in colour.
    bool colour() const { return colour_; }
    // How many characters of a script (ICU's UScriptCode) the face maps, counted once per face.
    std::uint32_t script_coverage(int script) const;

  private:
    Font() = default;

    render::text::FontBlob blob_;
    std::uint32_t index_ = 0;
    hb_blob_t* hb_blob_ = nullptr;
    hb_face_t* face_ = nullptr;
    hb_font_t* font_ = nullptr;
    unsigned upem_ = 0;
    FaceMetrics metrics_;
    sfnt::Description description_;
    bool colour_ = false;
    // Faces are shared between threads: the counts are made once, by whichever asks first.
    mutable std::once_flag coverage_once_;
    mutable std::unordered_map<int, std::uint32_t> coverage_;
};

// The face chosen for a wanted weight and style, with what must be synthesised.
struct FaceMatch {
    std::shared_ptr<const Font> font;
    bool synthetic_bold = false;
    bool synthetic_oblique = false;
};

// ISO 15924 scripts by ICU's UScriptCode number.
using Script = int;

class FontCollection final : public draw::FontCollection {
  public:
    explicit FontCollection(std::shared_ptr<const FontSystem> system);

    // What `draw::fall_back_to` fills the fallback lists through; scripts by ISO 15924 code.
    std::vector<std::string> fallbacks(std::string_view script) const override;
    void set_fallbacks(std::string_view script, std::vector<std::string> families) override;
    bool knows(std::string_view family) const override { return has_family(family); }
    // The collection's own font platform's choice (the explicit files' in tests).
    std::optional<std::string> system_fallback(const ScriptSample& script) const override;

    // Registers every face of `bytes` under `family`; returns the faces it took, in file order.
    std::vector<std::shared_ptr<const Font>> register_file(const FontBytes& bytes,
                                                           const std::string& family);
    // Takes the faces of the font bytes with identity `id` out of what `family` registered.
    void unregister(const std::string& family, std::uint64_t id);

    // The face of a family nearest to the weight and style; none when no face of that name (or
    // of a metric alias of it) is installed or registered. "sans-serif", "serif", "monospace"
    // and "emoji" stand for the platform's choices.
    std::optional<FaceMatch> match(std::string_view family, std::uint16_t weight, bool italic);
    bool has_family(std::string_view family) const;

    // The fallback families of a script as set, else the platform's own choice for it.
    const std::vector<std::string>& fallbacks_of(Script script);
    // The platform's family for one character no listed family has.
    std::optional<std::string> fallback_for(char32_t c);
    // Whether a face is fit to set a script: it maps at least half as many of the script's
    // characters as the best of the script's fallback faces (a general face with a few letters of
    // a script is not a face for it).
    bool suits(const Font& font, Script script);

    // One more shaping: files not used in the last 127 shapings are let go (the layouts that
    // hold them keep them alive).
    void tick();

    const FontSystem& system() const { return *system_; }

  private:
    struct Installed;
    struct Cached {
        std::shared_ptr<const Font> font;  // none when the file would not open
        std::uint64_t used = 0;
    };

    std::optional<FaceMatch> match_in(const std::vector<InstalledFace>* installed,
                                      const std::vector<std::shared_ptr<const Font>>* registered,
                                      std::uint16_t weight, bool italic);
    std::shared_ptr<const Font> load(const InstalledFace& face);

    std::shared_ptr<const FontSystem> system_;
    std::shared_ptr<const Installed> installed_;
    // Lower-cased family name to its registered faces.
    std::map<std::string, std::vector<std::shared_ptr<const Font>>> registered_;
    // By ISO 15924 code, as set; and by ICU script, as looked up.
    std::map<std::string, std::vector<std::string>, std::less<>> fallback_lists_;
    std::unordered_map<Script, std::vector<std::string>> fallbacks_;
    std::unordered_map<char32_t, std::optional<std::string>> character_fallbacks_;
    std::unordered_map<Script, std::uint32_t> best_coverage_;
    std::map<std::pair<std::string, std::uint32_t>, Cached> cache_;
    std::unordered_map<std::string, std::optional<std::string>> generics_;
    std::uint64_t clock_ = 0;
};

// Families with the same metrics that stand in where a family is not installed ("Arial" by
// "Arimo" or "Liberation Sans", "STIX Two Math" by "STIX Math").
const std::vector<std::string>& metric_aliases(std::string_view family);

std::string lower_ascii(std::string_view text);

}  // namespace draw::text
