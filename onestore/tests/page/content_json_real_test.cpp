// Every page object, outline and paragraph list of every page of every real section, and the rich
// text, media indexes, date fields, pictures, attached files, ink and unsupported objects inside
// them, written into every carrier and read back from every input, payload bytes compared.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "onestore/page/content_json.hpp"
#include "onestore/tests/support/json_cases.hpp"
#include "onestore/tests/support/sections.hpp"

namespace onestore::page {
namespace {

// Copies the bytes out, so that comparison goes by content, with nullopt for a null payload and an
// empty vector for an empty one.
std::optional<std::vector<std::uint8_t>> content(const Payload& p) {
    if (!p) return std::nullopt;
    return std::vector<std::uint8_t>(p->begin(), p->end());
}

// Model equality leaves payloads out; these compare them too.
bool same(const Image& a, const Image& b) {
    return a == b && content(a.bytes) == content(b.bytes) &&
           content(a.display) == content(b.display);
}
bool same(const Attachment& a, const Attachment& b) {
    return a == b && content(a.bytes) == content(b.bytes) &&
           content(a.preview) == content(b.preview);
}

// Every payload inside a value, in document order: model equality leaves them out.
using Payloads = std::vector<std::optional<std::vector<std::uint8_t>>>;
// Declared ahead because the recursion is circular: a paragraph may hold a table, whose cells hold
// lists of paragraphs, and the list overload below calls this one.
void collect(const PageParagraph& p, Payloads& out);
void collect(const Image& m, Payloads& out) {
    // Both payloads are pushed even when absent. The positions in two collected lists then keep
    // matching, and a payload that moved from one field to the other shows as a difference.
    out.push_back(content(m.bytes));
    out.push_back(content(m.display));
}
void collect(const Attachment& a, Payloads& out) {
    out.push_back(content(a.bytes));
    out.push_back(content(a.preview));
}
void collect(const std::vector<PageParagraph>& list, Payloads& out) {
    for (const auto& p : list) collect(p, out);
}
void collect(const Outline& o, Payloads& out) {
    collect(o.paragraphs, out);
}
// The content as a `T`, or null; a paragraph's sees through its boxes.
template <class T>
const T* find(const ParagraphContent& content) {
    return content.get_if<T>();
}
// Serves plain variants such as a page object's value. For ParagraphContent the overload above is
// the more specialized one and is chosen instead.
template <class T, class Variant>
const T* find(const Variant& value) {
    return std::get_if<T>(&value);
}
// A paragraph's content is visited through its own visit, which sees through its boxes.
template <class Visitor>
void visit_any(const ParagraphContent& content, Visitor&& visitor) {
    content.visit(visitor);
}
template <class Visitor>
void visit_any(const PageObject::Value& value, Visitor&& visitor) {
    std::visit(visitor, value);
}
template <class Variant>
void collect_variant(const Variant& value, Payloads& out) {
    // Chooses by the type held: tables and titles are containers and are descended into, while
    // pictures, attachments and outlines go to their own overloads. Other types add nothing, so a
    // new type that holds payloads needs a branch here, or its bytes would go uncompared without
    // notice.
    visit_any(
        value,
        [&](const auto& v) {
            using T = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<T, ParagraphContent::TableBox>) {
                for (const auto& row : v.table->rows) {
                    for (const auto& cell : row.cells) collect(cell.paragraphs, out);
                }
            } else if constexpr (std::is_same_v<T, Title>) {
                for (const auto& o : v.outlines) collect(o, out);
            } else if constexpr (std::is_same_v<T, Image> || std::is_same_v<T, Attachment> ||
                                 std::is_same_v<T, Outline>) {
                collect(v, out);
            }
        });
}
void collect(const PageParagraph& p, Payloads& out) {
    collect_variant(p.content, out);
}
void collect(const PageObject& o, Payloads& out) {
    collect_variant(o.value, out);
}
// Gathers into a fresh list, so two values can be compared by calling this on both.
template <class T>
Payloads payloads(const T& value) {
    Payloads out;
    collect(value, out);
    return out;
}
bool same(const PageObject& a, const PageObject& b) {
    return a == b && payloads(a) == payloads(b);
}
bool same(const Outline& a, const Outline& b) {
    return a == b && payloads(a) == payloads(b);
}
bool same(const std::vector<PageParagraph>& a, const std::vector<PageParagraph>& b) {
    return a == b && payloads(a) == payloads(b);
}
// Taken by the types without an overload above, which win over the template for their own types. A
// Table ends up here, so its payloads are not compared at this point; Walker reaches them later
// through the paragraphs of the cells.
template <class T>
bool same(const T& a, const T& b) {
    return a == b;
}

// Counts what the walk reached, so that the test can tell a real pass from one that met no data.
// The field values is raised by check, once per call, and the others by Walker.
struct Totals {
    std::size_t values = 0;
    std::size_t texts = 0;
    std::size_t images = 0;
    std::size_t attachments = 0;
    std::size_t payload_bytes = 0;
    std::size_t objects = 0;
    std::size_t outlines = 0;
    std::size_t lists = 0;
    std::size_t paragraphs = 0;
    std::size_t tables = 0;
    std::size_t inks = 0;
};

// Writes one value as text, into a capped sink and as a tree, then reads it back from a string,
// from bytes and from the tree. The write function takes a json::Writer and the value; the read
// function is generic, as its input type differs. Being void, it can use ASSERT, whose failure
// ends this call but not the walk around it.
template <class T, class W, class R>
void check(const T& value, W write, R read, Totals& totals) {
    ++totals.values;
    std::vector<std::uint8_t> bytes;
    json::TextWriter text_writer(bytes);
    write(text_writer, value);
    ASSERT_TRUE(text_writer.result().has_value()) << text_writer.result().error();
    json::CappedSink sink;
    json::TextWriter capped(sink);
    write(capped, value);
    ASSERT_TRUE(capped.result().has_value());
    // Both sinks must receive identical bytes, so the reads below need to run on just one of them.
    ASSERT_EQ(sink.bytes(), bytes);
    const std::string text(bytes.begin(), bytes.end());
    const auto from_text = json::read_text(text, read);
    const auto from_bytes = json::read_bytes(bytes, read);
    json::TreeWriter tree_writer;
    write(tree_writer, value);
    ASSERT_TRUE(tree_writer.result().has_value());
    const json::Tree tree = tree_writer.take();
    const auto from_tree = read(tree);
    // Each result is tested for a value before it is dereferenced, and the message shows at most
    // 200 characters of the text, as a page can be very long.
    for (const auto* back : {&from_text, &from_bytes, &from_tree}) {
        ASSERT_TRUE(back->has_value()) << back->error() << " in " << text.substr(0, 200);
        ASSERT_TRUE(same(**back, value)) << text.substr(0, 200);
    }
}

// Descends through a page and checks the parts at each level, not just the whole. A picture in a
// paragraph of a page's outline is checked within the page object, the outline and the paragraph
// list, and then alone, so a failure can be narrowed down; it is still counted once.
struct Walker {
    Totals totals;

    // Checks the list as a whole, empty ones included, before going into the paragraphs. Table
    // cells lead back here, so nested tables are followed to any depth.
    void paragraphs(const std::vector<PageParagraph>& list) {
        ++totals.lists;
        totals.paragraphs += list.size();
        check(list,
              [](json::Writer& o, const std::vector<PageParagraph>& l) { write_paragraphs(o, l); },
              [](auto& in) { return read_paragraphs(in); }, totals);
        for (const auto& p : list) {
            check(p.media, [](json::Writer& o, const MediaIndex& m) { write_media_index(o, m); },
                  [](auto& in) { return read_media_index(in); }, totals);
            content(p.content);
        }
    }

    void content(const ParagraphContent& value) {
        if (const auto* t = find<TextObject>(value)) {
            ++totals.texts;
            check(t->text, [](json::Writer& o, const text::Paragraph& p) { write_rich_text(o, p); },
                  [](auto& in) { return read_rich_text(in); }, totals);
            // Checked even when there is no date field, so the absent state makes the round trip
            // too.
            check(t->date_field,
                  [](json::Writer& o, const std::optional<DateField>& f) { write_date_field(o, f); },
                  [](auto& in) { return read_date_field(in); }, totals);
        } else if (const auto* box = find<ParagraphContent::TableBox>(value)) {
            ++totals.tables;
            check(*box->table, [](json::Writer& o, const Table& x) { write_table(o, x); },
                  [](auto& in) { return read_table(in); }, totals);
            for (const auto& row : box->table->rows) {
                for (const auto& cell : row.cells) {
                    paragraphs(cell.paragraphs);
                    unsupported(cell.unsupported);
                }
            }
        } else {
            // Whatever is neither text nor a table shares its handling with the objects that stand
            // directly on a page.
            object(value);
        }
    }

    // A template because it is called with a paragraph's content as well as with a page object's
    // value; find picks the matching access for either. A type that matches no branch gets no
    // check of its own.
    template <class Variant>
    void object(const Variant& value) {
        if (const auto* m = find<Image>(value)) {
            ++totals.images;
            // Adds both payloads of the picture, counting an absent one as zero.
            totals.payload_bytes += (m->bytes ? m->bytes->size() : 0) +
                                    (m->display ? m->display->size() : 0);
            check(*m, [](json::Writer& o, const Image& i) { write_image(o, i); },
                  [](auto& in) { return read_image(in); }, totals);
        } else if (const auto* a = find<Attachment>(value)) {
            ++totals.attachments;
            totals.payload_bytes += (a->bytes ? a->bytes->size() : 0) +
                                    (a->preview ? a->preview->size() : 0);
            check(*a, [](json::Writer& o, const Attachment& x) { write_attachment(o, x); },
                  [](auto& in) { return read_attachment(in); }, totals);
        } else if (const auto* i = find<ink::Ink>(value)) {
            ++totals.inks;
            check(*i, [](json::Writer& o, const ink::Ink& x) { write_ink(o, x); },
                  [](auto& in) { return read_ink(in); }, totals);
        } else if (const auto* u = find<Unsupported>(value)) {
            check(*u, [](json::Writer& o, const Unsupported& x) { write_unsupported(o, x); },
                  [](auto& in) { return read_unsupported(in); }, totals);
        }
    }

    void unsupported(const document::VectorBox<Unsupported>& list) {
        // The reader and writer work on a plain vector, so the box is opened first.
        check(list.vector(),
              [](json::Writer& o, const std::vector<Unsupported>& l) { write_unsupported_list(o, l); },
              [](auto& in) { return read_unsupported_list(in); }, totals);
    }

    void outline(const Outline& o) {
        ++totals.outlines;
        check(o, [](json::Writer& w, const Outline& x) { x.serialize(w); },
              [](auto& in) { return Outline::deserialize(in); }, totals);
        paragraphs(o.paragraphs);
        unsupported(o.unsupported);
    }

    // The complete object is checked first, then its parts. A title is entered through its
    // outlines, which are handled like outlines standing on the page.
    void page(const Page& page) {
        for (const auto& object : page.objects) {
            ++totals.objects;
            check(object, [](json::Writer& o, const PageObject& x) { x.serialize(o); },
                  [](auto& in) { return PageObject::deserialize(in); }, totals);
            if (const auto* o = std::get_if<Outline>(&object.value)) {
                outline(*o);
            } else if (const auto* t = std::get_if<Title>(&object.value)) {
                for (const auto& inner : t->outlines) outline(inner);
            } else {
                // The loop variable hides the method of the same name, so the call needs this.
                this->object(object.value);
            }
        }
    }
};

// Sections, page lists, revisions and pages that cannot be had are passed over rather than failed,
// which is why the minimum counts at the end matter.
TEST(ContentJsonReal, EveryPageObjectOutlineAndParagraphListOfEveryRealSectionRoundTrips) {
    Walker walker;
    std::size_t pages = 0;
    for (const auto& section : testing::section_documents()) {
        SCOPED_TRACE(section.path.string());
        if (!section.document) continue;
        const auto refs = section.document->pages();
        if (!refs) continue;
        for (const auto& [space, element] : *refs) {
            const auto* revision = section.document->spaces.at(space).active();
            if (revision == nullptr) continue;
            const auto page = Page::from_revision(*revision, element);
            if (!page) continue;
            ++pages;
            walker.page(*page);
            // An ASSERT inside check does not stop the walker, so the failure is looked up after
            // each page and ends the test before later pages add more output.
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    const auto& t = walker.totals;
    RecordProperty("pages", std::to_string(pages));
    std::cout << pages << " pages, " << t.values << " values, " << t.texts << " texts, "
              << t.images << " pictures, " << t.attachments << " attachments, " << t.payload_bytes
              << " payload bytes, " << t.objects << " page objects, " << t.outlines << " outlines, "
              << t.lists << " paragraph lists of " << t.paragraphs << " paragraphs, " << t.tables
              << " tables, " << t.inks << " drawings\n";
    // Without these floors the test would pass on an empty set of sections, or on one where
    // nothing could be opened. They are lower bounds, not exact counts, so adding sections does
    // not break them.
    EXPECT_GT(pages, 10U);
    EXPECT_GT(t.texts, 100U);
    EXPECT_GT(t.images, 0U);
    EXPECT_GT(t.attachments, 0U);
    EXPECT_GT(t.payload_bytes, 0U);
    // Holds when pages carry more than one object on average.
    EXPECT_GT(t.objects, pages);
    EXPECT_GT(t.tables, 50U);
    EXPECT_GT(t.inks, 100U);
    EXPECT_GT(t.paragraphs, 1000U);
}

}  // namespace
}  // namespace onestore::page
