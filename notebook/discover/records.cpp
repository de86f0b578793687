/*
 * Holds the logic behind the discovery records: checks and splits of relative paths, names for
 * enum values, the hexadecimal form of a file header and the walks over the result tree.
 * header_text encodes a header for the cache; Read::stamp decodes it again, and file_id parses the
 * decoded bytes. The four tree listings share one walk, so they agree on order.
 */
#include "notebook/discover/records.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "onestore/store/header.hpp"

namespace notebook::discover {

bool component(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The length 3 is given explicitly because the set starts with NUL; measured as a C string it
    // would be empty and match nothing.
    return name.find_first_of(std::string_view("\0/\\", 3)) == std::string_view::npos;
}

std::string child_path(std::string_view folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    std::string path(folder);
    path += '/';
    path += name;
    return path;
}

std::string_view last_component(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool ends_with_ascii(std::string_view name, std::string_view ending) {
    // Without this check the subtraction below would wrap around for a short name. With
    // "Notes.ONE" and ".one" the tail starts at 9 - 4 = 5.
    if (name.size() < ending.size()) return false;
    const auto tail = name.substr(name.size() - ending.size());
    // Only the name's letters are folded, so an upper-case letter in `ending` can never match.
    return std::equal(tail.begin(), tail.end(), ending.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

std::string_view name(EntryKind kind) {
    static constexpr std::array NAMES = {std::string_view{"File"}, std::string_view{"Folder"},
                                         std::string_view{"Link"}, std::string_view{"Placeholder"}};
    return NAMES.at(static_cast<std::size_t>(kind));
}

std::string_view name(UnavailableCause::Kind kind) {
    static constexpr std::array NAMES = {
        std::string_view{"Inaccessible"}, std::string_view{"NotDownloaded"},
        std::string_view{"Busy"},         std::string_view{"Damaged"},
        std::string_view{"Copy"},         std::string_view{"Unsupported"}};
    return NAMES.at(static_cast<std::size_t>(kind));
}

namespace {

// One hexadecimal pair read the way the standard integer parser reads text: upper- or lower-case
// digits, and a plus sign before a single digit.
std::optional<std::uint8_t> hex_pair(std::string_view pair) {
    // Needs a non-empty pair, which stamp() provides by always cutting two characters. "+f" gives
    // 15.
    if (pair.front() == '+') pair.remove_prefix(1);
    unsigned value = 0;
    const auto* end = pair.data() + pair.size();
    const auto [ptr, ec] = std::from_chars(pair.data(), end, value, 16);
    // Both digits must be consumed: "0x" stops after the 0 and is refused.
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<onestore::commit::Stamp> Read::stamp() const {
    // The exact length keeps every two-character cut below within the text.
    if (header.size() != 2 * onestore::store::HEADER_SIZE) return std::nullopt;
    onestore::commit::Stamp stamp;
    for (std::size_t i = 0; i < onestore::store::HEADER_SIZE; ++i) {
        const auto byte = hex_pair(std::string_view(header).substr(2 * i, 2));
        if (!byte) return std::nullopt;
        stamp.header[i] = *byte;
    }
    stamp.length = length;
    return stamp;
}

std::optional<Identity> Read::file_id() const {
    const auto found = stamp();
    if (!found) return std::nullopt;
    const auto parsed = onestore::store::Header::parse(found->header);
    if (!parsed) return std::nullopt;
    return parsed->file;
}

std::string header_text(std::span<const std::uint8_t> bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    const auto count = std::min<std::size_t>(bytes.size(), onestore::store::HEADER_SIZE);
    std::string text;
    text.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        // High half first: the byte 0xAF becomes "af".
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 0xF];
    }
    return text;
}

namespace {

// The pre-order walk with an explicit stack, so a deep tree never deepens the call stack.
template <class F>
void walk(F* root, auto&& visit) {
    // The stack holds pointers into the `folders` vectors, so a visitor must not add or remove
    // folders during the walk.
    std::vector<F*> stack{root};
    while (!stack.empty()) {
        F* folder = stack.back();
        stack.pop_back();
        // Pushed in reverse so that the first subfolder is popped first. A root with A and B,
        // where A holds A1, is visited as root, A, A1, B.
        for (auto it = folder->folders.rbegin(); it != folder->folders.rend(); ++it) {
            stack.push_back(&*it);
        }
        visit(*folder);
    }
}

}  // namespace

// The pointers refer to sections inside this tree and dangle once it is destroyed or its vectors
// reallocate.
std::vector<const Section*> Folder::all_sections() const {
    std::vector<const Section*> out;
    walk(this, [&](const Folder& f) {
        for (const auto& s : f.sections) out.push_back(&s);
    });
    return out;
}

std::vector<Section*> Folder::all_sections() {
    std::vector<Section*> out;
    walk(this, [&](Folder& f) {
        for (auto& s : f.sections) out.push_back(&s);
    });
    return out;
}

std::vector<const Folder*> Folder::all_folders() const {
    std::vector<const Folder*> out;
    walk(this, [&](const Folder& f) { out.push_back(&f); });
    return out;
}

std::vector<Folder*> Folder::all_folders() {
    std::vector<Folder*> out;
    walk(this, [&](Folder& f) { out.push_back(&f); });
    return out;
}

}  // namespace notebook::discover
