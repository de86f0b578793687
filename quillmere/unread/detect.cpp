#include "quillmere/unread/detect.hpp"

#include <algorithm>

#include "notebook/session/stored_pages.hpp"

namespace quillmere::unread {

namespace {

std::string_view trim(std::string_view text) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return lower(x) == lower(y);
    });
}

}  // namespace

bool me(const std::optional<std::string>& author, const Names& names) {
    if (!author) return false;
    const std::string_view who = trim(*author);
    if (who.empty()) return false;
    return same_ignoring_ascii_case(who, trim(names.author)) ||
           same_ignoring_ascii_case(who, trim(names.system));
}

std::vector<Change> changes(std::span<const std::uint8_t> image, const Names& names,
                            const std::optional<std::set<ExGuid>>& only) {
    auto stored = notebook::session::stored_pages(image);
    if (!stored) return {};
    std::vector<Change> out;
    for (const auto& page : *stored) {
        if (only && !only->contains(page.id)) continue;
        out.push_back(Change{page.id, page.modified, me(page.author, names)});
    }
    return out;
}

std::optional<Next> next_unread(std::string_view shown, std::span<const ExGuid> pages,
                                const std::optional<ExGuid>& current, const std::set<ExGuid>& here,
                                std::span<const Walked> sections) {
    auto after = pages.begin();
    if (current) {
        if (const auto at = std::ranges::find(pages, *current); at != pages.end()) after = at + 1;
    }
    for (auto it = after; it != pages.end(); ++it) {
        if (here.contains(*it)) return Next{std::string(shown), *it};
    }
    const auto own = std::ranges::find(sections, shown, &Walked::path);
    const std::size_t start =
        own == sections.end() ? 0 : static_cast<std::size_t>(own - sections.begin()) + 1;
    for (std::size_t step = 0; step < sections.size(); ++step) {
        const Walked& section = sections[(start + step) % sections.size()];
        if (section.unread == nullptr || section.unread->empty()) continue;
        return Next{section.path, *section.unread->begin()};
    }
    return std::nullopt;
}

}  // namespace quillmere::unread
