#pragma once

// Font fallback: the families a font collection turns to, script by script, when a run's own
// font lacks a character. `fall_back_to` registers a list of families for every script, behind
// whatever the system's own fallback already suggests. The collection belongs to the text
// layout; this file says only what fallback asks of it.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace draw {

// A script by its ISO 15924 code, with text that shows it.
struct ScriptSample {
    std::string_view script;
    std::u32string_view sample;  // empty when no text can stand for the script
};

// Every script of Unicode 15 (161, "Adlm" to "Zanb"), then "Zyyy", "Zinh" and "Zzzz".
std::span<const ScriptSample> fallback_scripts();

// What fallback needs of a font collection. A collection shared between threads takes its own
// lock in `set_fallbacks`.
class FontCollection {
  public:
    virtual ~FontCollection() = default;

    // The scripts the collection keeps fallbacks for.
    virtual std::span<const ScriptSample> scripts() const { return fallback_scripts(); }
    // The script's fallback families, in the order they are tried.
    virtual std::vector<std::string> fallbacks(std::string_view script) const = 0;
    virtual void set_fallbacks(std::string_view script, std::vector<std::string> families) = 0;
    // Whether the collection holds a font of this family.
    virtual bool knows(std::string_view family) const = 0;
    // The family the system would draw the script with: of those covering its sample, the one
    // made for it.
    virtual std::optional<std::string> system_fallback(const ScriptSample& script) const;
};

// For every script of the collection: keeps its fallbacks, or when it has none takes the
// system's family for the script (when the collection knows it), then appends each of
// `families` the collection knows and the list lacks, in order.
void fall_back_to(FontCollection& collection, std::span<const std::string_view> families);

// The families the program registers at start, for the text engine's collection and for each
// collection built later.
inline constexpr std::array<std::string_view, 29> START_FALLBACK_FAMILIES{
    "Segoe UI Symbol",  "Cambria Math",     "Segoe UI Emoji",
    "Tahoma",           "Meiryo",           "MS UI Gothic",
    "Microsoft JhengHei", "Microsoft YaHei", "Malgun Gothic",
    "PMingLiU",         "SimSun",           "Gulim",
    "Microsoft Yi Baiti", "Euphemia",       "Nyala",
    "Ebrima",           "Mongolian Baiti",  "DaunPenh",
    "Plantagenet Cherokee", "Microsoft New Tai Lue", "Iskoola Pota",
    "Estrangelo Edessa", "Microsoft PhagsPa", "MV Boli",
    "Microsoft Tai Le", "Microsoft Himalaya", "Mangal",
    "Latha",            "Arial Unicode MS",
};

}  // namespace draw
