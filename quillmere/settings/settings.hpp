#pragma once

// The settings file ("settings.json"): the user's preferences and the shape of the last run. It
// is read once at start (and again for its renderer when the window gains focus) and rewritten
// whole, pretty-printed, through "settings.partial". Reading never fails: a missing file gives the
// defaults silently, an unreadable or invalid one the defaults after one line on standard error,
// and it is first moved aside to "settings.unreadable.json" so that no later save writes over it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/os/error.hpp"
#include "canvas/editor/format.hpp"
#include "onestore/json/error.hpp"
#include "quillmere/navigation/place.hpp"
#include "quillmere/settings/panes.hpp"

namespace quillmere::search {

// Where search across notebooks looks.
enum class Scope : std::uint8_t { Section, Group, Notebook, All };

}  // namespace quillmere::search

namespace quillmere::settings {

// The renderer back ends, stored as one byte; only four of them can be named when read.
struct Backend {
    enum Value : std::uint8_t {
        Default,
        D3d12,
        D3d11,
        Metal,
        Vulkan,
        Gl,
        Webgpu,
        Webgl2,
        Canvas2d
    };
    Value value = Default;

    constexpr Backend(Value v = Default) : value(v) {}  // NOLINT: a value is a back end

    // "default", "d3d12", "d3d11" or "gl"; anything else is refused with "Unknown renderer {};
    // use one of default, d3d12, d3d11, gl.".
    [[nodiscard]] static std::expected<Backend, std::string> named(std::string_view name);
    // The name of the file and the command line ("d3d11"); the label shown ("Direct3D 11").
    std::string_view name() const;
    std::string_view label() const;

    friend bool operator==(Backend, Backend) = default;
};

enum class ColorScheme : std::uint8_t { System, Light, Dark };

// Colours are 0x00BBGGRR, red in the low byte.
using Colour = std::uint32_t;

struct Toolbar {
    std::optional<Colour> highlight = 0x00FFFF;
    std::optional<Colour> font_color = 0x0000FF;
    std::vector<std::uint32_t> bullets;
    std::vector<std::uint32_t> numbering;
    std::uint32_t pen = 0;
    // One character each.
    std::vector<std::string> symbols;
    friend bool operator==(const Toolbar&, const Toolbar&) = default;
};

// The editor's own records: the settings read and write them, nothing else does.
using DefaultFont = canvas::editor::format::DefaultFont;

// "art" is written only when present.
using NoteTag = canvas::editor::format::NoteTag;

struct Passwords {
    // Minutes of idleness before unlocked sections lock again; none: never.
    std::optional<std::uint32_t> lock_after = 10;
    bool lock_on_leave = false;
    friend bool operator==(const Passwords&, const Passwords&) = default;
};

struct Live {
    bool presence = true;
    bool picture = true;
    // None: the built-in relay server.
    std::optional<std::string> relay;
    friend bool operator==(const Live&, const Live&) = default;
};

struct Settings;

// A settings file's record and what its reader had to say without refusing it (an unknown
// renderer name), one line each.
struct Parsed;
struct Loaded;

struct Settings {
    std::vector<std::string> notebooks;
    std::optional<std::string> current;
    bool sidebar = false;
    std::vector<std::string> recent_fonts;
    Toolbar toolbar;
    std::optional<std::string> user_name;
    ColorScheme color_scheme = ColorScheme::System;
    bool light_pages = false;
    bool hide_spelling = false;
    bool ignore_markdown = false;
    search::Scope search_scope = search::Scope::All;
    std::optional<std::vector<NoteTag>> tags;
    bool manual_updates = false;
    bool ignore_pen_pressure = false;
    bool ignore_grid = false;
    DefaultFont default_font;
    bool page_tabs_left = false;
    bool navigation_bar_right = false;
    std::vector<std::string> servers;
    // Command name to chord texts, written in byte order of the names.
    std::map<std::string, std::vector<std::string>> keys;
    std::vector<navigation::Place> recent;
    std::optional<Panes> panes;
    Passwords passwords;
    Live live;
    std::optional<std::string> notebook_theme = "modern-3";
    Backend renderer;

    static Settings default_() { return Settings{}; }

    // The file at `path`; see the file comment for what it never fails with.
    static Settings load(const std::filesystem::path& path);
    // The same, and whether `path` may be written: not when an unreadable file could not be moved
    // aside.
    static Loaded read(const std::filesystem::path& path);
    // The text of a settings file; the reader's refusal, positioned, when it is not valid.
    [[nodiscard]] static std::expected<Parsed, onestore::json::Error> parse(
        std::span<const std::uint8_t> text);

    // The file's text: every key in order, two spaces a level, no final line break.
    std::vector<std::uint8_t> text() const;
    // Writes `path` through its ".partial" sibling (creating the folders first) and renames it
    // over; the first failure is returned and a partial file it leaves stays.
    [[nodiscard]] std::expected<void, base::os::Error> save(
        const std::filesystem::path& path) const;

    friend bool operator==(const Settings&, const Settings&) = default;
};

struct Parsed {
    Settings settings;
    std::vector<std::string> warnings;
};

struct Loaded {
    Settings settings;
    bool writable = true;
};

// Where an unreadable settings file at `path` is kept: "settings.unreadable.json" beside it.
std::filesystem::path unreadable_path(const std::filesystem::path& path);

// What start-up hands the application: the settings in force, the cache folder and the settings
// file's path (none when no file is used; nothing is then ever written).
struct Launch {
    Settings settings;
    std::filesystem::path cache_dir;
    std::optional<std::filesystem::path> settings_path;
};

// The temporary file a save writes first: the path with its extension replaced by "partial".
std::filesystem::path partial_path(const std::filesystem::path& path);

}  // namespace quillmere::settings
