// The command icons, drawn on a 16-unit grid in one hand: 1.2-unit strokes in the foreground
// colour, the accent for the part that says what a command is about, a badge disc in the lower
// right corner for what it does to it (add, remove, lock). Overlays are layers of their own so
// that a base drawing serves several commands.

#include "quillmere/artwork.hpp"

#include <array>
#include <string_view>

namespace quillmere {

namespace {

using commands::Id;
using commands::Kind;

// Wraps finished markup as one complete 16-by-16 SVG document. The helpers below return bare
// elements that can be concatenated freely first, and this is applied once per layer; wrapping a
// result again would nest one document inside another. The body goes in unescaped, so it has to be
// well-formed markup already.
std::string svg(std::string_view body) {
    std::string out = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">)";
    out += body;
    out += "</svg>";
    return out;
}

// The pieces every drawing is made of.
std::string line(std::string_view d, std::string_view width = "1.2") {
    // Both arguments are pasted between double quotes as they stand, so neither may contain one.
    // The width is text rather than a number: the default gives stroke-width="1.2", and "1" thins
    // inner detail. Because fill is "none", a closed path such as the page outline stays hollow
    // and whatever was painted before it shows through.
    return std::string(R"(<path d=")") + std::string(d) +
           R"(" fill="none" stroke="currentColor" stroke-width=")" + std::string(width) + R"("/>)";
}
// The filled counterpart of line(): there is no stroke, so the shape covers exactly its path. It
// carries no class, which leaves "currentColor" to give it the foreground.
std::string solid(std::string_view d) {
    return std::string(R"(<path d=")") + std::string(d) + R"(" fill="currentColor"/>)";
}
// The class is what lets a theme replace the blue, so the fill written here is just the colour in
// the drawing's own text. SVG paints in document order: an accent appended after a line() covers
// the part of the stroke it overlaps, and the base drawings rely on that.
std::string accent(std::string_view d) {
    return std::string(R"(<path class="accent" d=")") + std::string(d) + R"(" fill="#2E6BD4"/>)";
}
// An accent that is stroked, for marks that would mean nothing filled, such as a check or an
// arrow's shaft. The class is the same as in accent(), but here the colour sits in the stroke.
std::string accent_line(std::string_view d) {
    return std::string(R"(<path class="accent" d=")") + std::string(d) +
           R"(" fill="none" stroke="#2E6BD4" stroke-width="1.2"/>)";
}
// Filled like accent(), but under a class of its own, so that the theme can colour it separately
// from the accent.
std::string highlight(std::string_view d) {
    return std::string(R"(<path class="highlight" d=")") + std::string(d) + R"(" fill="#FFE066"/>)";
}
// Glyph strokes for use on top of a coloured shape. With neither a class nor "currentColor" they
// stay white whatever the theme does to the shape beneath.
std::string white(std::string_view d) {
    return std::string(R"(<path d=")") + std::string(d) +
           R"(" fill="none" stroke="#FFFFFF" stroke-width="1.2"/>)";
}
// A disc in the lower right corner, cut out of what lies under it by a ring of the window's
// colour being absent: the disc itself is drawn a little larger than its glyph needs.
std::string disc(bool badge) {
    // Either way the circle spans 7.5 to 15.5 on both axes, half a unit inside the grid's edge.
    // The flag picks class and colour together: true gives the red "badge", false the blue
    // "accent". Glyphs are centred on 11.5, as the plus is, reaching 2.2 units each way from 9.3
    // to 13.7.
    return badge ? R"(<circle class="badge" cx="11.5" cy="11.5" r="4" fill="#D13438"/>)"
                 : R"(<circle class="accent" cx="11.5" cy="11.5" r="4" fill="#2E6BD4"/>)";
}

// Base drawings.
const std::string PAGE = line("M3.5 1.5H9.5L12.5 4.5V14.5H3.5Z") + line("M9.5 1.5V4.5H12.5");
// Built from PAGE, so it has to stay below it: strings at namespace scope in one source file are
// initialised in the order they are written, and PAGE would still be unconstructed if this came
// first. The same holds for the overlays and the pieces they use.
const std::string PAGE_LINES = PAGE + line("M5.5 7.5H10.5M5.5 9.5H10.5M5.5 11.5H8.5", "1");
// The spine is appended last, so it paints over the left edge of the outline. notebook() repeats
// both paths in separate layers; a change to the book's shape has to be made there too, or the
// notebook commands will no longer match the icons built on this one.
const std::string BOOK = line("M3.5 1.5H12.5V14.5H3.5Z") + accent("M3 1H6V15H3Z");
// The tab ends at y 5 and the box's top stroke, centred on 5.5 and 1.2 wide, begins at 4.9, so the
// two meet without a gap.
const std::string TAB = line("M2.5 5.5H13.5V13.5H2.5Z") + accent("M2 2.5H8L9 5H2Z");
// The eyelet is written out as a circle because line() and solid() make paths; it therefore has to
// name its own foreground fill.
const std::string TAG = line("M2.5 2.5H8L13.5 8L8 13.5L2.5 8Z") +
                        R"(<circle cx="5.5" cy="5.5" r="1.2" fill="currentColor"/>)";
// The band runs from x 1 to 15, past the outline's sides at 1.5 and 14.5, and comes after them so
// that it covers their strokes where they cross.
const std::string FOLDER = line("M1.5 3.5H6L7.5 5H14.5V13.5H1.5Z") + accent("M1 5.5H15V7H1Z");
// The two ribs stand 2 units apart and are drawn 1 wide, which leaves a full unit clear between
// them; at the usual 1.2 the gap would shrink to 0.8.
const std::string BIN = line("M3.5 4.5H12.5M6 4.5V2.5H10V4.5M4.5 4.5L5.5 14.5H10.5L11.5 4.5") +
                        line("M7 7V12M9 7V12", "1");
// An SVG arc whose start and end coincide draws nothing, so full circles here stop a hundredth
// short: from 6.5 round to 6.49, with Z closing the rest. The arc starts at the top, which puts
// the centre at (6.5, 6.5) with radius 4. The handle begins at 9.5, just outside the rim's 9.33 on
// the diagonal.
const std::string LENS = line("M6.5 2.5A4 4 0 1 1 6.49 2.5Z") + line("M9.5 9.5L14 14", "1.6");
const std::string PERSON =
    line("M8 2.5A2.5 2.5 0 1 1 7.99 2.5Z") + line("M3 14.5C3 10.5 13 10.5 13 14.5");

// Overlays in the lower right corner.
const std::string PLUS = svg(disc(false) + white("M11.5 9.3V13.7M9.3 11.5H13.7"));
// Red, unlike the plus and the check, because disc(true) picks the badge class. Like the other
// overlays this is already a complete document, ready to be a second layer as it is.
const std::string CROSS = svg(disc(true) + white("M10 10L13 13M13 10L10 13"));
// The same path is passed to notebook() for the notebook's own check, just as the plus and the
// cross are; keep each pair alike.
const std::string CHECK = svg(disc(false) + white("M9.6 11.6L11 13L13.4 10.2"));
// It has no glyph to hold, so it makes a circle of its own with radius 3 instead of using the
// larger disc.
const std::string DOT = svg(R"(<circle class="badge" cx="12" cy="12" r="3" fill="#D13438"/>)");
// No disc here: the filled body is the accent and the shackle takes the foreground. The shackle's
// legs end at y 11, exactly where the body starts.
const std::string LOCK =
    svg(accent("M8.5 11H14.5V15.5H8.5Z") + line("M9.8 11V9.5A1.7 1.7 0 0 1 13.2 9.5V11"));
// Both hands come from one path that turns at (11.5, 11.5), the centre of the disc.
const std::string CLOCK = svg(disc(false) + white("M11.5 9.5V11.5H13"));
const std::string LINK =
    svg(accent_line("M9 13.5H8A2 2 0 0 1 8 9.5H9M12 9.5H13A2 2 0 0 1 13 13.5H12M9.5 11.5H11.5"));
const std::string ARROW = svg(accent_line("M8.5 12H14.5M12 9.5L14.5 12L12 14.5"));
// A small lens made like LENS: the circle has its centre at (10.5, 10) and radius 2.5, and the
// handle leaves from (12.3, 11.8), its rim on the lower right diagonal.
const std::string FIND =
    svg(accent_line("M10.5 7.5A2.5 2.5 0 1 1 10.49 7.5Z") + accent_line("M12.3 11.8L15 14.5"));
// The white circle of radius 1.4 lies on the disc of radius 4, which leaves a blue ring 2.6 units
// thick.
const std::string GEAR =
    svg(disc(false) + R"(<circle cx="11.5" cy="11.5" r="1.4" fill="#FFFFFF"/>)");
// Both parts are filled, so the shoulders need their Z along y 15.5 to form a closed shape; the
// head is the near-complete arc used for the other circles.
const std::string PEOPLE =
    svg(accent("M12 8A1.8 1.8 0 1 1 11.99 8Z") + accent("M8.5 15.5C8.5 12 15.5 12 15.5 15.5Z"));
const std::string SHEET = svg(line("M6.5 4.5H14.5V15.5H6.5Z"));

// Builds a one-layer icon from bare elements and returns a reference that stays good until the
// process's statics are destroyed. Every call adds another icon, even for an equal body, so this
// belongs in the one-time building of the table and not in drawing code.
const Icon& one(std::string body) {
    // Icons are held through pointers because the vector moves its elements as it grows. Moving a
    // unique_ptr leaves the Icon where it is, so references handed out earlier stay valid; a plain
    // vector of Icon would leave the table pointing at freed memory.
    static std::vector<std::unique_ptr<Icon>> kept;
    kept.push_back(std::make_unique<Icon>(Icon{svg(body)}));
    return *kept.back();
}
// The two arguments differ in form: `body` is bare markup and is wrapped here, while `overlay`
// must already have been through svg(). The overlay is copied into the icon, so a temporary such
// as svg(accent(...)) will do, and one overlay string can serve several icons.
const Icon& two(std::string body, const std::string& overlay) {
    static std::vector<std::unique_ptr<Icon>> kept;
    kept.push_back(std::make_unique<Icon>(Icon{svg(body), overlay}));
    return *kept.back();
}
// A notebook drawn with its spine, its badge disc and the badge's glyph as four layers, so that
// a disabled badge can be tinted apart from the book.
const Icon& notebook(std::string glyph, bool badge_colour, std::string extra = {}) {
    // `glyph` is raw path data, which white() turns into an element, but `extra` is finished
    // markup and joins the outline in the first layer. The order of the layers is the order of
    // painting: outline, spine, disc, glyph. With the disc put last, the glyph would vanish under
    // it.
    static std::vector<std::unique_ptr<Icon>> kept;
    kept.push_back(std::make_unique<Icon>(Icon{svg(line("M3.5 1.5H12.5V14.5H3.5Z") + extra),
                                               svg(accent("M3 1H6V15H3Z")), svg(disc(badge_colour)),
                                               svg(white(glyph))}));
    // The reference is to the Icon and not to its slot in the vector, so later calls do not
    // disturb it.
    return *kept.back();
}

// Every icon, reachable by position. The pointers do not own anything: the icons belong to the
// static vectors in one(), two() and notebook(). Those vectors are constructed while the table is
// being built, so they are destroyed after it.
struct Table {
    // Indexed by the numeric value of Kind. The empty initialiser makes every slot null, so a kind
    // that is never set has no icon rather than an indeterminate pointer.
    const Icon* by_kind[commands::KIND_COUNT] = {};
    // This and the next two arrays are indexed by the id's `sub`, and their lengths are the bounds
    // artwork() checks. The order of the drawings must therefore follow the order of those values.
    std::array<const Icon*, 6> toggles{};
    std::array<const Icon*, 3> aligns{};
    std::array<const Icon*, 4> shapes{};
    std::array<const Icon*, 11> styles{};    // the last stands for every index from 10
    std::array<const Icon*, 6> transport{};  // Pause, Stop, back, forward, SeekTo, SeePlayback

    // Keeps the address of `icon` and copies nothing. Pass a reference from one(), two(),
    // notebook() or an entry already set; a temporary Icon would compile too and leave a dangling
    // pointer.
    void set(Kind kind, const Icon& icon) { by_kind[static_cast<std::size_t>(kind)] = &icon; }

    // Order matters where a kind borrows another's drawing: ExportWebsite, Spelling, BulletedList
    // and Themes dereference an entry that has to be set earlier in this body, since it is null
    // until then. Tag, Toggle, Align, Shape, Style and Transport get no entry here because
    // artwork() answers them before it looks in by_kind.
    Table() {
        set(Kind::Settings, one(line("M8 4.5A3.5 3.5 0 1 1 7.99 4.5Z") +
                                line("M8 1V3M8 13V15M1 8H3M13 8H15M3 3L4.4 4.4M11.6 11.6L13 13M13 "
                                     "3L11.6 4.4M4.4 11.6L3 13") +
                                accent("M8 6.5A1.5 1.5 0 1 1 7.99 6.5Z")));
        set(Kind::NewNotebook, notebook("M11.5 9.3V13.7M9.3 11.5H13.7", false));
        set(Kind::OpenNotebook,
            one(line("M1.5 3.5H6L7.5 5H13.5V7") + line("M1.5 3.5V13.5H12L14.5 7.5H4L1.5 13.5") +
                accent("M4.4 8H13.8L11.6 13H2.4Z")));
        set(Kind::OpenFromServer, one(line("M2.5 2.5H13.5V6.5H2.5ZM2.5 9.5H13.5V13.5H2.5Z") +
                                      accent("M4 4H6V5H4ZM4 11H6V12H4Z")));
        set(Kind::OpenShared, two(BOOK, PEOPLE));
        set(Kind::LiveShare, notebook("M10 11.5H13M11.8 10L13.3 11.5L11.8 13", false,
                                      line("M8.5 4.5A2 2 0 0 1 10.5 6.5", "1")));
        set(Kind::CloseNotebook, notebook("M10 10L13 13M13 10L10 13", true));
        set(Kind::NewSection, two(TAB, PLUS));
        set(Kind::NewSectionGroup, two(FOLDER, PLUS));
        set(Kind::NewPage, two(PAGE, PLUS));
        set(Kind::NewSubpage,
            two(line("M5.5 1.5H10.5L13.5 4.5V14.5H5.5Z") + line("M2.5 3.5V9.5H4.5", "1"), PLUS));
        set(Kind::PageVersions, two(PAGE_LINES, CLOCK));
        set(Kind::CopyPageLink, two(PAGE_LINES, LINK));
        set(Kind::ExportWebsite, *by_kind[static_cast<std::size_t>(Kind::CopyPageLink)]);
        set(Kind::MoveOrCopyPage, two(PAGE, ARROW));
        set(Kind::PasswordProtect, two(TAB, LOCK));
        set(Kind::LockAll, one(accent("M3 7H13V14.5H3Z") + line("M5 7V4.5A3 3 0 0 1 11 4.5V7") +
                               white("M8 9.5V12")));
        set(Kind::ShowNotebook, one(BOOK + line("M8 6A2 2 0 1 1 7.99 6Z", "1")));
        set(Kind::SaveAs, one(line("M2.5 2.5H11.5L13.5 4.5V13.5H2.5Z") +
                              accent("M5 2.5H10.5V6H5Z") + line("M5 13.5V9.5H11V13.5")));
        set(Kind::RecycleBin, one(BIN));
        set(Kind::EmptyRecycleBin, two(BIN, CROSS));
        set(Kind::MarkRead, two(PAGE, CHECK));
        set(Kind::MarkNotebookRead, notebook("M9.6 11.6L11 13L13.4 10.2", false));
        set(Kind::ShowUnread, notebook("M11.5 11.5H11.6", true));
        set(Kind::NextUnread, two(PAGE_LINES, DOT));
        set(Kind::ExportPdf,
            one(PAGE + accent("M2 8.5H11V13H2Z") + white("M3.5 12V9.8H5A.9 .9 0 0 1 5 11.6H3.5")));
        set(Kind::Print, one(line("M4.5 6.5V1.5H11.5V6.5M4.5 11.5H1.5V6.5H14.5V11.5H11.5") +
                             line("M4.5 9.5H11.5V14.5H4.5Z") + accent("M12 8H13V9H12Z")));
        set(Kind::Undo,
            one(line("M3.5 6.5H10A3.5 3.5 0 0 1 10 13.5H7") + accent("M1.5 6.5L5 3V10Z")));
        set(Kind::Redo,
            one(line("M12.5 6.5H6A3.5 3.5 0 0 0 6 13.5H9") + accent("M14.5 6.5L11 3V10Z")));
        set(Kind::Cut,
            one(line("M5.5 1.5L10.5 10M10.5 1.5L5.5 10") +
                accent_line("M4.5 10.5A2 2 0 1 1 4.49 10.5ZM11.5 10.5A2 2 0 1 1 11.49 10.5Z")));
        set(Kind::Copy, one(line("M5.5 4.5H13.5V14.5H5.5Z") + line("M2.5 11.5V1.5H10.5") +
                            accent("M7.5 7H11.5V8H7.5ZM7.5 9.5H11.5V10.5H7.5Z")));
        set(Kind::Paste, one(line("M4.5 2.5H2.5V14.5H7.5M11.5 2.5H13.5V6.5") +
                             accent("M5 1H11V4H5Z") + line("M8.5 7.5H14.5V14.5H8.5Z")));
        set(Kind::FormatPainter,
            one(line("M2.5 1.5H12.5V5.5H2.5Z") + line("M12.5 3.5H14.5V7.5H8V9.5") +
                accent("M7 9.5H9V15H7Z") + highlight("M3.5 2.5H11.5V4.5H3.5Z")));
        set(Kind::SelectAll, one(line("M1.5 1.5H4M6 1.5H10M12 1.5H14.5V4M14.5 6V10M14.5 "
                                      "12V14.5H12M10 14.5H6M4 14.5H1.5V12M1.5 10V6M1.5 4V1.5",
                                      "1") +
                                 accent("M4 4H12V12H4Z")));
        set(Kind::Find, two(PAGE_LINES, FIND));
        set(Kind::Search, one(LENS + accent("M4.5 4.5A2 2 0 0 1 6.5 3.5V4.5Z")));
        set(Kind::SearchResults, two(line("M1.5 3.5H9.5M1.5 7.5H7.5M1.5 11.5H6.5"), FIND));
        set(Kind::GoTo, two(PAGE, svg(accent("M7 11H11V8.5L15 12L11 15.5V13H7Z"))));
        set(Kind::CommandPalette,
            two(line("M1.5 2.5H14.5V13.5H1.5Z"), svg(accent_line("M4 6L6.5 8L4 10M8 10.5H12"))));
        set(Kind::Back, one(line("M13.5 8H3") + accent("M1.5 8L6 3.5V12.5Z")));
        set(Kind::Forward, one(line("M2.5 8H13") + accent("M14.5 8L10 3.5V12.5Z")));
        set(Kind::ZoomIn, one(LENS + accent_line("M4.5 6.5H8.5M6.5 4.5V8.5")));
        set(Kind::ZoomOut, one(LENS + accent_line("M4.5 6.5H8.5")));
        set(Kind::ActualSize,
            one(line("M1.5 2.5H14.5V13.5H1.5Z") + accent("M4 5H5.5V11H4ZM10.5 5H12V11H10.5Z") +
                solid("M7.5 6.5H8.5V7.5H7.5ZM7.5 8.5H8.5V9.5H7.5Z")));
        set(Kind::Sidebar, one(line("M1.5 2.5H14.5V13.5H1.5Z") + accent("M2 3H6V13H2Z")));
        set(Kind::PageList, one(line("M1.5 2.5H14.5V13.5H1.5Z") + accent("M10 3H14V13H10Z") +
                                line("M3.5 5.5H8M3.5 8H8M3.5 10.5H7", "1")));
        set(Kind::PagesMatchTheme, one(PAGE + accent("M5.5 7H10.5V12.5H5.5Z")));
        set(Kind::FullPageView,
            one(line("M1.5 5.5V1.5H5.5M10.5 1.5H14.5V5.5M14.5 10.5V14.5H10.5M5.5 14.5H1.5V10.5") +
                accent("M4.5 4.5H11.5V11.5H4.5Z")));
        set(Kind::HideSpelling,
            one(line("M2 7L4.5 1.5L7 7M3 5H6") + accent_line("M8.5 9.5L10.5 12L14.5 6.5") +
                line("M1.5 13.5Q3 12 4.5 13.5T7.5 13.5", "1")));
        set(Kind::Spelling, *by_kind[static_cast<std::size_t>(Kind::HideSpelling)]);
        set(Kind::MarkdownShortcuts,
            one(line("M1.5 3.5H14.5V12.5H1.5Z") + line("M3.5 10.5V5.5L5.5 8L7.5 5.5V10.5") +
                accent("M10 5H12V8.5H13.5L11 11L8.5 8.5H10Z")));
        set(Kind::PageColor, one(PAGE + accent("M4 5H9.5V5.5H12V14H4Z")));
        set(Kind::Table,
            one(line("M1.5 2.5H14.5V13.5H1.5ZM1.5 6.5H14.5M1.5 10H14.5M6 2.5V13.5M10.5 2.5V13.5",
                     "1") +
                accent("M2 3H14V6H2Z")));
        set(Kind::Picture,
            one(line("M1.5 2.5H14.5V13.5H1.5Z") + accent("M2 13L6.5 7.5L9.5 11L11.5 9L14 13Z") +
                R"(<circle class="highlight" cx="11" cy="5.5" r="1.5" fill="#FFE066"/>)"));
        set(Kind::ScreenClipping,
            one(line("M4.5 1V11.5H15M1 4.5H11.5V15") + accent("M5 5H11V11H5Z")));
        set(Kind::Attachment, one(line("M10.5 5.5L5.5 10.5A1.8 1.8 0 0 0 8 13L13.5 7.5A3.2 3.2 0 0 "
                                       "0 9 3L3.5 8.5A4.5 4.5 0 0 0 10 15")));
        set(Kind::Link, one(line("M7 10.5L5 12.5A2.5 2.5 0 0 1 1.5 9L3.5 7M9 5.5L11 3.5A2.5 2.5 0 "
                                 "0 1 14.5 7L12.5 9") +
                            accent_line("M5.5 10.5L10.5 5.5")));
        set(Kind::InsertSpace,
            one(line("M1.5 2.5H14.5M1.5 13.5H14.5") + accent("M8 4L11 7H9V9H11L8 12L5 9H7V7H5Z")));
        set(Kind::Equation,
            one(line("M12.5 2.5H3.5L8 8L3.5 13.5H12.5") + accent("M11.5 12H13V14.5H11.5Z")));
        set(Kind::Symbol, one(line("M4 13.5H6.5V11.5A5 5 0 1 1 9.5 11.5V13.5H12")));
        set(Kind::Date, one(line("M1.5 3.5H14.5V14.5H1.5Z") + accent("M2 4H14V6.5H2Z") +
                            line("M4.5 1.5V4.5M11.5 1.5V4.5") +
                            solid("M4 8.5H6V10.5H4ZM7 8.5H9V10.5H7ZM10 8.5H12V10.5H10Z")));
        set(Kind::Time, one(line("M8 1.5A6.5 6.5 0 1 1 7.99 1.5Z") + accent_line("M8 4V8H11")));
        set(Kind::DateTime,
            one(line("M1.5 3.5H11.5V11.5H1.5Z") + line("M4 1.5V4.5M9 1.5V4.5") +
                accent("M11.5 8A3.5 3.5 0 1 1 11.49 8Z") + white("M11.5 9.8V11.5H12.8")));
        set(Kind::RecordAudio,
            one(accent("M6 1.5H10V9.5H6Z") +
                line("M3.5 7.5A4.5 4.5 0 0 0 12.5 7.5M8 12V14.5M5.5 14.5H10.5")));
        set(Kind::RecordVideo,
            one(line("M1.5 4.5H10.5V11.5H1.5Z") + accent("M11 7L14.5 4.5V11.5L11 9Z") +
                R"(<circle class="badge" cx="4.5" cy="7" r="1.3" fill="#D13438"/>)"));
        set(Kind::SelectType, one(line("M5.5 2.5V13.5M3.5 2.5H7.5M3.5 13.5H7.5") +
                                  accent("M9 4L14.5 9.5H11.8L13.3 13L12 13.6L10.5 10L9 11.8Z")));
        set(Kind::Pen, one(line("M11 1.5L14.5 5L6 13.5L1.5 14.5L2.5 10Z") +
                           accent("M2.5 10L6 13.5L1.5 14.5Z")));
        set(Kind::Eraser,
            one(line("M9.5 2L14 6.5L7.5 13H4L2 11Z") +
                accent("M2.6 10.6L6.3 6.9L9.6 10.2L6.8 13H4Z") + line("M7.5 13H14.5")));
        set(Kind::Lasso,
            one(line("M8 2C12 2 14.5 3.8 14.5 6S12 10 8 10S1.5 8.2 1.5 6S4 2 8 2Z", "1") +
                accent_line("M4.5 9.5Q3 12 5 13.5T4 15.5")));
        set(Kind::SnapToGrid,
            one(line("M1.5 5.5H14.5M1.5 10.5H14.5M5.5 1.5V14.5M10.5 1.5V14.5", "1") +
                accent("M4 4H7V7H4Z")));
        set(Kind::Highlight,
            one(line("M9.5 1.5L13.5 5.5L7.5 11.5H4.5V8.5Z") + highlight("M1 13H15V15.5H1Z")));
        // No bar of its own: the button draws the last font colour's bar where it would stand.
        set(Kind::FontColor, one(line("M3.5 11L8 1.5L12.5 11M5.2 7.5H10.8")));
        set(Kind::Bullets, one(solid("M2 2.5A1.5 1.5 0 1 1 1.99 2.5ZM2 7A1.5 1.5 0 1 1 1.99 7ZM2 "
                                     "11.5A1.5 1.5 0 1 1 1.99 11.5Z") +
                               line("M5.5 4H14.5M5.5 8.5H14.5M5.5 13H14.5")));
        set(Kind::BulletedList, *by_kind[static_cast<std::size_t>(Kind::Bullets)]);
        set(Kind::Numbering,
            one(line("M2 2.5H3V6M1.8 6H4.2M1.8 8.5Q3.8 7.5 3.8 9.3L1.8 11.5H4.2", "1") +
                line("M6.5 4H14.5M6.5 10H14.5") + accent("M6 13H14.5V14H6Z")));
        set(Kind::Indent, one(line("M1.5 2.5H14.5M6.5 6H14.5M6.5 9.5H14.5M1.5 13.5H14.5") +
                              accent("M1.5 5L4.5 7.8L1.5 10.6Z")));
        set(Kind::Outdent, one(line("M1.5 2.5H14.5M6.5 6H14.5M6.5 9.5H14.5M1.5 13.5H14.5") +
                               accent("M4.5 5L1.5 7.8L4.5 10.6Z")));
        set(Kind::ClearFormatting,
            one(line("M3.5 2.5H12.5M8 2.5L6 13.5") +
                R"(<path class="badge" d="M9.5 9.5L14 14M14 9.5L9.5 14" fill="none" stroke="#D13438" stroke-width="1.4"/>)"));
        set(Kind::Styles, one(line("M2 13.5L6 2.5L10 13.5M3.6 9.5H8.4") +
                              accent("M11 6H15V7.5H11ZM11 9.5H15V11H11ZM11 13H15V14.5H11Z")));
        set(Kind::Themes, *by_kind[static_cast<std::size_t>(Kind::Styles)]);
        set(Kind::CustomizeTags, two(TAG, GEAR));
        set(Kind::RemoveTags, two(TAG, CROSS));
        set(Kind::FindTags, one(TAG + accent_line("M12 9.5A2 2 0 1 1 11.99 9.5Z")));
        set(Kind::ToDoList,
            one(line("M1.5 2.5H5.5V6.5H1.5ZM1.5 9.5H5.5V13.5H1.5Z", "1") +
                accent_line("M2.3 4.5L3.3 5.5L5 3.3") + line("M7.5 4.5H14.5M7.5 11.5H14.5")));
        set(Kind::Help, one(line("M8 1.5A6.5 6.5 0 1 1 7.99 1.5Z") +
                            accent_line("M6 6.2A2 2 0 1 1 8.7 8.1C8 8.4 8 9 8 9.8") +
                            solid("M7.3 11.3H8.7V12.7H7.3Z")));
        set(Kind::CheckForUpdates,
            one(line("M13.5 8A5.5 5.5 0 1 1 11.9 4.1") + accent("M13.5 1.5V6H9Z")));

        // The last two are a cross with a small accent figure. The figure is the same path moved
        // by 9 units, from y 10 to 15 in the lowered one and from 1 to 6 in the raised one, while
        // the cross itself shifts down by 2 to balance it.
        toggles = {
            &one(
                line("M4.5 2.5H9A2.75 2.75 0 0 1 9 8H4.5ZM4.5 8H10A3 3 0 0 1 10 13.5H4.5Z", "1.8")),
            &one(line("M6.5 2.5H12.5M3.5 13.5H9.5M9.5 2.5L6.5 13.5", "1.4")),
            &one(line("M4.5 1.5V7A3.5 3.5 0 0 0 11.5 7V1.5") + accent("M3 13.5H13V14.8H3Z")),
            &one(line("M11.5 3.5Q8 1 5 3T8 8T11 12.5T4.5 12.5") + accent("M1.5 7.4H14.5V8.6H1.5Z")),
            &one(line("M1.5 3.5L8 11.5M8 3.5L1.5 11.5") +
                 accent_line("M10.5 11.2Q11.5 10 12.7 10.6T12 13L10.5 15H14")),
            &one(line("M1.5 5.5L8 13.5M8 5.5L1.5 13.5") +
                 accent_line("M10.5 2.2Q11.5 1 12.7 1.6T12 4L10.5 6H14"))};
        // Left, centre, right. The short lines are 9 units long in all three and only their start
        // moves, from x 1.5 to 3.5 to 5.5; the accent mark on the top line moves with them,
        // starting at x 1, 7 and 13.
        aligns = {
            &one(line("M1.5 2.5H14.5M1.5 6H10.5M1.5 9.5H14.5M1.5 13H10.5") + accent("M1 2H3V3H1Z")),
            &one(line("M1.5 2.5H14.5M3.5 6H12.5M1.5 9.5H14.5M3.5 13H12.5") + accent("M7 2H9V3H7Z")),
            &one(line("M1.5 2.5H14.5M5.5 6H14.5M1.5 9.5H14.5M5.5 13H14.5") +
                 accent("M13 2H15V3H13Z"))};
        // Line, arrow, rectangle and ellipse, drawn wholly in the accent colour.
        shapes = {
            &one(accent_line("M2 14L14 2")),
            &one(accent_line("M2 14L13 3") + accent("M14.5 1.5L13.8 7L9 2.2Z")),
            &one(accent_line("M2.5 3.5H13.5V12.5H2.5Z")),
            &one(accent_line(
                "M8 2.5C11.6 2.5 14.5 5 14.5 8S11.6 13.5 8 13.5S1.5 11 1.5 8S4.4 2.5 8 2.5Z"))};
        // The headings: an H and, as a layer of its own, its level.
        static const std::array<std::string_view, 6> DIGITS = {
            "M10.5 7L12 6V13",
            "M10 7A1.8 1.8 0 1 1 12.5 9L10 13H13.5",
            "M10 6.5H13.2L11.4 9A2 2 0 1 1 10 12.5",
            "M12.5 13V6L9.8 10.8H14",
            "M13.5 6H10.5L10.2 9.2A2 2 0 1 1 10 12.6",
            "M12.8 6.2A3.3 3.3 0 0 0 10.2 10.5A1.6 1.6 0 1 0 11.8 8.5"};
        // Fills styles 0 to 5, so heading level n stands at index n - 1: index 2 pairs the H with
        // the third path. Keeping the digit in a second layer leaves the H identical in all six.
        for (std::size_t i = 0; i < 6; ++i) {
            styles[i] =
                &two(line("M1.5 3V13M7.5 3V13M1.5 8H7.5", "1.4"), svg(accent_line(DIGITS[i])));
        }
        // From here on the index is written out, because these styles share no common drawing.
        // artwork() finds them by that number alone, so exchanging two of them exchanges their
        // icons.
        styles[6] = &one(line("M1.5 13.5H14.5", "1") + solid("M2 2.5H14V4.5H9V11H7V4.5H2Z"));
        styles[7] =
            &one(line("M1.5 4.5H14.5M1.5 8H10.5", "1") + accent("M2 10.5H6V14H2ZM8 10.5H12V14H8Z"));
        styles[8] = &one(accent("M1.5 3H3V13H1.5Z") + line("M5.5 4H14.5M5.5 8H14.5M5.5 12H11.5"));
        styles[9] = &one(line("M5 3.5L1.5 8L5 12.5M11 3.5L14.5 8L11 12.5") +
                         accent_line("M9.5 2.5L6.5 13.5"));
        // Must remain the last element: artwork() clamps to the end of the array, so a style added
        // after it would become the fallback in its place.
        styles[10] = &one(line("M1.5 3.5H14.5M1.5 7H14.5M1.5 10.5H14.5M1.5 14H9.5"));

        // The positions are the ones the Transport case in artwork() writes as plain numbers;
        // change both together. Back and forward are mirror images about x 8: the tips at 1.5 and
        // 8 become 14.5 and 8.
        transport = {&one(accent("M4 2.5H6.5V13.5H4ZM9.5 2.5H12V13.5H9.5Z")),
                     &one(accent("M3 3H13V13H3Z")),
                     &one(accent("M1.5 8L7.5 3V13ZM8 8L14 3V13Z")),
                     &one(accent("M14.5 8L8.5 3V13ZM8 8L2 3V13Z")),
                     &two(line("M1.5 8H14.5"), svg(accent("M8 5A3 3 0 1 1 7.99 5Z"))),
                     &two(PAGE_LINES, svg(accent("M8 7.5L14.5 11.5L8 15.5Z")))};
    }
};

const Table& table() {
    // Built on the first call, and the language lets one thread build while others wait; this also
    // covers the unlocked vectors in one(), two() and notebook(), which are filled from the
    // constructor. The drawings use this file's namespace-scope strings, so the first call must
    // not come from another file's static initialiser that may run before them.
    static const Table made;
    return made;
}

}  // namespace

// Looks up and never draws, so after the first call it costs a switch and an array access. Callers
// have to handle null: besides tags it is the answer for a `sub` past its array, an action with no
// case and a kind that was given no icon.
const Icon* artwork(Id id) {
    const Table& t = table();
    switch (id.kind) {
        case Kind::Tag:
            return nullptr;
        case Kind::Toggle:
            // A `sub` of 6 or more gives null instead of reading past the array; alignments and
            // shapes are guarded in the same way by their own lengths.
            return id.sub < t.toggles.size() ? t.toggles[id.sub] : nullptr;
        case Kind::Align:
            return id.sub < t.aligns.size() ? t.aligns[id.sub] : nullptr;
        case Kind::Shape:
            return id.sub < t.shapes.size() ? t.shapes[id.sub] : nullptr;
        case Kind::Style:
            // Clamped rather than refused, so a style always has an icon: index 4 gives the fifth
            // heading, while 10, 11 and 40 all give the last entry.
            return t.styles[std::min<std::size_t>(id.index(), t.styles.size() - 1)];
        case Kind::Transport: {
            using Action = recording::Transport::Action;
            // The action comes from the id's payload, but the direction of a skip is in `number`,
            // so both parts of the id matter here.
            switch (id.transport_payload().action) {
                case Action::Pause:
                    return t.transport[0];
                case Action::Stop:
                    return t.transport[1];
                case Action::Skip:
                    // The sign alone decides: -10 gives the back icon and 10 the forward one. Zero
                    // counts as forward.
                    return t.transport[id.number < 0 ? 2 : 3];
                case Action::SeekTo:
                    return t.transport[4];
                case Action::SeePlayback:
                    return t.transport[5];
            }
            // Reached when the action matches none of the cases above.
            return nullptr;
        }
        default:
            // There is no bounds check here: the array has KIND_COUNT slots, so a kind must have a
            // value below that. A new kind without a set() call in Table gives null.
            return t.by_kind[static_cast<std::size_t>(id.kind)];
    }
}

// The row is opened first and the leaf becomes its first child, taking up the spare width and so
// pushing later children to the right. Buttons added before this call would land outside the row.
// The returned signal is the leaf's; the row's own is dropped.
ui::Signal buttons(ui::Ui& ui) {
    ui::BoxSpec row;
    row.width = ui::Size::share(1);
    row.height = ui::Size::children();
    row.gap = 8;
    (void)ui.open("buttons", std::move(row));
    ui::BoxSpec space;
    space.width = ui::Size::share(1);
    return ui.leaf("space", std::move(space));
}

}  // namespace quillmere
