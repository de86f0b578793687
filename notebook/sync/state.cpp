// Reading the publication evidence of a section cache: receipts, archive rows, attempted batches
// and their revision maps.

#include "notebook/sync/state.hpp"

#include <array>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "notebook/images/images.hpp"
#include "notebook/queue/queue.hpp"

namespace notebook::sync {

namespace {

[[nodiscard]] std::unexpected<Error> database(sqlite::Error error) {
    return std::unexpected(Error::database(std::move(error)));
}

// The evidence is there but does not name a usable revision: an empty map or a zero GUID. Text
// that cannot be read at all is told apart from it as InvalidData.
[[nodiscard]] std::unexpected<Error> incomplete() {
    return std::unexpected(Error::io(Sentence::EvidenceIncomplete));
}

[[nodiscard]] std::unexpected<Error> invalid(std::string message) {
    return std::unexpected(Error::io(IoKind::InvalidData, std::move(message)));
}

// The closing brace and comma belong to the prefix, so it matches a zero GUID whatever number
// follows.
constexpr std::string_view ZERO_GUID = "{00000000-0000-0000-0000-000000000000},";

bool zero_guid(const ExGuid& id) {
    return id.guid == onestore::revisions::Guid{};
}

// Indexed by the enumerator's value, so the names must stand in the order of EditStatus::Kind. The
// assertion below compares only the count: it catches an added kind, not two swapped names.
constexpr std::array KIND_NAMES = {
    std::string_view{"Absent"},    std::string_view{"Queued"},   std::string_view{"Attempted"},
    std::string_view{"Published"}, std::string_view{"Archived"},
};
static_assert(KIND_NAMES.size() == static_cast<std::size_t>(EditStatus::Kind::Archived) + 1);

}  // namespace

std::string_view name(EditStatus::Kind kind) {
    return KIND_NAMES.at(static_cast<std::size_t>(kind));
}

// Reads every member before it judges zero GUIDs: `zero` is only noted in the loop, so a malformed
// member further on still makes the whole text invalid data instead of incomplete evidence. An
// empty object decodes to an empty map without error; revision_of is what refuses it.
Result<Revisions> decode_revisions(std::string_view text) {
    nlohmann::json object;
    try {
        // Strict: white space around the object and nothing else; a repeated name keeps the
        // later value.
        object = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return invalid(error.what());
    }
    if (!object.is_object()) return invalid("A revision map is a JSON object");
    Revisions map;
    // The ExGuid reader refuses a zero GUID with a number; such evidence is incomplete, like a
    // zero GUID it reads.
    bool zero = false;
    // Three outcomes: an id, none for a zero GUID that the reader refused, or an error for any
    // other text it refused.
    const auto read = [&](std::string_view member) -> Result<std::optional<ExGuid>> {
        auto id = ExGuid::from_str(member);
        if (id) return std::optional<ExGuid>(*id);
        if (member.starts_with(ZERO_GUID)) {
            zero = true;
            return std::nullopt;
        }
        return invalid(id.error().to_string());
    };
    for (const auto& [space_text, revision_text] : object.items()) {
        auto space = read(space_text);
        if (!space) return std::unexpected(std::move(space.error()));
        if (!revision_text.is_string()) return invalid("A revision map names revisions as text");
        auto revision = read(revision_text.get_ref<const std::string&>());
        if (!revision) return std::unexpected(std::move(revision.error()));
        // A pair with a refused zero GUID can be left out here, because `zero` is then set and the
        // map is never returned.
        if (*space && *revision) map.insert_or_assign(**space, **revision);
    }
    if (zero) return incomplete();
    // Catches the zero GUIDs that the reader accepted and that therefore entered the map as
    // ordinary ids.
    for (const auto& [space, revision] : map) {
        if (zero_guid(space) || zero_guid(revision)) return incomplete();
    }
    return map;
}

// With a map of A to r1 and B to r2, where A sorts first, a section operation followed by a page
// operation on B gives r2. The section operation alone gives r1, and so does a page operation on a
// space the map does not name.
Result<ExGuid> revision_of(std::span<const onestore::op::Op> ops, const Revisions& map) {
    // The fallback at the end dereferences begin(), which needs at least one entry.
    if (map.empty()) return incomplete();
    for (const auto& op : ops) {
        const auto* page = std::get_if<onestore::op::Op::Page>(&op.value);
        if (page == nullptr) continue;
        if (const auto found = map.find(page->space); found != map.end()) return found->second;
    }
    // Section operations write the section's own space, which sorts wherever it sorts: the
    // smallest space stands for the whole transaction.
    return map.begin()->second;
}

// The first table that knows the edit decides, so an edit with both a receipt and a queued row
// reads as published. Each lookup has its own block, which ends the use of its statement before
// the next one starts.
Result<EditStatus> status(Connection& connection, std::uint64_t id, const queue::Key* key,
                          const queue::Codec& codec) {
    // Row ids are signed 64-bit integers. An id of 9223372036854775808 or more would turn negative
    // in the cast below and ask for a different row, so it is refused first.
    if (id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(Error::io(IoKind::InvalidInput, ""));
    }
    const auto row = static_cast<std::int64_t>(id);
    {
        auto receipt = connection.cached("SELECT revision FROM receipts WHERE edit_id=?1");
        if (!receipt) return database(receipt.error());
        if (auto bound = (*receipt)->bind(1, row); !bound) return database(bound.error());
        auto found = (*receipt)->step();
        if (!found) return database(found.error());
        if (*found) {
            auto text = (*receipt)->text_view(0);
            if (!text) return database(text.error());
            auto revision = ExGuid::from_str(text->value_or(""));
            if (!revision) return std::unexpected(Error::document(revision.error()));
            return EditStatus::published(*revision);
        }
    }
    {
        auto archived = connection.cached("SELECT archive FROM archived WHERE edit_id=?1");
        if (!archived) return database(archived.error());
        if (auto bound = (*archived)->bind(1, row); !bound) return database(bound.error());
        auto found = (*archived)->step();
        if (!found) return database(found.error());
        if (*found) {
            auto text = (*archived)->text(0);
            if (!text) return database(text.error());
            return EditStatus::archived(text->value_or(""));
        }
    }
    bool attempted = false;
    std::optional<std::string> revisions;
    std::string edit;
    {
        // An inner join: an edit row whose batch row is gone gives no row and reads as Absent.
        auto queued = connection.cached(
            "SELECT batches.attempted, batches.revisions, edits.edit\n"
            "             FROM edits JOIN batches ON batches.id=edits.batch WHERE edits.id=?1");
        if (!queued) return database(queued.error());
        if (auto bound = (*queued)->bind(1, row); !bound) return database(bound.error());
        auto found = (*queued)->step();
        if (!found) return database(found.error());
        if (!*found) return EditStatus::absent();
        auto flag = (*queued)->integer(0);
        if (!flag) return database(flag.error());
        attempted = *flag != 0;
        // Answered before the map and the edit text are read, so a waiting edit needs neither a
        // decodable map nor the key.
        if (!attempted) return EditStatus::queued();
        auto map_text = (*queued)->text(1);
        if (!map_text) return database(map_text.error());
        // The map and the edit text are kept as strings of their own, because they are decoded
        // after the statement has gone out of scope.
        revisions = std::move(*map_text);
        auto edit_text = (*queued)->text(2);
        if (!edit_text) return database(edit_text.error());
        edit = edit_text->value_or("");
    }
    // A NULL column stands for an empty map. Once the edit itself parses, revision_of turns that
    // into incomplete evidence, so an attempted edit is never reported without a revision.
    auto map = decode_revisions(revisions.value_or("{}"));
    if (!map) return std::unexpected(std::move(map.error()));
    auto parsed = queue::parse(codec, key, edit);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    auto revision = revision_of(parsed->ops, *map);
    if (!revision) return std::unexpected(std::move(revision.error()));
    return EditStatus::attempted(*revision);
}

// A missing base image is an error, since a pass has nothing to compare the remote with; a missing
// remote image is normal and stays none.
Result<CacheState> state(Connection& connection) {
    CacheState cache;
    auto base = images::stamp(connection, false);
    if (!base) return std::unexpected(std::move(base.error()));
    if (!*base) return std::unexpected(Error::io(Sentence::NoBaseImage));
    cache.base = **base;
    {
        auto oldest = connection.cached(
            "SELECT id, revisions FROM batches WHERE attempted=1 ORDER BY id LIMIT 1");
        if (!oldest) return database(oldest.error());
        auto found = (*oldest)->step();
        if (!found) return database(found.error());
        if (*found) {
            auto id = (*oldest)->integer(0);
            if (!id) return database(id.error());
            auto text = (*oldest)->text(1);
            if (!text) return database(text.error());
            AttemptedBatch attempted{*id, std::nullopt};
            // NULL leaves `revisions` none, while a stored empty object becomes an empty map.
            // Callers can tell the two apart.
            if (*text) {
                auto map = decode_revisions(**text);
                if (!map) return std::unexpected(std::move(map.error()));
                attempted.revisions = std::move(*map);
            }
            cache.attempted = std::move(attempted);
        }
    }
    auto remote = images::stamp(connection, true);
    if (!remote) return std::unexpected(std::move(remote.error()));
    cache.remote = *remote;
    // Counts attempted batches too, so `queued` alone does not mean that something waits
    // unattempted. Replica::settled therefore tests `attempted` along with it.
    auto queued = connection.query_integer("SELECT EXISTS(SELECT 1 FROM batches)");
    if (!queued) return database(queued.error());
    cache.queued = *queued != 0;
    return cache;
}

Result<std::uint64_t> newest(Connection& connection, std::int64_t batch) {
    auto query = connection.cached("SELECT max(id) FROM edits WHERE batch=?1");
    if (!query) return database(query.error());
    if (auto bound = (*query)->bind(1, batch); !bound) return database(bound.error());
    auto found = (*query)->step();
    if (!found) return database(found.error());
    // An aggregate without GROUP BY gives one row even when nothing matches, so an unknown batch
    // shows up as the NULL below and not here.
    if (!*found) return database(sqlite::Error::no_rows());
    // NULL for a batch without edits: a column-type failure, never a made-up 0.
    auto id = (*query)->integer(0);
    if (!id) return database(id.error());
    // The cast would turn -1 into 18446744073709551615, a plausible-looking id for an edit that
    // does not exist.
    if (*id < 0) return std::unexpected(Error::io(IoKind::InvalidData, ""));
    return static_cast<std::uint64_t>(*id);
}

}  // namespace notebook::sync
