#pragma once

// The accessibility tree as plain values. Every box with a role carries a node; the frame's tree
// is derived from the boxes, compared by value with what was sent last, and only what changed
// goes to the platform adapter. Node Ids are the boxes' Ids; the window is node 0, the root.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/access/action.hpp"
#include "ui/lib/id.hpp"

namespace ui::access {

// The roles of the platform adapter's role set, in its order; a box's `role` byte holds one of
// them (255 is no role), so the toolkit and every text form of the tree name roles alike.
enum class Role : std::uint8_t {
    Unknown,
    TextRun,
    Cell,
    Label,
    Image,
    Link,
    Row,
    ListItem,
    ListMarker,
    TreeItem,
    ListBoxOption,
    MenuItem,
    MenuListOption,
    Paragraph,
    GenericContainer,
    CheckBox,
    RadioButton,
    TextInput,
    Button,
    DefaultButton,
    Pane,
    RowHeader,
    ColumnHeader,
    RowGroup,
    List,
    Table,
    LayoutTableCell,
    LayoutTableRow,
    LayoutTable,
    Switch,
    Menu,
    MultilineTextInput,
    SearchInput,
    DateInput,
    DateTimeInput,
    WeekInput,
    MonthInput,
    TimeInput,
    EmailInput,
    NumberInput,
    PasswordInput,
    PhoneNumberInput,
    UrlInput,
    Abbr,
    Alert,
    AlertDialog,
    Application,
    Article,
    Audio,
    Banner,
    Blockquote,
    Canvas,
    Caption,
    Caret,
    Code,
    ColorWell,
    ComboBox,
    EditableComboBox,
    Complementary,
    Comment,
    ContentDeletion,
    ContentInsertion,
    ContentInfo,
    Definition,
    DescriptionList,
    Details,
    Dialog,
    DisclosureTriangle,
    Document,
    EmbeddedObject,
    Emphasis,
    Feed,
    FigureCaption,
    Figure,
    Footer,
    Form,
    Grid,
    GridCell,
    Group,
    Header,
    Heading,
    Iframe,
    IframePresentational,
    ImeCandidate,
    Keyboard,
    Legend,
    LineBreak,
    ListBox,
    Log,
    Main,
    Mark,
    Marquee,
    Math,
    MenuBar,
    MenuItemCheckBox,
    MenuItemRadio,
    MenuListPopup,
    Meter,
    Navigation,
    Note,
    PluginObject,
    ProgressIndicator,
    RadioGroup,
    Region,
    RootWebArea,
    Ruby,
    RubyAnnotation,
    ScrollBar,
    ScrollView,
    Search,
    Section,
    SectionFooter,
    SectionHeader,
    Slider,
    SpinButton,
    Splitter,
    Status,
    Strong,
    Suggestion,
    SvgRoot,
    Tab,
    TabList,
    TabPanel,
    Term,
    Time,
    Timer,
    TitleBar,
    Toolbar,
    Tooltip,
    Tree,
    TreeGrid,
    Video,
    WebView,
    Window,
    PdfActionableHighlight,
    PdfRoot,
    GraphicsDocument,
    GraphicsObject,
    GraphicsSymbol,
    DocAbstract,
    DocAcknowledgements,
    DocAfterword,
    DocAppendix,
    DocBackLink,
    DocBiblioEntry,
    DocBibliography,
    DocBiblioRef,
    DocChapter,
    DocColophon,
    DocConclusion,
    DocCover,
    DocCredit,
    DocCredits,
    DocDedication,
    DocEndnote,
    DocEndnotes,
    DocEpigraph,
    DocEpilogue,
    DocErrata,
    DocExample,
    DocFootnote,
    DocForeword,
    DocGlossary,
    DocGlossRef,
    DocIndex,
    DocIntroduction,
    DocNoteRef,
    DocNotice,
    DocPageBreak,
    DocPageFooter,
    DocPageHeader,
    DocPageList,
    DocPart,
    DocPreface,
    DocPrologue,
    DocPullquote,
    DocQna,
    DocSubtitle,
    DocTip,
    DocToc,
    ListGrid,
    Terminal,
};

inline constexpr std::uint8_t role_byte(Role role) {
    return static_cast<std::uint8_t>(role);
}

// Containers take no name from their text and gather none; their text becomes Label nodes.
// Inline: the accessibility walk asks both of every node every frame.
constexpr bool container(Role role) {
    switch (role) {
        case Role::GenericContainer:
        case Role::Pane:
        case Role::List:
        case Role::Menu:
        case Role::AlertDialog:
        case Role::Dialog:
        case Role::Form:
        case Role::Grid:
        case Role::Group:
        case Role::ListBox:
        case Role::MenuBar:
        case Role::RadioGroup:
        case Role::Region:
        case Role::ScrollView:
        case Role::TabList:
        case Role::Toolbar:
        case Role::Tree:
        case Role::Window:
            return true;
        default:
            return false;
    }
}
// Text entries never take their name from their text.
constexpr bool text_entry(Role role) {
    switch (role) {
        case Role::TextInput:
        case Role::MultilineTextInput:
        case Role::SearchInput:
        case Role::ComboBox:
        case Role::EditableComboBox:
        case Role::SpinButton:
            return true;
        default:
            return false;
    }
}

// The actions a node offers, as bits.
using Actions = std::uint8_t;
inline constexpr Actions CLICK = 1 << static_cast<int>(Action::Click);
inline constexpr Actions FOCUS = 1 << static_cast<int>(Action::Focus);
inline constexpr Actions SET_VALUE = 1 << static_cast<int>(Action::SetValue);
inline constexpr Actions REPLACE_SELECTED_TEXT = 1 << static_cast<int>(Action::ReplaceSelectedText);
inline constexpr Actions SET_TEXT_SELECTION = 1 << static_cast<int>(Action::SetTextSelection);

enum class Orientation : std::uint8_t { Horizontal, Vertical };
enum class TextDirection : std::uint8_t { LeftToRight, RightToLeft };

// A character of a text run: the run's node and the character's index in it (the count is the
// run's end).
struct TextPosition {
    Id node{};
    std::size_t character = 0;
    friend bool operator==(const TextPosition&, const TextPosition&) = default;
};
struct TextSelection {
    TextPosition anchor;
    TextPosition focus;
    friend bool operator==(const TextSelection&, const TextSelection&) = default;
};
// Scale, then translation, into the parent's coordinates.
struct Transform {
    double scale = 1;
    double x = 0;
    double y = 0;
    friend bool operator==(const Transform&, const Transform&) = default;
};

// The text properties of the page's nodes: the transform of a container, a paragraph's level,
// a text run's characters (UTF-8 length, x from the run's left and width of each, the indices of
// those that start words) and neighbours on its line, and a text input's selection in its runs.
struct TextProperties {
    std::optional<Transform> transform;
    std::optional<std::uint32_t> level;
    std::optional<TextDirection> text_direction;
    std::optional<float> font_size;
    std::vector<std::uint8_t> character_lengths;
    std::vector<float> character_positions;
    std::vector<float> character_widths;
    std::vector<std::uint8_t> word_starts;
    std::optional<Id> next_on_line;
    std::optional<Id> previous_on_line;
    std::optional<TextSelection> text_selection;
    friend bool operator==(const TextProperties&, const TextProperties&) = default;
};

// A value kept out of line, so that the toolkit's many nodes, which never hold one, stay small;
// copied and compared by value.
template <class T>
class Boxed {
  public:
    Boxed() = default;
    Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    ~Boxed() = default;

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    T& emplace(T value = {}) {
        value_ = std::make_unique<T>(std::move(value));
        return *value_;
    }
    friend bool operator==(const Boxed& a, const Boxed& b) {
        if (!a.value_ || !b.value_) return !a.value_ && !b.value_;
        return *a.value_ == *b.value_;
    }

  private:
    std::unique_ptr<T> value_;
};

struct Node {
    Role role = Role::GenericContainer;
    Actions actions = 0;
    bool disabled = false;
    bool read_only = false;
    std::optional<std::string> label;
    std::optional<std::string> description;
    std::optional<std::string> value;
    std::optional<std::string> placeholder;
    std::optional<std::string> shortcut;
    std::optional<std::array<double, 4>> bounds;  // x0, y0, x1, y1 in device pixels
    std::vector<Id> children;
    std::optional<Id> active_descendant;
    std::optional<Orientation> orientation;
    std::optional<bool> toggled;
    std::optional<bool> expanded;
    std::optional<bool> selected;
    bool has_popup = false;                // a menu
    std::optional<std::uint64_t> subtree;  // another tree hosted here (the page view's)
    // Only the page's nodes have these.
    Boxed<TextProperties> text;

    friend bool operator==(const Node&, const Node&) = default;
};

// The tree's description, sent when the tree is new.
struct Tree {
    Id root{};
    friend bool operator==(const Tree&, const Tree&) = default;
};

struct TreeUpdate {
    std::vector<std::pair<Id, Node>> nodes;  // children before their parents, the window last
    std::optional<Tree> tree;
    Id focus{};
};

// The tree of an update as indented text, one node a line from the root down: role, name,
// value, states and bounds. Automated runs and tests read it.
std::string dump(const TreeUpdate& update);

// A focus stop, in box order.
struct Stop {
    struct Group {
        Id id{};
        Role role = Role::GenericContainer;
        std::optional<Orientation> orientation;  // none: not in a group
        friend bool operator==(const Group&, const Group&) = default;
    };
    bool in_popup = false;
    Id popup{};
    Group group;
    Id id{};
    std::array<float, 4> rect{};
    bool selected = false;
    bool takes_keys = false;       // handles Enter, Space, arrows and Escape itself
    bool remembers_focus = false;  // an embedded surface: F6 away saves it, Escape returns

    Id group_key() const { return group.orientation ? group.id : id; }
    friend bool operator==(const Stop&, const Stop&) = default;
};

}  // namespace ui::access
