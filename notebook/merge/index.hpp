#pragma once

// The paragraph index: one page flattened into a map of its elements by identity, each with its
// parent, its children in page order and its own properties without what it nests. Two indexes of
// one page answer what changed between them element by element, without walking two trees side
// by side. An index owns copies of everything it holds and never refers back into the page.

#include <map>
#include <set>
#include <variant>
#include <vector>

#include "onestore/document/format.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/page/ink/ink.hpp"
#include "onestore/page/page.hpp"

namespace notebook::merge {

using onestore::revisions::ExGuid;

// What one element is, apart from what it nests (which its node lists as children).
struct Own {
    // Every field but the paragraph list.
    struct Outline {
        onestore::page::Outline value;
        friend bool operator==(const Outline&, const Outline&) = default;
    };
    // Every field but the outlines.
    struct Title {
        onestore::page::Title value;
        friend bool operator==(const Title&, const Title&) = default;
    };
    // Every paragraph field but its identity, its parent and its content, which is named here.
    struct Paragraph {
        std::uint32_t level = 0;
        std::optional<ExGuid> style;
        onestore::page::SharedFormat format;
        onestore::page::InlineVector<ExGuid, 1> lists;
        onestore::document::VectorBox<onestore::document::Tag> tags;
        onestore::page::MediaIndex media;
        bool collapsed = false;
        ExGuid content;
        friend bool operator==(const Paragraph&, const Paragraph&) = default;
    };
    struct Text {
        onestore::page::TextObject value;
        friend bool operator==(const Text&, const Text&) = default;
    };
    // Every field but the rows.
    struct Table {
        onestore::page::Table value;
        friend bool operator==(const Table&, const Table&) = default;
    };
    // A row is nothing but its cells.
    struct Row {
        friend bool operator==(const Row&, const Row&) = default;
    };
    // Every field but the paragraph list.
    struct Cell {
        onestore::page::TableCell value;
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    struct Image {
        onestore::page::Image value;
        friend bool operator==(const Image&, const Image&) = default;
    };
    struct Attachment {
        onestore::page::Attachment value;
        friend bool operator==(const Attachment&, const Attachment&) = default;
    };
    struct Ink {
        onestore::page::ink::Ink value;
        friend bool operator==(const Ink&, const Ink&) = default;
    };
    struct Unsupported {
        onestore::page::Unsupported value;
        friend bool operator==(const Unsupported&, const Unsupported&) = default;
    };

    using Value = std::variant<Outline, Title, Paragraph, Text, Table, Row, Cell, Image, Attachment,
                               Ink, Unsupported>;
    Value value;

    // The same variant and every property equal, by the page model's own equality: pictures
    // and files ignore their bytes, and a number that is not a number equals nothing.
    bool eq(const Own& other) const { return value == other.value; }

    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value);
    }

    friend bool operator==(const Own& a, const Own& b) { return a.eq(b); }
};

struct Node {
    // In the order the page holds them.
    std::vector<ExGuid> children;
    Own own;
    // The nil identity for a page object.
    ExGuid parent;

    friend bool operator==(const Node&, const Node&) = default;
};

struct Index {
    // The page objects' identities in page order, whatever their kind.
    std::vector<ExGuid> order;
    std::map<ExGuid, Node> nodes;
    // The page's definitions that are paragraph styles.
    std::set<ExGuid> styles;

    // The index of a whole page. Never fails: a paragraph whose parent is not in its list stays
    // in `nodes` under that parent and in nobody's children; of two elements under one identity
    // the later replaces the earlier.
    static Index of(const onestore::page::Page& page);

    // Adds an outline and everything under it.
    static void outline(Index& index, const onestore::page::Outline& outline, const ExGuid& parent);
    // Adds a paragraph list with everything under it; returns the paragraphs that belong to
    // `holder` (the outline or cell holding the list) directly, in list order.
    static std::vector<ExGuid> paragraphs(Index& index,
                                          const std::vector<onestore::page::PageParagraph>& list,
                                          const ExGuid& holder);
    // Puts one node in `nodes`, replacing one stored under `id`.
    static void add(Index& index, const ExGuid& id, const ExGuid& parent, Own own,
                    std::vector<ExGuid> children);

    friend bool operator==(const Index&, const Index&) = default;
};

}  // namespace notebook::merge
