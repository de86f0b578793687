/*
 * Takes a start from its arguments and environment to the end of the window's run. The arguments
 * are first sorted into options, then judged together and turned into a record of folders,
 * settings and input. With that record the start either hands its paths to a running window or
 * creates the event loop, whose proxy carries replay steps and later starts' paths to the window's
 * thread, and runs the app. A failure on the way mostly comes back as an `Error` and ends the
 * start; a few side services only report theirs on standard error.
 */
#include "quillmere/launch.hpp"

#include <array>
#include <charconv>
#include <cstdio>

#include "base/os/folder.hpp"
#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "crash-report/report/report.hpp"
#include "notebook/task/task.hpp"
#include "onestore/json/reader.hpp"
#include "quillmere/app.hpp"
#include "quillmere/library/locate.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/platform/associations.hpp"
#include "quillmere/platform/chrome.hpp"
#include "quillmere/platform/dialogs.hpp"
#include "quillmere/platform/instance.hpp"
#include "quillmere/platform/loop.hpp"
#include "quillmere/platform/programs.hpp"
#include "quillmere/replay/driver.hpp"
#include "quillmere/update/stage.hpp"
#include "quillmere/update/updates.hpp"

namespace quillmere {

// False until `launch` has its record; it is set there before the instance claim and the event
// loop.
std::atomic<bool> AUTOMATED{false};

namespace {

// A section file is at most 2 GiB (its offsets are 32-bit); a text file for a temporary page is
// read whole too.
constexpr std::uint64_t SECTION_LIMIT = std::uint64_t{1} << 31;
// 1 GiB, which also bounds the replay script.
constexpr std::uint64_t TEXT_LIMIT = std::uint64_t{1} << 30;

bool valid_utf8(std::string_view text) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    return onestore::json::valid_utf8(begin, begin + text.size());
}

[[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> read_file(const std::string& path,
                                                                        std::uint64_t limit) {
    auto bytes = base::os::read_whole(path, limit);
    if (!bytes) return std::unexpected(Error::io(bytes.error(), path));
    return std::move(*bytes);
}

// The text file's lines, each a paragraph; a trailing line feed leaves a last, empty one, and
// carriage returns stay in the text.
std::vector<std::string> paragraphs_of(std::string_view text) {
    std::vector<std::string> out;
    // The loop ends only by the return for a missing line feed. "a\n\nb" gives "a", "" and "b",
    // and an empty text gives one empty paragraph.
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

[[nodiscard]] std::expected<float, Error> width_of(const std::string& text) {
    float width = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), width);
    // Both tests are needed: an empty text or " 480" sets `ec`, while "480pt" parses as 480 and is
    // caught only because `ptr` stops at the "p".
    if (parsed.ec != std::errc{} || parsed.ptr != text.data() + text.size()) {
        return std::unexpected(
            Error::plain("The width must be a number of points, not \"" + text + "\"."));
    }
    return width;
}

// A page option and what it loaded.
struct Loaded {
    // True for "--reference", whose page stands beside the text; false for "--page", whose page is
    // shown alone.
    bool reference = false;
    onestore::page::Page page;
    // Holds the bytes behind the page, so the two are moved on together.
    std::shared_ptr<const onestore::section::Arena> arena;
};

// What the arguments said, before `read_launch` judges which of them go together. An optional left
// empty means that the option was not given, which is what lets the environment or a default in
// later.
struct Options {
    std::optional<Loaded> page;
    std::optional<Input::Section> section;
    std::optional<std::string> notebook;
    std::optional<std::string> cache;
    std::optional<std::string> settings;
    std::optional<settings::Backend> renderer;
    std::optional<std::string> screenshot;
    std::vector<std::string> substitute_fonts;
    // Links and places to open, which `launch` may hand to a window already running.
    std::vector<std::string> paths;
    // What `positional` recognised as nothing else: in the end a text file and its width, or
    // nothing.
    std::vector<std::string> plain;
};

// The options of one text each; a later one replaces an earlier one.
struct TextOption {
    std::string_view name;
    Sentence missing;
    // The member of `Options` that takes the text, so that one branch of `read_options` can store
    // every option of the table.
    std::optional<std::string> Options::*field;
};
constexpr std::array TEXT_OPTIONS = {
    TextOption{"--notebook", Sentence::NotebookOptionWithoutFolder, &Options::notebook},
    TextOption{"--cache", Sentence::CacheOptionWithoutFolder, &Options::cache},
    TextOption{"--settings", Sentence::SettingsOptionWithoutFile, &Options::settings},
    TextOption{"--screenshot", Sentence::ScreenshotOptionWithoutPrefix, &Options::screenshot},
};

// Null means that the argument is no option of the table, and `read_options` goes on to its
// remaining tests.
const TextOption* text_option(std::string_view argument) {
    for (const TextOption& option : TEXT_OPTIONS) {
        if (option.name == argument) return &option;
    }
    return nullptr;
}

// The positional argument `argument`: a link, a "file://" path, a notebook place, or plain.
[[nodiscard]] std::expected<void, Error> positional(const std::string& argument, Options& options) {
    // A link is kept exactly as it came, and tested first so that it is never looked up as a place
    // on disk.
    if (argument.starts_with("quillmere:")) {
        options.paths.push_back(argument);
        return {};
    }
    if (valid_utf8(argument) && argument.size() > 6 && argument.starts_with("file://")) {
        options.paths.push_back(library::decode(std::string_view(argument).substr(7)));
        return {};
    }
    if (library::locate(argument)) {
        std::error_code failed;
        const std::filesystem::path absolute = std::filesystem::absolute(argument, failed);
        if (failed) {
            return std::unexpected(Error::io(base::os::Error::from_code(failed.value()), argument));
        }
        // Absolute, since the path may be handed to a running window whose working folder is
        // another one.
        options.paths.push_back(base::unicode::lossy_utf8(absolute.native()));
        return {};
    }
    options.plain.push_back(argument);
    return {};
}

// Walks the arguments from left to right, each option moving `i` over the values it takes, so that
// a value is never read as an option itself. The first failure ends the walk.
[[nodiscard]] std::expected<Options, Error> read_options(std::span<const std::string> arguments) {
    Options options;
    const std::size_t count = arguments.size();
    // The value after option `i`, or the option's message.
    const auto value = [&](std::size_t i, Sentence missing) -> std::expected<std::string, Error> {
        if (i + 1 >= count) return std::unexpected(Error::plain(missing));
        return arguments[i + 1];
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--reference" || argument == "--page") {
            if (i + 1 >= count)
                return std::unexpected(Error::plain(Sentence::PageOptionWithoutSection));
            if (i + 2 >= count)
                return std::unexpected(Error::plain(Sentence::PageOptionWithoutTitle));
            // Tested before the load, so a second page option costs no reading of its section.
            if (options.page) return std::unexpected(Error::plain(Sentence::OnlyOnePage));
            auto arena = std::make_shared<onestore::section::Arena>();
            ASSIGN_OR_RETURN(auto page, load_page(arguments[i + 1], arguments[i + 2], *arena));
            options.page = Loaded{argument == "--reference", std::move(page), std::move(arena)};
            // Leaves `i` on the title, and the loop's own step goes past it: an option at 0 has
            // its values at 1 and 2, and the walk goes on at 3.
            i += 2;
        } else if (argument == "--section") {
            if (i + 1 >= count) {
                return std::unexpected(Error::plain(Sentence::SectionOptionWithoutSection));
            }
            if (i + 2 >= count) {
                return std::unexpected(Error::plain(Sentence::SectionOptionWithoutTitle));
            }
            if (options.page || options.section) {
                return std::unexpected(Error::plain(Sentence::OnlyOnePage));
            }
            // Only the title has to be UTF-8, as it is for `load_page`; the section path is passed
            // on as typed.
            if (!valid_utf8(arguments[i + 2])) {
                return std::unexpected(Error::plain(Sentence::TitleNotUnicode));
            }
            options.section = Input::Section{arguments[i + 1], arguments[i + 2]};
            i += 2;
        } else if (const auto* option = text_option(argument)) {
            // `value` gets the option's own index and looks one further, while `i` is left on the
            // text for the loop to step over. With "--cache" at 2, the folder is read from 3 and
            // the walk goes on at 4.
            ASSIGN_OR_RETURN(auto text, value(i++, option->missing));
            options.*(option->field) = std::move(text);
        } else if (argument == "--renderer") {
            ASSIGN_OR_RETURN(auto name, value(i++, Sentence::RendererOptionWithoutName));
            // Resolved here, so an unknown name ends the start with the backend's own message.
            auto backend = settings::Backend::named(name);
            if (!backend) return std::unexpected(Error::plain(std::move(backend.error())));
            options.renderer = *backend;
        } else if (argument == "--substitute-font") {
            ASSIGN_OR_RETURN(auto font, value(i++, Sentence::SubstituteFontOptionWithoutFile));
            options.substitute_fonts.push_back(std::move(font));
        } else RETURN_IF_ERROR(positional(argument, options));
    }
    return options;
}

}  // namespace

// Reads the whole section into `arena` and picks the page by its exact title. The caller has to
// keep the arena for as long as it uses the page, which is why the page options store both.
std::expected<onestore::page::Page, Error> load_page(const std::string& path,
                                                     const std::string& title,
                                                     onestore::section::Arena& arena) {
    ASSIGN_OR_RETURN(auto bytes, read_file(path, SECTION_LIMIT));
    auto section = onestore::section::Section::open(arena, std::move(bytes));
    if (!section) return std::unexpected(Error::store(section.error()));
    if (!valid_utf8(title)) return std::unexpected(Error::plain(Sentence::TitleNotUnicode));
    // The page list's titles are the pages' own, field codes taken out.
    auto pages = section->pages();
    if (!pages) return std::unexpected(Error::store(pages.error()));
    std::optional<onestore::revisions::ExGuid> found;
    for (const auto& entry : *pages) {
        if (entry.title != title) continue;
        // The walk goes on after a match because a title that two pages share is refused, not
        // settled in favour of the first.
        if (found) {
            return std::unexpected(Error::plain(Sentence::MoreThanOnePageHasTitle));
        }
        found = entry.space;
    }
    if (!found) return std::unexpected(Error::plain(Sentence::NoPageHasTitle));
    auto page = section->page(*found);
    if (!page) return std::unexpected(Error::store(page.error()));
    return std::move(*page);
}

// Judges the options together, then fills the record in an order that matters: the settings come
// before the input, because a library input copies its notebooks from them, and "--notebook" comes
// after, because it edits that input.
std::expected<LaunchRecord, Error> read_launch(std::span<const std::string> arguments,
                                               const platform::Environment& environment) {
    ASSIGN_OR_RETURN(auto read, read_options(arguments));
    Options& options = read;

    // The environment is asked only when no option named a renderer. A value that is not UTF-8 is
    // passed over, but a readable name that no backend has ends the start.
    if (!options.renderer) {
        if (const auto named = environment("QUILLMERE_RENDERER"); named && valid_utf8(*named)) {
            auto backend = settings::Backend::named(*named);
            if (!backend) return std::unexpected(Error::plain(std::move(backend.error())));
            options.renderer = *backend;
        }
    }
    // Being set is enough, whatever the script holds. An automated run leaves the user's own
    // settings file alone, below.
    const bool automated =
        options.screenshot.has_value() || environment("QUILLMERE_REPLAY").has_value();

    // A "--reference" page still leaves room for a text file beside it; a "--page" does not.
    const bool page_only = options.page && !options.page->reference;
    std::vector<std::string> paragraphs;
    std::optional<float> width;
    // Three cases. A notebook allows no plain argument, section or page. A start with neither a
    // section nor a lone page takes up to two plain arguments, so "notes.txt 400" is a text file
    // laid out 400 points wide. A section or lone page takes none.
    if (options.notebook) {
        if (!options.plain.empty() || options.section || options.page) {
            return std::unexpected(Error::plain(Sentence::OneOfNotebookPageOrSection));
        }
    } else if (!options.section && !page_only) {
        if (options.plain.size() >= 3) return std::unexpected(Error::plain(Sentence::Usage));
        if (!options.plain.empty()) {
            // Read before any folder or settings are looked up, so an unreadable text file ends
            // the start first.
            ASSIGN_OR_RETURN(auto text, read_file(options.plain[0], TEXT_LIMIT));
            paragraphs = paragraphs_of(base::unicode::lossy_utf8(
                std::string_view(reinterpret_cast<const char*>(text.data()), text.size())));
        }
        if (options.plain.size() == 2) {
            ASSIGN_OR_RETURN(auto parsed, width_of(options.plain[1]));
            width = parsed;
        }
    } else if (!options.plain.empty()) {
        return std::unexpected(Error::plain(Sentence::OneOfNotebookPageOrSection));
    }

    LaunchRecord record;
    // With "--cache" the data folder is never looked up, so a missing one cannot end the start.
    if (options.cache) {
        record.launch.cache_dir = *options.cache;
    } else if (auto folder = platform::data_folder(environment)) {
        record.launch.cache_dir = std::move(*folder);
    } else {
        return std::unexpected(Error::plain(Sentence::HomeNotSet));
    }

    std::optional<std::filesystem::path> settings_file;
    // "--settings" counts in automated runs too. Without it such a run gets no file at all: it
    // starts from the defaults and has no path to save to.
    if (options.settings) {
        settings_file = *options.settings;
    } else if (auto folder = platform::config_folder(environment); folder && !automated) {
        settings_file = *folder / "settings.json";
    }
    if (settings_file) {
        // A file that could neither be read nor moved aside is never written over.
        settings::Loaded loaded = settings::Settings::read(*settings_file);
        record.launch.settings = std::move(loaded.settings);
        // Left empty otherwise, which also keeps `launch` from placing a crash report there.
        if (loaded.writable) record.launch.settings_path = std::move(settings_file);
    } else {
        record.launch.settings = settings::Settings::default_();
    }

    // The order decides: a section, a lone page, a text with or without its reference, and the
    // settings' notebooks when nothing else was asked for.
    if (options.section) {
        record.input.value = std::move(*options.section);
    } else if (page_only) {
        record.input.value =
            Input::Page{std::move(options.page->page), std::move(options.page->arena)};
    } else if (!options.plain.empty() || options.page) {
        Input::Text text;
        // Only a "--reference" page gets this far, as the branch above took the other kind.
        if (options.page) {
            text.reference = std::move(options.page->page);
            text.arena = std::move(options.page->arena);
        }
        text.paragraphs = std::move(paragraphs);
        // Looks at `text.reference`, so it has to follow the move above. A given width wins;
        // otherwise it is 468 beside a reference and 480 alone.
        text.width = width.value_or(text.reference ? 468.0f : 480.0f);
        record.input.value = std::move(text);
    } else {
        record.input.value = Input::Library{
            record.launch.settings.notebooks, record.launch.settings.current, {}, {}};
    }
    if (options.notebook) {
        // The input is a `Library` here, since a plain argument, section or page beside
        // "--notebook" was refused above; with another input `show` would do nothing. Only the
        // input changes, not the settings in the record.
        RETURN_IF_ERROR(record.input.show(*options.notebook));
    }

    record.paths = std::move(options.paths);
    record.substitute_fonts = std::move(options.substitute_fonts);
    record.screenshot = std::move(options.screenshot);
    // Still empty when neither an option nor the environment named one.
    record.renderer = options.renderer;
    record.automated = automated;
    return record;
}

// Comes back once the window's loop has ended, the paths were handed over, an update was finished,
// or a step failed.
std::expected<void, Error> launch(std::span<const std::string> arguments) {
    // A staged build finishing its own install: nothing else of the start happens.
    if (!arguments.empty() && arguments.front() == "--finish-update") {
        update::Finishing finishing;
        finishing.key = update::release_key();
        finishing.own = platform::program_path().value_or(std::filesystem::path());
        // `finish` gets the arguments after the flag, without the flag itself.
        if (auto finished = update::finish(arguments.subspan(1), finishing); !finished) {
            return std::unexpected(Error::plain(std::move(finished.error())));
        }
        return {};
    }
    const platform::Environment environment = platform::system_environment();
    ASSIGN_OR_RETURN(auto record, read_launch(arguments, environment));
    AUTOMATED = record.automated;
    // One window per cache folder: a later start hands its paths to the running one and ends,
    // before it opens a display.
    std::optional<platform::instance::Server> server;
    // Only library starts share a window; a page, a text, a section or a screenshot run opens its
    // own and takes no paths from later starts.
    if (std::holds_alternative<Input::Library>(record.input.value) && !record.screenshot) {
        if (const auto runtime = platform::instance::runtime_folder(environment)) {
            auto claimed =
                platform::instance::claim(*runtime, record.launch.cache_dir, record.paths);
            if (std::holds_alternative<platform::instance::HandedOver>(claimed)) return {};
            // After any other outcome `server` stays empty, and the window opens without listening
            // for later starts.
            if (auto* first = std::get_if<platform::instance::Server>(&claimed)) {
                server.emplace(std::move(*first));
            }
        }
    }
    // The desktop's light or dark is read meanwhile, so the first frame rarely waits for it.
    platform::watch_appearance();
    std::optional<std::string> script;
    if (const auto replay_path = environment("QUILLMERE_REPLAY")) {
        // Read before the event loop is created, so an unreadable script ends the start without
        // one.
        ASSIGN_OR_RETURN(auto bytes, read_file(*replay_path, TEXT_LIMIT));
        script = base::unicode::lossy_utf8(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

    ASSIGN_OR_RETURN(auto loop, platform::EventLoop::create());
    // The driver posts into the proxy, which keeps the steps until the loop runs.
    if (script) {
        RETURN_IF_ERROR(replay(*script, (loop)->proxy()));
    }
    // Dialogs reach the window through it.
    platform::set_quit((loop)->proxy());
    // Registered for the user's Open With lists, away from the window's thread; never from a
    // screenshot run or a build folder.
    if (!record.screenshot) {
        if (const auto program = platform::program_path();
            program && !platform::below_cache_tag(*program)) {
            (void)start_thread([program = *program, environment] {
                // Works on its own copies of the path and the environment, since nothing here
                // waits for the thread and it may still run when `launch` has returned.
                platform::offer_to_open(program, environment);
            });
        }
    }
    if (server) {
        const bool serving =
            server->serve([proxy = (loop)->proxy()](std::vector<std::string> paths) {
                (void)proxy.send(UserEvent{UserEvent::Open{std::move(paths)}});
            });
        // Not a reason to stop: the window runs all the same, only without later starts' paths.
        if (!serving) std::fputs("Cannot serve later starts: no thread could.\n", stderr);
    }
    // Beside the settings (never in the cache folder); automated runs without "--settings" keep none.
    if (record.launch.settings_path && !record.screenshot) {
        // With "--settings /tmp/s.json" the report goes to "/tmp/crash.txt".
        const std::filesystem::path report =
            record.launch.settings_path->parent_path() / "crash.txt";
        if (auto kept = crash_report::set_path(report); !kept) {
            std::fputs(("Cannot keep crash reports: " + kept.error().to_string() + "\n").c_str(),
                       stderr);
        }
    }
    // The record is moved away here, so whatever needs its settings path or screenshot has to come
    // before.
    App app((loop)->proxy(), std::move(record));
    // From here this is the window's thread: whatever waits runs on a job.
    notebook::task::refuse_waits();
    if (auto ran = (loop)->run(app); !ran) return ran;
    // The loop can end well and the app still have failed; its error is handed on here, and no
    // relaunch follows.
    if (app.error) return std::unexpected(std::move(*app.error));
    // Only after the loop has ended without an error, so the new build starts when this window is
    // done.
    if (app.staged_update) {
        if (auto relaunched = update::relaunch(*app.staged_update); !relaunched) {
            return std::unexpected(Error::plain(std::move(relaunched.error())));
        }
    }
    return {};
}

}  // namespace quillmere
