#pragma once

// Two copies of the program editing one section file apart: what each side does to a real
// section (text in other paragraphs of one page, the same paragraph, cells of one table, deleted
// pages, moved pages, a restored version), planned alike by both from the file's bytes, and the
// judgement of the file both leave: every numbered marker kept once in its page (a local one
// perhaps in a conflict page of it), the deletes, moves and restore as asked.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/op/op.hpp"

namespace notebook::testing {

using onestore::revisions::ExGuid;

// One text object that takes typing, and its length in UTF-16 units.
struct Spot {
    ExGuid space;
    ExGuid text;
    std::uint32_t length = 0;
};

// The pages each case uses, every one on a page of its own; a case the section has no page for
// is left out.
struct Plan {
    // Two paragraphs of one page: this side types in the first, the other in the last.
    std::optional<Spot> local_other;
    std::optional<Spot> remote_other;
    // One paragraph both type at the end of.
    std::optional<Spot> same;
    // Cells of one table (one cell when it has only one).
    std::optional<Spot> local_cell;
    std::optional<Spot> remote_cell;
    // A page this side types in and the other deletes.
    std::optional<Spot> deleted_under;
    // Pages deleted by one side, untouched by the other.
    std::optional<ExGuid> local_deletes;
    std::optional<ExGuid> remote_deletes;
    // This side moves one page to the front, the other side another page to the end.
    std::optional<ExGuid> local_moves;
    std::optional<std::uint32_t> local_moves_level;
    std::optional<ExGuid> remote_moves;
    std::optional<std::uint32_t> remote_moves_level;
    ExGuid first_page;
    // This side restores `version` of the page; the other types in it.
    struct Restore {
        ExGuid page;
        ExGuid version;
        Spot spot;
        // The version's texts.
        std::vector<std::string> texts;
    };
    std::optional<Restore> restore;
    // The pages the section listed.
    std::vector<ExGuid> pages;

    // The cases planned, by name ("other paragraphs", "table cell", ...).
    std::vector<std::string> cases() const;
};

// The plan for a section image; none when it does not open.
std::optional<Plan> plan_for(const std::vector<std::uint8_t>& image);

// One edit of a side, with the marker it types ("[L3]", "[R3]"; empty for a section operation)
// and the page it types on.
struct Marked {
    ExGuid page;
    std::string marker;
    onestore::op::Edit edit;
};

// This side's edits ("L" markers) or the other side's ("R"), in the order they are applied,
// `per_spot` markers typed at each spot.
std::vector<Marked> local_edits(const Plan& plan, int per_spot = 3);
std::vector<Marked> remote_edits(const Plan& plan, int per_spot = 3);

// How often each marker stands in each page and conflict page of a section image; none when it
// does not open.
std::optional<std::map<ExGuid, std::map<std::string, int>>> markers_by_page(
    const std::vector<std::uint8_t>& image);

// What is wrong with a section image both sides' edits went into: a line per fault, none when it
// validates and keeps every marker of `local` and `remote` as the plan asks.
std::vector<std::string> judge(const std::vector<std::uint8_t>& image, const Plan& plan,
                               const std::vector<Marked>& local, const std::vector<Marked>& remote);

}  // namespace notebook::testing
