#pragma once

// A real section in which two writers changed the same paragraphs of one page apart: each
// retyped the start of the page's first two texts and sealed its version, and the merge of the
// two versions kept one writer's words in the page and gave the other's to a conflict page of it.

#include <cstdint>
#include <expected>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "notebook/resolve/merge.hpp"
#include "notebook/tests/support/two_sides.hpp"
#include "onestore/pages/conflict.hpp"
#include "onestore/section/section.hpp"

namespace notebook::testing {

struct Collided {
    // The merged section file.
    Bytes image;
    // The page whose changes collided, and the conflict page the merge made for it.
    onestore::revisions::ExGuid page;
    onestore::pages::ConflictPage copy;
    // What each writer typed over the start of the two texts.
    std::vector<std::string> kept;
    std::vector<std::string> conflicting;
};

// `image` after two writers retyped the same two paragraphs of its first page that has two
// texts starting with eight ASCII characters (`skip` such pages passed over first), and the
// merge of their versions signed by `author`.
[[nodiscard]] inline std::expected<Collided, std::string> collided(
    const Bytes& image, std::size_t skip = 0, const std::string& author = "Another device") {
    const auto said = [](const auto& error) {
        std::ostringstream out;
        out << error;
        return out.str();
    };
    Collided out;
    {
        onestore::section::Arena arena;
        auto section = onestore::section::Section::open(arena, image);
        if (!section) return std::unexpected("the section does not open: " + said(section.error()));
        const auto chosen = choose(*section);
        if (chosen.size() <= skip) return std::unexpected(std::string("no page has two texts"));
        const Chosen& p = chosen[skip];
        out.page = p.page;
        out.kept = {"REMOTE-1 ", "REMOTE-2 "};
        out.conflicting = {"VERSION-1 ", "VERSION-2 "};
        const Bytes remote = after(image, {typing(p.page, p.a, 0, 8, out.kept[0]),
                                           typing(p.page, p.b, 0, 8, out.kept[1])});
        const Bytes version = after(image, {typing(p.page, p.a, 0, 8, out.conflicting[0]),
                                            typing(p.page, p.b, 0, 8, out.conflicting[1])});
        if (remote.empty() || version.empty()) {
            return std::unexpected(std::string("a writer's edit was refused"));
        }
        auto resolution = resolve::merge(remote, version, author);
        if (!resolution) return std::unexpected("the merge failed: " + said(resolution.error()));
        const auto* write = std::get_if<resolve::Write>(&*resolution);
        if (write == nullptr) return std::unexpected(std::string("the merge wrote nothing"));
        out.image = remote;
        if (auto applied = write->transaction.apply(out.image); !applied) {
            return std::unexpected("the merge's transaction does not apply: " +
                                   said(applied.error()));
        }
    }
    onestore::section::Arena arena;
    auto merged = onestore::section::Section::open(arena, out.image);
    if (!merged) {
        return std::unexpected("the merged section does not open: " + said(merged.error()));
    }
    auto listed = merged->conflicts();
    if (!listed) return std::unexpected("its conflict pages do not read: " + said(listed.error()));
    for (const auto& [of, pages] : *listed) {
        if (of == out.page && pages.size() == 1) {
            out.copy = pages.front();
            return out;
        }
    }
    return std::unexpected(std::string("the merge made no single conflict page for the page"));
}

}  // namespace notebook::testing
