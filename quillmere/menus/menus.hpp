#pragma once

// The vocabulary of the window's menus: what a menu is opened on (a page, a section, a notebook,
// a palette row) and the entries it can hold. Which rows a target offers, how they are shown and
// what a chosen one does are the state's (menus.cpp); this holds only plain values.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "quillmere/commands/id.hpp"
#include "quillmere/library/library.hpp"
#include "ui/popup/item.hpp"

namespace quillmere::menus {

// What a menu or a palette row acts on. Section paths are relative to the notebook folder.
struct Target {
    struct Page {
        std::string section;
        std::shared_ptr<library::Library> library;
        onestore::revisions::ExGuid page;
    };
    struct Section {
        std::string section;
        std::shared_ptr<library::Library> library;
    };
    struct SectionGroup {
        std::string folder;
        std::shared_ptr<library::Library> library;
    };
    struct Notebook {
        std::shared_ptr<library::Library> library;
    };
    struct RecentNotebook {
        std::string address;
    };
    struct RecentServer {
        std::string address;
    };
    struct CreatePage {
        std::string title;
    };
    struct TextCommand {
        std::string_view label;
    };
    struct RunCommand {
        commands::Id id;
    };

    std::variant<Page, Section, SectionGroup, Notebook, RecentNotebook, RecentServer, CreatePage,
                 TextCommand, RunCommand>
        value;
};

// One menu entry: its kind, and the payload of the five kinds that carry one.
struct Action {
    enum class Kind : std::uint8_t {
        Open,
        Run,
        Rename,
        Delete,
        Move,
        MoveTo,
        MoveOrCopy,
        Copy,
        CopyTo,
        SaveAs,
        RecycleBin,
        EmptyRecycleBin,
        MarkRead,
        MarkNotebookRead,
        CopyLink,
        NewPage,
        NewSubpage,
        MakeSubpage,
        PromoteSubpage,
        PageVersions,
        NewSection,
        NewSectionGroup,
        ShowInExplorer,
        CloseNotebook,
        Themes,
        SyncStatus,
        SectionColor,
        SetSectionColor,
        SyncNow,
        MoveNotebook,
        Properties,
        PasswordProtect,
        LiveShare,
    };

    Kind kind = Kind::Open;
    // `MoveTo` and `CopyTo`: the destination.
    std::string path{};
    // `PageVersions`: show (1) or hide (0); `MoveNotebook`: up (1) or down (0).
    std::uint8_t flag = 0;
    // `SetSectionColor`: the colour (0x00BBGGRR), none for no colour.
    std::optional<std::uint32_t> color{};

    Action() = default;
    Action(Kind k) : kind(k) {}  // NOLINT: an action without payload is its kind
    static Action move_to(std::string path) { return with_path(Kind::MoveTo, std::move(path)); }
    static Action copy_to(std::string path) { return with_path(Kind::CopyTo, std::move(path)); }
    static Action page_versions(bool show) { return with_flag(Kind::PageVersions, show); }
    static Action move_notebook(bool up) { return with_flag(Kind::MoveNotebook, up); }
    static Action set_section_color(std::optional<std::uint32_t> color) {
        Action made(Kind::SetSectionColor);
        made.color = color;
        return made;
    }

    // Equal kinds, and for the kinds with a payload equal payloads.
    friend bool operator==(const Action& a, const Action& b);

  private:
    static Action with_path(Kind kind, std::string path) {
        Action made(kind);
        made.path = std::move(path);
        return made;
    }
    static Action with_flag(Kind kind, bool flag) {
        Action made(kind);
        made.flag = flag ? 1 : 0;
        return made;
    }
};

// A menu row: what choosing it does, and how it shows.
struct Row {
    Action action;
    ui::popup::Item item;
};

// The one context menu's request: its target and where the pointer was (window points).
struct Context {
    Target target;
    std::array<float, 2> at{0, 0};
};

// The popup of the context menu, a child of the root id.
inline constexpr std::string_view CONTEXT_MENU = "context-menu";

}  // namespace quillmere::menus
