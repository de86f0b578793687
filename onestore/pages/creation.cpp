/*
 * Builds page creation requests, checks them and resolves their final time and identity. A request
 * starts in create, which draws two random GUIDs and takes the current time. The builders dated,
 * keeping and in_space then run on an rvalue, change the request and hand it on by move, so calls
 * can be chained and the caller goes on with the returned value. A refused step gives an error in
 * place of the request. Where a kept pair is present, it wins over the request's own GUID and
 * creation second.
 */
#include "onestore/pages/creation.hpp"

#include <array>

#include "base/result/try.hpp"
#include "onestore/identity/identity.hpp"
#include "onestore/page/link/link.hpp"
#include "onestore/text/quote.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::pages {

namespace {

// XOR with a zero mask would return the space GUID itself, and validate refuses a series GUID
// equal to the page GUID.
static_assert(SERIES_MASK != Guid{}, "a series identity differs from its space's");
static_assert(SERIES_MASK != identity::RELATED_IDENTITY_MASK,
              "series and related identities of one page differ");

// FILETIME counts 100-ns ticks, so 10,000,000 of them make one second.
constexpr std::uint64_t TICKS_PER_SECOND = 10'000'000;
// Seconds from 1601-01-01 to 1980-01-01.
constexpr std::uint64_t TIME32_EPOCH_SECONDS = 11'960'006'400;

// A title line and the date texts under it hold none of these: NUL, line feed, carriage return,
// the field mark U+FDDF and the object mark U+FFFC.
constexpr std::array<std::string_view, 5> NOT_IN_A_LINE{std::string_view{"\0", 1}, "\n", "\r",
                                                        "\xEF\xB7\x9F", "\xEF\xBF\xBC"};

// The NUL mark carries an explicit length of 1: a plain literal would end at the NUL and give an
// empty mark, which find reports in every text. An empty text passes.
bool single_line(std::string_view text) {
    for (const auto mark : NOT_IN_A_LINE) {
        if (text.find(mark) != std::string_view::npos) return false;
    }
    return true;
}

bool has_zero_byte(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

bool all_zero(const Guid& guid) {
    return guid == Guid{};
}

using store::fail;

}  // namespace

std::expected<PageCreation, store::Error> PageCreation::create(std::optional<ExGuid> before,
                                                               std::optional<std::string> title,
                                                               std::string author,
                                                               const write::RandomSource& random) {
    ASSIGN_OR_RETURN(auto guid, write::fresh_guid(random));
    ASSIGN_OR_RETURN(auto series, write::fresh_guid(random));
    ASSIGN_OR_RETURN(const auto now, create::current_timestamps());

    PageCreation request;
    request.guid = guid;
    request.series_guid = series;
    request.before = before;
    request.title = std::move(title);
    request.author = std::move(author);
    request.created = now.time32;
    // Catches, among others, a random source that yields the same GUID for page and series.
    RETURN_IF_ERROR(request.validate());
    return request;
}

std::expected<PageCreation, store::Error> PageCreation::dated(std::string date_text,
                                                              std::string time_text) && {
    // An empty title still counts as a title; only an absent one refuses the texts.
    if (!title) return fail(store::EditKind::UntitledPageHasNoDate);
    date.emplace(std::move(date_text), std::move(time_text));
    RETURN_IF_ERROR(validate());
    return std::move(*this);
}

std::expected<PageCreation, store::Error> PageCreation::keeping(const Guid& kept_guid,
                                                                std::uint64_t filetime) && {
    if (all_zero(kept_guid)) return fail(store::EditKind::KeepExistingPageIdentity);
    // Unsigned: a time before 1980 wraps far past the span.
    if (filetime - TIME32_EPOCH_FILETIME >= TIME32_SPAN_TICKS) {
        return fail(store::EditKind::KeptCreationTimeOutsideRange);
    }
    kept.emplace(kept_guid, filetime);
    // The division drops the part below a second, while kept holds the full value. For example,
    // 25,000,000 ticks after the 1980 epoch gives created = 2. The range check above ensures that
    // the result fits 32 bits.
    created = static_cast<std::uint32_t>(filetime / TICKS_PER_SECOND - TIME32_EPOCH_SECONDS);
    return std::move(*this);
}

std::expected<PageCreation, store::Error> PageCreation::in_space(const Guid& space) && {
    guid = space;
    // Replaces the random series, so two requests for the same space agree. A space equal to
    // SERIES_MASK would give an all-zero series, which validate refuses.
    series_guid = identity::flipped(space, SERIES_MASK);
    RETURN_IF_ERROR(validate());
    return std::move(*this);
}

// One error kind covers all refusals. Absent optionals are skipped, an empty title or author is
// accepted, and an empty font name is not.
std::expected<void, store::Error> PageCreation::validate() const {
    const bool refused = all_zero(guid) || all_zero(series_guid) || series_guid == guid ||
                         has_zero_byte(author) || (before && all_zero(before->guid)) ||
                         (title && !single_line(*title)) ||
                         (date && (!single_line(date->first) || !single_line(date->second))) ||
                         (title_font && (title_font->empty() || has_zero_byte(*title_font)));
    if (refused) return fail(store::EditKind::PageCreationRefused);
    return {};
}

std::uint64_t PageCreation::creation_filetime() const {
    if (kept) return kept->second;
    // Inverse of the conversion in keeping, for whole seconds: created = 2 gives the epoch plus
    // 20,000,000 ticks.
    return std::uint64_t{created} * TICKS_PER_SECOND + TIME32_EPOCH_FILETIME;
}

// The reference points into this request, so it must not outlive it or a change of kept.
const Guid& PageCreation::entity_guid() const {
    return kept ? kept->first : guid;
}

std::string PageCreation::debug() const {
    const auto text = [](const std::optional<std::string>& value) {
        if (!value) return std::string("None");
        std::string out = "Some(";
        onestore::text::append_quoted(out, *value);
        return out + ")";
    };
    std::string out = "PageCreation { guid: " + page::link::guid_text(guid) +
                      ", series_guid: " + page::link::guid_text(series_guid) + ", before: ";
    out += before ? "Some(" + before->to_string() + ")" : std::string("None");
    out += ", title: " + text(title) + ", author: ";
    onestore::text::append_quoted(out, author);
    out += ", created: " + std::to_string(created) + ", date: ";
    if (date) {
        out += "Some((";
        onestore::text::append_quoted(out, date->first);
        out += ", ";
        onestore::text::append_quoted(out, date->second);
        out += "))";
    } else {
        out += "None";
    }
    out += ", kept: ";
    out += kept ? "Some((" + page::link::guid_text(kept->first) + ", " +
                      std::to_string(kept->second) + "))"
                : std::string("None");
    out += ", title_font: " + text(title_font) + ", title_color: ";
    out += title_color ? "Some(" + std::to_string(*title_color) + ")" : std::string("None");
    return out + " }";
}

std::ostream& operator<<(std::ostream& out, const PageCreation& creation) {
    return out << creation.debug();
}

}  // namespace onestore::pages
