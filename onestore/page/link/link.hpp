#pragma once

// Links into a notebook in the "onenote:" form: to a section, a page, or one object on a page.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "onestore/exguid/exguid.hpp"

namespace onestore::page::link {

using revisions::ExGuid;
using revisions::Guid;

// What a link points to.
struct LinkTarget {
    struct Section {
        friend bool operator==(const Section&, const Section&) = default;
    };
    struct Page {
        // The page model's identity of the page.
        Guid page{};
        std::string title;
        friend bool operator==(const Page&, const Page&) = default;
    };
    struct Object {
        ExGuid object;
        Guid page{};
        // The title of the page.
        std::string title;
        friend bool operator==(const Object&, const Object&) = default;
    };

    using Value = std::variant<Section, Page, Object>;
    Value value = Section{};

    LinkTarget() = default;
    template <class Alternative>
    requires std::is_constructible_v<Value, Alternative&&> &&
        (!std::is_same_v<std::remove_cvref_t<Alternative>, LinkTarget>)
            LinkTarget(Alternative&& alternative)
        : value(std::forward<Alternative>(alternative)) {}

    friend bool operator==(const LinkTarget&, const LinkTarget&) = default;
};

// What a link names once read.
struct InternalLink {
    Guid section{};
    // Absent for a link to a section.
    std::optional<Guid> page;
    // Absent unless the link names an object.
    std::optional<ExGuid> object;

    // InternalLink { section: {...}, page: Some({...}), object: None }
    std::string debug() const;

    friend bool operator==(const InternalLink&, const InternalLink&) = default;
};

std::ostream& operator<<(std::ostream& out, const InternalLink& link);

// "{00112233-4455-6677-8899-AABBCCDDEEFF}": the identity text without its number.
std::string guid_text(const Guid& guid);

// The link text. The title is percent-encoded; the base path is written exactly as given, as the
// readers of these links expect.
std::string internal_link(const Guid& section, std::string_view base_path,
                          const LinkTarget& target);

// The identities a link names; nothing when the text is not a readable internal link. Neither
// the title nor the base path is decoded or used.
std::optional<InternalLink> parse_internal_link(std::string_view text);

}  // namespace onestore::page::link
