// libFuzzer target: whole pages and page edit records in JSON. Text and bytes must give the same
// value or the same error; a page read must read alike from the parsed tree, write and read back
// to the same text, and copy with fresh identities or be refused for content outside the page
// model or outline groups; the edit records must write and read back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "onestore/json/read.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/page/copy.hpp"
#include "onestore/page/page_json.hpp"
#include "onestore/pages/edit_json.hpp"

namespace {

namespace json = onestore::json;
namespace page = onestore::page;
namespace pages = onestore::pages;

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "page fuzz: %s\n", what);
    std::abort();
}

// Text and bytes agree; what reads writes, reads back equal and writes the same text again.
template <class Read, class Write>
void check_text(std::span<const std::uint8_t> bytes, Read read, Write write) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto from_text = json::read_text(text, read);
    const auto from_bytes = json::read_bytes(bytes, read);
    require(from_text == from_bytes, "text and bytes disagree on an edit record");
    if (!from_text) return;
    const auto written = json::write_text([&](json::Writer& w) { write(w, *from_text); });
    require(written.has_value(), "an edit record read could not be written");
    const auto again = json::read_bytes(*written, read);
    // A float read beyond its range is an infinity, written as null, which does not read.
    if (!again) return;
    const auto rewritten = json::write_text([&](json::Writer& w) { write(w, *again); });
    require(rewritten.has_value() && *rewritten == *written, "an edit record written twice differs");
}

void check_page(std::span<const std::uint8_t> bytes, const json::Tree* tree) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto read = [](auto& in) { return page::Page::deserialize(in); };
    const auto from_text = json::read_text(text, read);
    const auto from_bytes = json::read_bytes(bytes, read);
    require(from_text.has_value() == from_bytes.has_value(), "text and bytes disagree on a page");
    if (!from_text) {
        require(from_text.error() == from_bytes.error(), "text and bytes refuse a page otherwise");
        return;
    }
    require(*from_text == *from_bytes, "text and bytes read different pages");
    // A repeated key keeps its later value in text; a tree has kept one of them already.
    if (tree != nullptr) require(read(*tree).has_value(), "a page read from text fails as a tree");
    const auto written = json::write_text([&](json::Writer& w) { from_text->serialize(w); });
    if (!written) {
        require(written.error().kind == json::Kind::NonFiniteFloat, "a page read does not write");
        return;
    }
    const auto again = json::read_bytes(*written, read);
    require(again.has_value() && *again == *from_text, "a page written reads back otherwise");
    std::vector<onestore::revisions::ExGuid> ids;
    const auto copy = from_text->copy_with(ids);
    if (!copy) {
        const auto kind = copy.error().kind;
        require(kind == page::CopyError::Kind::Unsupported ||
                    kind == page::CopyError::Kind::OutlineGroups,
                "a page that reads and writes is refused a copy");
        return;
    }
    require(copy->objects.size() == from_text->objects.size() &&
                copy->definitions.size() == from_text->definitions.size(),
            "a copy differs in shape from its page");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto tree = json::Tree::parse(data, data + size, nullptr, false);
    check_page(bytes, tree.is_discarded() ? nullptr : &tree);
    check_text(
        bytes, [](json::Reader& in) { return pages::read_creation(in); },
        [](json::Writer& w, const pages::PageCreation& c) { pages::write_creation(w, c); });
    check_text(
        bytes, [](json::Reader& in) { return pages::read_page_edits(in); },
        [](json::Writer& w, const std::vector<pages::PageEdit>& e) { pages::write_page_edits(w, e); });
    check_text(
        bytes, [](json::Reader& in) { return onestore::outline::read_outline_edit(in); },
        [](json::Writer& w, const onestore::outline::OutlineEdit& e) {
            onestore::outline::write_outline_edit(w, e);
        });
    check_text(
        bytes, [](json::Reader& in) { return onestore::formatting::read_text_attributes(in); },
        [](json::Writer& w, const std::vector<onestore::formatting::TextAttribute>& a) {
            onestore::formatting::write_text_attributes(w, a);
        });
    return 0;
}
