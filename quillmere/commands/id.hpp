#pragma once

// The command ids: every action a user can start from a chord, the ribbon, a menu or the palette
// is one, with its text name (the key of the settings entry "keys"). Six ids carry a payload.

#include <cstdint>
#include <string>
#include <string_view>

#include "canvas/editor/format.hpp"
#include "onestore/page/ink/ink.hpp"
#include "quillmere/recording/transport.hpp"

namespace quillmere::commands {

// Every variant once, in declaration order: X(name).
#define QUILLMERE_COMMAND_KINDS(X)                                                              \
    X(Settings) X(NewNotebook) X(OpenNotebook) X(OpenFromServer) X(OpenShared) X(LiveShare)     \
    X(CloseNotebook) X(NewSection) X(NewSectionGroup) X(NewPage) X(NewSubpage) X(PageVersions)  \
    X(CopyPageLink) X(MoveOrCopyPage) X(PasswordProtect) X(LockAll) X(ShowNotebook) X(SaveAs)   \
    X(RecycleBin) X(EmptyRecycleBin) X(MarkRead) X(MarkNotebookRead) X(ShowUnread)              \
    X(NextUnread) X(ExportPdf) X(ExportWebsite) X(Print) X(Undo) X(Redo) X(Cut) X(Copy)         \
    X(Paste) X(FormatPainter) X(SelectAll) X(Find) X(Search) X(SearchResults) X(GoTo)           \
    X(CommandPalette) X(Back) X(Forward) X(ZoomIn) X(ZoomOut) X(ActualSize) X(Sidebar)          \
    X(PageList) X(PagesMatchTheme) X(FullPageView) X(HideSpelling) X(MarkdownShortcuts)         \
    X(Spelling) X(PageColor) X(Table) X(Picture) X(ScreenClipping) X(Attachment) X(Link)        \
    X(InsertSpace) X(Equation) X(Symbol) X(Date) X(Time) X(DateTime) X(RecordAudio)             \
    X(RecordVideo) X(Transport) X(SelectType) X(Pen) X(Eraser) X(Lasso) X(Shape) X(SnapToGrid)  \
    X(Toggle) X(Highlight) X(FontColor) X(Bullets) X(Numbering) X(Align) X(Indent) X(Outdent)   \
    X(ClearFormatting) X(Style) X(Styles) X(Themes) X(Tag) X(CustomizeTags) X(RemoveTags)       \
    X(FindTags) X(ToDoList) X(BulletedList) X(Help) X(CheckForUpdates)

enum class Kind : std::uint8_t {
#define QUILLMERE_COMMAND_KIND(name) name,
    QUILLMERE_COMMAND_KINDS(QUILLMERE_COMMAND_KIND)
#undef QUILLMERE_COMMAND_KIND
};

inline constexpr std::size_t KIND_COUNT = 0
#define QUILLMERE_COMMAND_COUNT(name) +1
    QUILLMERE_COMMAND_KINDS(QUILLMERE_COMMAND_COUNT)
#undef QUILLMERE_COMMAND_COUNT
    ;

// The variant's name: "Settings", "Transport".
std::string_view name(Kind kind);

// A command id: the variant and, for `Transport`, `Shape`, `Toggle`, `Align`, `Style` and `Tag`,
// its payload. Ids made through the constructors below compare by the payload of their own
// variant only.
struct Id {
    Kind kind = Kind::Settings;
    // The payload's enumerator (transport action, shape, toggle, alignment); zero otherwise.
    std::uint8_t sub = 0;
    // The seconds of `Transport(Skip)`, the index of `Style` and `Tag`; zero otherwise.
    std::int64_t number = 0;

    constexpr Id() = default;
    constexpr Id(Kind k) : kind(k) {}  // NOLINT: a variant without payload is an id

    static constexpr Id transport(recording::Transport t) {
        return Id(Kind::Transport, static_cast<std::uint8_t>(t.action),
                  t.action == recording::Transport::Action::Skip ? t.seconds : 0);
    }
    static constexpr Id shape(onestore::page::ink::ShapeKind s) {
        return Id(Kind::Shape, static_cast<std::uint8_t>(s), 0);
    }
    static constexpr Id toggle(canvas::editor::format::Toggle t) {
        return Id(Kind::Toggle, static_cast<std::uint8_t>(t), 0);
    }
    static constexpr Id align(canvas::editor::format::Alignment a) {
        return Id(Kind::Align, static_cast<std::uint8_t>(a), 0);
    }
    static constexpr Id style(std::uint32_t index) { return Id(Kind::Style, 0, index); }
    static constexpr Id tag(std::uint32_t index) { return Id(Kind::Tag, 0, index); }

    // The payloads; each only for its own variant.
    constexpr recording::Transport transport_payload() const {
        return {static_cast<recording::Transport::Action>(sub), static_cast<std::int32_t>(number)};
    }
    constexpr onestore::page::ink::ShapeKind shape_payload() const {
        return static_cast<onestore::page::ink::ShapeKind>(sub);
    }
    constexpr canvas::editor::format::Toggle toggle_payload() const {
        return static_cast<canvas::editor::format::Toggle>(sub);
    }
    constexpr canvas::editor::format::Alignment align_payload() const {
        return static_cast<canvas::editor::format::Alignment>(sub);
    }
    constexpr std::uint32_t index() const { return static_cast<std::uint32_t>(number); }

    // "Settings", "Toggle(Bold)", "Style(3)", "Transport(Skip(-600))".
    std::string text_name() const;

    friend constexpr bool operator==(const Id&, const Id&) = default;

  private:
    constexpr Id(Kind k, std::uint8_t s, std::int64_t n) : kind(k), sub(s), number(n) {}
};

}  // namespace quillmere::commands
