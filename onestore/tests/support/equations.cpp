/*
 * Parses files through three stages, store, revision index and document, then walks spaces,
 * revisions and elements to group neighbouring math runs into zones. A stage that fails is
 * recorded in `failures` and ends the work on that file alone, so a caller has to look at
 * `failures` as well as `zones` to know that the reading was complete.
 */
#include "onestore/tests/support/equations.hpp"

#include <sstream>

#include "base/tests/support/fixtures.hpp"
#include "onestore/document/document.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/refusals.hpp"

namespace onestore::testing {

EquationZones equation_zones() {
    EquationZones out;
    const auto failed = [&](const auto& where, const auto& error) {
        std::ostringstream text;
        text << where << ": " << error;
        out.failures.push_back(text.str());
    };
    for (const auto& path : store_files(".one")) {
        auto store = store::Store::parse(store::make_image(base::testing::read_file(path)));
        if (!store) {
            failed(path, store.error());
            continue;
        }
        const auto index = revisions::RevisionIndex::parse(*store);
        if (!index) {
            failed(path, index.error());
            continue;
        }
        const auto document = document::Document::parse(*index);
        if (!document) {
            failed(path, document.error());
            continue;
        }
        for (const auto& [space_id, space] : document->spaces) {
            for (const auto& [revision_id, revision] : space.revisions) {
                for (const auto& [id, element] : revision.elements) {
                    if (element.kind.get<document::Kind::RichText>() == nullptr) continue;
                    // Counted before the runs are read, so a text whose runs fail is in `texts`
                    // and in `failures` too.
                    ++out.texts;
                    const auto runs = revision.text_runs(id);
                    if (!runs) {
                        std::ostringstream where;
                        where << path << " " << id;
                        failed(where.str(), runs.error());
                        continue;
                    }
                    // Starts closed for each text, so a zone cannot span two texts. Runs math,
                    // math, plain, math give two zones, of two runs and one.
                    bool open = false;
                    for (const auto& run : *runs) {
                        if (!run.format.math_object) {
                            open = false;
                            continue;
                        }
                        if (!open) {
                            std::ostringstream where;
                            where << path.filename().string() << " " << id;
                            out.zones.push_back(EquationZone{where.str(), {}});
                        }
                        open = true;
                        // `back()` is this text's own zone: `open` is true only after a zone was
                        // pushed for it.
                        out.zones.back().runs.push_back(
                            page::text::Run{std::string(run.text), run.format});
                    }
                }
            }
        }
    }
    return out;
}

}  // namespace onestore::testing
