/*
 * Opens font faces and finds the face for a requested family, weight and style. FontCollection
 * looks at registered fonts first, then at the installed faces listed by its FontSystem, then at
 * metric-compatible aliases, and loads installed files only when a match needs them. Fallback
 * families per script and per character are worked out on demand and remembered, and suits()
 * compares a font with the best of its script's fallbacks. Loaded faces age out of the cache as
 * tick() advances the clock. FileFonts offers the same platform interface over a fixed list of
 * files.
 */
#include "draw/text/fonts.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

#include <hb-ot.h>

namespace draw::text {

std::uint64_t next_font_id() {
    // Starts high so that the ids never meet the small numbers tests give blobs by hand.
    static std::atomic<std::uint64_t> NEXT_FONT_ID{1ULL << 32};
    // Relaxed order is enough because only the uniqueness of the number matters, not its order
    // with other memory.
    return NEXT_FONT_ID.fetch_add(1, std::memory_order_relaxed);
}

// Changes A to Z and leaves other bytes alone, so UTF-8 names stay valid but accented capitals do
// not fold. Family keys in this file go through here, which makes lookups ignore ASCII case.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

const std::vector<std::string>& metric_aliases(std::string_view family) {
    // Keys must be written in lower case, since the lookup folds the name first. Both statics live
    // until the program ends, so the returned reference stays good.
    static const std::map<std::string, std::vector<std::string>, std::less<>> ALIASES = {
        {"arial", {"Arimo", "Liberation Sans"}},
        {"times new roman", {"Tinos", "Liberation Serif"}},
        {"courier new", {"Cousine", "Liberation Mono"}},
        {"calibri", {"Carlito"}},
        {"cambria", {"Caladea"}},
        {"stix two math", {"STIX Math"}},
    };
    static const std::vector<std::string> NONE;
    const auto found = ALIASES.find(lower_ascii(family));
    return found == ALIASES.end() ? NONE : found->second;
}

// Font ---------------------------------------------------------------------------------------

std::shared_ptr<const Font> Font::open(render::text::FontBlob blob, std::uint32_t index) {
    // Returns null for missing, empty or oversized data, for an index past the last face and for a
    // face without glyphs or a 'head' table. Early returns leave cleanup to the destructor, which
    // copes with a half-built font.
    if (!blob.bytes || blob.bytes->empty() || blob.bytes->size() > MAX_FONT_FILE) return nullptr;
    if (index >= sfnt::face_count(*blob.bytes)) return nullptr;
    std::shared_ptr<Font> font(new Font());
    font->blob_ = std::move(blob);
    font->index_ = index;
    // Taken from the font's own blob because the parameter has been moved from.
    const auto& bytes = *font->blob_.bytes;
    // HarfBuzz does not copy the bytes in this mode, so blob_ must hold them for as long as the
    // HarfBuzz objects exist.
    font->hb_blob_ = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                                    static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY,
                                    nullptr, nullptr);
    font->face_ = hb_face_create(font->hb_blob_, index);
    font->upem_ = hb_face_get_upem(font->face_);
    // HarfBuzz answers unusable data with an empty face rather than null, so the glyph count is
    // what reveals it.
    if (hb_face_get_glyph_count(font->face_) == 0 || font->upem_ == 0 ||
        !sfnt::table(bytes, index, sfnt::tag("head")))
        return nullptr;
    font->font_ = hb_font_create(font->face_);
    // A scale equal to the units per em makes HarfBuzz report positions in font units, which is
    // the unit of all the metrics below.
    hb_font_set_scale(font->font_, static_cast<int>(font->upem_), static_cast<int>(font->upem_));
    hb_font_make_immutable(font->font_);

    hb_font_extents_t extents{};
    hb_font_get_h_extents(font->font_, &extents);
    auto& m = font->metrics_;
    m.ascender = static_cast<float>(extents.ascender);
    // HarfBuzz gives the descender as negative below the baseline; the sign is turned, so -200 is
    // stored as 200.
    m.descender = static_cast<float>(-extents.descender);
    hb_position_t value = 0;
    const float upem = static_cast<float>(font->upem_);
    // Without a value in the font the offset is a tenth of an em below the baseline: -100 for 1000
    // units per em. Zero or negative values are accepted here, unlike for the three metrics that
    // follow.
    m.underline_offset =
        hb_ot_metrics_get_position(font->font_, HB_OT_METRICS_TAG_UNDERLINE_OFFSET, &value)
            ? static_cast<float>(value)
            : -0.1F * upem;
    m.underline_size =
        hb_ot_metrics_get_position(font->font_, HB_OT_METRICS_TAG_UNDERLINE_SIZE, &value) &&
                value > 0
            ? static_cast<float>(value)
            : 0.05F * upem;
    m.strikeout_offset =
        hb_ot_metrics_get_position(font->font_, HB_OT_METRICS_TAG_STRIKEOUT_OFFSET, &value) &&
                value > 0
            ? static_cast<float>(value)
            : 0.3F * upem;
    // Falls back to the underline's thickness, so underline_size has to be set before this.
    m.strikeout_size =
        hb_ot_metrics_get_position(font->font_, HB_OT_METRICS_TAG_STRIKEOUT_SIZE, &value) &&
                value > 0
            ? static_cast<float>(value)
            : m.underline_size;
    font->description_ = sfnt::describe(bytes, index);

    // The array reference of five accepts just four-letter literals with their terminator, the
    // length of a table tag.
    const auto table_at_least = [&](const char(&name)[5], std::size_t size) {
        const auto found = sfnt::table(bytes, index, sfnt::tag(name));
        return found && found->size() >= size;
    };
    // A table counts only when it is at least the given size, so a stub does not make a font a
    // colour font. The 'sbix' test also asks for 'maxp'.
    font->colour_ = table_at_least("COLR", 14) ||
                    (table_at_least("maxp", 6) && table_at_least("sbix", 8)) ||
                    table_at_least("CBDT", 4);
    return font;
}

Font::~Font() {
    // The null checks serve fonts that open() gave up on midway. The byte buffer in blob_ is
    // released after this body, once HarfBuzz has let go of it.
    if (font_ != nullptr) hb_font_destroy(font_);
    if (face_ != nullptr) hb_face_destroy(face_);
    if (hb_blob_ != nullptr) hb_blob_destroy(hb_blob_);
}

bool Font::has(char32_t c) const {
    hb_codepoint_t glyph = 0;
    // Looks at the character map alone: no shaping and no variation selectors.
    return hb_font_get_nominal_glyph(font_, c, &glyph) != 0;
}

std::uint32_t Font::script_coverage(int script) const {
    // The first call counts the mapped characters of every script in one pass, whichever script
    // was asked for. call_once lets threads share a const Font; after it coverage_ is only read.
    std::call_once(coverage_once_, [this] {
        hb_set_t* mapped = hb_set_create();
        hb_face_collect_unicodes(face_, mapped);
        // Starting from the invalid value makes hb_set_next return the smallest member first.
        hb_codepoint_t c = HB_SET_VALUE_INVALID;
        while (hb_set_next(mapped, &c)) {
            UErrorCode error = U_ZERO_ERROR;
            const int of = uscript_getScript(static_cast<UChar32>(c), &error);
            if (U_SUCCESS(error)) ++coverage_[of];
        }
        hb_set_destroy(mapped);
    });
    const auto found = coverage_.find(script);
    return found == coverage_.end() ? 0 : found->second;
}

// Collection ---------------------------------------------------------------------------------

struct FontCollection::Installed {
    // Lower-cased family name to its faces.
    std::unordered_map<std::string, std::vector<InstalledFace>> families;
};

FontCollection::FontCollection(std::shared_ptr<const FontSystem> system)
    : system_(std::move(system)) {
    auto installed = std::make_shared<Installed>();
    // The platform is asked once, so fonts installed later are not seen by this collection. The
    // key is computed before push_back moves the face away.
    for (auto& face : system_->installed())
        installed->families[lower_ascii(face.family)].push_back(std::move(face));
    installed_ = std::move(installed);
}

std::vector<std::shared_ptr<const Font>> FontCollection::register_file(const FontBytes& bytes,
                                                                       const std::string& family) {
    std::vector<std::shared_ptr<const Font>> faces;
    if (!bytes) return faces;
    // All faces of the file share one blob and one id, which is what lets unregister() drop the
    // whole file by that id.
    const render::text::FontBlob blob{bytes, next_font_id()};
    const auto count = sfnt::face_count(*bytes);
    for (std::uint32_t index = 0; index < count; ++index) {
        if (auto font = Font::open(blob, index)) faces.push_back(std::move(font));
    }
    auto& list = registered_[lower_ascii(family)];
    // Appends, so several files can build up one family; faces that fail to open are left out.
    list.insert(list.end(), faces.begin(), faces.end());
    return faces;
}

void FontCollection::unregister(const std::string& family, std::uint64_t id) {
    const auto found = registered_.find(lower_ascii(family));
    if (found == registered_.end()) return;
    std::erase_if(found->second, [id](const auto& font) { return font->blob().id == id; });
    // A family with no faces left is no longer known, so matching falls back past it.
    if (found->second.empty()) registered_.erase(found);
}

namespace {

// CSS-like distance: width first (text is set at normal width, so a condensed face of a family
// stands in only when nothing wider is there), then style, then weight, heavier faces preferred
// for bold and lighter ones for normal text.
int distance(const sfnt::Description& face, std::uint16_t weight, bool italic) {
    // The steps are far enough apart to act as sort keys: the weight part stays below 70000, less
    // than the 100000 for a wrong style, and both together stay below one width class.
    int score = std::abs(int(face.width) - 5) * 1000000;
    score += face.italic == italic ? 0 : 100000;
    const int difference = int(face.weight) - int(weight);
    // Asked for 700, a 900 face scores 200 and a 600 face 2100, so the heavier one wins even
    // though it is further away.
    if (weight > 500) {
        score += difference >= 0 ? difference : 2000 - difference;
    } else if (weight < 400) {
        // The mirror image: asked for 300, a 200 face scores 100 and a 400 face 2100.
        score += difference <= 0 ? -difference : 2000 + difference;
    } else {
        // 400 looks at 500 first, then lighter, then heavier.
        if (difference >= 0 && face.weight <= 500)
            score += difference;
        else if (difference < 0)
            score += 1000 - difference;
        else
            score += 3000 + difference;
    }
    return score;
}

FaceMatch synthesis(std::shared_ptr<const Font> font, std::uint16_t weight, bool italic) {
    FaceMatch match;
    // Emboldens only across the 600 line: a request for 700 met by a 400 face is thickened, one
    // met by a 600 face is not. The description is read before the font is moved into the result.
    match.synthetic_bold = weight >= 600 && font->description().weight < 600;
    match.synthetic_oblique = italic && !font->description().italic;
    match.font = std::move(font);
    return match;
}

}  // namespace

std::optional<FaceMatch> FontCollection::match_in(
    const std::vector<InstalledFace>* installed,
    const std::vector<std::shared_ptr<const Font>>* registered, std::uint16_t weight, bool italic) {
    // Registered faces win over installed ones of the same name.
    if (registered != nullptr && !registered->empty()) {
        // Registered fonts are already open, so the nearest one can be taken outright. On a tie
        // the one registered first wins.
        const auto best = std::ranges::min_element(*registered, {}, [&](const auto& font) {
            return distance(font->description(), weight, italic);
        });
        return synthesis(*best, weight, italic);
    }
    if (installed == nullptr || installed->empty()) return std::nullopt;
    std::vector<const InstalledFace*> order;
    for (const auto& face : *installed) order.push_back(&face);
    // Ranks all faces instead of picking one, because a file may fail to load and the next best is
    // then tried. The stable sort leaves ties in the platform's order.
    std::ranges::stable_sort(order, {}, [&](const InstalledFace* face) {
        return distance(face->description, weight, italic);
    });
    for (const auto* face : order) {
        if (auto font = load(*face)) return synthesis(std::move(font), weight, italic);
    }
    return std::nullopt;
}

std::optional<FaceMatch> FontCollection::match(std::string_view family, std::uint16_t weight,
                                               bool italic) {
    const std::string key = lower_ascii(family);
    if (key == "sans-serif" || key == "serif" || key == "monospace" || key == "emoji") {
        // The platform's answer is remembered per generic name, including the answer that there is
        // none.
        auto found = generics_.find(key);
        if (found == generics_.end()) found = generics_.emplace(key, system_->generic(key)).first;
        // A platform that answers with the generic name itself would make the call below recurse
        // without end.
        if (!found->second || lower_ascii(*found->second) == key) return std::nullopt;
        return match(*found->second, weight, italic);
    }
    const auto registered = registered_.find(key);
    const auto installed = installed_->families.find(key);
    if (auto found = match_in(
            installed == installed_->families.end() ? nullptr : &installed->second,
            registered == registered_.end() ? nullptr : &registered->second, weight, italic))
        return found;
    // Reached when the family itself gave nothing. With no Arial present, "Arial" tries Arimo and
    // then Liberation Sans, each again with registered fonts first.
    for (const auto& alias : metric_aliases(family)) {
        const auto key_alias = lower_ascii(alias);
        const auto r = registered_.find(key_alias);
        const auto i = installed_->families.find(key_alias);
        if (auto found = match_in(i == installed_->families.end() ? nullptr : &i->second,
                                  r == registered_.end() ? nullptr : &r->second, weight, italic))
            return found;
    }
    return std::nullopt;
}

// Tests the name as given, without generics or aliases, so match() can succeed for a family this
// denies.
bool FontCollection::has_family(std::string_view family) const {
    const auto key = lower_ascii(family);
    return registered_.contains(key) || installed_->families.contains(key);
}

std::shared_ptr<const Font> FontCollection::load(const InstalledFace& face) {
    auto key = std::make_pair(face.file.string(), face.index);
    auto found = cache_.find(key);
    if (found == cache_.end()) {
        // A file that cannot be read or opened is cached with a null font, so it is not tried
        // again on every match until the entry ages out.
        Cached entry;
        if (auto bytes = system_->read(face.file))
            entry.font = Font::open({*bytes, next_font_id()}, face.index);
        found = cache_.emplace(std::move(key), std::move(entry)).first;
    }
    // Set on hits as well as on new entries, so a face in steady use does not expire.
    found->second.used = clock_;
    return found->second.font;
}

std::vector<std::string> FontCollection::fallbacks(std::string_view script) const {
    const auto found = fallback_lists_.find(script);
    return found == fallback_lists_.end() ? std::vector<std::string>{} : found->second;
}

void FontCollection::set_fallbacks(std::string_view script, std::vector<std::string> families) {
    fallback_lists_.insert_or_assign(std::string(script), std::move(families));
    // Both caches derive from the lists: fallbacks_ holds copies of them and best_coverage_ is
    // measured on their fonts.
    fallbacks_.clear();
    best_coverage_.clear();
}

std::optional<std::string> FontCollection::system_fallback(const ScriptSample& script) const {
    const auto families = system_->script_fallback(script.script, script.sample);
    if (families.empty()) return std::nullopt;
    return families.front();
}

const std::vector<std::string>& FontCollection::fallbacks_of(Script script) {
    const auto found = fallbacks_.find(script);
    if (found != fallbacks_.end()) return found->second;
    const char* code = uscript_getShortName(static_cast<UScriptCode>(script));
    if (code != nullptr) {
        // A list that was set wins even when it is empty, which switches off the platform's choice
        // for that script.
        if (const auto set = fallback_lists_.find(std::string_view(code));
            set != fallback_lists_.end())
            return fallbacks_.emplace(script, set->second).first->second;
    }
    // A script no one set a list for: the platform's choice for ICU's sample of it.
    std::vector<std::string> families;
    std::array<UChar, 8> sample{};
    UErrorCode error = U_ZERO_ERROR;
    const auto length = uscript_getSampleString(static_cast<UScriptCode>(script), sample.data(),
                                                static_cast<int32_t>(sample.size()), &error);
    // A sample too long for the eight units sets an error, and the script then gets an empty list.
    if (U_SUCCESS(error) && length > 0) {
        std::u32string text;
        for (int32_t i = 0; i < length; ++i) {
            char32_t c = sample[static_cast<std::size_t>(i)];
            // Joins a UTF-16 surrogate pair into one character: D83D DE00 becomes 0x10000 + 0xF400
            // + 0x200 = 0x1F600. The extra increment skips the second half.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < length) {
                c = 0x10000 + ((c - 0xD800) << 10) +
                    (sample[static_cast<std::size_t>(i + 1)] - 0xDC00);
                ++i;
            }
            text += c;
        }
        families = system_->script_fallback(code == nullptr ? "" : code, text);
    }
    // An empty result is stored too, so the platform is asked once per script until
    // set_fallbacks() clears the cache. That clearing also ends the life of references returned
    // from here.
    return fallbacks_.emplace(script, std::move(families)).first->second;
}

std::optional<std::string> FontCollection::fallback_for(char32_t c) {
    const auto found = character_fallbacks_.find(c);
    if (found != character_fallbacks_.end()) return found->second;
    std::optional<std::string> family;
    const auto families = system_->fallback_for(std::u32string(1, c));
    if (!families.empty()) family = families.front();
    // Remembers the first family for each character, or that there was none, so repeated
    // characters do not go back to the platform.
    return character_fallbacks_.emplace(c, std::move(family)).first->second;
}

bool FontCollection::suits(const Font& font, Script script) {
    // These values name no particular script, so there is nothing to measure a font against.
    if (script == USCRIPT_COMMON || script == USCRIPT_INHERITED || script == USCRIPT_UNKNOWN)
        return true;
    auto best = best_coverage_.find(script);
    if (best == best_coverage_.end()) {
        std::uint32_t most = 0;
        // match() may load fonts but does not touch fallbacks_, so the list being walked stays in
        // place.
        for (const auto& family : fallbacks_of(script)) {
            if (const auto face = match(family, 400, false))
                most = std::max(most, face->font->script_coverage(script));
        }
        best = best_coverage_.emplace(script, most).first;
    }
    // A font suits with at least half the coverage of the best fallback: against 200 characters,
    // 100 pass and 99 do not. With no fallback the best is 0 and every font passes. The product is
    // taken in 64 bits so doubling cannot overflow.
    return 2 * std::uint64_t{font.script_coverage(script)} >= best->second;
}

void FontCollection::tick() {
    ++clock_;
    // An entry last used at tick 10 is kept at 137 and dropped at 138. Fonts are shared pointers,
    // so dropping one here does not take it from callers still holding it.
    std::erase_if(cache_, [&](const auto& entry) { return clock_ - entry.second.used > 127; });
}

// Files only ---------------------------------------------------------------------------------

namespace {

class FileFonts final : public FontSystem {
  public:
    explicit FileFonts(const std::vector<std::filesystem::path>& files) {
        for (const auto& file : files) {
            auto bytes = read(file);
            if (!bytes) continue;
            const auto count = sfnt::face_count(**bytes);
            for (std::uint32_t index = 0; index < count; ++index) {
                auto family = sfnt::family_name(**bytes, index);
                auto font = Font::open({*bytes, next_font_id()}, index);
                // A face needs both a family name and a usable font. The two vectors are filled
                // together, so index i means the same face in both; the methods below depend on
                // that.
                if (!family || !font) continue;
                faces_.push_back({*family, file, index, sfnt::describe(**bytes, index)});
                fonts_.push_back(std::move(font));
            }
        }
    }

    std::vector<InstalledFace> installed() const override { return faces_; }

    std::vector<std::string> fallback_for(std::u32string_view sample) const override {
        std::vector<std::string> families;
        if (sample.empty()) return families;
        for (std::size_t i = 0; i < faces_.size(); ++i) {
            // Judged by the sample's first character alone. The search before each push lists a
            // family once, at the place of its first matching face.
            if (!fonts_[i]->has(sample.front())) continue;
            if (std::ranges::find(families, faces_[i].family) == families.end())
                families.push_back(faces_[i].family);
        }
        return families;
    }

    std::vector<std::string> script_fallback(std::string_view script,
                                             std::u32string_view sample) const override {
        const std::string code(script);
        const int of = u_getPropertyValueEnum(UCHAR_SCRIPT, code.c_str());
        // With no sample, or a code ICU does not know, coverage cannot be ranked and list order
        // decides.
        if (sample.empty() || of == UCHAR_INVALID_CODE) return fallback_for(sample);
        // The faces with the sample's letter, those that map the most of the script first.
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < faces_.size(); ++i) {
            if (fonts_[i]->has(sample.front())) order.push_back(i);
        }
        // Faces with equal coverage stay in list order.
        std::ranges::stable_sort(order, std::greater<>{},
                                 [&](std::size_t i) { return fonts_[i]->script_coverage(of); });
        std::vector<std::string> families;
        for (const std::size_t i : order) {
            if (std::ranges::find(families, faces_[i].family) == families.end())
                families.push_back(faces_[i].family);
        }
        return families;
    }

    std::optional<std::string> generic(std::string_view name) const override {
        if (faces_.empty()) return std::nullopt;
        if (name == "emoji") {
            for (std::size_t i = 0; i < faces_.size(); ++i) {
                if (fonts_[i]->colour()) return faces_[i].family;
            }
            return std::nullopt;
        }
        // Names other than "emoji" are not told apart: serif and monospace get the first file's
        // family as well.
        return faces_.front().family;
    }

  private:
    std::vector<InstalledFace> faces_;
    std::vector<std::shared_ptr<const Font>> fonts_;
};

}  // namespace

std::shared_ptr<const FontSystem> file_fonts(const std::vector<std::filesystem::path>& files) {
    return std::make_shared<FileFonts>(files);
}

}  // namespace draw::text
