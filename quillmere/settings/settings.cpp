// Reading and writing "settings.json". Reading goes over the text twice: once as any JSON value,
// which checks syntax, UTF-8 and the nesting limit everywhere (also inside keys it skips), and
// once as the record, which checks types and refuses a key given twice.

#include "quillmere/settings/settings.hpp"

#include <array>
#include <cmath>
#include <cstdio>

#include "base/os/file.hpp"
#include "base/os/folder.hpp"
#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "onestore/json/read.hpp"
#include "onestore/json/writer.hpp"
#include "quillmere/error.hpp"

namespace quillmere::settings {

namespace json = onestore::json;

namespace {

// A settings file holds a few kilobytes; anything past this is not one.
constexpr std::uint64_t READ_LIMIT = 16 * 1024 * 1024;

// Looked up by a Backend's value, so the order has to follow the numbering of Backend::Value, and
// LABELS has to keep the same order: position 1 is "d3d12" here and "Direct3D 12" there.
// Backend::named accepts only four of these names.
constexpr std::array<std::string_view, 9> NAMES = {
    "default", "d3d12", "d3d11", "metal", "vulkan", "gl", "webgpu", "webgl2", "canvas2d",
};
constexpr std::array<std::string_view, 9> LABELS = {
    "Default", "Direct3D 12", "Direct3D 11", "Metal",     "Vulkan",
    "OpenGL",  "WebGPU",      "WebGL 2",     "Canvas 2D",
};

using Done = std::expected<void, json::Error>;

// Each enumerator is the position of its key in SETTINGS_FIELDS, which is the number read_field
// receives: CURRENT is 1 and "current" is the second field. A new key has to go in at the same
// place in both, with a case in read_field and a value in write_settings. Since a record may also
// be given as an array in key order, moving a key changes what such a text means.
enum Key : std::size_t {
    NOTEBOOKS,
    CURRENT,
    SIDEBAR,
    RECENT_FONTS,
    TOOLBAR,
    USER_NAME,
    COLOR_SCHEME,
    LIGHT_PAGES,
    HIDE_SPELLING,
    IGNORE_MARKDOWN,
    SEARCH_SCOPE,
    TAGS,
    MANUAL_UPDATES,
    IGNORE_PEN_PRESSURE,
    IGNORE_GRID,
    DEFAULT_FONT,
    PAGE_TABS_LEFT,
    NAVIGATION_BAR_RIGHT,
    SERVERS,
    KEYS,
    RECENT,
    PANES,
    PASSWORDS,
    LIVE,
    NOTEBOOK_THEME,
    RENDERER,
};

// With each key Defaulted, an empty object is a valid settings text and leaves the defaults
// standing.
constexpr std::array SETTINGS_FIELDS = {
    json::Field{"notebooks", json::Presence::Defaulted},
    json::Field{"current", json::Presence::Defaulted},
    json::Field{"sidebar", json::Presence::Defaulted},
    json::Field{"recent_fonts", json::Presence::Defaulted},
    json::Field{"toolbar", json::Presence::Defaulted},
    json::Field{"user_name", json::Presence::Defaulted},
    json::Field{"color_scheme", json::Presence::Defaulted},
    json::Field{"light_pages", json::Presence::Defaulted},
    json::Field{"hide_spelling", json::Presence::Defaulted},
    json::Field{"ignore_markdown", json::Presence::Defaulted},
    json::Field{"search_scope", json::Presence::Defaulted},
    json::Field{"tags", json::Presence::Defaulted},
    json::Field{"manual_updates", json::Presence::Defaulted},
    json::Field{"ignore_pen_pressure", json::Presence::Defaulted},
    json::Field{"ignore_grid", json::Presence::Defaulted},
    json::Field{"default_font", json::Presence::Defaulted},
    json::Field{"page_tabs_left", json::Presence::Defaulted},
    json::Field{"navigation_bar_right", json::Presence::Defaulted},
    json::Field{"servers", json::Presence::Defaulted},
    json::Field{"keys", json::Presence::Defaulted},
    json::Field{"recent", json::Presence::Defaulted},
    json::Field{"panes", json::Presence::Defaulted},
    json::Field{"passwords", json::Presence::Defaulted},
    json::Field{"live", json::Presence::Defaulted},
    json::Field{"notebook_theme", json::Presence::Defaulted},
    json::Field{"renderer", json::Presence::Defaulted},
};
constexpr json::Record SETTINGS{"Settings", SETTINGS_FIELDS};

constexpr std::array TOOLBAR_FIELDS = {
    json::Field{"highlight", json::Presence::Defaulted},
    json::Field{"font_color", json::Presence::Defaulted},
    json::Field{"bullets", json::Presence::Defaulted},
    json::Field{"numbering", json::Presence::Defaulted},
    json::Field{"pen", json::Presence::Defaulted},
    json::Field{"symbols", json::Presence::Defaulted},
};
constexpr json::Record TOOLBAR_RECORD{"Toolbar", TOOLBAR_FIELDS};

constexpr std::array FONT_FIELDS = {
    json::Field{"face", json::Presence::Defaulted},
    json::Field{"size", json::Presence::Defaulted},
    json::Field{"color", json::Presence::Defaulted},
};
constexpr json::Record FONT_RECORD{"DefaultFont", FONT_FIELDS};

// A tag without a label or a shape is refused, and since tags are read strictly, one such tag
// fails the whole settings text.
constexpr std::array TAG_FIELDS = {
    json::Field{"label", json::Presence::Required},
    json::Field{"shape", json::Presence::Required},
    json::Field{"color", json::Presence::Defaulted},
    json::Field{"highlight", json::Presence::Defaulted},
    json::Field{"art", json::Presence::Defaulted},
};
constexpr json::Record TAG_RECORD{"NoteTag", TAG_FIELDS};

constexpr std::array PASSWORD_FIELDS = {
    json::Field{"lock_after", json::Presence::Defaulted},
    json::Field{"lock_on_leave", json::Presence::Defaulted},
};
constexpr json::Record PASSWORD_RECORD{"Passwords", PASSWORD_FIELDS};

constexpr std::array LIVE_FIELDS = {
    json::Field{"presence", json::Presence::Defaulted},
    json::Field{"picture", json::Presence::Defaulted},
    json::Field{"relay", json::Presence::Defaulted},
};
constexpr json::Record LIVE_RECORD{"Live", LIVE_FIELDS};

// The position is the number of the ColorScheme: reading casts the index found and writing indexes
// with the value, so "dark" stands for 2 both ways. SCOPES works the same for search::Scope.
constexpr std::array<std::string_view, 3> SCHEMES = {"system", "light", "dark"};
// Matched by exact spelling, capitals included: "section" is refused.
constexpr std::array<std::string_view, 4> SCOPES = {"Section", "Group", "Notebook", "All"};

// Reads one value into `target` with `read`.
template <class T, class F>
[[nodiscard]] Done into(T& target, json::Reader& in, F&& read) {
    // `target` is assigned only after the whole value has been read, so a failed read leaves it
    // alone, and a value that is read replaces the default instead of adding to it.
    ASSIGN_OR_RETURN(auto value, read(in));
    target = std::move(value);
    return {};
}

[[nodiscard]] std::expected<bool, json::Error> boolean(json::Reader& in) {
    return json::read_bool(in);
}

[[nodiscard]] std::expected<std::string, json::Error> string(json::Reader& in) {
    return json::read_string(in);
}

[[nodiscard]] std::expected<std::uint32_t, json::Error> u32(json::Reader& in) {
    return json::read_integer<std::uint32_t>(in);
}

[[nodiscard]] std::expected<float, json::Error> finite_f32(json::Reader& in) {
    auto value = json::read_f32(in);
    // JSON sets no bound on a number, while an f32 ends near 3.4e38: if a text such as 1e39 comes
    // out infinite, it is turned down here rather than kept as a size.
    if (value && !std::isfinite(*value)) {
        return std::unexpected(in.at_last(json::Error::invalid_value("a number", "a finite f32")));
    }
    return value;
}

template <class F>
[[nodiscard]] auto optional(F read) {
    // Captures `read` by value because the returned function is used after this call ends. The
    // builders nest: optional(list(read_tag)) takes null or a list of tags.
    return [read](json::Reader& in) { return json::read_optional(in, read); };
}

template <class F>
[[nodiscard]] auto list(F read) {
    return [read](json::Reader& in) { return json::read_list(in, read); };
}

// An enumeration written as one of `names`, exactly.
template <std::size_t N>
[[nodiscard]] std::expected<std::size_t, json::Error> named(
    json::Reader& in, const std::array<std::string_view, N>& names) {
    ASSIGN_OR_RETURN(auto text, in.string("a name"));
    // Gives the position of the name, which the caller casts to its enumeration; a name not in the
    // list is an error for the whole file.
    for (std::size_t i = 0; i < N; ++i) {
        if (text == names[i]) return i;
    }
    return std::unexpected(in.at_last(json::Error::unknown_variant(text, json::name_list(names))));
}

[[nodiscard]] std::expected<std::string, json::Error> symbol(json::Reader& in) {
    auto text = json::read_string(in);
    if (!text) return text;
    std::size_t at = 0;
    // One code point has to take up the whole text. U+00E9 is two bytes, so `at` ends at 2, the
    // size, and it passes; "ab" stops at 1 of 2 and is refused. An empty text has no first
    // character, and a letter followed by a combining accent counts as two.
    const bool one = base::unicode::next_utf8(*text, at).has_value() && at == text->size();
    if (!one) {
        return std::unexpected(
            in.at_last(json::Error::invalid_value("string \"" + *text + "\"", "one character")));
    }
    return text;
}

[[nodiscard]] Done read_toolbar(json::Reader& in, Toolbar& toolbar) {
    // Fills `toolbar` in place, so a key not given keeps the value it had. After an error it may
    // be partly filled, but parse then returns only the error.
    return json::read_record(in, TOOLBAR_RECORD,
                             [&](std::size_t field, json::Reader& value) -> Done {
                                 switch (field) {
                                     case 0:
                                         return into(toolbar.highlight, value, optional(u32));
                                     case 1:
                                         return into(toolbar.font_color, value, optional(u32));
                                     case 2:
                                         return into(toolbar.bullets, value, list(u32));
                                     case 3:
                                         return into(toolbar.numbering, value, list(u32));
                                     case 4:
                                         return into(toolbar.pen, value, u32);
                                     default:
                                         return into(toolbar.symbols, value, list(symbol));
                                 }
                             });
}

[[nodiscard]] Done read_font(json::Reader& in, DefaultFont& font) {
    return json::read_record(in, FONT_RECORD, [&](std::size_t field, json::Reader& value) -> Done {
        switch (field) {
            case 0:
                return into(font.face, value, string);
            case 1:
                return into(font.size, value, finite_f32);
            default:
                return into(font.color, value, optional(u32));
        }
    });
}

[[nodiscard]] std::expected<NoteTag, json::Error> read_tag(json::Reader& in) {
    NoteTag tag;
    auto done =
        json::read_record(in, TAG_RECORD, [&](std::size_t field, json::Reader& value) -> Done {
            switch (field) {
                case 0:
                    return into(tag.label, value, string);
                case 1:
                    return into(tag.shape, value, [](json::Reader& reader) {
                        return json::read_integer<std::uint16_t>(reader);
                    });
                case 2:
                    return into(tag.color, value, optional(u32));
                case 3:
                    return into(tag.highlight, value, optional(u32));
                default:
                    return into(tag.art, value, optional(string));
            }
        });
    if (!done) return std::unexpected(done.error());
    return tag;
}

[[nodiscard]] Done read_passwords(json::Reader& in, Passwords& passwords) {
    return json::read_record(in, PASSWORD_RECORD,
                             [&](std::size_t field, json::Reader& value) -> Done {
                                 // A null sets `lock_after` to none, while a missing key leaves
                                 // the default, which need not be the same.
                                 if (field == 0)
                                     return into(passwords.lock_after, value, optional(u32));
                                 return into(passwords.lock_on_leave, value, boolean);
                             });
}

[[nodiscard]] Done read_live(json::Reader& in, Live& live) {
    return json::read_record(in, LIVE_RECORD, [&](std::size_t field, json::Reader& value) -> Done {
        switch (field) {
            case 0:
                return into(live.presence, value, boolean);
            case 1:
                return into(live.picture, value, boolean);
            default:
                return into(live.relay, value, optional(string));
        }
    });
}

// Command names to chord lists; a name given twice keeps its later list. An entry that is no list
// of texts, or a "keys" that is no map, is passed over with a line: the rest of the file stands.
// Reads any well-formed value and gives a reader over its bytes alone, so that its shape can be
// looked at without refusing the file.
[[nodiscard]] std::expected<json::Reader, json::Error> held_value(json::Reader& in) {
    // The same steps as lenient in panes.cpp: the position is taken after peek, and a syntax error
    // still ends the read. On success `in` is past the value, so whatever the caller makes of the
    // held bytes, reading goes on at the right place.
    in.peek();
    const std::size_t begin = in.offset();
    const int depth = in.depth();
    RETURN_IF_ERROR(json::read_value(in));
    return in.held(begin, in.offset(), depth);
}

[[nodiscard]] Done read_keys(json::Reader& in, Parsed& parsed) {
    // There are two levels of held values, the whole map and then each entry. A wrong shape is
    // contained at its level: a bad map is dropped as a whole, a bad entry alone.
    ASSIGN_OR_RETURN(auto whole, held_value(in));
    if (auto open = whole.open('{', "a map"); !open) {
        parsed.warnings.push_back("Ignoring the key bindings: " + open.error().to_string());
        return {};
    }
    for (;;) {
        ASSIGN_OR_RETURN(auto key, whole.key());
        if (!key) return {};
        std::string name(*key);
        if (auto colon = whole.colon(); !colon) return colon;
        ASSIGN_OR_RETURN(auto value, held_value(whole));
        auto chords = json::read_list(value, string);
        if (!chords) {
            parsed.warnings.push_back("Ignoring the key bindings of \"" + name +
                                      "\": " + chords.error().to_string());
            // Skips only this entry. With "a" given first as a list and then as a number, the
            // first list stays, because the assignment below is not reached.
            continue;
        }
        // insert_or_assign lets a later list replace an earlier one; emplace would keep the first.
        parsed.settings.keys.insert_or_assign(std::move(name), std::move(*chords));
    }
}

// The recent places; one that cannot be read is passed over with a line, keeping the others and
// the rest of the file.
[[nodiscard]] Done read_recent(json::Reader& in, Parsed& parsed) {
    // Works as read_keys does, with sequence elements in place of keys, so null or a map here
    // gives one line and leaves `recent` as it was.
    ASSIGN_OR_RETURN(auto whole, held_value(in));
    if (auto open = whole.open('[', "a sequence"); !open) {
        parsed.warnings.push_back("Ignoring the recent places: " + open.error().to_string());
        return {};
    }
    for (;;) {
        ASSIGN_OR_RETURN(auto more, whole.element());
        if (!more) return {};
        ASSIGN_OR_RETURN(auto value, held_value(whole));
        auto place = navigation::read_place(value);
        if (!place) {
            parsed.warnings.push_back("Ignoring a recent place: " + place.error().to_string());
            continue;
        }
        parsed.settings.recent.push_back(std::move(*place));
    }
}

// Reads the value of one key into `parsed`. An error returned from here refuses the whole text, so
// most values must have the right type. The key bindings, the recent places, the panes and an
// unknown renderer name are let through instead, at the cost of that value.
[[nodiscard]] Done read_field(std::size_t field, json::Reader& in, Parsed& parsed) {
    Settings& s = parsed.settings;
    switch (static_cast<Key>(field)) {
        case NOTEBOOKS:
            return into(s.notebooks, in, list(string));
        case CURRENT:
            return into(s.current, in, optional(string));
        case SIDEBAR:
            return into(s.sidebar, in, boolean);
        case RECENT_FONTS:
            return into(s.recent_fonts, in, list(string));
        case TOOLBAR:
            return read_toolbar(in, s.toolbar);
        case USER_NAME:
            return into(s.user_name, in, optional(string));
        case COLOR_SCHEME: {
            ASSIGN_OR_RETURN(auto scheme, named(in, SCHEMES));
            s.color_scheme = static_cast<ColorScheme>(scheme);
            return {};
        }
        case LIGHT_PAGES:
            return into(s.light_pages, in, boolean);
        case HIDE_SPELLING:
            return into(s.hide_spelling, in, boolean);
        case IGNORE_MARKDOWN:
            return into(s.ignore_markdown, in, boolean);
        case SEARCH_SCOPE: {
            ASSIGN_OR_RETURN(auto scope, named(in, SCOPES));
            s.search_scope = static_cast<search::Scope>(scope);
            return {};
        }
        case TAGS:
            // Null gives no list at all, which is kept apart from an empty list; write_settings
            // writes null for the one and [] for the other.
            return into(s.tags, in, optional(list(read_tag)));
        case MANUAL_UPDATES:
            return into(s.manual_updates, in, boolean);
        case IGNORE_PEN_PRESSURE:
            return into(s.ignore_pen_pressure, in, boolean);
        case IGNORE_GRID:
            return into(s.ignore_grid, in, boolean);
        case DEFAULT_FONT:
            return read_font(in, s.default_font);
        case PAGE_TABS_LEFT:
            return into(s.page_tabs_left, in, boolean);
        case NAVIGATION_BAR_RIGHT:
            return into(s.navigation_bar_right, in, boolean);
        case SERVERS:
            return into(s.servers, in, list(string));
        case KEYS:
            return read_keys(in, parsed);
        case RECENT:
            return read_recent(in, parsed);
        case PANES:
            // A value that is no pane tree becomes none here and adds no warning, unlike the
            // bindings and recent places.
            return into(s.panes, in, lenient);
        case PASSWORDS:
            return read_passwords(in, s.passwords);
        case LIVE:
            return read_live(in, s.live);
        case NOTEBOOK_THEME:
            return into(s.notebook_theme, in, optional(string));
        case RENDERER: {
            // A value that is no text fails the file, but an unknown name only adds a warning and
            // falls back to the default. "vulkan" is such a name: it stands in NAMES, yet
            // Backend::named does not accept it.
            ASSIGN_OR_RETURN(auto name, in.string("a renderer name"));
            auto backend = Backend::named(name);
            if (backend) {
                s.renderer = *backend;
            } else {
                parsed.warnings.push_back(std::move(backend.error()));
                s.renderer = Backend::Default;
            }
            return {};
        }
    }
    return {};
}

// Null stands for none, so a value of 0 stays distinct from no value. It also writes `lock_after`,
// which is no colour.
void write_number_or_null(json::Writer& out, const std::optional<Colour>& colour) {
    if (colour) {
        out.unsigned_integer(*colour);
    } else {
        out.null();
    }
}

// An empty text is written as "" and none as null, so the two stay distinct when read back.
void write_optional_string(json::Writer& out, const std::optional<std::string>& text) {
    if (text) {
        out.string(*text);
    } else {
        out.null();
    }
}

void write_strings(json::Writer& out, const std::vector<std::string>& texts) {
    out.begin_array();
    for (const std::string& text : texts) out.string(text);
    out.end_array();
}

void write_numbers(json::Writer& out, const std::vector<std::uint32_t>& numbers) {
    out.begin_array();
    for (const std::uint32_t number : numbers) out.unsigned_integer(number);
    out.end_array();
}

// Writes an object whose names have to match the field tables above letter for letter, as they are
// typed here a second time. Each key is followed by exactly one value, and the begin and end calls
// pair up; text() relies on the writer staying ok through all of it. Values equal to the defaults
// are written too.
void write_settings(json::Writer& out, const Settings& s) {
    out.begin_object();
    out.key("notebooks");
    write_strings(out, s.notebooks);
    out.key("current");
    write_optional_string(out, s.current);
    out.key("sidebar");
    out.boolean(s.sidebar);
    out.key("recent_fonts");
    write_strings(out, s.recent_fonts);
    out.key("toolbar");
    out.begin_object();
    out.key("highlight");
    write_number_or_null(out, s.toolbar.highlight);
    out.key("font_color");
    write_number_or_null(out, s.toolbar.font_color);
    out.key("bullets");
    write_numbers(out, s.toolbar.bullets);
    out.key("numbering");
    write_numbers(out, s.toolbar.numbering);
    out.key("pen");
    out.unsigned_integer(s.toolbar.pen);
    out.key("symbols");
    write_strings(out, s.toolbar.symbols);
    out.end_object();
    out.key("user_name");
    write_optional_string(out, s.user_name);
    out.key("color_scheme");
    out.string(SCHEMES[static_cast<std::size_t>(s.color_scheme)]);
    out.key("light_pages");
    out.boolean(s.light_pages);
    out.key("hide_spelling");
    out.boolean(s.hide_spelling);
    out.key("ignore_markdown");
    out.boolean(s.ignore_markdown);
    out.key("search_scope");
    out.string(SCOPES[static_cast<std::size_t>(s.search_scope)]);
    out.key("tags");
    if (s.tags) {
        out.begin_array();
        for (const NoteTag& tag : *s.tags) {
            out.begin_object();
            out.key("label");
            out.string(tag.label);
            out.key("shape");
            out.unsigned_integer(tag.shape);
            out.key("color");
            write_number_or_null(out, tag.color);
            out.key("highlight");
            write_number_or_null(out, tag.highlight);
            // Left out when there is none, where the colours are written as null; reading allows
            // that because `art` is Defaulted.
            if (tag.art) {
                out.key("art");
                out.string(*tag.art);
            }
            out.end_object();
        }
        out.end_array();
    } else {
        out.null();
    }
    out.key("manual_updates");
    out.boolean(s.manual_updates);
    out.key("ignore_pen_pressure");
    out.boolean(s.ignore_pen_pressure);
    out.key("ignore_grid");
    out.boolean(s.ignore_grid);
    out.key("default_font");
    out.begin_object();
    out.key("face");
    out.string(s.default_font.face);
    out.key("size");
    out.f32(s.default_font.size);
    out.key("color");
    write_number_or_null(out, s.default_font.color);
    out.end_object();
    out.key("page_tabs_left");
    out.boolean(s.page_tabs_left);
    out.key("navigation_bar_right");
    out.boolean(s.navigation_bar_right);
    out.key("servers");
    write_strings(out, s.servers);
    out.key("keys");
    out.begin_object();
    // The names come from the map's own keys, so each is written once, even if the file that was
    // read had it twice.
    for (const auto& [command, chords] : s.keys) {
        out.key(command);
        write_strings(out, chords);
    }
    out.end_object();
    out.key("recent");
    out.begin_array();
    for (const navigation::Place& place : s.recent) navigation::write_place(out, place);
    out.end_array();
    out.key("panes");
    if (s.panes) {
        write_panes(out, *s.panes);
    } else {
        out.null();
    }
    out.key("passwords");
    out.begin_object();
    out.key("lock_after");
    write_number_or_null(out, s.passwords.lock_after);
    out.key("lock_on_leave");
    out.boolean(s.passwords.lock_on_leave);
    out.end_object();
    out.key("live");
    out.begin_object();
    out.key("presence");
    out.boolean(s.live.presence);
    out.key("picture");
    out.boolean(s.live.picture);
    out.key("relay");
    write_optional_string(out, s.live.relay);
    out.end_object();
    out.key("notebook_theme");
    write_optional_string(out, s.notebook_theme);
    out.key("renderer");
    out.string(s.renderer.name());
    out.end_object();
}

void ignoring(const std::filesystem::path& path, const std::string& why) {
    const std::string line = "Ignoring the settings in " + path.string() + ": " + why + "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace

std::expected<Backend, std::string> Backend::named(std::string_view name) {
    // Compares with these four alone; the sentence below lists the same names, so the two change
    // together. The comparison is exact: "D3D11" is not accepted.
    for (const Value value : {Default, D3d12, D3d11, Gl}) {
        if (name == NAMES[value]) return Backend(value);
    }
    return std::unexpected("Unknown renderer " + std::string(name) +
                           "; use one of default, d3d12, d3d11, gl.");
}

std::string_view Backend::name() const {
    // at() checks the range: a value past the nine names throws instead of reading beyond them.
    // label does the same.
    return NAMES.at(value);
}

std::string_view Backend::label() const {
    return LABELS.at(value);
}

std::expected<Parsed, json::Error> Settings::parse(std::span<const std::uint8_t> text) {
    {
        json::Reader any(text);
        RETURN_IF_ERROR(
            json::read_document(any, [](json::Reader& in) { return json::read_value(in); }));
    }
    // Objects, or the array form of a record (its values in key order), as everywhere inside.
    json::Reader in(text);
    // Starts from the defaults, which the record read overwrites key by key; warnings gather
    // beside them and are left for the caller to print.
    Parsed parsed;
    auto done = json::read_record(in, SETTINGS, [&](std::size_t field, json::Reader& value) {
        return read_field(field, value, parsed);
    });
    if (!done) return std::unexpected(done.error());
    RETURN_IF_ERROR(in.finish());
    return parsed;
}

Settings Settings::load(const std::filesystem::path& path) {
    // Drops the flag that says whether the file may be written over, so a caller that will save
    // needs read instead.
    return read(path).settings;
}

Loaded Settings::read(const std::filesystem::path& path) {
    // A file that is there and could not be taken in moves aside before anything writes over it;
    // when it cannot move, nothing writes.
    const auto keep_aside = [&path]() -> bool {
        // The answer is whether `path` may be written later. If there is no plain file at the
        // path, or its kind cannot be told, there is nothing to keep and the answer is yes.
        auto kind = base::os::attributes(path, true);
        if (!kind || kind->type != base::os::EntryType::File) return true;
        const std::filesystem::path kept = unreadable_path(path);
        // Replaces a file kept earlier under that name, so only the latest unreadable one
        // survives.
        if (auto moved = base::os::rename_replace(path, kept); !moved) {
            std::fputs(("Couldn't keep the unreadable settings aside (" +
                        system_text(moved.error()) + "); they won't be written over\n")
                           .c_str(),
                       stderr);
            return false;
        }
        std::fputs(("Kept the unreadable settings as " + kept.string() + "\n").c_str(), stderr);
        return true;
    };
    auto bytes = base::os::read_whole(path, READ_LIMIT);
    if (!bytes) {
        const base::os::Kind kind = bytes.error().kind;
        // No file yet is the normal first start: defaults, no message, and writing allowed.
        if (kind == base::os::Kind::NotFound || kind == base::os::Kind::NotADirectory) {
            return Loaded{default_(), true};
        }
        ignoring(path, system_text(bytes.error()));
        return Loaded{default_(), keep_aside()};
    }
    auto parsed = parse(*bytes);
    // One value of a wrong type is enough to come here. The keys read before it are given up too,
    // and the file is moved aside so that a later save does not destroy it.
    if (!parsed) {
        ignoring(path, parsed.error().to_string());
        return Loaded{default_(), keep_aside()};
    }
    // Warnings leave the file in place, but what was passed over is not in the settings, so the
    // next save writes the file without it.
    for (const std::string& warning : parsed->warnings) {
        std::fputs((warning + "\n").c_str(), stderr);
    }
    return Loaded{std::move(parsed->settings), true};
}

std::vector<std::uint8_t> Settings::text() const {
    std::vector<std::uint8_t> out;
    json::TextWriter writer(out, json::Style::Pretty);
    write_settings(writer, *this);
    // A finite record of bounded depth: nothing in it is refused.
    quillmere_invariant(writer.ok(), "settings always have a text");
    return out;
}

// Writes a second file and renames it over the first, so a failure at any step before the rename
// leaves the old settings as they were; a partial file left behind is removed by the next save.
std::expected<void, base::os::Error> Settings::save(const std::filesystem::path& path) const {
    if (path.has_parent_path()) {
        if (auto made = base::os::create_private_folders(path.parent_path()); !made) return made;
    }
    const std::filesystem::path partial = partial_path(path);
    // create_new takes only a name not yet in use, so the remains of an interrupted save go first;
    // having none is the usual case and no error.
    if (auto removed = base::os::remove_file(partial);
        !removed && removed.error().kind != base::os::Kind::NotFound) {
        return removed;
    }
    ASSIGN_OR_RETURN(auto file, base::os::File::create_new(partial));
    const std::vector<std::uint8_t> bytes = text();
    if (auto written = base::os::write_all_at(file, 0, bytes); !written) return written;
    // Flushed before the rename: otherwise a power cut could leave the new name on a file whose
    // bytes never reached the disk.
    if (auto flushed = file.flush(); !flushed) return flushed;
    // Closed first, as Windows can refuse to rename a file that is still open; a close that fails
    // also stops the rename.
    if (auto closed = file.close(); !closed) return closed;
    return base::os::rename_replace(partial, path);
}

std::filesystem::path unreadable_path(const std::filesystem::path& path) {
    // The name is fixed and does not follow that of `path`; only the folder is shared, which keeps
    // the rename within one folder.
    return path.parent_path() / "settings.unreadable.json";
}

std::filesystem::path partial_path(const std::filesystem::path& path) {
    std::filesystem::path partial = path;
    // "settings.json" becomes "settings.partial" beside it; replace_extension puts in the dot
    // itself.
    partial.replace_extension("partial");
    return partial;
}

}  // namespace quillmere::settings
