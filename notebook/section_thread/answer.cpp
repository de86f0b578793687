// The section thread's answers to questions about pages: each one computed from the in-memory
// section alone (a version the section no longer holds in memory is read from its image, also in
// memory), delivered once through the request's reply. Answering never changes the cache or the
// thread's state.

#include <type_traits>
#include <utility>
#include <variant>

#include "base/result/try.hpp"
#include "notebook/section_thread/section_thread.hpp"

namespace notebook::section_thread {

namespace {

using onestore::section::Section;
using onestore::store::Error;

template <class T>
using Stored = std::expected<T, Error>;

// Turns a store result into the notebook's own, wrapping a store error as a document error, so
// every reply carries one error type.
template <class T>
[[nodiscard]] Result<T> lifted(Stored<T> value) {
    if (!value) return std::unexpected(notebook::Error::document(value.error()));
    return std::move(*value);
}

// Keeps the order of the section's series. The first page whose identity cannot be read ends the
// walk with its error, so a caller gets an entry for every listed page or none at all.
[[nodiscard]] Stored<std::vector<std::pair<ExGuid, Identity>>> identities(Section& section) {
    ASSIGN_OR_RETURN(auto series, section.series());
    std::vector<std::pair<ExGuid, Identity>> out;
    out.reserve(series.size());
    for (const auto& [page, listing] : series) {
        ASSIGN_OR_RETURN(auto found, section.page_identity(page));
        out.emplace_back(page, found);
    }
    return out;
}

}  // namespace

// Reads the page, all conflict lists and all version lists before building the record, so a
// failure in any of them gives an error and never a half-filled record.
Result<Moving> Working::moving(const ExGuid& page) {
    auto now = lifted(section.page(page));
    if (!now) return std::unexpected(std::move(now.error()));
    auto conflicts = lifted(section.conflicts());
    if (!conflicts) return std::unexpected(std::move(conflicts.error()));
    auto versions = lifted(section.versions());
    if (!versions) return std::unexpected(std::move(versions.error()));
    // Both lists start empty and stay so when the page has no entry below: a page without
    // conflicts or versions is not an error.
    Moving record{std::move(*now), {}, {}, page};
    for (auto& [id, list] : *conflicts) {
        if (id != page) continue;
        record.conflicts = std::move(list);
        break;
    }
    for (auto& [id, list] : *versions) {
        if (id != page) continue;
        record.versions = std::move(list);
        break;
    }
    return record;
}

// Gives nothing back once the request is answered, and otherwise hands the request itself back for
// the caller to deal with.
std::optional<Request> Working::answer(Request request) {
    bool answered = true;
    // The visitor takes the alternative by reference and moves nothing out of it, so a request
    // that is not answered here can still be returned whole.
    std::visit(
        [&](auto& asked) {
            using Asked = std::decay_t<decltype(asked)>;
            if constexpr (std::is_same_v<Asked, Request::Page>) {
                asked.reply(lifted(section.page(asked.page)));
            } else if constexpr (std::is_same_v<Asked, Request::Marked>) {
                auto page = lifted(section.page(asked.page));
                if (!page) {
                    asked.reply(std::unexpected(std::move(page.error())));
                } else {
                    // The marks and the generation are taken in the same call as the page, so the
                    // three belong to one state of the section.
                    asked.reply(MarkedPage{std::move(*page), marked, generation});
                }
            } else if constexpr (std::is_same_v<Asked, Request::Pages>) {
                asked.reply(lifted(section.pages()));
            } else if constexpr (std::is_same_v<Asked, Request::Identities>) {
                asked.reply(lifted(identities(section)));
            } else if constexpr (std::is_same_v<Asked, Request::Conflicts>) {
                asked.reply(lifted(section.conflicts()));
            } else if constexpr (std::is_same_v<Asked, Request::Versions>) {
                asked.reply(lifted(section.versions()));
            } else if constexpr (std::is_same_v<Asked, Request::Version>) {
                asked.reply(lifted(section.version(asked.page, asked.version)));
            } else if constexpr (std::is_same_v<Asked, Request::Moving>) {
                asked.reply(moving(asked.page));
            } else {
                // Any other kind of request, such as a handover, ends up here with its reply
                // unused.
                answered = false;
            }
        },
        request.value);
    if (answered) return std::nullopt;
    return request;
}

}  // namespace notebook::section_thread
