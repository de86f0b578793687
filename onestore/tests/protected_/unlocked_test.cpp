/*
 * Exercises the decrypted view of a protected section: what it decodes, what it shares, which
 * inputs it refuses and where its limits lie. build() turns an Options value into the bytes of a
 * section with one space, parsed() turns bytes into a store and its index, and
 * UnlockedSection::create() is then run on that index. A view either comes back whole or as an
 * error. Later resolve() calls only find what create() has already decoded, so the tests vary the
 * labels, hashes, keys and limits before creation and look at the outcome after it.
 */
#include "onestore/protected_/unlocked.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "onestore/protected_/opened.hpp"
#include "onestore/tests/support/file_data_builder.hpp"
#include "onestore/tests/support/property_builder.hpp"
#include "onestore/tests/support/protected_builder.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/object_kinds.hpp"

namespace onestore::protected_ {
namespace {

using revisions::ExGuid;
using store::FormatKind;
using testing::ByteVector;
using testing::cid;
using testing::exguid_of;
using testing::guid_of;
using testing::NodeSpec;

// Both sealing in build() and opening in the tests default to this key. It is returned by
// reference, so the key has to outlive the call.
const Key& the_key() {
    return testing::protection_for("hunter2");
}

namespace object_kind = store::object_kind;
constexpr std::uint32_t FILE_JCID = 0x00080001;

const ExGuid SPACE = exguid_of(9);
const ExGuid FIRST = exguid_of(10);
const ExGuid SECOND = exguid_of(11);
const ExGuid OTHER_CONTEXT = exguid_of(50);
const revisions::Guid PAYLOAD = guid_of(60);

// The root references the leaf and the file object.
const ByteVector ROOT_CLEAR = [] {
    // One reference property for each id in the object stream, in the same order: the first takes
    // the leaf, the second the file object.
    const testing::Prop props[] = {testing::u32_prop(0x1C01, 1), testing::reference(0x8),
                                   testing::reference(0x8)};
    return testing::property_blob(
        {{testing::compact_id(1, 1), testing::compact_id(2, 1)}, std::nullopt, std::nullopt},
        props);
}();
const ByteVector LEAF_CLEAR = [] {
    const testing::Prop props[] = {testing::u32_prop(0x1C01, 2)};
    return testing::property_blob({{}, std::nullopt, std::nullopt}, props);
}();
const ByteVector FILE_CLEAR = {'p', 'i', 'c', 't', 'u', 'r', 'e'};
// Written only for Shape::Unlabelled, as the object that the second revision adds.
const ByteVector EXTRA_CLEAR = [] {
    const testing::Prop props[] = {testing::u32_prop(0x1C01, 3)};
    return testing::property_blob({{}, std::nullopt, std::nullopt}, props);
}();

std::string reference_text(const revisions::Guid& guid) {
    std::string text = ExGuid{guid, 0}.to_string();
    return "<ifndf>" + text.substr(0, text.rfind(','));
}

enum class Shape {
    One,         // one labelled revision
    Shared,      // a second revision, labelled in another context, adds nothing
    Unlabelled,  // a second revision adds an object and loses its label to the first
};

struct Built {
    ByteVector bytes;
    std::uint64_t stored_bytes = 0;  // every distinct payload, as stored
};

// The defaults give a section that unlocks with the_key(); a null key means that one. The flags
// each spoil a single thing: wrong_hash changes the declared hash but not the payload, and
// clear_leaf stores the leaf unsealed.
struct Options {
    Shape shape = Shape::One;
    const Key* key = nullptr;
    bool wrong_hash = false;
    bool clear_leaf = false;
};

// Writes payloads first, then the declarations that point to them, then the manifests, and adds
// the space last, because each step needs the chunks or nodes of the one before.
Built build(const Options& o) {
    const Key& key = o.key ? *o.key : the_key();
    testing::ProtectedBuilder b(key);
    auto& r = b.revisions();
    Built out;
    // Sealing here rather than through add_property() keeps the sealed sizes at hand for
    // stored_bytes.
    const ByteVector root_sealed = testing::sealed_property(key.crypto_key, ROOT_CLEAR);
    const ByteVector leaf_sealed = testing::sealed_property(key.crypto_key, LEAF_CLEAR, 0x50);
    const ByteVector file_sealed = testing::sealed_file(key.crypto_key, FILE_CLEAR);
    const auto root = r.add_data(root_sealed);
    const auto leaf = o.clear_leaf ? r.add_data(LEAF_CLEAR) : r.add_data(leaf_sealed);
    const auto file = r.store().append(testing::file_data_object(file_sealed));
    ByteVector guid_bytes(PAYLOAD.begin(), PAYLOAD.end());
    const NodeSpec declares[] = {testing::data_reference(0x094, file, guid_bytes)};
    r.add_root_node(testing::list_reference(0x090, r.add_list(declares)));
    // Sums the sealed sizes, which include what encryption adds, because the byte limit is
    // measured on stored data rather than on the clear bytes.
    out.stored_bytes = root_sealed.size() + leaf_sealed.size() + file_sealed.size();

    const std::pair<std::uint32_t, testing::Guid> ids[] = {
        {0, guid_of(1)}, {1, guid_of(2)}, {2, guid_of(3)}, {3, guid_of(4)}};
    std::vector<NodeSpec> nodes = testing::id_table(ids);
    // The hash covers the clear bytes, so it can be checked only after decryption. With wrong_hash
    // the payload still decrypts and the comparison is what fails.
    const auto hash = o.wrong_hash ? guid_of(77) : testing::md5_of(ROOT_CLEAR);
    nodes.push_back(testing::read_only_declaration(cid(0), object_kind::AUTHOR, 1, root, hash));
    nodes.push_back(testing::declaration(cid(1), object_kind::TOC_CONTAINER, 1, leaf));
    nodes.push_back(
        testing::file_data_declaration(cid(2), FILE_JCID, 1, reference_text(PAYLOAD), ".png"));
    nodes.push_back(testing::root_compact(cid(0), 1));

    std::vector<testing::ManifestEntry> entries{b.manifest(FIRST, nodes)};
    if (o.shape == Shape::Shared) {
        // The second revision has no nodes and depends on FIRST, so it resolves to the same three
        // objects. Giving it another context lets both revisions hold a label at once.
        auto second = b.manifest(SECOND, {}, FIRST);
        second.context = OTHER_CONTEXT;
        entries.push_back(second);
    } else if (o.shape == Shape::Unlabelled) {
        const auto extra = b.add_property(EXTRA_CLEAR, 0x60);
        std::vector<NodeSpec> more = testing::id_table(ids);
        // The id table is repeated in this revision so that cid(3) resolves, here to guid_of(4).
        more.push_back(testing::declaration(cid(3), object_kind::TOC_CONTAINER, 1, extra));
        more.push_back(testing::root_compact(cid(3), 2));
        entries.push_back(b.manifest(SECOND, more, FIRST));
        // This entry has to follow the manifest of SECOND: it puts the label back on FIRST, which
        // leaves SECOND in the file without one.
        entries.push_back(testing::LabelSpec{FIRST, 1});
    }
    r.add_space({SPACE, entries});
    out.bytes = b.finish();
    return out;
}

// Keeps the store next to the index parsed from it, for as long as a test uses a view over them.
struct Parsed {
    store::Store store;
    revisions::RevisionIndex index;
};

// Returns null after recording a failure. gtest's ASSERT macros need a function returning void, so
// callers must check the pointer themselves before using it.
std::unique_ptr<Parsed> parsed(const ByteVector& bytes) {
    auto store = store::Store::parse(store::make_image(bytes));
    if (!store) {
        ADD_FAILURE() << "the store does not parse: " << store.error();
        return nullptr;
    }
    auto index = revisions::RevisionIndex::parse(*store);
    if (!index) {
        ADD_FAILURE() << "the store does not index: " << index.error();
        return nullptr;
    }
    return std::make_unique<Parsed>(Parsed{std::move(*store), std::move(*index)});
}

ByteVector span_bytes(std::span<const std::uint8_t> bytes) {
    return ByteVector(bytes.begin(), bytes.end());
}

TEST(UnlockedSection, DecryptsEveryLabelledRevisionUpFront) {
    const auto built = build({});
    const auto p = parsed(built.bytes);
    ASSERT_TRUE(p);
    const auto view = UnlockedSection::create(p->index, the_key());
    ASSERT_TRUE(view.has_value()) << view.error();
    // Root and leaf are the two property sets. The file object's bytes are counted apart, in
    // payloads(), under the GUID its text refers to.
    EXPECT_EQ(view->property_sets().size(), 2u);
    ASSERT_EQ(view->payloads().size(), 1u);
    EXPECT_EQ(span_bytes(view->payloads().at(PAYLOAD).span()), FILE_CLEAR);

    const auto resolved = view->resolve(SPACE, FIRST);
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    // An object that does not hold properties gives an empty vector, so it shows up as a failed
    // comparison and not as an exception. An absent id still throws from at().
    const auto clear_of = [&](std::uint8_t seed) {
        const auto& data = resolved->objects.at(ExGuid{guid_of(seed), 1}).data;
        const auto* properties = std::get_if<objects::Properties>(&data);
        return properties ? span_bytes(properties->bytes) : ByteVector{};
    };
    EXPECT_EQ(clear_of(1), ROOT_CLEAR);
    EXPECT_EQ(clear_of(2), LEAF_CLEAR);
    EXPECT_TRUE(
        std::holds_alternative<objects::File>(resolved->objects.at(ExGuid{guid_of(3), 1}).data));
}

TEST(UnlockedSection, SharedPayloadsAreDecodedOnce) {
    const auto p = parsed(build({.shape = Shape::Shared}).bytes);
    ASSERT_TRUE(p);
    const auto view = UnlockedSection::create(p->index, the_key());
    ASSERT_TRUE(view.has_value()) << view.error();
    EXPECT_EQ(view->property_sets().size(), 2u);
    const auto first = view->resolve(SPACE, FIRST);
    const auto second = view->resolve(SPACE, SECOND);
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value()) << second.error();
    const auto bytes_of = [](const objects::ResolvedRevision& r) {
        return std::get<objects::Properties>(r.objects.at(ExGuid{guid_of(1), 1}).data).bytes;
    };
    // Compares addresses, not contents: equal bytes would also result from decrypting twice, while
    // one address proves that both revisions use a single buffer. This works only as long as
    // `bytes` is a view, since the lambda returns it by value.
    EXPECT_EQ(bytes_of(*first).data(), bytes_of(*second).data());
}

TEST(UnlockedSection, AnUnlabelledRevisionIsNotDecoded) {
    const auto p = parsed(build({.shape = Shape::Unlabelled}).bytes);
    ASSERT_TRUE(p);
    const auto view = UnlockedSection::create(p->index, the_key());
    ASSERT_TRUE(view.has_value()) << view.error();
    EXPECT_TRUE(view->resolve(SPACE, FIRST).has_value());
    // The revision is in the index and creation succeeds without it; asking for it afterwards
    // gives an error instead of sealed bytes.
    EXPECT_EQ(view->resolve(SPACE, SECOND).error(),
              (store::Error{FormatKind::ProtectedObjectWasNotDecoded, 0}));
}

TEST(UnlockedSection, WorkIsBoundedByBothLimits) {
    // Two revisions of three objects each; the payloads are shared.
    const auto built = build({.shape = Shape::Shared});
    const auto p = parsed(built.bytes);
    ASSERT_TRUE(p);
    // Objects count once per revision that lists them, 2 * 3 = 6, while bytes count once per
    // distinct payload. The second revision therefore adds three to the first limit and nothing to
    // the second.
    const std::uint64_t objects = 6;
    struct Case {
        UnlockLimits limits;
        bool accepted;
    };
    // Both limits are inclusive: the exact amounts pass, and taking one from either is enough to
    // be refused.
    const Case cases[] = {
        {{objects, built.stored_bytes}, true},
        {{objects - 1, built.stored_bytes}, false},
        {{objects, built.stored_bytes - 1}, false},
    };
    for (const auto& c : cases) {
        const auto view = UnlockedSection::create(p->index, the_key(), c.limits);
        EXPECT_EQ(view.has_value(), c.accepted) << c.limits.objects << " " << c.limits.bytes;
        // error() may be read only when there is no value, and the EXPECT above does not stop the
        // loop when a view came back against expectation.
        if (!c.accepted && !view) {
            EXPECT_EQ(view.error(), Error::limit());
        }
    }
}

// `options` shape the file and `key` opens it, with null again meaning the_key(). The two differ
// only in the case that opens with another password.
struct RefusalCase {
    const char* name;
    Options options;
    const Key* key;
    Error error;
};

// gtest finds this by argument lookup and prints the case name instead of a dump of the object's
// bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class UnlockRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(UnlockRefusalTest, NothingOfTheViewSurvives) {
    const auto& c = GetParam();
    const auto p = parsed(build(c.options).bytes);
    ASSERT_TRUE(p);
    const auto view = UnlockedSection::create(p->index, c.key ? *c.key : the_key());
    ASSERT_FALSE(view.has_value());
    EXPECT_EQ(view.error(), c.error);
}

// The three cases fail at different points: the key does not belong to the section, the payload
// decrypts to bytes that do not match the declared hash, or the payload cannot be decrypted at
// all. The last expectation is computed by running the same decryption directly, so the test does
// not fix which error that is.
INSTANTIATE_TEST_SUITE_P(
    UnlockedSection, UnlockRefusalTest,
    ::testing::Values(
        RefusalCase{
            "another_key", {}, &testing::protection_for("another"), Error::password_mismatch()},
        RefusalCase{"hash_mismatch",
                    {.wrong_hash = true},
                    nullptr,
                    Error::invalid(FormatKind::DecryptedReadOnlyObjectHashMismatch, 0)},
        // Stored without sealing: the decryption error comes back as it is.
        RefusalCase{"payload_not_sealed",
                    {.clear_leaf = true},
                    nullptr,
                    the_key().crypto_key.property(LEAF_CLEAR).error()}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(UnlockedSection, ASpaceWithoutRevisionsIsRefused) {
    testing::ProtectedBuilder b(the_key());
    b.revisions().add_space({SPACE, {b.manifest(FIRST, {})}});
    // The first space is complete, yet the empty second one is enough to refuse the whole section.
    b.revisions().add_space({exguid_of(12), {}});
    const auto p = parsed(b.finish());
    ASSERT_TRUE(p);
    EXPECT_EQ(UnlockedSection::create(p->index, the_key()).error(),
              Error::invalid(FormatKind::ProtectedObjectSpaceHasNoRevision, 0));
}

TEST(UnlockedSection, ATableOfContentsIsRefused) {
    // The store is valid and parses; it is its file kind that the view does not support.
    testing::RevisionStoreBuilder b(store::FileKind::TableOfContents);
    const auto p = parsed(testing::single_revision_store(b, SPACE, FIRST, {}));
    ASSERT_TRUE(p);
    EXPECT_EQ(UnlockedSection::create(p->index, the_key()).error(), Error::unsupported());
}

TEST(UnlockedSection, AClearSectionIsRefused) {
    // Built without ProtectedBuilder, so there is nothing to unlock. The error is the same as for
    // a table of contents, not a password mismatch.
    testing::RevisionStoreBuilder b;
    const auto p = parsed(testing::single_revision_store(b, SPACE, FIRST, {}));
    ASSERT_TRUE(p);
    EXPECT_EQ(UnlockedSection::create(p->index, the_key()).error(), Error::unsupported());
}

}  // namespace
}  // namespace onestore::protected_
