/*
 * Resolves the text of a single rich-text object together with the formats it inherits. `text_of`
 * finds the one paragraph that holds the object, `inherited_by` climbs from there to the enclosing
 * outline, and each run's format is then laid over what the climb returned. Formats are gathered
 * innermost first and merged outermost first, so the nearer one wins. Both functions only read the
 * revision, and they refuse an object whose place in the tree is missing or ambiguous.
 */
#include "onestore/page/text_of.hpp"

#include "base/result/try.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/model.hpp"

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/invariant/invariant.hpp"

namespace onestore::page {

namespace {

using document::Element;
using document::Format;
using document::Kind;
using revisions::ExGuid;
using store::Error;
using store::ModelKind;

using store::fail;

// The one object that holds `id`; none when no object or several do.
std::optional<ExGuid> only_parent(const document::ParentMap& parents, const ExGuid& id) {
    const auto found = parents.find(id);
    if (found == parents.end() || found->second.size() != 1) return std::nullopt;
    return found->second.front();
}

// The format of the element `style` names, of whatever kind; none when it names nothing.
const Format* style_format(const document::Revision& revision, const std::optional<ExGuid>& style) {
    if (!style) return nullptr;
    const auto found = revision.elements.find(*style);
    return found == revision.elements.end() ? nullptr : &*found->second.format;
}

}  // namespace

// Take paragraph P in a cell C of table T, held by paragraph Q in outline O. The layers gathered
// are P, P's style, C, T, Q, Q's style, and O becomes `top`; the merge then starts at O and works
// back to P. The layers point into the revision, which must not change meanwhile.
std::expected<Format, Error> inherited_by(const document::Revision& revision,
                                          const document::ParentMap& parents,
                                          const ExGuid& object) {
    // Formats met on the way up, innermost first. The walk is a loop, not recursion, and stops at
    // a repeated object: parent lists come from stored references, which may run in a circle.
    std::vector<const Format*> layers;
    std::set<ExGuid> met;
    Format top;
    ExGuid at = object;
    for (;;) {
        if (!met.insert(at).second) return fail(ModelKind::PageContentParentsFormACycle);
        const auto found = revision.elements.find(at);
        if (found == revision.elements.end()) return fail(ModelKind::MissingCanvasOutlineObject);
        const Element& element = found->second;

        if (element.kind.is<Kind::Outline>()) {
            top = *element.format;
            break;
        }
        if (const auto* paragraph = element.kind.get<Kind::Paragraph>()) {
            // The own format goes in before the style, so in the backward merge it lies over the
            // style.
            layers.push_back(&*element.format);
            if (const Format* style = style_format(revision, paragraph->paragraph_style)) {
                layers.push_back(style);
            }
        } else if (element.kind.is<Kind::OutlineGroup>()) {
            layers.push_back(&*element.format);
        } else if (element.kind.is<Kind::Cell>()) {
            // A cell climbs three levels at once, to the paragraph holding its table, and the row
            // adds no format. Row and table are not entered in `met`, but a circle through them
            // still returns to an object that is.
            const auto row = only_parent(parents, at);
            if (!row) return fail(ModelKind::PageContentMustHaveOneParent);
            const auto table = only_parent(parents, *row);
            if (!table) return fail(ModelKind::TableRowMustHaveOneTable);
            const auto holder = only_parent(parents, *table);
            if (!holder) return fail(ModelKind::TableMustHaveOneParagraph);
            const auto table_element = revision.elements.find(*table);
            quillmere_invariant(table_element != revision.elements.end(),
                                "every parent in the parent lists is an element of the revision");
            layers.push_back(&*element.format);
            layers.push_back(&*table_element->second.format);
            at = *holder;
            continue;
        } else {
            // Any other kind ends the climb without adding its format; `top` stays a default one.
            break;
        }
        const auto parent = only_parent(parents, at);
        if (!parent) return fail(ModelKind::PageContentMustHaveOneParent);
        at = *parent;
    }

    Format inherited = std::move(top);
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        inherited = (*layer)->inherit(inherited);
    }
    return inherited;
}

std::expected<text::Paragraph, Error> text_of(const document::Revision& revision,
                                              const document::ParentMap& parents,
                                              const ExGuid& rich_text) {
    // The holder is looked up before the object itself, so an id without exactly one parent fails
    // here even when it names no element.
    const auto paragraph = only_parent(parents, rich_text);
    if (!paragraph) return fail(ModelKind::SelectTextBelongingToOneParagraph);
    ASSIGN_OR_RETURN(auto inherited, inherited_by(revision, parents, *paragraph));

    const auto found = revision.elements.find(rich_text);
    if (found == revision.elements.end()) return fail(ModelKind::MissingTextObject);
    const Element& element = found->second;
    const auto* rich = element.kind.get<Kind::RichText>();
    if (rich == nullptr) return fail(ModelKind::SelectARichTextObject);

    ASSIGN_OR_RETURN(auto runs, revision.text_runs(rich_text));
    if (!runs.empty()) {
        std::vector<text::Run> layered;
        layered.reserve(runs.size());
        for (const auto& run : runs) {
            layered.push_back(text::Run{std::string(run.text), run.format.inherit(inherited)});
        }
        // Runs that differed when stored can have equal formats once layered; `from_runs` joins
        // such neighbours.
        return text::Paragraph::from_runs(std::move(layered));
    }
    // No runs: one empty span with the format typed text would take.
    Format own = *element.format;
    if (const Format* style = style_format(revision, rich->paragraph_style)) {
        own = own.inherit(*style);
    }
    return text::Paragraph::create(std::string{}, own.inherit(inherited));
}

}  // namespace onestore::page
