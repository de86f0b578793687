// Whole revisions appended to a store the way sealing appends them (live revision, prepare,
// declarations, commit, manifest, labels, payloads, finish), proved by the transaction check, and
// the check's refusals: one mutated transaction per row, each with its sentence.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/crypto/crypto.hpp"
#include "base/tests/support/fixtures.hpp"
#include "base/unicode/unicode.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/bytes/put.hpp"
#include "onestore/create/create.hpp"
#include "onestore/document/document.hpp"
#include "onestore/files/files.hpp"
#include "onestore/op/content/content.hpp"
#include "onestore/pages/references.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/protected_/rekey.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/appended_store.hpp"
#include "onestore/vocabulary/header_fields.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/node_ids.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/build.hpp"
#include "onestore/write/live.hpp"
#include "onestore/write/manifest.hpp"
#include "onestore/write/properties.hpp"
#include "onestore/write/verify.hpp"

namespace onestore::write {
namespace {

namespace property = store::property;

using revisions::Guid;
using store::Kind;
using store::FormatKind;
using store::WriteKind;

constexpr std::uint32_t LINKS = 0x24003456;  // ArrayOfObjectIDs
constexpr std::uint32_t TAG = 0x14003457;    // FourBytes
namespace object_kind = store::object_kind;
// The ordinary section kind with the read-only bit added, so a test can turn one into the other by
// this bit alone.
constexpr std::uint32_t READ_ONLY = object_kind::SECTION | READ_ONLY_BIT;

// The argument stands in the first and in the last byte and the rest is fixed, so two different
// arguments never give the same GUID.
Guid guid(std::uint8_t k) {
    return Guid{k, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x47, 0x88, 9, 9, 9, 9, 9, 9, k};
}

// Builds the encoded property set that the tests use as object content: a 32-bit tag, and before
// it an array of 32-bit compact ids when links are given. The links keep their order. Equal
// arguments give equal bytes, which the duplicate read-only object in rich_edits depends on, and a
// different tag is enough to make two objects differ.
ByteVector tagged(std::uint32_t tag, const std::vector<std::uint32_t>& links = {}) {
    create::PropertyList list;
    if (!links.empty()) {
        ByteVector ids;
        for (const auto id : links) bytes::append_u32(ids, id);
        list.push_back({LINKS, ids});
    }
    ByteVector value;
    bytes::append_u32(value, tag);
    list.push_back({TAG, value});
    return *create::properties(list);
}

// Everything one sealed transaction was made from, kept alive for its check.
struct Sealed {
    // The bytes a transaction is applied to when a test builds the new file.
    ByteVector base_image;
    std::optional<store::Store> store;
    store::StoreState base;
    ByteStore bytes;
    // Deques, because written keeps pointers to these elements while more are added. Appending to
    // a deque leaves the existing elements where they are; a vector could move them and leave the
    // pointers dangling.
    std::deque<LiveRevision> lives;
    std::deque<Commit> commits;
    std::vector<Written> written;
    std::vector<WrittenLabel> labels;
    // The payloads refer to these buffers and hold no copy, so a changed byte here reaches the
    // check without a change to payloads.
    std::deque<ByteVector> payload_bytes;
    std::vector<Payload> payloads;
    // Set as the last step of seal, once finish has given a transaction. check() reads it without
    // testing for it.
    std::optional<Appended> appended;
    // The base described as a single piece. It is a member because the TransactionCheck refers to
    // it and would outlast a local array.
    BaseChunk chunks[1];

    // Collects pointers and views into this object; only the single base piece is filled in here.
    // The Sealed has to stay alive and in place while the result is in use. A test that adds to
    // written, labels or payloads afterwards must assign those fields again, since the vectors may
    // have moved their elements.
    TransactionCheck check() {
        TransactionCheck out;
        out.base = &base;
        out.state = &appended->state;
        out.transaction = &appended->transaction;
        chunks[0] = BaseChunk{0, store->bytes()};
        out.chunks = chunks;
        out.written = written;
        out.labels = labels;
        out.payloads = payloads;
        return out;
    }
};

// What a test adds to a space: edits made on its live revision.
using MakeEdits = std::function<Edits(const LiveRevision&)>;

struct SealOptions {
    // Revisions of the root space, each on the one before.
    std::vector<MakeEdits> revisions;
    // The embedded files, each as its GUID and its content.
    std::vector<std::pair<Guid, ByteVector>> files;
    bool label = false;
    // A new object space with one object, written first.
    std::optional<ExGuid> new_space;
    // Called on the Appending before it finishes.
    std::function<void(Appending&)> before_finish;
};

// The road sealing takes: live revision, prepare, declarations, commit, manifest, labels, close,
// payloads, finish.
std::unique_ptr<Sealed> seal(ByteVector image, const SealOptions& options) {
    // Allocated on the heap so that pointers into it, such as those in written, stay valid when
    // ownership passes to the caller.
    auto sealed = std::make_unique<Sealed>();
    sealed->base_image = std::move(image);
    auto store = store::Store::parse(store::make_image(sealed->base_image));
    EXPECT_TRUE(store.has_value()) << store.error().to_string();
    // EXPECT records a failure and runs on, so the function has to leave by itself before the
    // missing value is used. The tests look for the null pointer before they go on.
    if (!store) return nullptr;
    sealed->store = *store;
    auto index = revisions::RevisionIndex::parse(*store);
    EXPECT_TRUE(index.has_value()) << index.error().to_string();
    if (!index) return nullptr;
    sealed->base = *store->state();
    Appending appending = Appending::create(sealed->base);
    // States that the base bytes begin at file offset 0. With this the manifest can turn the
    // address of data that is kept, not rewritten, into a place in the file.
    const Region regions[] = {region_of(store->bytes(), 0)};

    // A new space has no active revision to start from. Its live revision is filled by hand, goes
    // to commit_as without prepare, and depends on nothing.
    if (options.new_space) {
        const ExGuid space = *options.new_space;
        const ExGuid object{guid(0x70), 1};
        LiveRevision& live = sealed->lives.emplace_back();
        live.roots = {{1, object}};
        // The content holds no references, so a table with the one entry for the object's own GUID
        // is enough.
        PropertyObject edit(tagged(70),
                            std::make_shared<const revisions::GlobalIdTable>(
                                revisions::GlobalIdTable{{0, object.guid}}),
                            object_kind::SECTION);
        Declarations declarations;
        declarations.emplace_back(object, *declaration(edit, sealed->bytes));
        Commit& commit = sealed->commits.emplace_back(*live.commit_as(declarations, live.roots));
        std::set<ExGuid> rewritten{object};
        std::vector<ByteVector> nodes;
        ManifestInput input;
        input.space = space;
        input.first = true;
        input.live = &live;
        input.commit = &commit;
        input.rewritten = &rewritten;
        input.nodes = &nodes;
        auto written = appending.manifest(input);
        EXPECT_TRUE(written.has_value());
        // The second argument is true for a space that the base does not hold yet; the root space
        // below passes false.
        EXPECT_TRUE(appending.close(space, true, nodes).has_value());
        // States what the check must find in the file for this revision: no dependency, the empty
        // context, role 1, and the identity that the manifest call gave it.
        sealed->written.push_back(
            Written{std::nullopt, &live, &commit, {}, 1, space, written->revision});
    }

    const ExGuid space = index->root();
    // Gathers the nodes of all revisions of the root space and of the label. They go into the
    // space's list together, in one call of close.
    std::vector<ByteVector> nodes;
    // The revision that the next one builds on: the active one at first, then the one written
    // last.
    std::optional<ExGuid> on;
    if (!options.revisions.empty()) {
        const ExGuid active = *index->active(space);
        on = active;
        auto live = LiveRevision::create(*index->resolve(space, active),
                                         chain_depth(index->spaces(), space, active));
        EXPECT_TRUE(live.has_value()) << live.error().to_string();
        if (!live) return nullptr;
        const LiveRevision* previous = nullptr;
        for (const auto& make : options.revisions) {
            // Each further revision starts from a clone of the one before. The earlier entry is
            // not touched again, so it still shows the state that its own part of the transaction
            // is checked against.
            LiveRevision& current = sealed->lives.emplace_back(previous ? previous->clone() : *live);
            // The edits are made from the live revision as it stands before they are applied. From
            // here on only what prepare returns is declared and listed as rewritten, not what was
            // passed in.
            auto prepared = current.prepare(make(current), true);
            EXPECT_TRUE(prepared.has_value()) << prepared.error().to_string();
            if (!prepared) return nullptr;
            Declarations declarations;
            std::set<ExGuid> rewritten;
            for (const auto& [id, edit] : *prepared) {
                declarations.emplace_back(id, *declaration(edit, sealed->bytes));
                rewritten.insert(id);
            }
            auto commit = current.commit_as(std::move(declarations), current.roots);
            EXPECT_TRUE(commit.has_value()) << commit.error().to_string();
            if (!commit) return nullptr;
            Commit& kept = sealed->commits.emplace_back(*commit);
            ManifestInput input;
            // A full revision stands on its own and names no other; a dependent one names its
            // predecessor. The same value goes into Written, so the check expects what was
            // written.
            input.dependency = kept.full ? std::nullopt : on;
            input.space = space;
            input.live = &current;
            input.commit = &kept;
            input.rewritten = &rewritten;
            input.regions = regions;
            input.nodes = &nodes;
            auto written = appending.manifest(input);
            EXPECT_TRUE(written.has_value()) << written.error().to_string();
            if (!written) return nullptr;
            sealed->written.push_back(Written{input.dependency, &current, &kept, {}, 1, space,
                                              written->revision});
            on = written->revision;
            previous = &current;
        }
    }
    // Without revisions there is no identity to label, so the option has no effect then. Otherwise
    // the label names the last revision written.
    if (options.label && on) {
        const ExGuid context{guid(0x60), 1};
        nodes.push_back(*node(store::node_id::REVISION_ROLE_AND_CONTEXT_DECLARATION, {},
                              label_payload(*on, context)));
        sealed->labels.push_back(WrittenLabel{space, *on, context});
    }
    // With neither a revision nor a label the root space gains nothing, and its list is left
    // alone.
    if (!nodes.empty()) {
        EXPECT_TRUE(appending.close(space, false, nodes).has_value());
    }
    for (const auto& [id, bytes] : options.files) {
        // The content is copied into the Sealed first, since the payload refers to its bytes and
        // the options may be gone when the check runs.
        const ByteVector& kept = sealed->payload_bytes.emplace_back(bytes);
        sealed->payloads.push_back(Payload{id, kept});
    }
    // Runs even when there are no files; an empty list has to succeed.
    EXPECT_TRUE(appending.payloads(sealed->payloads, nullptr).has_value());
    if (options.before_finish) options.before_finish(appending);
    // Consumes the Appending. The result is an optional inside an expected, so an error and a run
    // that gives no transaction are told apart; the tests here accept neither.
    auto finished = std::move(appending).finish();
    EXPECT_TRUE(finished.has_value() && finished->has_value());
    if (!finished || !*finished) return nullptr;
    sealed->appended = std::move(**finished);
    return sealed;
}

// Compares what a reader learns from two files. The length alone may be greater in b, because b
// can carry appended bytes that its header does not yet count; header, lists, log position and
// checksum register have to be equal.
void expect_same_state(const store::StoreState& a, const store::StoreState& b) {
    EXPECT_EQ(a.header, b.header);
    EXPECT_EQ(a.length <= b.length, true);
    EXPECT_EQ(a.root_list, b.root_list);
    EXPECT_EQ(a.manifest_lists, b.manifest_lists);
    EXPECT_EQ(a.empty_spaces, b.empty_spaces);
    EXPECT_EQ(a.file_data, b.file_data);
    EXPECT_EQ(a.log_fragment, b.log_fragment);
    EXPECT_EQ(a.log_used, b.log_used);
    EXPECT_EQ(a.crc_register, b.crc_register);
    EXPECT_EQ(a.max_list, b.max_list);
}

// The file as the commit leaves it before its commit point: the base header, the appended bytes
// and the patches. It must still read as the base.
void expect_base_until_committed(const ByteVector& base, const commit::Transaction& transaction) {
    ByteVector image = testing::image_after(base, transaction);
    // Only the header goes back to its old bytes; patches and appended bytes stay. A patch that
    // touched something the old header still leads to is what the comparisons below look for.
    std::copy_n(base.begin(), store::HEADER_SIZE, image.begin());
    auto before = store::Store::parse(store::make_image(base));
    auto torn = store::Store::parse(store::make_image(image));
    ASSERT_TRUE(torn.has_value()) << torn.error().to_string();
    expect_same_state(*before->state(), *torn->state());
    auto index = revisions::RevisionIndex::parse(*torn);
    ASSERT_TRUE(index.has_value()) << index.error().to_string();
    EXPECT_TRUE(index->validate_current().has_value());
}

// A transaction the tests make: it passes its check, its new image validates, and the file before
// its commit point reads as the base.
void expect_sound(Sealed& sealed) {
    // The check gets the base and the transaction apart. The steps after it put the two together
    // into a full image and read that, so a transaction that the check accepts and the reader
    // refuses fails here.
    const auto checked = check_transaction(sealed.check());
    EXPECT_TRUE(checked.has_value()) << checked.error().to_string();
    const auto image = applied(sealed.base_image, &sealed.appended->transaction);
    ASSERT_TRUE(image.has_value());
    const auto valid = check(*image);
    EXPECT_TRUE(valid.has_value()) << valid.error().to_string();
    auto store = store::Store::parse(store::make_image(*image));
    ASSERT_TRUE(store.has_value());
    // The state carried along while appending must equal the one read from the finished file,
    // because a further transaction may be built on either.
    expect_same_state(*store->state(), sealed.appended->state);
    expect_base_until_committed(sealed.base_image, sealed.appended->transaction);
}

ByteVector empty_section() {
    return *create::create_empty_section("Notes.one", std::nullopt);
}

// Used in two places that have to agree: the file-data object names it, and the payload is stored
// under it.
const Guid FILE_GUID = guid(0x50);

// An empty section whose log holds `count` transactions: the first, then embedded files.
ByteVector section_at_count(std::uint32_t count) {
    ByteVector image = empty_section();
    // Starts at 1 because the empty section already holds one transaction: for a count of 255 the
    // loop adds 254.
    for (std::uint32_t i = 1; i < count; ++i) {
        auto store = store::Store::parse(store::make_image(image));
        Appending appending = Appending::create(*store->state());
        const std::uint8_t byte[] = {static_cast<std::uint8_t>(i)};
        Guid id = guid(0x90);
        // Bytes 8 to 11 take the loop counter, so each round embeds its file under a GUID of its
        // own.
        bytes::store_u32(id.data() + 8, i);
        const Payload file[] = {Payload{id, byte}};
        EXPECT_TRUE(appending.payloads(file, nullptr).has_value());
        auto finished = std::move(appending).finish();
        // The next round parses this image again, so each transaction is built on the one before
        // it as in separate saves. The count in the header, compared after the loop, shows that
        // each round added exactly one.
        image = *applied(image, &(*finished)->transaction);
    }
    EXPECT_EQ(bytes::load_u32(image.data() + store::header_at::TRANSACTIONS), count);
    return image;
}

// Onto the root object: a plain object that references a read-only one, a second copy of that
// read-only object (folded), and a file-data object naming the embedded file.
Edits rich_edits(const LiveRevision& live) {
    const ExGuid root = live.roots.at(1);
    auto edit = *PropertyObject::from_object(live.objects.at(root));
    const ExGuid plain{guid(1), 1};
    const ExGuid read_only{guid(2), 1};
    const ExGuid duplicate{guid(3), 1};
    const ExGuid file{guid(4), 1};
    Edits edits;
    auto table = std::make_shared<const revisions::GlobalIdTable>(
        revisions::GlobalIdTable{{0, guid(1)}, {1, guid(2)}, {2, guid(3)}});
    // In a compact id the low 8 bits are the number and the upper 24 bits the index into the
    // table. So 0x101 means index 1, number 1, which is the read-only object, and 0x201 means
    // index 2, number 1, which is its duplicate.
    edits.emplace(plain, PropertyObject(tagged(1, {0x101, 0x201}), table, object_kind::SECTION));
    edits.emplace(read_only,
                  PropertyObject(tagged(2), std::make_shared<const revisions::GlobalIdTable>(
                                                revisions::GlobalIdTable{{0, guid(2)}}),
                                 READ_ONLY));
    // Has the same tag, and so the same bytes, as the read-only object and differs in identity
    // only. This equality is what allows the two to be folded.
    edits.emplace(duplicate,
                  PropertyObject(tagged(2), std::make_shared<const revisions::GlobalIdTable>(
                                                revisions::GlobalIdTable{{0, guid(3)}}),
                                 READ_ONLY));
    edits.emplace(file, *PropertyObject::file(guid(4), op::content::payload_reference(FILE_GUID),
                                              "png"));
    ByteVector links;
    // A compact id has meaning only through the table of the object that holds it, so the
    // references are taken from the root's own edit and not written as constants.
    for (const ExGuid& id : {plain, file}) bytes::append_u32(links, *edit.reference(id));
    EXPECT_TRUE(edit.set({{LINKS, links}}).has_value());
    // Goes in last, since the moved-from edit could no longer give references or take the links.
    edits.emplace(root, std::move(edit));
    return edits;
}

// The common starting point of several tests: one revision, one embedded file and one label in a
// single transaction. The refusal rows further down rely on finding these parts, for example the
// label as the last entry of labels and the file as the first payload.
std::unique_ptr<Sealed> rich() {
    SealOptions options;
    options.revisions = {rich_edits};
    options.files = {{FILE_GUID, ByteVector{'P', 'N', 'G', 1, 2, 3, 4, 5, 6}}};
    options.label = true;
    return seal(empty_section(), options);
}

TEST(Sealing, ARevisionOntoAnEmptySectionReadsBackAsWritten) {
    auto sealed = rich();
    ASSERT_NE(sealed, nullptr);
    expect_sound(*sealed);
    const auto& live = sealed->lives.back();
    // The duplicate read-only object was folded into the first.
    EXPECT_FALSE(live.objects.contains(ExGuid{guid(3), 1}));
    // The plain object has two links, 0x101 and 0x201. After the folding both end at the same
    // object, which makes its count 2.
    EXPECT_EQ(live.counts.at(ExGuid{guid(2), 1}), 2u);

    const auto image = *applied(sealed->base_image, &sealed->appended->transaction);
    auto store = store::Store::parse(store::make_image(image));
    auto index = revisions::RevisionIndex::parse(*store);
    ASSERT_TRUE(index.has_value());
    const ExGuid space = index->root();
    EXPECT_EQ(*index->active(space), sealed->written.back().revision);
    auto resolved = index->resolve(space, sealed->written.back().revision);
    ASSERT_TRUE(resolved.has_value());
    auto reachable = resolved->reachable();
    ASSERT_TRUE(reachable.has_value());
    // The loop walks over the expected ids only. Together with equal sizes it also rules out that
    // the file holds reachable objects that the live revision does not know.
    EXPECT_EQ(reachable->size(), live.counts.size());
    for (const auto& [id, count] : live.counts) {
        SCOPED_TRACE(id.to_string());
        ASSERT_TRUE(reachable->contains(id));
        const auto& read = resolved->objects.at(id);
        EXPECT_TRUE(read.data == live.objects.at(id).data);
        // The count stored in the file has to match the one the live revision worked out from the
        // references.
        EXPECT_EQ(read.ref_count, count);
        EXPECT_EQ(read.jcid, live.objects.at(id).jcid);
    }
    EXPECT_EQ(resolved->roots, live.roots);
    // The label names the new revision.
    EXPECT_EQ(index->spaces().at(space).labels.at({ExGuid{guid(0x60), 1}, 1}),
              sealed->written.back().revision);
    // The embedded file.
    auto file = store->file_data(FILE_GUID);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(ByteVector(file->begin(), file->end()), sealed->payload_bytes.front());
    // And the document model reads it.
    auto document = document::Document::parse(*index);
    EXPECT_TRUE(document.has_value()) << document.error().to_string();
}

// A section hands the checker its image as the pieces it holds: structures run on from one piece
// into the next, and of pieces beginning at one offset the one listed last holds the bytes.
TEST(Sealing, TheBaseReadsTheSameInPieces) {
    auto sealed = rich();
    ASSERT_NE(sealed, nullptr);
    const Bytes whole = sealed->store->bytes();
    // Has the right length and the wrong content, so the two rows with two pieces at offset 0 show
    // which piece wins.
    const ByteVector zeros(whole.size(), 0);
    // Cut points in order; each piece runs to the next.
    const auto cut = [&](std::vector<std::size_t> at) {
        std::vector<BaseChunk> out;
        // The end of the file closes the last piece. Cuts at 64, 64 and 300 give the pieces 0 to
        // 64, 64 to 64, 64 to 300 and 300 to the end, of which the second is empty.
        at.push_back(whole.size());
        std::size_t from = 0;
        for (const std::size_t to : at) {
            out.push_back(BaseChunk{from, whole.subspan(from, to - from)});
            from = to;
        }
        return out;
    };
    std::vector<std::size_t> every_seven;
    // Seven has no common factor with 4 or 8, so the cuts fall inside stored numbers as well as
    // between them.
    for (std::size_t at = 7; at < whole.size(); at += 7) every_seven.push_back(at);
    auto reversed = cut({100, 1000, 5000});
    std::ranges::reverse(reversed);
    // Every other piece past the header left out: the structures the check reads lie there.
    std::vector<BaseChunk> gaps;
    for (const BaseChunk& piece : cut(every_seven)) {
        // The pieces start at multiples of 7, so offset / 7 is the number of the piece. Past the
        // header only even numbers are kept: the piece at 1050 has number 150 and stays, the one
        // at 1057 has number 151 and is dropped.
        if (piece.offset < store::HEADER_SIZE || (piece.offset / 7) % 2 == 0) gaps.push_back(piece);
    }

    struct Case {
        const char* name;
        std::vector<BaseChunk> chunks;
        bool sound;
    };
    const Case cases[] = {
        {"one piece", cut({}), true},
        {"a piece every seven bytes", cut(every_seven), true},
        {"pieces out of order", reversed, true},
        {"an empty piece between", cut({64, 64, 300}), true},
        {"the last of two at one offset", {BaseChunk{0, zeros}, BaseChunk{0, whole}}, true},
        {"the first of two at one offset", {BaseChunk{0, whole}, BaseChunk{0, zeros}}, false},
        {"gaps", gaps, false},
        {"the header alone", {BaseChunk{0, whole.first(store::HEADER_SIZE)}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the description of the base is exchanged. Transaction, state and expectations stay
        // the same, so the verdict depends on the pieces alone.
        TransactionCheck check = sealed->check();
        check.chunks = c.chunks;
        const auto checked = check_transaction(check);
        EXPECT_EQ(checked.has_value(), c.sound)
            << (checked ? std::string("sound") : checked.error().to_string());
    }
}

TEST(Sealing, TwoRevisionsOfOneSpaceAndANewSpace) {
    SealOptions options;
    options.revisions = {rich_edits, [](const LiveRevision& live) {
                             Edits edits;
                             // The second revision edits an object that the first one brought in,
                             // so it has to be made from the live revision that follows the first.
                             const ExGuid plain{guid(1), 1};
                             auto edit = *PropertyObject::from_object(live.objects.at(plain));
                             ByteVector tag;
                             bytes::append_u32(tag, 99);
                             EXPECT_TRUE(edit.set({{TAG, tag}}).has_value());
                             edits.emplace(plain, std::move(edit));
                             return edits;
                         }};
    // rich_edits declares a file-data object that names this GUID, so the payload has to come with
    // it.
    options.files = {{FILE_GUID, ByteVector{1}}};
    options.new_space = ExGuid{guid(0x77), 1};
    auto sealed = seal(empty_section(), options);
    ASSERT_NE(sealed, nullptr);
    // The second revision is written as a dependent one. It declares just the object whose tag
    // changed and takes the others from the first revision. The new space was committed earlier,
    // so the last commit is the one meant here.
    EXPECT_TRUE(sealed->commits.back().full == false);
    EXPECT_EQ(sealed->commits.back().declared, (std::set<ExGuid>{ExGuid{guid(1), 1}}));
    expect_sound(*sealed);
}

TEST(Sealing, ACountCarryGetsAFullRunOfSentinels) {
    SealOptions options;
    options.new_space = ExGuid{guid(0x77), 1};
    // 255 is 0xFF, and the next count, 256, is 0x100: the step carries out of the lowest byte. For
    // such a step the log gets a run of 256 sentinels, which a section with a low count would
    // never reach.
    auto sealed = seal(section_at_count(255), options);
    ASSERT_NE(sealed, nullptr);
    expect_sound(*sealed);
}

// ---- the check's refusals ---------------------------------------------------------------------

// Writes `bytes` at a file offset of the new file: into the appended bytes, or into the patch
// that covers it.
void poke(commit::Transaction& transaction, std::uint64_t offset, const ByteVector& bytes) {
    // From the base length on, an offset belongs to the appended bytes: with a base of 4096 bytes,
    // offset 4100 is append[4]. The caller has to keep the whole write inside them.
    if (offset >= transaction.base.length) {
        std::copy(bytes.begin(), bytes.end(),
                  transaction.append.begin() +
                      static_cast<std::ptrdiff_t>(offset - transaction.base.length));
        return;
    }
    for (auto& patch : transaction.patches) {
        // The whole range must lie within a single patch; a write that runs over the end of one is
        // not divided and ends in the failure below.
        if (patch.offset <= offset && offset + bytes.size() <= patch.offset + patch.bytes.size()) {
            std::copy(bytes.begin(), bytes.end(),
                      patch.bytes.begin() + static_cast<std::ptrdiff_t>(offset - patch.offset));
            return;
        }
    }
    FAIL() << "no patch covers " << offset;
}

ByteVector u32_of(std::uint32_t value) {
    ByteVector out;
    bytes::append_u32(out, value);
    return out;
}

// The file offset of the body of the first ObjectInfoDependencyOverridesFND appended.
std::uint64_t overrides_body(const commit::Transaction& transaction) {
    // The pattern is the beginning of the node as stored. The first word packs the node id, the
    // size 28 from bit 10 on, and the flags in bits 27 and 31; a nil reference of 8 + 4 bytes
    // follows. The returned offset is just behind these 16 bytes, which leaves 28 - 16 = 12 bytes
    // of body.
    ByteVector pattern = u32_of(store::node_id::OBJECT_INFO_DEPENDENCY_OVERRIDES | 28u << 10 |
                                1u << 27 | 1u << 31);
    bytes::append_u64(pattern, store::Chunk::NIL_OFFSET);
    bytes::append_u32(pattern, 0);
    const auto found = std::search(transaction.append.begin(), transaction.append.end(),
                                   pattern.begin(), pattern.end());
    EXPECT_NE(found, transaction.append.end());
    return transaction.base.length +
           static_cast<std::uint64_t>(found - transaction.append.begin()) + pattern.size();
}

// One row of the table of refusals: change alters the sealed transaction or the values it is
// checked against, and kind is the error that the check must then report.
struct Mutation {
    const char* name;
    std::function<void(Sealed&, TransactionCheck&)> change;
    Kind kind;
};

// The identities that rich_edits gives to its plain and its read-only object. They are written out
// in both places and have to agree.
const ExGuid PLAIN_ID{guid(1), 1};
const ExGuid READ_ONLY_ID{guid(2), 1};

TEST(TransactionCheck, EveryMutationGivesItsSentence) {
    // These helpers are static so that the lambdas in the rows, which capture nothing, can still
    // call them.
    static const auto state = [](Sealed& s) -> store::StoreState& { return s.appended->state; };
    static const auto tx = [](Sealed& s) -> commit::Transaction& {
        return s.appended->transaction;
    };
    static const auto live = [](Sealed& s) -> LiveRevision& { return s.lives.back(); };
    static const auto root_space = [](Sealed& s) { return s.written.back().space; };
    const Mutation mutations[] = {
        {"expected length one byte off",
         [](Sealed& s, TransactionCheck&) {
             // The state's copy of the header is changed along with the transaction's, so the
             // refusal cannot come from a difference between the two copies. That difference has a
             // row of its own.
             auto& header = tx(s).header;
             bytes::store_u64(header.data() + store::header_at::EXPECTED_LENGTH,
                              bytes::load_u64(header.data() + store::header_at::EXPECTED_LENGTH) + 1);
             state(s).header = header;
         },
         WriteKind::HeaderDoesNotCommit},
        {"count two ahead",
         [](Sealed& s, TransactionCheck&) {
             // Sealing has already raised the count by one, so one more puts it two ahead of the
             // base.
             auto& header = tx(s).header;
             bytes::store_u32(header.data() + store::header_at::TRANSACTIONS,
                              bytes::load_u32(header.data() + store::header_at::TRANSACTIONS) + 1);
             state(s).header = header;
         },
         WriteKind::HeaderDoesNotCommit},
        {"state's header differs", [](Sealed& s, TransactionCheck&) { state(s).header[200] ^= 1; },
         WriteKind::HeaderDoesNotCommit},
        {"a patch outside unused room",
         [](Sealed& s, TransactionCheck&) {
             // Writes back the byte that is already there. The refusal has to rest on where the
             // patch lies, not on what it changes.
             tx(s).patches.push_back(commit::Patch{1024, {s.base_image[1024]}});
         },
         WriteKind::PatchOutsideUnusedRoom},
        {"a patch over a committed log entry",
         [](Sealed& s, TransactionCheck&) {
             // Entries of the log are 8 bytes long, so this is the start of the last entry the
             // base has committed. Here too the patch holds the byte that is there already.
             const auto at = s.base.log_fragment.offset + s.base.log_used - 8;
             tx(s).patches.push_back(commit::Patch{at, {s.base_image[at]}});
         },
         WriteKind::PatchOutsideUnusedRoom},
        {"sentinel holds the register, not its complement",
         [](Sealed& s, TransactionCheck&) {
             // The sentinel holds ~register; its complement is the register itself.
             const auto& now = state(s);
             // The last 4 bytes before the end of the log hold the checksum of the sentinel. They
             // are read from the applied image, because in the transaction they may lie in a patch
             // or in the appended bytes; poke finds out which.
             const auto at = now.log_fragment.offset + now.log_used - 4;
             const auto image = *applied(s.base_image, &tx(s));
             poke(tx(s), at, u32_of(~bytes::load_u32(image.data() + at)));
         },
         WriteKind::LogChecksumMismatch},
        {"state's log ends one entry later",
         [](Sealed& s, TransactionCheck&) { state(s).log_used += 8; }, WriteKind::LogEndsElsewhere},
        {"state's checksum register differs",
         [](Sealed& s, TransactionCheck&) { state(s).crc_register ^= 1; },
         WriteKind::LogEndsElsewhere},
        {"a revision with another identity",
         [](Sealed& s, TransactionCheck&) { s.written.back().revision.n ^= 1; },
         WriteKind::RevisionStartsWrong},
        {"another role", [](Sealed& s, TransactionCheck&) { s.written.back().role = 2; },
         WriteKind::RevisionStartsWrong},
        {"another context",
         [](Sealed& s, TransactionCheck&) {
             s.written.back().context = ExGuid{guid(9), 1};
         },
         WriteKind::RevisionStartsWrong},
        {"another dependency",
         [](Sealed& s, TransactionCheck&) { s.written.back().dependency->n ^= 1; },
         WriteKind::RevisionStartsWrong},
        {"a dependent revision following none",
         [](Sealed& s, TransactionCheck&) { s.written.back().dependency.reset(); },
         WriteKind::DependentRevisionFollowsNone},
        {"a space without a list",
         [](Sealed& s, TransactionCheck&) {
             // The label moves to the unknown space together with the revision, so the two agree
             // and the missing list is what gets reported.
             s.written.back().space = ExGuid{guid(9), 1};
             s.labels.back().space = ExGuid{guid(9), 1};
         },
         WriteKind::SealedSpaceHasNoList},
        {"a label with another context",
         [](Sealed& s, TransactionCheck&) { s.labels.back().context.n = 7; },
         WriteKind::LabelNamesOther},
        {"a label nobody checks", [](Sealed& s, TransactionCheck&) { s.labels.clear(); },
         WriteKind::ListGainsUndeclaredNodes},
        {"a label never written",
         [](Sealed& s, TransactionCheck&) { s.labels.push_back(s.labels.back()); },
         WriteKind::ManifestTruncated},
        {"an object the revision does not know",
         [](Sealed& s, TransactionCheck&) { live(s).objects.erase(PLAIN_ID); },
         WriteKind::DeclaresUnknownObject},
        {"a count that differs",
         [](Sealed& s, TransactionCheck&) { live(s).objects.at(PLAIN_ID).ref_count = 5; },
         WriteKind::DeclarationDisagrees},
        {"a JCID that differs",
         [](Sealed& s, TransactionCheck&) {
             live(s).objects.at(PLAIN_ID).jcid = object_kind::SECTION + 1;
         },
         WriteKind::DeclarationDisagrees},
        {"stored bytes that differ",
         [](Sealed& s, TransactionCheck&) {
             // The replacement bytes are kept in the Sealed, so they outlive this lambda and can
             // be read by the check.
             live(s).objects.at(PLAIN_ID).data = objects::Properties{s.bytes.keep(tagged(5))};
         },
         WriteKind::StoredBytesDiffer},
        {"a read-only object declared as an ordinary one",
         [](Sealed& s, TransactionCheck&) {
             // Clears the bit in the live revision alone. The file still declares the object as
             // read-only, and the two no longer agree.
             auto& object = live(s).objects.at(READ_ONLY_ID);
             object.jcid &= ~READ_ONLY_BIT;
         },
         WriteKind::DeclarationDisagrees},
        {"a reference the revision cannot reach",
         [](Sealed& s, TransactionCheck&) { live(s).counts.erase(READ_ONLY_ID); },
         WriteKind::ReferencesUnreachable},
        {"a declared set that differs",
         [](Sealed& s, TransactionCheck&) { s.commits.back().declared.erase(PLAIN_ID); },
         WriteKind::RevisionDeclaresOther},
        {"a root that differs",
         [](Sealed& s, TransactionCheck&) {
             // Claims that the revision is full and follows none, while the bytes in the file
             // begin a dependent one. Both values change together, or the row for a dependent
             // revision without a predecessor would be repeated.
             s.commits.back().full = true;
             s.written.back().dependency.reset();
         },
         WriteKind::RevisionStartsWrong},
        {"count overrides that differ",
         [](Sealed& s, TransactionCheck&) {
             // The body begins with two 32-bit counts, the 8-bit and the 32-bit overrides. The
             // checksum follows them at offset 8 and is set to 0 here, while the next refusal
             // changes the first count at offset 0.
             const auto at = overrides_body(tx(s));
             poke(tx(s), at + 8, u32_of(0));
         },
         WriteKind::GroupOverridesMismatch},
        {"an 8-bit override",
         [](Sealed& s, TransactionCheck&) { poke(tx(s), overrides_body(tx(s)), u32_of(1)); },
         WriteKind::GroupOverridesMismatch},
        {"a payload with other bytes",
         [](Sealed& s, TransactionCheck&) { s.payload_bytes.front()[0] ^= 1; },
         WriteKind::PayloadDiffers},
        {"a payload under another GUID",
         [](Sealed& s, TransactionCheck&) { s.payloads.front().guid[0] ^= 1; },
         WriteKind::PayloadDiffers},
        {"a payload never written",
         [](Sealed& s, TransactionCheck&) { s.payloads.push_back(s.payloads.front()); },
         WriteKind::ListDisagreesWithLog},
        {"a file-data list the root list does not name",
         [](Sealed& s, TransactionCheck&) { state(s).file_data.reset(); },
         WriteKind::RootListGainsOther},
        {"a list count the log does not record",
         [](Sealed& s, TransactionCheck&) { ++state(s).manifest_lists.at(root_space(s)).count; },
         WriteKind::ListDisagreesWithLog},
        {"a fragment its list does not link",
         [](Sealed& s, TransactionCheck&) { ++state(s).manifest_lists.at(root_space(s)).sequence; },
         WriteKind::FragmentNotLinked},
        {"base bytes cut short",
         [](Sealed& s, TransactionCheck& check) {
             // Keeps the first 1100 bytes of the base only, so what the check has to read further
             // on lies outside the one piece.
             s.chunks[0].bytes = s.chunks[0].bytes.first(1100);
             check.chunks = s.chunks;
         },
         WriteKind::ChunkOutsideStore},
        {"a root list that grew by another node",
         [](Sealed& s, TransactionCheck&) { ++state(s).root_list.count; },
         WriteKind::ListDisagreesWithLog},
    };
    // Each row reports on its own: a row that fails goes on to the next.
    for (const auto& mutation : mutations) {
        SCOPED_TRACE(mutation.name);
        // Built anew for each row, because a mutation changes the sealed data in place and would
        // otherwise carry over into the next one.
        auto sealed = rich();
        if (sealed == nullptr) {
            ADD_FAILURE() << "the sealed section was not built";
            continue;
        }
        // The transaction has to pass before it is changed, so that the refusal afterwards can be
        // put down to the mutation.
        if (auto unchanged = check_transaction(sealed->check()); !unchanged) {
            ADD_FAILURE() << "the unchanged transaction fails: " << unchanged.error().to_string();
            continue;
        }
        auto check = sealed->check();
        mutation.change(*sealed, check);
        // These views were taken before the change. A row may have added or removed elements,
        // which alters the size and can move the storage, so they are taken again.
        check.written = sealed->written;
        check.labels = sealed->labels;
        check.payloads = sealed->payloads;
        const auto result = check_transaction(check);
        if (result) {
            ADD_FAILURE() << "the changed transaction passes the check";
            continue;
        }
        EXPECT_EQ(result.error().kind, mutation.kind) << result.error().to_string();
    }
}

// The file's object spaces as a test states them.
class StatedSpaces final : public SpaceView {
  public:
    // (space, context) pairs that stand on a current revision.
    std::set<std::pair<ExGuid, ExGuid>> held;
    // What each space's current content references.
    std::map<ExGuid, std::set<ExGuid>> edges;

    // Answers from the stated pairs alone and gives no error: a pair that a test leaves out counts
    // as a space without a current revision in that context.
    [[nodiscard]] std::expected<bool, store::Error> current(const ExGuid& space,
                                                            const ExGuid& context) const override {
        return held.contains({space, context});
    }
    [[nodiscard]] std::expected<std::set<ExGuid>, store::Error> references(
        const ExGuid& space) const override {
        // A space without an entry references nothing, so a test states only the edges it needs.
        const auto found = edges.find(space);
        return found == edges.end() ? std::set<ExGuid>{} : found->second;
    }
};

// The check follows what a written object references across object spaces as the reader of the
// new file does: another space that stands on a current revision, a context its own space has
// one for, or the history context. Without the file's spaces it does not follow them.
TEST(TransactionCheck, ReferencesBetweenSpacesAreFollowedAsTheReaderFollowsThem) {
    constexpr std::uint32_t CONTEXTS = 0x34000001;      // ArrayOfContextIDs
    const ByteVector image = empty_section();
    const ExGuid root =
        revisions::RevisionIndex::parse(*store::Store::parse(store::make_image(image)))->root();
    // The two differ only in what the view further down says about them: held is listed there,
    // absent is not.
    const ExGuid held{guid(0x21), 0};
    const ExGuid absent{guid(0x22), 0};
    const ExGuid context{guid(0x23), 1};
    struct Case {
        const char* name;
        std::uint32_t property;
        ExGuid target;
        // Empty when the check must accept the reference.
        std::optional<Kind> refused;
    };
    const Case cases[] = {
        {"a space that stands on a current revision", property::CHILD_GRAPH_SPACE_ELEMENT_NODES,
         held, std::nullopt},
        {"a space the file does not hold", property::CHILD_GRAPH_SPACE_ELEMENT_NODES, absent,
         WriteKind::ReferencesSpaceWithoutRevision},
        {"the object's own space", property::CHILD_GRAPH_SPACE_ELEMENT_NODES, root,
         FormatKind::OwnSpaceReference},
        {"a context its space has a revision for", CONTEXTS, context, std::nullopt},
        {"the history context", CONTEXTS, revisions::EXEMPT_CONTEXT, std::nullopt},
        {"a context its space has none for", CONTEXTS, ExGuid{guid(0x24), 1},
         FormatKind::ContextWithoutRevision},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SealOptions options;
        options.revisions = {[&c](const LiveRevision& live) {
            const ExGuid node = live.roots.at(1);
            auto edit = *PropertyObject::from_object(live.objects.at(node));
            const ExGuid targets[] = {c.target};
            // Takes the target's identity and stores the reference in the edited object, so the
            // row needs no compact id of its own.
            EXPECT_TRUE(pages::set_references(edit, c.property, targets).has_value());
            Edits edits;
            edits.emplace(node, std::move(edit));
            return edits;
        }};
        auto sealed = seal(image, options);
        ASSERT_NE(sealed, nullptr);
        TransactionCheck check = sealed->check();
        // Without a view of the spaces the transaction passes in each row, also in those that are
        // refused later. The difference below is therefore due to the view.
        EXPECT_TRUE(check_transaction(check).has_value());
        StatedSpaces spaces;
        // The root space stands on a revision in the default context and also in the row's own
        // context. The one with guid(0x24) is not listed, while the history context is accepted
        // without being listed.
        spaces.held = {{held, revisions::DEFAULT_CONTEXT},
                       {root, revisions::DEFAULT_CONTEXT},
                       {root, context}};
        check.spaces = &spaces;
        const auto checked = check_transaction(check);
        if (c.refused) {
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error(), (store::Error{*c.refused, 0}));
        } else {
            EXPECT_TRUE(checked.has_value()) << checked.error().to_string();
        }
    }
}

// A cycle runs through a space reference that is new: it is looked for from there, through what
// the spaces' contents reference; references an object held before are not looked from.
TEST(SpaceReferences, ACycleThroughANewReferenceIsRefused) {
    const ExGuid a{guid(0x31), 0};
    const ExGuid b{guid(0x32), 0};
    const ExGuid c{guid(0x33), 0};
    const ExGuid d{guid(0x34), 0};
    StatedSpaces spaces;
    for (const ExGuid& space : {a, b, c, d})
        spaces.held.insert({space, revisions::DEFAULT_CONTEXT});
    // With the new reference from a to b the chain runs a, b, c, d and stays open. The edge from d
    // back to a, added below, closes it.
    spaces.edges = {{b, {c}}, {c, {d}}};
    const objects::ObjectReferences to_b{{}, {b}, {}};

    SpaceReferences open_chain(spaces);
    // The second group in to_b holds the references to spaces. add only takes them in; the search
    // for a cycle gives its result in finish, so add succeeds even for the reference that closes
    // the ring.
    ASSERT_TRUE(open_chain.add(a, revisions::DEFAULT_CONTEXT, 1, to_b).has_value());
    EXPECT_TRUE(open_chain.finish().has_value());

    spaces.edges[d] = {a};
    // A new SpaceReferences for each scenario, since one keeps what was added to it before.
    SpaceReferences closing(spaces);
    ASSERT_TRUE(closing.add(a, revisions::DEFAULT_CONTEXT, 1, to_b).has_value());
    EXPECT_EQ(closing.finish().error(), (store::Error{FormatKind::SpaceCycle, 0}));

    // Held before, or from a revision other than the current content: nothing to look from.
    SpaceReferences held_before(spaces);
    // The same references are also passed as what the object held before. None of them is new, so
    // the ring, which is still there, is not looked for from this object.
    ASSERT_TRUE(held_before.add(a, revisions::DEFAULT_CONTEXT, 1, to_b, &to_b).has_value());
    EXPECT_TRUE(held_before.finish().has_value());
    SpaceReferences in_history(spaces);
    ASSERT_TRUE(in_history.add(a, revisions::EXEMPT_CONTEXT, 1, to_b).has_value());
    EXPECT_TRUE(in_history.finish().has_value());
}

TEST(TransactionCheck, AStrayLogEntryIsRefused) {
    SealOptions options;
    options.revisions = {rich_edits};
    options.files = {{FILE_GUID, ByteVector{1, 2}}};
    options.before_finish = [](Appending& appending) {
        // A list no revision, label, space or payload declares.
        const ByteVector nothing[] = {*node(store::node_id::REVISION_MANIFEST_END, {}, {})};
        EXPECT_TRUE(appending.list(nothing).has_value());
    };
    auto sealed = seal(empty_section(), options);
    ASSERT_NE(sealed, nullptr);
    const auto result = check_transaction(sealed->check());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, WriteKind::LogNamesUnvisitedList);
}

TEST(TransactionCheck, EverySentinelOfACarryIsChecked) {
    SealOptions options;
    options.new_space = ExGuid{guid(0x77), 1};
    auto sealed = seal(section_at_count(255), options);
    ASSERT_NE(sealed, nullptr);
    // Passes once before the change, so that the refusal at the end comes from the altered
    // sentinel.
    ASSERT_TRUE(check_transaction(sealed->check()).has_value());
    // The 200th sentinel of the run of 256.
    auto& transaction = sealed->appended->transaction;
    // The image is a copy with the transaction applied and serves only to find offsets. The change
    // itself has to go into the transaction, which is what the check reads.
    const auto image = *applied(sealed->base_image, &transaction);
    const auto& now = sealed->appended->state;
    store::Chunk fragment = now.log_fragment;
    std::uint64_t used = now.log_used;
    // log_used stands just behind the first sentinel of the run. 199 steps of 8 bytes therefore
    // lead to the end of the 200th.
    for (int i = 1; i < 200; ++i) {
        // A fragment ends with a 12-byte link to the next one, an 8-byte offset and a 4-byte size,
        // and holds only whole entries before it. For 1024 bytes this gives 1012, rounded down to
        // 1008: 126 entries, then the link. The walk goes on at the start of the linked fragment.
        if (used == ((fragment.size - 12) & ~std::uint64_t{7})) {
            const std::uint64_t link = fragment.offset + used;
            fragment = store::Chunk{bytes::load_u64(image.data() + link),
                                    bytes::load_u32(image.data() + link + 8)};
            used = 0;
        }
        used += 8;
    }
    const std::uint64_t at = fragment.offset + used;
    // An entry holds its id in the first 4 bytes and the checksum in the last 4. The id 1 marks a
    // sentinel, so this confirms that the walk has landed on one before a bit of its checksum is
    // flipped.
    ASSERT_EQ(bytes::load_u32(image.data() + at - 8), 1u);
    poke(transaction, at - 4, u32_of(bytes::load_u32(image.data() + at - 4) ^ 1));
    const auto result = check_transaction(sealed->check());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, WriteKind::FurtherSentinelMismatch);
}

TEST(Manifest, LabelPayloadAndCountChecksum) {
    const ExGuid r{guid(1), 2};
    const ExGuid c{guid(3), 4};
    ByteVector expected;
    // The payload is the revision, then the role 1 as a 32-bit number, then the context. Different
    // GUIDs and numbers in the two identities make a swapped order visible.
    r.encode(expected);
    bytes::append_u32(expected, 1);
    c.encode(expected);
    EXPECT_EQ(label_payload(r, c), expected);
    // A fixed result for the single count 1. It pins the checksum itself, which a round trip
    // through the same function would not do.
    const std::uint32_t one[] = {1};
    EXPECT_EQ(count_checksum(one), 0x99F8B879u);
}

}  // namespace
}  // namespace onestore::write

namespace onestore::write {
namespace {

// ---- table-of-contents edits ------------------------------------------------------------------

struct TocRead {
    ExGuid space;
    ExGuid root;
    // In the order in which the root object references them, which is the order the edits are
    // meant to change.
    std::vector<ExGuid> children;
    // This map and the next have a key only for children that store the property, so a missing
    // name or number can be told from an empty or zero one.
    std::map<ExGuid, std::string> names;
    std::map<ExGuid, std::uint32_t> ordering;
    std::optional<std::uint32_t> colour;
};

// Looks through the root property set only and compares ids without their top bit. The result is a
// copy, so it does not depend on the object afterwards. It is nullopt for an object without
// properties, for an absent property, and for one whose value is not a run of bytes.
std::optional<ByteVector> value_of(const objects::Object& object, std::uint32_t property) {
    const auto* data = std::get_if<objects::Properties>(&object.data);
    if (data == nullptr) return std::nullopt;
    auto sets = properties::PropertySets::parse(data->bytes);
    for (const auto& p : sets->sets.front()) {
        if ((p.id & 0x7FFFFFFF) != (property & 0x7FFFFFFF)) continue;
        if (const auto* value = std::get_if<properties::ByteValue>(&p.value)) {
            return ByteVector(value->bytes.begin(), value->bytes.end());
        }
    }
    return std::nullopt;
}

// Reads a table of contents the way the tests want to compare it: from the active revision it
// takes the root object under role 1, follows the child references in order and looks up the name
// and ordering number of each child. It expects a file that resolves without errors, since the
// results are used directly.
TocRead read_toc(const revisions::RevisionIndex& index) {
    TocRead out;
    out.space = index.root();
    auto resolved = *index.resolve(out.space, *index.active(out.space));
    out.root = resolved.roots.at(1);
    const auto& root = resolved.objects.at(out.root);
    auto sets = properties::PropertySets::parse(std::get<objects::Properties>(root.data).bytes);
    for (const auto& p : sets->sets.front()) {
        if ((p.id & 0x7FFFFFFF) != (TOC_CHILDREN & 0x7FFFFFFF)) continue;
        const auto& refs = std::get<properties::References>(p.value);
        // The value is a row of compact ids. Each call of compact takes one and resolves it
        // through the root object's table, so the loop ends when the bytes are used up.
        bytes::Cursor ids(refs.ids, 0);
        while (ids.remaining() != 0) out.children.push_back(*ids.compact(root.global_ids.get()));
    }
    if (auto colour = value_of(root, NOTEBOOK_COLOR)) out.colour = bytes::load_u32(colour->data());
    for (const ExGuid& child : out.children) {
        const auto& object = resolved.objects.at(child);
        if (auto name = value_of(object, FOLDER_CHILD_FILENAME)) {
            // The stored name ends with a UTF-16 terminator, which is cut off before the
            // conversion: "A.one" takes 12 bytes, and 10 of them are decoded. A value shorter than
            // 2 bytes is not expected.
            out.names[child] =
                *base::unicode::utf16le_to_utf8(std::span(*name).first(name->size() - 2));
        }
        if (auto order = value_of(object, ORDERING_ID)) {
            out.ordering[child] = bytes::load_u32(order->data());
        }
    }
    return out;
}

std::filesystem::path study_notes_toc() {
    return base::testing::real_fixtures().parent_path() / "notebooks" / "study-notes" /
           "Open Notebook.onetoc2";
}

// The counterpart of expect_sound for a transaction from build_on. There is no Sealed and no
// appended state to compare with, so it validates the new image and reads the file as it is before
// the commit point.
void expect_transaction_sound(const ByteVector& base, const commit::Transaction& transaction) {
    const auto image = applied(base, &transaction);
    ASSERT_TRUE(image.has_value());
    const auto valid = check(*image);
    EXPECT_TRUE(valid.has_value()) << valid.error().to_string();
    expect_base_until_committed(base, transaction);
}

TEST(TableOfContentsEdit, ReorderRenameRecolourAndAddAnEntry) {
    if (!std::filesystem::exists(study_notes_toc())) GTEST_SKIP() << "no study-notes notebook";
    const ByteVector base = base::testing::read_file(study_notes_toc());
    auto store = store::Store::parse(store::make_image(base));
    auto index = revisions::RevisionIndex::parse(*store);
    ASSERT_TRUE(index.has_value());
    const TocRead before = read_toc(*index);
    // With fewer than two children reversing would change nothing, and the new entry could not
    // stand between two old ones.
    ASSERT_GE(before.children.size(), 2u);

    TocEdit edit;
    edit.space = before.space;
    edit.root = before.root;
    std::vector<ExGuid> order(before.children.rbegin(), before.children.rend());
    const ExGuid added{guid(0x33), 1};
    // For children c1, c2, c3 the wanted order becomes c3, added, c2, c1. The renamed entry is at
    // 0, the new one at 1, and from 2 on the names must stay as they were.
    order.insert(order.begin() + 1, added);
    // Each entry carries the same file name and GUID here, also the old ones. Only those listed in
    // names and identities may take them over; the comparison of the old names at the end depends
    // on that.
    for (const ExGuid& id : order) edit.entries.push_back(TocEntry{id, guid(0x44), "Added.one"});
    edit.entries[0].file_name = "Renamed.one";
    edit.names = {order[0], added};
    edit.identities = {added};
    edit.renumber = true;
    edit.colour = 0x00FF8040;
    // An entry that the file does not hold yet has to be supplied as an object. It starts with
    // nothing but a tag, and its name comes from the edit.
    edit.new_entries.emplace(
        added, PropertyObject(tagged(3), std::make_shared<const revisions::GlobalIdTable>(
                                             revisions::GlobalIdTable{{0, added.guid}}),
                              TOC_ENTRY_JCID));

    auto transaction = build_on(*index, table_of_contents_edits(edit));
    // An error and an edit without effect are different results: the first leaves the expected
    // empty, the second gives an empty optional inside it.
    ASSERT_TRUE(transaction.has_value()) << transaction.error().to_string();
    ASSERT_TRUE(transaction->has_value());
    expect_transaction_sound(base, **transaction);

    const auto image = *applied(base, &**transaction);
    auto after_store = store::Store::parse(store::make_image(image));
    auto after_index = revisions::RevisionIndex::parse(*after_store);
    ASSERT_TRUE(after_index.has_value());
    const TocRead after = read_toc(*after_index);
    EXPECT_EQ(after.children, order);
    EXPECT_EQ(after.colour, 0x00FF8040u);
    EXPECT_EQ(after.names.at(order[0]), "Renamed.one");
    EXPECT_EQ(after.names.at(added), "Added.one");
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Positions count from 0 and ordering numbers from 1, so the first entry has number 1.
        EXPECT_EQ(after.ordering.at(order[i]), i + 1) << i;
    }
    for (std::size_t i = 2; i < order.size(); ++i) {
        EXPECT_EQ(after.names.at(order[i]), before.names.at(order[i]));
    }
    // The same edit again changes nothing.
    TocEdit again = edit;
    // The added entry is in the file by now and must not be supplied again. Order, numbering and
    // colour stay in the edit and equal what is stored, so the result is a success without a
    // transaction.
    again.new_entries.clear();
    again.names.clear();
    again.identities.clear();
    auto nothing = build_on(*after_index, table_of_contents_edits(again));
    ASSERT_TRUE(nothing.has_value()) << nothing.error().to_string();
    EXPECT_FALSE(nothing->has_value());
}

TEST(TableOfContentsEdit, EntriesLeftOutAndAnEmptyTable) {
    const ByteVector base = *create::create_table_of_contents();
    auto store = store::Store::parse(store::make_image(base));
    auto index = revisions::RevisionIndex::parse(*store);
    const TocRead before = read_toc(*index);
    EXPECT_TRUE(before.children.empty());
    TocEdit edit;
    edit.space = before.space;
    edit.root = before.root;
    const ExGuid first{guid(0x35), 1};
    edit.entries.push_back(TocEntry{first, guid(0x45), "First.one"});
    // Only the name is to be written; identities stays empty and renumber is not set.
    edit.names = {first};
    edit.new_entries.emplace(
        first, PropertyObject(tagged(4), std::make_shared<const revisions::GlobalIdTable>(
                                             revisions::GlobalIdTable{{0, first.guid}}),
                              TOC_ENTRY_JCID));
    auto transaction = build_on(*index, table_of_contents_edits(edit));
    ASSERT_TRUE(transaction.has_value() && transaction->has_value())
        << (transaction ? "" : transaction.error().to_string());
    // The base was made without any child, so this covers the step from no list of children to a
    // list of one.
    expect_transaction_sound(base, **transaction);
    const auto image = *applied(base, &**transaction);
    auto next_index = revisions::RevisionIndex::parse(*store::Store::parse(store::make_image(image)));
    EXPECT_EQ(read_toc(*next_index).children, std::vector<ExGuid>{first});
    // Without renumbering a new entry keeps no ordering ID.
    EXPECT_FALSE(read_toc(*next_index).ordering.contains(first));

    // Every entry left out: the table is empty again, the entry unreachable.
    TocEdit empty;
    empty.space = before.space;
    empty.root = before.root;
    // An empty list of entries is still a change against the one child in the file, so a
    // transaction has to come out. It is built on the image of the first one and not on the empty
    // table.
    auto cleared = build_on(*next_index, table_of_contents_edits(empty));
    ASSERT_TRUE(cleared.has_value() && cleared->has_value());
    expect_transaction_sound(image, **cleared);
    const auto last = *applied(image, &**cleared);
    EXPECT_TRUE(read_toc(*revisions::RevisionIndex::parse(*store::Store::parse(store::make_image(last))))
                    .children.empty());
}

TEST(BuildOn, RefusesAStoreWithChecksumDamage) {
    ByteVector base = empty_section();
    auto store = store::Store::parse(store::make_image(base));
    const auto& log = store->log().front();
    // The sentinel of the only transaction: the last entry read.
    const std::uint64_t at = log.chunk.offset + log.entries.size() - 4;
    base[at] ^= 1;
    auto damaged = store::Store::parse(store::make_image(base));
    // Parsing succeeds and merely records the mismatch. Refusing such a store is left to build_on,
    // which is what this test is about.
    ASSERT_TRUE(damaged.has_value());
    ASSERT_FALSE(damaged->mismatches().empty());
    auto index = revisions::RevisionIndex::parse(*damaged);
    ASSERT_TRUE(index.has_value());
    // Shows that the store is refused before the callback is asked for edits.
    bool called = false;
    const auto result = build_on(*index, [&](const store::Store&, const revisions::RevisionIndex&)
                                             -> std::expected<SpaceEdits, store::Error> {
        called = true;
        return SpaceEdits{};
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              (store::Error{WriteKind::ChecksumDamage, damaged->mismatches().front()}));
    EXPECT_FALSE(called);
}

TEST(Rewrite, RefusesNothingAndUnlabelledRevisions) {
    // Each call of rewrite gets a fresh skeleton, so one attempt cannot influence the next.
    const auto skeleton = [] {
        return *create::skeleton(ExGuid{guid(0x10), 1}, create::Placement{});
    };
    EXPECT_EQ(rewrite(skeleton(), {}, {}, nullptr).error().kind,
              WriteKind::RewrittenSectionHoldsNothing);
    // Complete except for its labels: it has a root, the object for it and a table that holds the
    // object's GUID. The missing label is therefore the reason for the refusal.
    Labelled unlabelled;
    unlabelled.roots = {{1, ExGuid{guid(0x11), 1}}};
    objects::Object object;
    ByteStore bytes;
    object.data = objects::Properties{bytes.keep(tagged(1))};
    object.global_ids = std::make_shared<const revisions::GlobalIdTable>(
        revisions::GlobalIdTable{{0, guid(0x11)}});
    object.jcid = object_kind::SECTION;
    unlabelled.objects.emplace(ExGuid{guid(0x11), 1}, object);
    const RewriteSpaces spaces = {{ExGuid{guid(0x10), 1}, {unlabelled}}};
    EXPECT_EQ(rewrite(skeleton(), spaces, {}, nullptr).error().kind,
              WriteKind::RewrittenRevisionNeedsLabel);

    // Three labels: the first in the manifest, the others declared after it.
    Labelled labelled = unlabelled;
    // A label is a pair of context and role: the default context with the roles 1 and 5, and
    // another context with role 1. All three have to lead to the same revision.
    labelled.labels = {{ExGuid{}, 1}, {ExGuid{}, 5}, {ExGuid{guid(0x12), 1}, 1}};
    const RewriteSpaces three = {{ExGuid{guid(0x10), 1}, {labelled}}};
    auto image = rewrite(skeleton(), three, {}, nullptr);
    ASSERT_TRUE(image.has_value()) << image.error().to_string();
    auto index = revisions::RevisionIndex::parse(*store::Store::parse(store::make_image(*image)));
    ASSERT_TRUE(index.has_value());
    const auto& labels = index->spaces().at(ExGuid{guid(0x10), 1}).labels;
    EXPECT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels.at({ExGuid{}, 5}), labels.at({ExGuid{}, 1}));
    EXPECT_EQ(labels.at({ExGuid{guid(0x12), 1}, 1}), labels.at({ExGuid{}, 1}));
    EXPECT_TRUE(check(*image).has_value());
}

}  // namespace
}  // namespace onestore::write

namespace onestore::write {
namespace {

// ---- manifest and payload refusals ------------------------------------------------------------

class NoStoredForm final : public Protection {
  public:
    // Reports that no data has a stored form, which is what leads the manifest to its refusal. The
    // other overrides only complete the interface: sealing hands back the bytes it was given,
    // opening gives an empty secret.
    std::optional<Bytes> stored(Bytes) const override { return std::nullopt; }
    [[nodiscard]] std::expected<ByteVector, store::Error> seal_property(
        Bytes clear) const override {
        return ByteVector(clear.begin(), clear.end());
    }
    [[nodiscard]] std::expected<ByteVector, store::Error> seal_file(Bytes clear) const override {
        return ByteVector(clear.begin(), clear.end());
    }
    [[nodiscard]] std::expected<base::crypto::SecretBytes, store::Error> open_property(
        Bytes) const override {
        return base::crypto::SecretBytes(0);
    }
    [[nodiscard]] std::expected<base::crypto::SecretBytes, store::Error> open_file(
        Bytes) const override {
        return base::crypto::SecretBytes(0);
    }
};

TEST(Manifest, RefusalsEachWithItsSentence) {
    ByteStore bytes;
    // The argument k serves as the tag and as the only GUID in the object's table. The object can
    // therefore express its own identity only when its id is built from guid(k), and the row that
    // pairs guid(2) with k = 1 uses this.
    const auto object_of = [&](std::uint32_t jcid, std::uint8_t k) {
        objects::Object object;
        object.data = objects::Properties{bytes.keep(tagged(k))};
        object.global_ids = std::make_shared<const revisions::GlobalIdTable>(
            revisions::GlobalIdTable{{0, guid(k)}});
        object.jcid = jcid;
        object.ref_count = 1;
        return object;
    };
    const auto section = *store::Store::parse(store::make_image(empty_section()))->state();
    const auto toc =
        *store::Store::parse(store::make_image(*create::create_table_of_contents()))->state();
    const NoStoredForm no_stored_form;
    struct Case {
        const char* name;
        const store::StoreState* state;
        ExGuid id;
        objects::Object object;
        // Chooses between a full and a dependent commit.
        bool full;
        // True when the object is written in this transaction, false when it is kept and its
        // existing bytes have to be found.
        bool rewritten;
        const Protection* protection;
        Kind kind;
    };
    objects::Object encrypted = object_of(object_kind::SECTION, 1);
    encrypted.data = objects::Encrypted{};
    const Case cases[] = {
        {"dependent without its base", &section, ExGuid{guid(1), 1},
         object_of(object_kind::SECTION, 1), false, true, nullptr,
         WriteKind::DependentRevisionNeedsBase},
        {"table of contents, not an entry", &toc, ExGuid{guid(1), 1},
         object_of(object_kind::SECTION, 1), true, true, nullptr,
         WriteKind::TocCheckpointNeedsTocObjects},
        {"number past 255", &section, ExGuid{guid(1), 256}, object_of(object_kind::SECTION, 1),
         true, true, nullptr, WriteKind::ExtensionExceedsCompactId},
        {"identity not in the table", &section, ExGuid{guid(2), 1},
         object_of(object_kind::SECTION, 1), true, true, nullptr,
         WriteKind::IdentityAbsentFromIdTable},
        {"encrypted and not decoded", &section, ExGuid{guid(1), 1}, encrypted, true, true, nullptr,
         WriteKind::EncryptedObjectsCannotBeCheckpointed},
        {"kept data outside every region", &section, ExGuid{guid(1), 1},
         object_of(object_kind::SECTION, 1), true, false, nullptr,
         WriteKind::ObjectDataOutsideStore},
        {"protected without its stored form", &section, ExGuid{guid(1), 1},
         object_of(object_kind::SECTION, 1), true, false, &no_stored_form,
         WriteKind::ProtectedObjectHasNoStoredForm},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Appending for each row, so nothing that a refused manifest left behind reaches the
        // next one.
        Appending appending = Appending::create(*c.state);
        LiveRevision live;
        live.roots = {{1, c.id}};
        live.objects.emplace(c.id, c.object);
        Commit commit;
        commit.full = c.full;
        commit.declared = {c.id};
        commit.roots = live.roots;
        std::set<ExGuid> rewritten;
        if (c.rewritten) rewritten.insert(c.id);
        std::vector<ByteVector> nodes;
        // Neither a dependency nor a region is given. The dependent row is refused for lack of the
        // first, and the row with kept data for lack of the second, as its bytes lie in no known
        // part of the file.
        ManifestInput input;
        input.live = &live;
        input.commit = &commit;
        input.rewritten = &rewritten;
        input.protection = c.protection;
        input.nodes = &nodes;
        const auto result = appending.manifest(input);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, c.kind) << result.error().to_string();
    }
    Appending appending = Appending::create(toc);
    const std::uint8_t one[] = {1};
    const Payload payload[] = {Payload{guid(1), one}};
    EXPECT_EQ(appending.payloads(payload, nullptr).error().kind, WriteKind::PayloadsNeedSection);
    // A table of contents takes no payloads, yet an empty list is accepted, so a caller need not
    // treat this kind of file separately.
    EXPECT_TRUE(appending.payloads({}, nullptr).has_value());
}

TEST(Payloads, StoredLengthsPlainAndSealed) {
    const auto state = *store::Store::parse(store::make_image(empty_section()))->state();
    auto key = protected_::Key::create("pw");
    ASSERT_TRUE(key.has_value());
    const auto sealing = protected_::sealing(*key, store::Chunk{});
    struct Case {
        // The number of clear bytes goes in; stored is the length noted in the file, and object is
        // the full extent from header to footer.
        std::size_t size;
        const Protection* protection;
        std::uint64_t stored;
        std::uint64_t object;
    };
    // The data follows a 36-byte head, is padded to a multiple of 8 and ends in a 16-byte footer:
    // 1 byte gives 37, padded to 40, and 56 in all. The sealed lengths match 8 extra bytes rounded
    // up to 16: 8 becomes 16 and 9 becomes 17, then 32, so the object takes 68, padded to 72, plus
    // 16, which is 88. An empty file stays empty when sealed.
    const Case cases[] = {{1, nullptr, 1, 56},        {9, sealing.get(), 32, 88},
                          {8, sealing.get(), 16, 72}, {0, sealing.get(), 0, 56}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Appending appending = Appending::create(state);
        const std::vector<std::uint8_t> file(c.size, 0x5A);
        const Payload payload[] = {Payload{guid(1), file}};
        ASSERT_TRUE(appending.payloads(payload, c.protection).has_value());
        ASSERT_TRUE(appending.state().file_data.has_value());
        const auto& appended = appending.appended();
        // The position of the object among the appended bytes is not known here, so it is found by
        // its header GUID; the offsets below count from there.
        const auto found = std::search(appended.begin(), appended.end(),
                                       files::FILE_DATA_HEADER.begin(), files::FILE_DATA_HEADER.end());
        ASSERT_NE(found, appended.end());
        const auto at = static_cast<std::size_t>(found - appended.begin());
        // The 64-bit length stands right behind the 16-byte header GUID and counts the stored
        // bytes without their padding.
        EXPECT_EQ(bytes::load_u64(appended.data() + at + 16), c.stored);
        const ByteVector footer(files::FILE_DATA_FOOTER.begin(), files::FILE_DATA_FOOTER.end());
        EXPECT_TRUE(std::equal(footer.begin(), footer.end(),
                               appended.begin() + static_cast<std::ptrdiff_t>(at + c.object - 16)));
        // A plain payload needs no opening, and an empty one has no sealed bytes to open. For the
        // others the stored bytes, which begin 36 bytes into the object, must open to the file
        // that went in.
        if (c.protection != nullptr && c.size != 0) {
            auto clear = c.protection->open_file(
                std::span(appended).subspan(at + 36, static_cast<std::size_t>(c.stored)));
            ASSERT_TRUE(clear.has_value());
            EXPECT_TRUE(std::ranges::equal(clear->span(), file));
        }
    }
}

}  // namespace
}  // namespace onestore::write
