#include "quillmere/undo/timeline.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace quillmere::undo {

namespace {

bool is_change(const Step& step) { return step.change() != nullptr; }

bool is_page(const Step& step, const ExGuid& page) {
    const auto* held = step.page();
    return held != nullptr && held->page == page;
}

std::size_t count_of(const std::vector<Step>& list, const ExGuid& page) {
    return static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [&](const Step& s) { return is_page(s, page); }));
}

void drop_changes(std::vector<Step>& list) { std::erase_if(list, is_change); }

void append_pages(std::vector<Step>& list, const ExGuid& page, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) list.push_back(Step{Step::Page{page}});
}

}  // namespace

void Timeline::record(Step step) {
    undo.push_back(std::move(step));
    // A page's redo entries live and die with its editor; only changes go.
    drop_changes(redo);
}

void Timeline::put_back(Direction direction, std::size_t index, Step step) {
    auto& steps = list(direction);
    if (index > steps.size()) {
        std::fputs("broken invariant: a step goes back within its list\n", stderr);
        std::abort();
    }
    steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(index), std::move(step));
}

void Timeline::edited(const ExGuid& page, std::size_t undo_length, std::size_t redo_length,
                      bool typing) {
    const std::size_t held_undo = count_of(undo, page);
    const std::size_t held_redo = count_of(redo, page);
    if (undo_length < held_undo) {
        drop_newest(undo, page, held_undo - undo_length);
    } else if (typing || undo_length > held_undo) {
        if (undo_length == held_undo && !undo.empty()) {
            // An open typing burst counts as the newest action.
            const auto newest = std::find_if(undo.rbegin(), undo.rend(),
                                             [&](const Step& s) { return is_page(s, page); });
            if (newest != undo.rend()) {
                Step moved = std::move(*newest);
                undo.erase(std::next(newest).base());
                undo.push_back(std::move(moved));
            }
        }
        append_pages(undo, page, undo_length - held_undo);
        drop_changes(redo);
    }
    if (redo_length < held_redo) {
        drop_newest(redo, page, held_redo - redo_length);
    } else {
        append_pages(redo, page, redo_length - held_redo);
    }
}

void Timeline::forget(std::span<const ExGuid> pages) {
    const auto gone = [&](const Step& step) {
        const auto* held = step.page();
        return held != nullptr && std::find(pages.begin(), pages.end(), held->page) != pages.end();
    };
    std::erase_if(undo, gone);
    std::erase_if(redo, gone);
}

void Timeline::close(std::string_view notebook) {
    const auto of = [&](const Step& step) {
        const auto* held = step.change();
        return held != nullptr && held->notebook == notebook;
    };
    std::erase_if(undo, of);
    std::erase_if(redo, of);
}

bool Timeline::reaches(Direction direction, std::string_view notebook,
                       const Identity& section) const {
    return std::any_of(list(direction).begin(), list(direction).end(), [&](const Step& step) {
        const auto* held = step.change();
        return held != nullptr && held->notebook == notebook &&
               (!held->section || *held->section == section);
    });
}

void drop_newest(std::vector<Step>& list, const ExGuid& page, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto newest = std::find_if(list.rbegin(), list.rend(),
                                         [&](const Step& s) { return is_page(s, page); });
        if (newest == list.rend()) return;
        list.erase(std::next(newest).base());
    }
}

}  // namespace quillmere::undo
