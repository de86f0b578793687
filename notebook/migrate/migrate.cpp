/*
 * Rewrites a cache whose queue held whole target pages into one whose queue holds batches of
 * operations, and proves the result before committing it. `migrate` drives it: it archives the
 * cache, opens an exclusive transaction and runs `convert`. That reads the old tables into memory,
 * replays each row onto the acknowledged image, compares the outcome with the decoded working
 * image, and only then drops the old tables and writes the new ones. The order matters, because
 * each page edit is lowered against the state the earlier rows left. Errors travel up as values,
 * and `migrate` alone rolls back.
 */
#include "notebook/migrate/migrate.hpp"

#include <sqlite3.h>

#include <array>
#include <set>

#include "base/os/file.hpp"
#include "base/os/folder.hpp"
#include "notebook/images/images.hpp"
#include "notebook/now.hpp"
#include "notebook/queue/queue.hpp"
#include "notebook/schema/schema.hpp"
#include "notebook/section_thread/section_thread.hpp"
#include "onestore/json/identity.hpp"
#include "onestore/json/read.hpp"
#include "onestore/op/lower/lower.hpp"
#include "onestore/page/copy.hpp"
#include "onestore/pages/edit_json.hpp"
#include "onestore/section/read_only.hpp"

namespace notebook::migrate {

namespace fs = std::filesystem;
namespace json = onestore::json;
using onestore::op::Op;
using onestore::op::SectionOp;
using onestore::page::Page;

namespace {

// Gives back the unexpected value itself, so `return database(...)` fits the functions here
// whatever their success type is.
[[nodiscard]] std::unexpected<Error> database(const sqlite::Error& error) {
    return std::unexpected(Error::database(error));
}

// Lets a record callback handle each field in one expression: a good read is moved into `field`, a
// failed one leaves `field` as it was and passes its error on.
template <class T>
[[nodiscard]] std::expected<void, json::Error> into(T& field, std::expected<T, json::Error> read) {
    if (!read) return std::unexpected(std::move(read.error()));
    field = std::move(*read);
    return {};
}

// The position in this table is the index `operation` tests to pick the field, so reordering the
// entries means changing those tests too.
constexpr json::Field INTENT_FIELDS[] = {{"before"}, {"after"}, {"author"}};
constexpr json::Record INTENT{"PageIntent", INTENT_FIELDS, true};
constexpr json::Field EDITS_FIELDS[] = {{"edits"}, {"observed"}};
constexpr json::Record EDITS{"PageEdits", EDITS_FIELDS, true};
// Positions are the case numbers in `operation`: 0 is Page, 1 CreatePage, 2 Pages, and 3,
// DeletePages, falls to the default case.
constexpr json::Variant VARIANTS[] = {{"Page", json::Data::Newtype},
                                      {"CreatePage", json::Data::Newtype},
                                      {"Pages", json::Data::Newtype},
                                      {"DeletePages", json::Data::Newtype}};
constexpr json::Enumeration OPERATION{VARIANTS};

// Fills `result` from inside the variant callback, so it is returned only after the whole enum has
// been read without error.
[[nodiscard]] std::expected<Operation, json::Error> operation(json::Reader& in) {
    Operation result;
    auto read = json::read_enum(
        in, OPERATION,
        [&](std::size_t variant, json::Reader& v) -> std::expected<void, json::Error> {
            switch (variant) {
                case 0: {
                    PageIntent intent;
                    auto done = json::read_record(v, INTENT, [&](std::size_t i, json::Reader& f) {
                        // Although nothing uses `before`, it is still parsed as a page, so a
                        // malformed one makes the whole row unreadable.
                        if (i == 0) return into(intent.before, Page::deserialize(f));
                        if (i == 1) return into(intent.after, Page::deserialize(f));
                        return into(intent.author, json::read_string(f));
                    });
                    if (!done) return done;
                    result.value = std::move(intent);
                    return {};
                }
                case 1: {
                    auto creation = onestore::pages::read_creation(v);
                    if (!creation) return std::unexpected(std::move(creation.error()));
                    result.value = std::move(*creation);
                    return {};
                }
                case 2: {
                    PageEdits edits;
                    auto done = json::read_record(v, EDITS, [&](std::size_t i, json::Reader& f) {
                        if (i == 0) return into(edits.edits, onestore::pages::read_page_edits(f));
                        return into(edits.observed, json::read_identity_counts(f));
                    });
                    if (!done) return done;
                    result.value = std::move(edits);
                    return {};
                }
                // Takes index 3. A variant added to `VARIANTS` without a case of its own would
                // also land here and be read as a list of identities.
                default: {
                    auto pages = json::read_identity_list(v);
                    if (!pages) return std::unexpected(std::move(pages.error()));
                    result.value = std::move(*pages);
                    return {};
                }
            }
        });
    if (!read) return std::unexpected(std::move(read.error()));
    return result;
}

// What the conversion reads of the version-14 tables.
struct Old {
    std::vector<std::uint8_t> base;
    // Still in its encoded form; `working_image` turns it into a full image with the help of
    // `base`.
    std::vector<std::uint8_t> working;
    // The id of the edit an attempt began with and that attempt's revisions text; none when the
    // table has no row.
    std::optional<std::pair<std::int64_t, std::string>> attempt;
    // Ids of queued page edits that `convert` turns into conflict pages instead of lowering them
    // onto the page.
    std::set<std::int64_t> conflicts;
    struct Row {
        std::int64_t id = 0;
        std::string space;
        std::string operation;
    };
    // In ascending id order, which is the order of the replay.
    std::vector<Row> rows;
    // The highest edit id known to have been used, counting edits that have already left the
    // queue.
    std::int64_t high_water = 0;
};

// Copies everything out, because `convert` later drops these tables. No statement outlives this
// function, which matters since SQLite refuses to drop a table while a read on the same connection
// is unfinished.
[[nodiscard]] Result<Old> read_old(Connection& connection) {
    Old old;
    {
        auto replica = connection.prepare("SELECT base, working FROM replica WHERE id=1");
        if (!replica) return database(replica.error());
        auto row = replica->step();
        if (!row) return database(row.error());
        if (!*row) return std::unexpected(Error::io(Sentence::NoBaseImage));
        const auto base = replica->blob(0);
        const auto working = replica->blob(1);
        // Copied while the statement still stands on its row: SQLite keeps a column's bytes valid
        // only until the next step, reset or finalize.
        old.base.assign(base.begin(), base.end());
        old.working.assign(working.begin(), working.end());
    }
    {
        auto attempt = connection.prepare("SELECT edit_id, revisions FROM attempt LIMIT 1");
        if (!attempt) return database(attempt.error());
        auto row = attempt->step();
        if (!row) return database(row.error());
        if (*row) {
            auto id = attempt->integer(0);
            if (!id) return database(id.error());
            auto revisions = attempt->text(1);
            if (!revisions) return database(revisions.error());
            // A NULL revisions column becomes empty text, so the row still counts as an attempt.
            old.attempt.emplace(*id, revisions->value_or(""));
        }
    }
    {
        auto conflicts = connection.prepare("SELECT edit_id FROM conflicts");
        if (!conflicts) return database(conflicts.error());
        for (;;) {
            auto row = conflicts->step();
            if (!row) return database(row.error());
            if (!*row) break;
            auto id = conflicts->integer(0);
            if (!id) return database(id.error());
            old.conflicts.insert(*id);
        }
    }
    {
        // The ordering carries meaning: later edits build on earlier ones, and `convert` relies on
        // the attempted edit being the first row.
        auto edits = connection.prepare("SELECT id, space, operation FROM edits ORDER BY id");
        if (!edits) return database(edits.error());
        for (;;) {
            auto row = edits->step();
            if (!row) return database(row.error());
            if (!*row) break;
            Old::Row read;
            auto id = edits->integer(0);
            if (!id) return database(id.error());
            read.id = *id;
            auto space = edits->text(1);
            if (!space) return database(space.error());
            read.space = space->value_or("");
            auto operation_text = edits->text(2);
            if (!operation_text) return database(operation_text.error());
            read.operation = operation_text->value_or("");
            old.rows.push_back(std::move(read));
        }
    }
    // SQLite makes its sequence table with the first table that counts with it.
    auto sequenced =
        connection.query_integer("SELECT count(*) FROM sqlite_schema WHERE name='sqlite_sequence'");
    if (!sequenced) return database(sequenced.error());
    // Naming a missing table would fail the whole query, hence the two forms. Each part is
    // coalesced because SQLite's multi-argument max() is NULL as soon as one argument is. With a
    // sequence of 12, receipts up to 15 and nothing archived, the result is max(12, 15, 0) = 15.
    auto high = connection.query_integer(
        *sequenced != 0 ? "SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE "
                          "name='edits'),0),coalesce((SELECT max(edit_id) FROM receipts),0),"
                          "coalesce((SELECT max(edit_id) FROM archived),0))"
                        : "SELECT max(coalesce((SELECT max(edit_id) FROM receipts),0),"
                          "coalesce((SELECT max(edit_id) FROM archived),0))");
    if (!high) return database(high.error());
    old.high_water = *high;
    return old;
}

// The page spaces an image lists.
[[nodiscard]] Result<std::set<ExGuid>> listed(std::vector<std::uint8_t> image) {
    auto file = onestore::section::ReadOnly::parse(std::move(image));
    if (!file) return std::unexpected(Error::document(file.error()));
    auto pages = file->pages();
    if (!pages) return std::unexpected(Error::document(pages.error()));
    std::set<ExGuid> spaces;
    // Collecting into a set drops order and repeats, so what callers compare is membership alone.
    for (const auto& [space, element] : *pages) spaces.insert(space);
    return spaces;
}

// Text paragraphs by identity, as their rich text prints, from outlines and titles.
std::map<ExGuid, std::string> texts(const Page& page) {
    // Paragraphs with other content, such as anything that is not a `TextObject`, are left out. If
    // an identity occurs twice, the later paragraph in page order wins.
    std::map<ExGuid, std::string> found;
    const auto outline = [&](const onestore::page::Outline& o) {
        for (const auto& paragraph : o.paragraphs) {
            if (const auto* text = paragraph.content.get_if<onestore::page::TextObject>()) {
                found.insert_or_assign(paragraph.id, text->text.debug());
            }
        }
    };
    for (const auto& object : page.objects) {
        if (const auto* o = std::get_if<onestore::page::Outline>(&object.value)) outline(*o);
        if (const auto* title = std::get_if<onestore::page::Title>(&object.value)) {
            for (const auto& o : title->outlines) outline(o);
        }
    }
    return found;
}

// The message promises both an archive and an unchanged cache, so use it only after
// `write_archive` has succeeded and while nothing has been committed. The kind becomes InvalidData
// whatever the inner error was; the inner text is kept.
[[nodiscard]] Error wrapped(const Error& inner, const fs::path& archive) {
    return Error::io(IoKind::InvalidData,
                     "The schema-14 cache could not be converted (" + inner.to_string() +
                         "); it is unchanged and archived at " + archive.string());
}

// Phase 1: the archive, written whole under a temporary name and moved over an older one.
[[nodiscard]] Result<void> write_archive(Connection& connection, const fs::path& archive) {
    if (!archive.has_filename()) return std::unexpected(Error::io(Sentence::NoArchiveName));
    // The temporary file shares the archive's folder so that the final rename stays within one
    // file system. A bare name such as "cache.db.v14-recovery" has no parent path and uses ".".
    const fs::path folder = archive.has_parent_path() ? archive.parent_path() : fs::path(".");
    std::array<unsigned char, 6> random{};
    sqlite3_randomness(static_cast<int>(random.size()), random.data());
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = ".onestore-recovery-";
    // Maps each random byte to one of 36 characters: byte 100 gives index 28, which is "2".
    for (const unsigned char byte : random) name += LETTERS[byte % 36];
    const fs::path temporary = folder / name;
    // Removes the temporary database and the side files SQLite may have put next to it. Results
    // are ignored because some of these files normally do not exist, and the error that led here
    // is the one worth reporting.
    const auto discard = [&] {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
            fs::path side = temporary;
            side += suffix;
            static_cast<void>(base::os::remove_file(side));
        }
    };
    const auto fail = [&](Error error) {
        discard();
        return std::unexpected(std::move(error));
    };
    {
        // SQLite treats an empty file as a new database, so the name can be claimed first and
        // opened as a database afterwards.
        auto file = base::os::File::create_new(temporary);
        // Returns directly instead of through `fail`: nothing was created, and a file already
        // standing under that name must not be deleted.
        if (!file) return std::unexpected(Error::io(file.error()));
        if (auto closed = file->close(); !closed) return fail(Error::io(closed.error()));
    }
    {
        auto copy = cache_connection(temporary);
        if (!copy) return fail(std::move(copy.error()));
        if (auto copied = connection.back_up_into(*copy); !copied) {
            const int primary = copied.error().primary();
            // SQLITE_OK here means the backup step ended with pages still to copy; busy and locked
            // mean a database was in use. None of these is a database fault, so they are reported
            // as a snapshot that could not be taken.
            if (primary == SQLITE_OK || primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
                return fail(Error::io(Sentence::NoSnapshot));
            }
            return fail(Error::database(copied.error()));
        }
        // The copy takes over the source's journal mode. Only the main file is renamed below, so
        // the archive must not depend on a write-ahead log beside it.
        auto mode = copy->query_text("PRAGMA journal_mode=DELETE");
        if (!mode) return fail(Error::database(mode.error()));
        // Has to follow the backup: the id lives in the database header, which the backup
        // overwrites with the source's.
        if (auto set =
                copy->execute("PRAGMA application_id=" + std::to_string(ARCHIVE_APPLICATION_ID));
            !set) {
            return fail(Error::database(set.error()));
        }
        // Closed explicitly so that a failure is seen, and before the file is reopened for
        // flushing and then renamed.
        if (auto closed = copy->close(); !closed) return fail(Error::database(closed.error()));
    }
    {
        // The contents are forced out before the rename; otherwise a crash could leave the
        // archive's name on a file whose data never reached the disk. Write access is asked for
        // because some platforms flush only handles opened for writing.
        auto file = base::os::File::open(temporary, base::os::Access::ReadWrite);
        if (!file) return fail(Error::io(file.error()));
        if (auto flushed = file->flush(); !flushed) return fail(Error::io(flushed.error()));
    }
    // An older archive stays in place up to this step, so a failure anywhere above leaves it as it
    // was.
    if (auto moved = base::os::rename_replace(temporary, archive); !moved) {
        return fail(Error::io(moved.error()));
    }
    return {};
}

// Phase 2 inside the open transaction: the first failure (unwrapped).
[[nodiscard]] Result<void> convert(Connection& connection, const section_thread::Services& services) {
    // Reading, replaying and checking all come before the first DROP. From there on a failure
    // leaves the tables half rebuilt inside the transaction, and the caller must roll back.
    auto old = read_old(connection);
    if (!old) return std::unexpected(std::move(old.error()));
    auto working_bytes = working_image(old->base, old->working);
    if (!working_bytes) return std::unexpected(std::move(working_bytes.error()));

    // The replay starts from the acknowledged image; the decoded working image serves only as the
    // expected result.
    auto opened = section_thread::open(old->base, std::nullopt);
    if (!opened) return std::unexpected(std::move(opened.error()));
    onestore::section::Section& section = opened->section;
    // One time for the whole queue, since nothing read from the old rows says when an edit was
    // made.
    const std::uint64_t at = notebook::now();

    std::vector<Converted> converted;
    std::set<ExGuid> created;
    std::set<ExGuid> deleted;
    std::map<ExGuid, std::int64_t> page_edits;
    // The outer optional tells whether the attempted edit was reached and sealed, the inner one
    // whether sealing gave a transaction. Both empty cases are written out as none further down.
    std::optional<std::optional<onestore::commit::Transaction>> sealed;
    for (std::size_t n = 0; n < old->rows.size(); ++n) {
        const auto& row = old->rows[n];
        auto space = ExGuid::from_str(row.space);
        if (!space) return std::unexpected(Error::document(space.error()));
        auto read = read_operation(row.operation);
        if (!read) {
            return std::unexpected(
                Error::io(IoKind::InvalidData, "Queued edit " + std::to_string(row.id) +
                                                   " is unreadable: " + read.error().to_string()));
        }
        Converted edit;
        edit.id = row.id;
        edit.edit.at = at;
        if (auto* creation = std::get_if<onestore::pages::PageCreation>(&read->value)) {
            // A created page's space is the creation's guid with number 1; the page list check
            // below looks it up in this form.
            created.insert(ExGuid{creation->guid, 1});
            edit.edit.ops.push_back(Op{Op::Section{SectionOp{SectionOp::Create{*creation}}}});
        } else if (auto* moves = std::get_if<PageEdits>(&read->value)) {
            edit.edit.ops.push_back(
                Op{Op::Section{SectionOp{SectionOp::Pages{std::move(moves->edits)}}}});
        } else if (auto* pages = std::get_if<std::vector<ExGuid>>(&read->value)) {
            deleted.insert(pages->begin(), pages->end());
            edit.edit.ops.push_back(Op{Op::Section{SectionOp{SectionOp::Delete{*pages}}}});
        } else {
            auto& intent = std::get<PageIntent>(read->value);
            // Reads the page as the rows before this one left it. When two edits target the same
            // page, the second is lowered against the result of the first, so its operations hold
            // only its own difference.
            auto current = section.page(*space);
            if (!current) return std::unexpected(Error::document(current.error()));
            edit.author = intent.author;
            // No entry goes into `page_edits` here: `after` ends up in a conflict page, so the
            // page in `space` is not expected to equal it.
            if (old->conflicts.contains(row.id)) {
                auto op = conflict(*space, *current, intent.after, intent.author);
                if (!op) return std::unexpected(std::move(op.error()));
                edit.edit.ops.push_back(Op{Op::Section{std::move(*op)}});
            } else {
                auto lowered = onestore::op::lower::lower_page(*current, intent.after);
                if (!lowered) return std::unexpected(Error::rejected(lowered.error()));
                for (auto& op : *lowered) {
                    edit.edit.ops.push_back(Op{Op::Page{*space, std::move(op)}});
                }
                // Overwrites the id of an earlier edit of the same page. After edits 3 and 7 the
                // entry is 7, and `verify` compares the final page once and names edit 7 if it
                // differs.
                page_edits[*space] = row.id;
            }
        }
        // Must happen before the next row is handled, because that row is lowered against this
        // section. It also shows that the writer accepts the operations before they are stored.
        if (auto applied = services.applier->apply(section, edit.author, edit.edit); !applied) {
            return std::unexpected(Error::rejected(applied.error()));
        }
        if (old->attempt && old->attempt->first == row.id) {
            // Sealing covers whatever the section has taken in so far, so the attempted edit has
            // to be the first one; otherwise the transaction would include edits that were not
            // part of the attempt.
            if (n != 0) return std::unexpected(Error::io(Sentence::AttemptNotOldest));
            auto transaction = section.seal_as({});
            if (!transaction) return std::unexpected(Error::document(transaction.error()));
            sealed = std::move(*transaction);
            edit.revisions = old->attempt->second;
        }
        converted.push_back(std::move(edit));
    }

    auto in_base = listed(old->base);
    if (!in_base) return std::unexpected(std::move(in_base.error()));
    auto in_working = listed(*working_bytes);
    if (!in_working) return std::unexpected(std::move(in_working.error()));
    auto entries = section.pages();
    if (!entries) return std::unexpected(Error::document(entries.error()));
    std::set<ExGuid> in_section;
    for (const auto& entry : *entries) in_section.insert(entry.space);
    // A page the working image lists but the replay lacks stops the conversion if the base listed
    // it or a queued creation made it. One that comes from neither is passed over.
    for (const auto& page : *in_working) {
        if (!in_section.contains(page) && (in_base->contains(page) || created.contains(page))) {
            return std::unexpected(Error::io(Sentence::PageListDiffers));
        }
    }
    // The opposite direction: a page only the replay lists stops the conversion if it is not in
    // the base or if the queue deleted it. A page of the base that the queue never deleted may be
    // absent from the working image.
    for (const auto& page : in_section) {
        if (!in_working->contains(page) && (!in_base->contains(page) || deleted.contains(page))) {
            return std::unexpected(Error::io(Sentence::PageListDiffers));
        }
    }
    // The last check before anything is changed, and the only one that looks at page contents.
    if (auto same = verify(section, *working_bytes, page_edits); !same) return same;

    // SQLite's schema changes are transactional, so a rollback brings these tables and their rows
    // back. Dropping a table also removes its sequence row, which is why `read_old` took the
    // high-water mark beforehand.
    if (auto dropped = connection.execute(
            "DROP TABLE replica; DROP TABLE attempt; DROP TABLE conflicts; DROP TABLE edits;");
        !dropped) {
        return database(dropped.error());
    }
    if (auto made = connection.execute(schema::FIRST_TABLES); !made) return database(made.error());
    // Stores the untouched base and not the replayed `section`; the edits are kept separately, as
    // the queue to apply on top of it.
    if (auto written = images::write(connection, false, old->base); !written) return written;

    // The batch the previous edit left open; batch ids start at 1, so 0 is none.
    std::int64_t open_batch = 0;
    for (const auto& edit : converted) {
        std::int64_t batch = 0;
        // Edits share the open batch until an attempted one intervenes. With ids 4, 5 and 6 and an
        // attempt on 4, edit 4 gets batch 1, edit 5 opens batch 2 and edit 6 joins it; with no
        // attempt all three share batch 1.
        if (!edit.revisions && open_batch != 0) {
            batch = open_batch;
        } else {
            if (auto made = connection.execute("INSERT INTO batches DEFAULT VALUES"); !made) {
                return database(made.error());
            }
            // Read straight after the insert, since the next insert on this connection would
            // replace the value.
            batch = connection.last_insert_rowid();
            open_batch = batch;
        }
        if (edit.revisions) {
            std::string text;
            // An exception that escaped here would pass by the ROLLBACK in `migrate`; as an error
            // value it takes the ordinary failure path.
            try {
                text = onestore::commit::to_json(sealed ? *sealed : std::nullopt);
            } catch (const std::exception& error) {
                return std::unexpected(Error::io(IoKind::Other, error.what()));
            }
            auto update = connection.prepare(
                "UPDATE batches SET sealed=?1, revisions=?2, attempted=1 "
                "WHERE id=?3");
            if (!update) return database(update.error());
            auto bound = update->bind_text(1, text);
            // Each step runs only if the one before it succeeded, so the single check at the end
            // reports the first failure.
            if (bound) bound = update->bind_text(2, *edit.revisions);
            if (bound) bound = update->bind(3, batch);
            if (bound) bound = update->run();
            if (!bound) return database(bound.error());
            // The next edit opens a batch of its own.
            open_batch = 0;
        }
        // SQLite allows negative row ids, so reading the column does not rule them out. Zero
        // passes.
        if (edit.id < 0) return std::unexpected(Error::io(Sentence::NegativeRowId));
        auto inserted = queue::insert(connection, *services.codec, nullptr, edit.id, batch,
                                      edit.author, edit.edit);
        if (!inserted) return std::unexpected(std::move(inserted.error()));
    }
    {
        // SQLite puts no uniqueness on the names in its sequence table, so the old entry is
        // removed before the new one is added. The mark can lie above every queued id: with 8 the
        // last in the queue and receipts up to 15, the sequence is set to 15 and numbering goes on
        // at 16.
        if (auto cleared = connection.execute("DELETE FROM sqlite_sequence WHERE name='edits'");
            !cleared) {
            return database(cleared.error());
        }
        auto sequence =
            connection.prepare("INSERT INTO sqlite_sequence(name, seq) VALUES ('edits', ?1)");
        if (!sequence) return database(sequence.error());
        auto bound = sequence->bind(1, old->high_water);
        if (bound) bound = sequence->run();
        if (!bound) return database(bound.error());
    }
    // Kept in the database header and written under the same transaction, so the new version
    // number and the new tables appear together or not at all.
    if (auto set = connection.execute("PRAGMA user_version=16"); !set) {
        return database(set.error());
    }
    return {};
}

}  // namespace

std::expected<Operation, json::Error> read_operation(std::string_view text) {
    return json::read_text(text, operation);
}

Result<std::vector<std::uint8_t>> working_image(std::span<const std::uint8_t> base,
                                                std::span<const std::uint8_t> working) {
    if (working.empty()) return std::vector<std::uint8_t>(base.begin(), base.end());
    const auto damaged = [] { return std::unexpected(Error::io(Sentence::DamagedWorking)); };
    if (working.size() < 8) return damaged();
    // Does no bounds check of its own: the caller must know that 8 bytes follow `at`. The tests
    // for 8 and 16 remaining bytes ensure that. Bytes 05 01 followed by six zeros read as 5 + 256
    // = 261.
    const auto u64 = [&](std::size_t at) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            value |= static_cast<std::uint64_t>(working[at + i]) << (8 * i);
        }
        return value;
    };
    const std::uint64_t total = u64(0);
    // Limits the allocation a damaged length could ask for. With a base of 1000 bytes and 50 bytes
    // of working data, a total above 1050 is refused.
    if (total > base.size() + working.size()) return damaged();
    std::vector<std::uint8_t> image(base.begin(), base.end());
    // A smaller total cuts the base off at the end; a larger one adds zeros, which stay wherever
    // no patch writes.
    image.resize(static_cast<std::size_t>(total), 0);
    std::size_t at = 8;
    while (at < working.size()) {
        if (working.size() - at < 16) return damaged();
        const std::uint64_t offset = u64(at);
        const std::uint64_t length = u64(at + 8);
        at += 16;
        // Written as a subtraction because `at + length` could wrap for a huge length. The header
        // check above keeps `at` within the data, so the subtraction itself cannot go below zero.
        if (length > working.size() - at) return damaged();
        // The offset is tested first so that `total - offset` cannot wrap. For a total of 100 and
        // an offset of 90, length 10 fits and 11 is damaged.
        if (offset > total || length > total - offset) return damaged();
        // Patches are written in stored order, so where two overlap the later one wins.
        std::copy_n(working.begin() + static_cast<std::ptrdiff_t>(at), length,
                    image.begin() + static_cast<std::ptrdiff_t>(offset));
        at += static_cast<std::size_t>(length);
    }
    return image;
}

fs::path archive_path(const fs::path& cache) {
    fs::path archive = cache;
    // Appends to the whole file name and keeps its extension, so caches that differ only in
    // extension get different archives.
    archive += ".v14-recovery";
    return archive;
}

Result<void> migrate(Connection& connection, const fs::path& cache,
                     const section_thread::Services& services) {
    const fs::path archive = archive_path(cache);
    // Comes before BEGIN because SQLite's backup reports the source as locked while its own
    // connection is writing. A failure is returned unwrapped, as the wrapped message would claim
    // an archive that was not made.
    if (auto written = write_archive(connection, archive); !written) return written;
    if (auto begun = connection.execute("BEGIN EXCLUSIVE"); !begun) {
        return std::unexpected(wrapped(Error::database(begun.error()), archive));
    }
    auto converted = convert(connection, services);
    // SQLite ends the transaction by itself on some errors, such as a full disk. Autocommit is
    // then on again and a ROLLBACK would only fail, hence the test.
    if (!converted) {
        // The failure that stopped it is the one reported.
        if (!connection.autocommit()) static_cast<void>(connection.execute("ROLLBACK"));
        return std::unexpected(wrapped(converted.error(), archive));
    }
    if (auto committed = connection.execute("COMMIT"); !committed) {
        // A COMMIT that fails, for instance as busy, can leave the transaction open, and the
        // connection must not go back to the caller in that state.
        if (!connection.autocommit()) static_cast<void>(connection.execute("ROLLBACK"));
        return database(committed.error());
    }
    return {};
}

Result<void> verify(const onestore::section::Section& section,
                    std::span<const std::uint8_t> working,
                    const std::map<ExGuid, std::int64_t>& pages) {
    auto file = onestore::section::ReadOnly::parse(
        std::vector<std::uint8_t>(working.begin(), working.end()));
    if (!file) return std::unexpected(Error::document(file.error()));
    auto listed_pages = file->pages();
    if (!listed_pages) return std::unexpected(Error::document(listed_pages.error()));
    auto stored = file->stored_pages();
    if (!stored) return std::unexpected(Error::document(stored.error()));
    for (const auto& [space, id] : pages) {
        std::optional<Page> converted;
        // A failed read leaves `converted` empty, just like a missing page, so it matches only if
        // the cached side is empty too.
        if (auto page = section.page(space)) converted = std::move(*page);
        std::optional<Page> cached;
        const auto listings =
            std::count_if(listed_pages->begin(), listed_pages->end(),
                          [&](const auto& entry) { return entry.first == space; });
        // The stored page is used only when the image lists the space exactly once; with no
        // listing or two, `cached` stays empty.
        if (listings == 1) {
            for (const auto& page : *stored) {
                if (page.id == space) cached = page.page;
            }
        }
        // Compares optionals: two empty ones are equal, one empty and one filled differ, and two
        // filled ones compare as whole pages.
        if (converted != cached) {
            return std::unexpected(
                Error::io(IoKind::InvalidData, "Queued edit " + std::to_string(id) +
                                                   " converts to a page that differs from the "
                                                   "cached page"));
        }
    }
    return {};
}

Result<SectionOp> conflict(const ExGuid& space, const Page& current, const Page& after,
                           std::string_view author) {
    const auto now_texts = texts(current);
    std::vector<ExGuid> changed;
    // Collects paragraphs that are new or whose text differs. If the current page has A "x" and B
    // "y", and `after` has A "x", B "z" and C "w", the result is B and C. Paragraphs found only in
    // the current page are not recorded. The order is that of the identities, not of the page.
    for (const auto& [id, text] : texts(after)) {
        const auto found = now_texts.find(id);
        if (found == now_texts.end() || found->second != text) changed.push_back(id);
    }
    auto copy = after.copy_with(changed);
    if (!copy) {
        return std::unexpected(Error::io(IoKind::InvalidData, std::string(copy.error().message())));
    }
    // The title text is handed on only when `after` really holds a title object; otherwise the
    // conflict page is created without one.
    const bool titled = std::any_of(after.objects.begin(), after.objects.end(), [](const auto& o) {
        return std::holds_alternative<onestore::page::Title>(o.value);
    });
    auto creation = onestore::pages::PageCreation::create(
        std::nullopt, titled ? std::optional<std::string>(after.title) : std::nullopt,
        std::string(author));
    if (!creation) return std::unexpected(Error::document(creation.error()));
    return SectionOp{
        SectionOp::Conflict{space, std::move(*creation), std::move(*copy), std::move(changed)}};
}

}  // namespace notebook::migrate
