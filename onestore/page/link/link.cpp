/*
 * Builds the text of "onenote:" links and reads the identities back out of such text. After the
 * "#" both directions work on parts joined by "&": the writer puts an encoded title first when the
 * target has one, then the section, page and object identities, and the base path last, while the
 * reader looks parts up by their key and ignores the rest. GUIDs pass through the text form of
 * ExGuid both ways, with a number added or cut off. Reading is all or nothing: one identity that
 * fails to read gives no link.
 */
#include "onestore/page/link/link.hpp"

#include "base/text/digits.hpp"
#include "onestore/vocabulary/error.hpp"

#include <cstdint>
#include <vector>

namespace onestore::page::link {

namespace {

constexpr std::string_view SCHEME = "onenote:";

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Every byte but the unreserved ones, so that no "&" or "=" of a title starts a part.
void append_percent_encoded(std::string& out, std::string_view text) {
    constexpr char HEX[] = "0123456789ABCDEF";
    for (const char c : text) {
        // The unsigned value keeps both table indexes below within 0 to 15 even where char is
        // signed. The UTF-8 bytes C3 A9 of "é" come out as "%C3%A9".
        const auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            out += c;
        } else {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0F];
        }
    }
}

// The parts are views into the characters of `text` and must not outlive them. Empty parts are
// kept: "a&&b" gives "a", "" and "b", and empty text gives one empty part.
std::vector<std::string_view> split_parts(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find('&');
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// The index of the first part that begins with `key`.
std::optional<std::size_t> find_part(const std::vector<std::string_view>& parts,
                                     std::string_view key) {
    // When a key occurs twice, the earlier part wins.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].starts_with(key)) return i;
    }
    return std::nullopt;
}

// A GUID text, read the way identities are read (either case of hexadecimal digits).
std::optional<Guid> read_guid(std::string_view text) {
    // ExGuid text carries a number after the GUID, so a zero is supplied here and dropped again on
    // return.
    std::string with_number{text};
    with_number += ",0";
    const auto id = ExGuid::from_str(with_number);
    if (!id) return std::nullopt;
    return id->guid;
}

void append_page(std::string& out, const Guid& page) {
    out += "&page-id=";
    out += guid_text(page);
}

}  // namespace

std::string guid_text(const Guid& guid) {
    auto text = ExGuid{guid, 0}.to_string();
    // Cuts at the comma before the number, so "{...},0" becomes "{...}".
    text.resize(text.find(','));
    return text;
}

std::string internal_link(const Guid& section, std::string_view base_path,
                          const LinkTarget& target) {
    std::string out = "onenote:#";
    if (const auto* page = std::get_if<LinkTarget::Page>(&target.value)) {
        append_percent_encoded(out, page->title);
        out += '&';
    } else if (const auto* object = std::get_if<LinkTarget::Object>(&target.value)) {
        append_percent_encoded(out, object->title);
        out += '&';
    }
    out += "section-id=";
    out += guid_text(section);
    // Section and page links close their identities with "&end". An object link has the object's
    // GUID there instead, followed by its number as a bare part without a key.
    if (std::holds_alternative<LinkTarget::Section>(target.value)) {
        out += "&end";
    } else if (const auto* page = std::get_if<LinkTarget::Page>(&target.value)) {
        append_page(out, page->page);
        out += "&end";
    } else if (const auto* object = std::get_if<LinkTarget::Object>(&target.value)) {
        append_page(out, object->page);
        out += "&object-id=";
        out += guid_text(object->object.guid);
        out += '&';
        out += std::to_string(object->object.n);
    }
    out += "&base-path=";
    out += base_path;
    return out;
}

std::optional<InternalLink> parse_internal_link(std::string_view text) {
    if (!text.starts_with(SCHEME)) return std::nullopt;
    // Whatever stands before the "#" (a section file's path) does not matter here.
    const auto hash = text.find('#', SCHEME.size());
    if (hash == std::string_view::npos) return std::nullopt;
    const auto parts = split_parts(text.substr(hash + 1));

    constexpr std::string_view SECTION_KEY = "section-id=";
    constexpr std::string_view PAGE_KEY = "page-id=";
    constexpr std::string_view OBJECT_KEY = "object-id=";

    InternalLink link;
    const auto section_at = find_part(parts, SECTION_KEY);
    if (!section_at) return std::nullopt;
    const auto section = read_guid(parts[*section_at].substr(SECTION_KEY.size()));
    if (!section) return std::nullopt;
    link.section = *section;

    // A link without a page part is accepted and leaves `page` empty, but a page part that does
    // not read rejects the whole link.
    if (const auto page_at = find_part(parts, PAGE_KEY)) {
        const auto page = read_guid(parts[*page_at].substr(PAGE_KEY.size()));
        if (!page) return std::nullopt;
        link.page = *page;
    }

    if (const auto object_at = find_part(parts, OBJECT_KEY)) {
        const auto object = read_guid(parts[*object_at].substr(OBJECT_KEY.size()));
        // The number has no key and is known only by its place right after the object part, so
        // that place must exist before it is indexed: "object-id={...}&12" gives the number 12.
        if (!object || *object_at + 1 >= parts.size()) return std::nullopt;
        const auto number = base::text::decimal_u32(parts[*object_at + 1]);
        if (!number) return std::nullopt;
        link.object = ExGuid{*object, *number};
    }
    return link;
}

std::string InternalLink::debug() const {
    std::string out = "InternalLink { section: " + guid_text(section) + ", page: ";
    out += page ? "Some(" + guid_text(*page) + ")" : std::string{"None"};
    out += ", object: ";
    out += object ? "Some(" + object->to_string() + ")" : std::string{"None"};
    out += " }";
    return out;
}

std::ostream& operator<<(std::ostream& out, const InternalLink& link) {
    return out << link.debug();
}

}  // namespace onestore::page::link
