/*
 * Parses and prints build versions and words the list of changes for the update dialogs. `parse`
 * accepts the form that `build_text` writes, and the running build is read through it too.
 * `described` builds on `summary` for its counts and then lists the titles; both take their
 * wording from one table indexed by `Kind`.
 */
#include "quillmere/update/version.hpp"

#include <charconv>

#include "quillmere/update/text.hpp"

namespace quillmere::update {

namespace {

// A notice lists this many changes, then counts the rest.
constexpr std::size_t LISTED = 12;

struct Words {
    std::string_view heading;
    std::string_view one;
    std::string_view several;
};

// Indexed by the value of `Kind`, so the rows must stay in the enum's order: feature, fix, other.
constexpr Words WORDS[] = {
    {"Features", "feature", "features"},
    {"Bug fixes", "bug fix", "bug fixes"},
    {"Other changes", "other change", "other changes"},
};

const Words& words(Kind kind) {
    return WORDS[static_cast<std::size_t>(kind)];
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Checks the shape only, ten characters with dashes at 4 and 7 and digits elsewhere. The fixed
// width is what makes comparing dates as text give calendar order.
bool is_date(std::string_view text) {
    if (text.size() != 10) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? text[i] != '-' : !is_digit(text[i])) return false;
    }
    return true;
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
    const std::size_t split = text.find("-r");
    if (split == std::string_view::npos) return std::nullopt;
    const std::string_view date = text.substr(0, split);
    const std::string_view number = text.substr(split + 2);
    if (!is_date(date) || number.empty()) return std::nullopt;
    for (char c : number) {
        if (!is_digit(c)) return std::nullopt;
    }
    std::uint32_t revision = 0;
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), revision);
    // Catches a revision beyond 32 bits, such as 4294967296, and revision 0. Leading zeros vanish
    // in the number, so "-r052" parses as 52 and prints as "-r52".
    if (error != std::errc() || end != number.data() + number.size() || revision == 0) {
        return std::nullopt;
    }
    return Version{std::string(date), revision};
}

std::string Version::build_text() const {
    return date + "-r" + std::to_string(revision);
}

std::string Version::display() const {
    return "build " + date + " revision " + std::to_string(revision);
}

std::string Version::folder() const {
    return date + ".r" + std::to_string(revision) + "/";
}

std::optional<Version> running() {
    return Version::parse(BUILD);
}

std::string describe(const std::optional<Version>& version) {
    return version ? "Quillmere " + version->display() : "Quillmere development build";
}

std::string describe_running() {
    return describe(running());
}

// Counts by kind in a fixed order and leaves out kinds with no change. Two features and one fix
// give "2 features and 1 bug fix"; with `more` set they give "2 features, 1 bug fix, and more".
std::optional<std::string> summary(const Changes& changes) {
    if (changes.list.empty()) return std::nullopt;
    std::vector<std::string> parts;
    for (Kind kind : {Kind::Feature, Kind::Fix, Kind::Other}) {
        std::size_t count = 0;
        for (const Change& change : changes.list) count += change.kind == kind ? 1 : 0;
        if (count == 0) continue;
        const Words& w = words(kind);
        parts.push_back(std::to_string(count) + " " + std::string(count == 1 ? w.one : w.several));
    }
    if (changes.more) parts.emplace_back("more");
    // `parts` cannot be empty here: the list holds at least one change, and each kind in the loop
    // above is counted.
    if (parts.size() == 1) return parts.front();
    if (parts.size() == 2) return parts[0] + " and " + parts[1];
    std::string joined;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) joined += parts[i] + ", ";
    return joined + "and " + parts.back();
}

// With no listed changes the headline stands alone, even when `more` is set.
std::string described(std::string_view headline, const Changes& changes) {
    const std::optional<std::string> counted = summary(changes);
    if (!counted) return std::string(headline);
    std::string out = std::string(headline) + " It brings " + *counted + ".\n";
    const std::size_t listed = std::min(changes.list.size(), LISTED);
    for (std::size_t i = 0; i < listed; ++i) {
        // A heading is written wherever the kind differs from the change before, so the list must
        // be sorted by kind or headings would repeat.
        const Change& change = changes.list[i];
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a literal + a string.
        if (i == 0 || change.kind != changes.list[i - 1].kind) {
            out += '\n';
            out += words(change.kind).heading;
            out += '\n';
        }
        out += "\u2022 ";
        out += change.title;
        out += '\n';
    }
    // An incomplete list gets no number, since its true length is unknown. A complete list of 15
    // shows 12 and then "and 3 more".
    if (changes.more) {
        out += "and more\n";
    } else if (changes.list.size() > LISTED) {
        out += "and " + std::to_string(changes.list.size() - LISTED) + " more\n";
    }
    // The trimmed view starts where `out` does, so its size alone says where to cut.
    out.resize(trim_white_end(out).size());
    return out;
}

}  // namespace quillmere::update
