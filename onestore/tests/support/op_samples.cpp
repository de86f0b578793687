/*
 * Builds fixed sample records from a seed number `n`. Small builders make identities, formats,
 * layouts, tags and strokes, and larger ones nest these into cells, rows, tables, outlines and a
 * whole page. A seeded builder takes its own identity from `n` and hands offsets of `n` to its
 * parts, so one seed uses up a range of the numbers after it. The `every_` functions list the
 * alternatives of a variant, and every_op wraps the page and section lists for sample_edit. No
 * state is kept and no clock or random source is read, so repeated calls fill in the same content.
 */
#include "onestore/tests/support/op_samples.hpp"

#include <utility>

namespace onestore::testing {

using revisions::ExGuid;
using revisions::Guid;

namespace {

// Writes `n` with its highest byte first into the last four bytes, over a fixed prefix: 740 is
// 0x2E4, so bytes 12 to 15 become 00 00 02 E4. Different `n` give different GUIDs, and the prefix
// keeps even sample_guid(0) from being all zero.
Guid sample_guid(std::uint32_t n) {
    Guid guid{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0x4E,
              0x8F, 0x01, 0x23, 0x45, 0x00, 0x00, 0x00, 0x00};
    guid[12] = static_cast<std::uint8_t>(n >> 24);
    guid[13] = static_cast<std::uint8_t>(n >> 16);
    guid[14] = static_cast<std::uint8_t>(n >> 8);
    guid[15] = static_cast<std::uint8_t>(n);
    return guid;
}

document::Format bold() {
    document::Format format;
    format.bold = true;
    format.font = "Calibri";
    format.font_size = 11.0F;
    return format;
}

// Sets none of the fields that bold() sets, so the two spans of two_spans differ in every field
// that either of them fills in.
document::Format italic() {
    document::Format format;
    format.italic = true;
    format.color = 0x00FF8000;
    format.language = 1033;
    return format;
}

// `y` is 18 more than `x` (36 gives 54) and the three sizes differ from one another, so code that
// swaps two of these fields produces an unequal layout.
document::Layout sample_layout(float x) {
    document::Layout layout;
    layout.x = x;
    layout.y = x + 18.0F;
    layout.max_width = 360.0F;
    layout.width_set_by_user = true;
    layout.max_height = 72.0F;
    layout.reserved_width = 12.5F;
    return layout;
}

// The blank after the comma belongs to the first run, so `words` needs none in front. With "world"
// the runs hold 7 and 5 bytes.
page::text::Paragraph two_spans(const std::string& words) {
    const std::vector<page::text::Run> runs{{"Hello, ", bold()}, {words, italic()}};
    return page::text::Paragraph::from_runs(runs);
}

// Seed 740 puts the paragraphs at 741, 743 and 745. A text paragraph needs two identities, its own
// and its text's at the next number, so these starting points cannot move closer together.
page::Outline sample_outline(std::uint32_t n, bool title) {
    page::Outline outline;
    outline.id = sample_id(n);
    outline.title = title;
    outline.min_width = 144.0F;
    outline.layout = sample_layout(36.0F);
    outline.indents = {18.0F, 27.0F};
    outline.paragraphs.push_back(sample_text_paragraph(n + 1, "world"));
    auto child = sample_text_paragraph(n + 3, "child");
    // Read from the stored paragraph, so the link follows whatever identity that one has. The
    // first paragraph must already be in the list, as front() of an empty vector is undefined.
    child.parent = outline.paragraphs.front().id;
    child.level = 1;
    outline.paragraphs.push_back(std::move(child));
    // Only an outline that is no title gets the table, so in sample_page it is outline 740 alone
    // that holds one.
    if (!title) outline.paragraphs.push_back(sample_table_paragraph(n + 5));
    outline.unsupported.push_back(page::Unsupported{sample_id(n + 90), 0x00060035, {}});
    return outline;
}

page::Image sample_image(std::uint32_t n) {
    page::Image image;
    image.id = sample_id(n);
    image.layout = sample_layout(100.0F);
    image.size = page::Size{64.0F, 48.0F};
    // Four bytes are enough to copy and compare, but they do not make a picture that can be
    // decoded.
    image.bytes = page::own_payload({0x89, 'P', 'N', 'G'});
    image.alt = "A sunset";
    image.tags = {sample_tag(n + 1)};
    image.link = "https://example.com/sunset";
    return image;
}

page::Attachment sample_attachment(std::uint32_t n) {
    page::Attachment attachment;
    attachment.id = sample_id(n);
    attachment.filename = "notes.txt";
    // The path is mere text here: the payload comes from the two bytes given below, not from disk.
    attachment.source_path = "C:\\Users\\me\\notes.txt";
    attachment.size = page::Size{32.0F, 40.0F};
    attachment.layout = sample_layout(200.0F);
    attachment.bytes = page::own_payload({'h', 'i'});
    attachment.tags = {sample_tag(n + 1)};
    return attachment;
}

page::ink::Ink sample_ink(std::uint32_t n, bool nested) {
    page::ink::Ink ink;
    ink.id = sample_id(n);
    ink.layout = sample_layout(300.0F);
    ink.strokes = {sample_stroke(n + 1), sample_stroke(n + 2)};
    // The inner call passes false, which ends the recursion after one level. Seed 820 gives
    // strokes 821 and 822 and one group 830 with strokes 831 and 832.
    if (nested) ink.groups.push_back(sample_ink(n + 10, false));
    page::ink::InkShape::Closed closed;
    closed.transform = {1.0F, 0.0F, 0.0F, 1.0F, 5.0F, 6.0F};
    closed.anchors = {{0.0F, 0.0F}, {10.0F, 0.0F}, {10.0F, 10.0F}};
    ink.shape = page::ink::InkShape{closed};
    return ink;
}

// List, style and tag definitions all get their format here, so a change to bold() alters them as
// well as the text runs.
page::Definition with_format(document::Kind kind) {
    return page::Definition{std::move(kind), bold()};
}

}  // namespace

// Calls in this file leave `number` at its default of 1, so identities made here differ by their
// GUID alone.
ExGuid sample_id(std::uint32_t n, std::uint32_t number) {
    return ExGuid{sample_guid(n), number};
}

// Spends five numbers: `n` on the paragraph, n + 1 on its text, n + 2 and n + 3 on tags, and n + 4
// on a recording. Seed 120 therefore reaches 124.
page::PageParagraph sample_text_paragraph(std::uint32_t n, const std::string& words) {
    page::PageParagraph paragraph;
    paragraph.id = sample_id(n);
    // A shared number instead of an offset of `n`: every sample paragraph of text names the same
    // style, which sample_page defines under 900.
    paragraph.style = sample_id(900);
    paragraph.format.edit().alignment = 1;
    paragraph.format.edit().space_before = 6.0F;
    page::TextObject text;
    text.id = sample_id(n + 1);
    text.text = two_spans(words);
    text.tags = {sample_tag(n + 2)};
    paragraph.content.value = std::move(text);
    paragraph.lists = {sample_id(901), sample_id(902)};
    paragraph.tags = {sample_tag(n + 3)};
    paragraph.media.recordings = {sample_guid(n + 4)};
    paragraph.media.time_ms = 1500;
    paragraph.collapsed = true;
    return paragraph;
}

page::TableCell sample_cell(std::uint32_t n) {
    page::TableCell cell;
    cell.id = sample_id(n);
    cell.layout = sample_layout(0.0F);
    cell.indents = {18.0F, 0.0F, 27.0F, 27.0F};
    cell.shading = 0x00C0FFEE;
    cell.paragraphs = {sample_text_paragraph(n + 1, "cell")};
    cell.unsupported.push_back(page::Unsupported{sample_id(n + 50), 0x00060036, {}});
    return cell;
}

page::TableRow sample_row(std::uint32_t n, std::size_t cells) {
    page::TableRow row;
    row.id = sample_id(n);
    for (std::size_t i = 0; i < cells; ++i) {
        // A cell, its paragraph and its text take three numbers in a row, so steps of 5 keep
        // neighbours apart: row 747 has cell 748 (with 749 and 750) and cell 753 (with 754 and
        // 755).
        row.cells.push_back(sample_cell(n + 1 + static_cast<std::uint32_t>(i) * 5));
    }
    return row;
}

page::PageParagraph sample_table_paragraph(std::uint32_t n) {
    page::Table table;
    table.id = sample_id(n + 1);
    table.columns = {{72.0F, false}, {108.0F, true}};
    // Two cells in each row match the two columns above. The first row's last text lies at n + 10,
    // below the second row's start at n + 20.
    table.rows = {sample_row(n + 2, 2), sample_row(n + 20, 2)};
    table.borders = true;
    table.layout = sample_layout(10.0F);
    table.tags = {sample_tag(n + 40)};

    page::PageParagraph paragraph;
    paragraph.id = sample_id(n);
    paragraph.content.value = page::ParagraphContent::TableBox{std::move(table)};
    return paragraph;
}

page::ink::InkStroke sample_stroke(std::uint32_t n) {
    page::ink::InkStroke stroke;
    stroke.id = sample_id(n);
    stroke.points = {{1.0F, 2.0F}, {3.5F, 4.25F}, {8.0F, 1.0F}};
    stroke.width = 1.5F;
    stroke.height = 1.5F;
    stroke.color = 0x000000FF;
    stroke.transparency = 128;
    stroke.pen_tip = 1;
    stroke.raster_operation = 9;
    // One value for each of the three points; a point added above needs a pressure here to keep
    // the lists equally long.
    stroke.pressure = {0.25F, 0.5F, 1.0F};
    return stroke;
}

page::Definition sample_list_definition() {
    return with_format(document::Kind{document::Kind::List{"Symbol", "\xEF\x82\xB7", 1, 183}});
}

page::Definition sample_style_definition(const std::string& name) {
    return with_format(document::Kind{document::Kind::Style{name, "p"}});
}

page::Definition sample_tag_definition() {
    return with_format(document::Kind{document::Kind::TagDefinition{
        "To Do", std::uint16_t{1}, std::uint16_t{3}, 0x0000FF00U, 0x00FFFF00U}});
}

document::Tag sample_tag(std::uint32_t n) {
    document::Tag tag;
    // The same for every tag, whatever its seed; sample_page and every_page_op file a tag
    // definition under this identity.
    tag.definition = sample_id(903);
    tag.action_type = 1;
    tag.shape = 3;
    tag.property_status = 1;
    tag.status = 4;
    // The four times lie 100 apart, so that no two agree within a tag: sample_tag(5) holds 105,
    // 205, 305 and 405.
    tag.created = 100 + n;
    tag.completed = 200 + n;
    tag.start = 300 + n;
    tag.due = 400 + n;
    tag.task_id = sample_guid(n);
    return tag;
}

// Uses the numbers `n` to n + 3, so the seeds 300, 310 and 330 of every_section_op do not run into
// each other.
pages::PageCreation sample_creation(std::uint32_t n) {
    pages::PageCreation creation;
    creation.guid = sample_guid(n);
    creation.series_guid = sample_guid(n + 1);
    creation.before = sample_id(n + 2);
    creation.title = "Weekly review";
    creation.author = "Ada Lovelace";
    creation.created = 1'400'000'000;
    creation.date = std::pair<std::string, std::string>{"Thursday, 17 December 2026", "07:15"};
    creation.kept = std::pair<Guid, std::uint64_t>{sample_guid(n + 3), 134'000'000'000'000'000};
    creation.title_font = "Segoe UI";
    creation.title_color = 0x00203040;
    return creation;
}

page::Page sample_page() {
    page::Page page;
    page.title = "Weekly review";
    page.identity = sample_guid(700);
    page.created = 134'000'000'000'000'000;
    page.color = 0x00F0E0D0;
    // Holds a Grid, while the RuleLines operation of every_page_op holds a MarginLine, so the two
    // samples together cover both.
    page.rule_lines = page::RuleLines{0.5F, 0x00A0A0A0, page::Grid{0.25F, 0x00B0B0B0}};

    page::Title title;
    title.id = sample_id(710);
    // Names the second of the title's outlines below; the two numbers must change together.
    title.date = sample_id(730);
    title.layout = sample_layout(36.0F);
    title.outlines = {sample_outline(720, true), sample_outline(730, true)};
    page.objects.push_back(page::PageObject{std::move(title)});
    page.objects.push_back(page::PageObject{sample_outline(740, false)});
    page.objects.push_back(page::PageObject{sample_image(800)});
    page.objects.push_back(page::PageObject{sample_attachment(810)});
    page.objects.push_back(page::PageObject{sample_ink(820, true)});
    page.objects.push_back(page::PageObject{page::Unsupported{sample_id(850), 0x0006002D, {}}});

    // The keys repeat the identities that the sample paragraphs and tags refer to: 900 as style,
    // 901 among the lists, 903 in each tag. Renumbering one here means renumbering it in its
    // builder too.
    page.definitions.emplace(sample_id(900), sample_style_definition("h1"));
    page.definitions.emplace(sample_id(901), sample_list_definition());
    page.definitions.emplace(sample_id(903), sample_tag_definition());
    return page;
}

std::vector<formatting::TextAttribute> every_text_attribute() {
    using A = formatting::TextAttribute;
    // Position matters: tests may match element i with the i-th name, so a new attribute belongs
    // at its place in the variant, not simply at the end.
    return {
        A{A::Bold{true}},
        A{A::Italic{true}},
        A{A::Underline{false}},
        A{A::Strike{true}},
        A{A::Superscript{true}},
        A{A::Subscript{false}},
        A{A::Font{"Cambria Math"}},
        A{A::FontSize{10.5F}},
        A{A::Color{formatting::Channels{0x12, 0x34, 0x56}}},
        A{A::Highlight{formatting::Channels{0xFF, 0xFF, 0x00}}},
        A{A::Language{1036}},
        A{A::Hidden{true}},
        A{A::Hyperlink{true}},
        A{A::HyperlinkLabel{true}},
        A{A::Math{false}},
    };
}

std::vector<outline::OutlineEdit> every_outline_edit() {
    using E = outline::OutlineEdit;
    return {E{E::Position{72.0F, 144.5F}}, E{E::Width{320.0F, true}}, E{E::Collapsed{true}}};
}

std::vector<pages::PagePosition> every_page_position() {
    using P = pages::PagePosition;
    return {P{P::Keep{}}, P{P::Before{sample_id(600)}}};
}

std::vector<op::TableEdit> every_table_edit() {
    using T = op::TableEdit;
    // Rows stands first, and every_page_op takes front() of this list for its Table operation, so
    // a change of order here changes that list as well.
    return {
        T{T::Rows{sample_id(500), {sample_row(510, 2), sample_row(530, 2)}}},
        T{T::Column{1, 90.0F, {sample_cell(550), sample_cell(560)}}},
        T{T::DeleteRow{sample_id(570)}},
        T{T::DeleteColumn{2}},
        T{T::Columns{{{72.0F, true}, {96.0F, false}, {48.5F, true}}}},
        T{T::Borders{true}},
        T{T::Cell{sample_id(580), 0x00D0D0D0, {18.0F, 0.0F, 27.0F, 27.0F}}},
    };
}

std::vector<op::PageOp> every_page_op() {
    using P = op::PageOp;
    // The last hex escape ends before `x`, which is no hex digit. The text is thus three escaped
    // bytes followed by "x=1", six bytes in all.
    auto math = page::text::Paragraph::create("\xEF\xB7\x90x=1", bold());
    auto definitions = op::Definitions{{sample_id(901), sample_list_definition()},
                                       {sample_id(904), sample_list_definition()}};
    // Includes 903, the definition that the tags of the Tags operation name, and a second entry so
    // that the map holds more than one.
    auto tag_definitions = op::Definitions{{sample_id(903), sample_tag_definition()},
                                           {sample_id(905), sample_tag_definition()}};
    P::Paragraph paragraph{sample_id(113), 2, true, 6.0F, 3.0F, 1.5F, 1041};
    // A vector copies its elements out of a braced list, so each operation must be copyable and
    // has been copied once before a test sees it.
    return {
        P{P::Text{sample_id(100), {2, 5}, "ünïcode 🎉"}},
        P{P::Format{sample_id(101),
                    {0, 7},
                    every_text_attribute(),
                    {op::TextProperty::Bold, op::TextProperty::Highlight}}},
        P{P::Link{sample_id(102), {1, 4}, "https://example.com/?q=\"a\""}},
        P{P::Equation{sample_id(103), std::move(math)}},
        P{P::Date{134'000'000'000'000'000,
                  {{sample_id(104), "Thursday"}, {sample_id(105), "07:15"}}}},
        P{P::Color{0x00FFEEDD}},
        P{P::RuleLines{page::RuleLines{0.4F, 0x00C0C0C0, page::MarginLine{0x000000FF}}}},
        P{P::Insert{sample_id(106),
                    sample_id(107),
                    {sample_text_paragraph(120, "inserted"), sample_table_paragraph(130)}}},
        P{P::Split{
            sample_id(108), 3, sample_id(109), sample_id(110), {sample_id(111), sample_id(112)}}},
        P{P::Join{sample_id(114), sample_id(115)}},
        P{P::Move{sample_id(116), sample_id(117), sample_id(118)}},
        P{P::Delete{sample_id(119)}},
        P{P::Level{sample_id(200), 2}},
        P{P::Outline{sample_id(201),
                     outline::OutlineEdit{outline::OutlineEdit::Width{288.0F, true}}}},
        P{paragraph},
        P{P::Style{sample_id(202), sample_id(900), sample_style_definition("h2")}},
        P{P::Unstyle{sample_id(203)}},
        P{P::Restyle{sample_id(900), sample_id(906), sample_style_definition("Heading 1")}},
        P{P::Media{sample_id(204), page::MediaIndex{{sample_guid(205), sample_guid(206)}, 42}}},
        P{P::List{sample_id(207), definitions}},
        P{P::Tags{sample_id(208), {sample_tag(209), sample_tag(210)}, tag_definitions}},
        P{P::Add{page::PageObject{sample_ink(220, true)}, sample_id(211)}},
        P{P::Picture{sample_id(212), sample_layout(50.0F), "A chart"}},
        P{P::Attachment{sample_id(213), "plan.pdf", "/home/me/plan.pdf", page::Size{40.0F, 52.0F}}},
        P{P::Strokes{sample_id(214),
                     {sample_stroke(215), sample_stroke(216)},
                     {sample_id(217), sample_id(218)}}},
        P{P::Table{sample_id(219), every_table_edit().front()}},
    };
}

std::vector<op::SectionOp> every_section_op() {
    using S = op::SectionOp;
    // The two page edits differ in their position, Before and Keep, so the Pages operation covers
    // both alternatives.
    auto first = pages::PageEdit{sample_guid(400), sample_id(401), 2,
                                 pages::PagePosition{pages::PagePosition::Before{sample_id(402)}}};
    auto second = pages::PageEdit{sample_guid(403), sample_id(404), 1,
                                  pages::PagePosition{pages::PagePosition::Keep{}}};
    return {
        S{S::Create{sample_creation(300)}},
        S{S::Import{sample_creation(310), sample_page()}},
        S{S::Conflict{
            sample_id(320), sample_creation(330), sample_page(), {sample_id(340), sample_id(341)}}},
        S{S::Pages{{first, second}}},
        S{S::Delete{{sample_id(405), sample_id(406)}}},
        S{S::Color{0x00112233}},
        S{S::RestoreVersion{sample_id(407), sample_id(408), sample_guid(409)}},
        S{S::DeleteVersions{sample_id(410), {sample_id(411), sample_id(412)}}},
    };
}

std::vector<op::Op> every_op() {
    std::vector<op::Op> ops;
    // Starts above the seeds used inside the operations. Each page operation gets a space of its
    // own by its place in the list: the first 1000, the next 1001.
    std::uint32_t space = 1000;
    for (auto& page_op : every_page_op()) {
        // Moving is allowed because the loop walks a temporary list that lives until the loop ends
        // and that nobody else reads.
        ops.push_back(op::Op{op::Op::Page{sample_id(space++), std::move(page_op)}});
    }
    for (auto& section_op : every_section_op()) {
        ops.push_back(op::Op{op::Op::Section{std::move(section_op)}});
    }
    return ops;
}

op::Edit sample_edit() {
    return op::Edit{134'100'000'000'000'000, every_op()};
}

}  // namespace onestore::testing
