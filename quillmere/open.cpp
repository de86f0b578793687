// What the user points at, opened: a path from the command line, a later start or the Open
// Notebook dialog sorted into a notebook, a section alone, a package or a shared notebook's link,
// and a notebook opened at a section in the focused pane.

#include <utility>

#include "base/unicode/unicode.hpp"
#include "quillmere/library/locate.hpp"
#include "quillmere/platform/pick.hpp"
#include "quillmere/state.hpp"

namespace quillmere {

namespace {

constexpr std::string_view COULD_NOT_OPEN = "Couldn't open";
constexpr std::string_view UNUSABLE =
    "Choose a notebook folder, its Open Notebook file, a section file or a package.";
constexpr std::string_view PACKAGES_LATER = "Notebook packages cannot be opened in this version";
constexpr std::string_view JOIN = "quillmere://join/";

}  // namespace

bool join_link(std::string_view text) {
    // Text that is not UTF-8 is a path, whatever it begins with.
    if (base::unicode::lossy_utf8(text) != text) return false;
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    if (!text.starts_with(JOIN)) return false;
    text.remove_prefix(JOIN.size());
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    // A pairing code: letters and digits in groups joined by hyphens.
    if (text.empty() || text.front() == '-' || text.back() == '-') return false;
    for (const char c : text) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-') return false;
    }
    return true;
}

void State::open_path(std::string path) {
    const auto tell = [this](std::string_view message) {
        ask(Question{std::string(COULD_NOT_OPEN), std::string(message), {"OK"}, std::nullopt,
                     {}, {}, false});
    };
    if (join_link(path)) {
        tell(library::text(library::Sentence::LiveLater));
        return;
    }
    // What the path is takes the disk: found on a job, acted on here.
    auto reply = this->reply<std::optional<library::Located>>(
        [tell](State& state, std::optional<library::Located> located) -> std::expected<void, Error> {
            if (!located) {
                tell(UNUSABLE);
                return {};
            }
            using L = library::Located;
            if (auto* notebook = std::get_if<L::Notebook>(&located->value)) {
                state.open_notebook(base::unicode::lossy_utf8(notebook->folder.native()),
                                    std::move(notebook->section));
            } else if (const auto* section = std::get_if<L::Section>(&located->value)) {
                auto alone = std::make_shared<library::Library>(
                    library::Library::section(section->path, state.cache_dir));
                std::optional<std::string> first = alone->first_section();
                state.queue(OpenSection{first.value_or(alone->address()), std::move(alone)});
            } else {
                tell(PACKAGES_LATER);
            }
            return {};
        });
    spawn([path = std::move(path), reply = std::move(reply)]() mutable {
        std::move(reply).answer(library::locate(path));
    });
}

void State::open_notebook(std::string address, std::optional<std::string> section) {
    // An open notebook is used again, not opened a second time.
    std::shared_ptr<library::Library> open;
    for (const auto& library : libraries) {
        if (library->address() == address && library->failure() == nullptr) {
            open = library;
            break;
        }
    }
    Pane& pane = workspace.focused();
    // The notebook shown already, at the section asked for or with none asked: nothing to do.
    if (pane.session && pane.session->library && pane.session->library->address() == address &&
        (!section || pane.session->current().path == *section)) {
        return;
    }
    if (auto opened = open_section(pane, std::move(open), std::move(address), std::move(section));
        !opened) {
        ask(Question{std::string(COULD_NOT_OPEN), opened.error().to_string(), {"OK"},
                     std::nullopt, {}, {}, false});
    }
}

void State::browse_notebook() {
    // Two dialogs open at once share one prompt: the window redraws once both have closed.
    std::shared_ptr<Prompt> held = prompt.lock();
    if (!held) {
        held = std::make_shared<Prompt>(proxy);
        prompt = held;
    }
    auto chosen = this->reply<std::string>(
        [held](State& state, std::string path) mutable -> std::expected<void, Error> {
            state.open_path(std::move(path));
            held.reset();
            return {};
        });
    platform::pick("Open Notebook",
                   {{"OneNote notebooks, sections and packages", "*.onetoc2;*.one;*.onepkg"}},
                   std::nullopt, false,
                   [chosen = std::move(chosen)](std::string path) mutable {
                       std::move(chosen).answer(std::move(path));
                   });
}

}  // namespace quillmere
