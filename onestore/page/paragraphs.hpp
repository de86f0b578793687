#pragma once

// Reading a page's outlines, tables and paragraphs from its stored elements into the page model,
// with the list and tag definitions they name.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <memory_resource>
#include <span>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/document/format.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/page/id_table.hpp"
#include "onestore/page/page.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::page {

// The paragraphs of one outline or table cell, flattened in document order, the children it
// holds that the page model does not represent, and the paragraphs an outline group held.
struct Paragraphs {
    std::vector<PageParagraph> paragraphs;
    std::vector<Unsupported> unsupported;
    std::vector<ExGuid> grouped;

    friend bool operator==(const Paragraphs&, const Paragraphs&) = default;
};

// Every object one read of a page has met, so that no stored object is read twice. Objects are
// told apart by the entry that holds them in the revision's elements, one per identity, so the
// set holds only the entries' addresses.
class Visited {
  public:
    explicit Visited(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
        : slots_(memory) {}

    // True when the object `found` had not been met before.
    bool insert(Elements::const_iterator found) {
        if (4 * (size_ + 1) > 3 * slots_.size()) grow(size_ + 1);
        return place(&found->first);
    }
    std::size_t size() const { return size_; }
    // Room for `expected` objects before the set grows.
    void reserve(std::size_t expected) {
        if (4 * expected > 3 * slots_.size()) grow(expected);
    }

  private:
    bool place(const void* entry) {
        const std::size_t mask = slots_.size() - 1;
        const auto bits = reinterpret_cast<std::uintptr_t>(entry);
        for (std::size_t at = (std::uint64_t{bits} * 0x9E3779B97F4A7C15ull) >> 32 & mask;;
             at = (at + 1) & mask) {
            if (slots_[at] == entry) return false;
            if (slots_[at] == nullptr) {
                slots_[at] = entry;
                ++size_;
                return true;
            }
        }
    }
    // At most three quarters full, so that probes stay short.
    void grow(std::size_t expected) {
        std::pmr::vector<const void*> old(
            std::bit_ceil(std::max<std::size_t>(16, (4 * expected + 2) / 3)), nullptr,
            slots_.get_allocator());
        old.swap(slots_);
        size_ = 0;
        for (const void* entry : old) {
            if (entry != nullptr) place(entry);
        }
    }

    std::pmr::vector<const void*> slots_;
    std::size_t size_ = 0;
};

// Tables inside table cells may nest this many levels.
inline constexpr std::uint64_t MAX_TABLE_DEPTH = 64;

// Reads the element children of `parent` (an outline or a table cell) under the format it hands
// down. `depth` counts the tables around `parent`. Definitions that the paragraphs name are added
// to `definitions`, and every object met to `visited`; on failure both may hold part of the read.
[[nodiscard]] std::expected<Paragraphs, store::Error> read_paragraphs(
    const document::Revision& revision, const document::Element& parent,
    const document::Format& context, Definitions& definitions, Visited& visited,
    std::uint64_t depth);

// Records the list definition (`list`) or note-tag definition `id` in `definitions`, replacing
// what was there.
[[nodiscard]] std::expected<void, store::Error> define(const Elements& elements, const ExGuid& id,
                                                       bool list, Definitions& definitions);

// The reading of the outlines and cells of one page, which share what one of them works out: the
// objects met, the definitions recorded, the styles found and the formats layered. Each read is
// `read_paragraphs` of the same arguments, but for the definitions, which reach `definitions` at
// `finish`.
class ContentReader {
  public:
    // What the reader keeps only while it runs comes from `memory`.
    ContentReader(const document::Revision& revision, Definitions& definitions, Visited& visited,
                  std::pmr::memory_resource* memory = std::pmr::get_default_resource());
    ~ContentReader();
    ContentReader(const ContentReader&) = delete;
    ContentReader& operator=(const ContentReader&) = delete;

    // `context` must live as long as the reader. When `title_text` is given, it is set to whether
    // an element child of `parent` carries the title-text mark.
    [[nodiscard]] std::expected<Paragraphs, store::Error> read(const document::Element& parent,
                                                               const document::Format& context,
                                                               std::uint64_t depth,
                                                               bool* title_text = nullptr);
    // The same for the parent in the entry `parent` of the revision's elements, near which its
    // children mostly lie.
    [[nodiscard]] std::expected<Paragraphs, store::Error> read(Elements::const_iterator parent,
                                                               const document::Format& context,
                                                               std::uint64_t depth,
                                                               bool* title_text = nullptr);

    // `define` of a note tag's definition, for each of `tags` that names one, in order.
    [[nodiscard]] std::expected<void, store::Error> define_tags(
        std::span<const document::Tag> tags);
    // Adds the definitions recorded so far to the page's. They wait until then: the page's stay
    // in identity order, and adding each where it belongs would move the ones after it.
    void finish();

  private:
    class Impl;
    struct Release {
        std::pmr::memory_resource* memory;
        void operator()(Impl* impl) const;
    };
    std::unique_ptr<Impl, Release> impl_;
};

}  // namespace onestore::page
