// Whole files rewritten from their labelled revisions, over every real section: kept as they are,
// and protected, re-keyed and unprotected. What each result reads as must equal the original.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "base/result/try.hpp"
#include "base/tests/support/fixtures.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/create/create.hpp"
#include "onestore/document/document.hpp"
#include "onestore/files/files.hpp"
#include "onestore/page/page.hpp"
#include "onestore/protected_/opened.hpp"
#include "onestore/protected_/rekey.hpp"
#include "onestore/protected_/unlocked.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/real_cases.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "onestore/tests/support/shapes.hpp"
#include "onestore/vocabulary/header_fields.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/write/build.hpp"
#include "onestore/write/verify.hpp"

namespace onestore::write {
namespace {

using revisions::Guid;

// The pages of a document in order, each read whole (a refusal as its sentence).
struct Read {
    // Compared on its own, so that a space lost or gained by a rewrite shows even when no page
    // changes.
    std::size_t spaces = 0;
    // Refusals are data here, not test failures: a page the reader refuses in the original must be
    // refused with the same sentence after the rewrite.
    std::vector<std::string> refused;
    std::vector<page::Page> pages;
};

// Walks the pages in document order and goes on past a page it cannot read. When the page list
// itself cannot be had, the result holds that one refusal and no pages, so two documents that fail
// alike still compare equal.
Read read_document(const document::Document& document) {
    Read out;
    out.spaces = document.spaces.size();
    const auto pages = document.pages();
    if (!pages) {
        out.refused.push_back(pages.error().to_string());
        return out;
    }
    for (const auto& [space, element] : *pages) {
        // A page needs its space's active revision, as the element is looked up there. A space
        // without one becomes a refusal, which keeps the loop going for the other pages.
        const document::Revision* revision = document.spaces.at(space).active();
        if (revision == nullptr) {
            out.refused.emplace_back("no active revision");
            continue;
        }
        auto page = page::Page::from_revision(*revision, element);
        if (!page) {
            out.refused.push_back(page.error().to_string());
            continue;
        }
        // A refused page takes no slot here, so an index into `pages` counts the readable pages
        // and can be lower than the page's place in the document.
        out.pages.push_back(std::move(*page));
    }
    return out;
}

// Gives nothing when the store, the revision index or the document does not parse. A refusal of
// single pages still gives a value with `refused` filled, so a caller that needs every page read
// must look there too.
std::optional<Read> read_clear(const std::vector<std::uint8_t>& image) {
    auto store = store::Store::parse(store::make_image(image));
    if (!store) return std::nullopt;
    auto index = revisions::RevisionIndex::parse(*store);
    if (!index) return std::nullopt;
    auto document = document::Document::parse(*index);
    if (!document) return std::nullopt;
    return read_document(*document);
}

[[nodiscard]] std::expected<Read, protected_::Error> read_protected(
    const std::vector<std::uint8_t>& image, std::string_view password) {
    // The container of key metadata is read from the store first, then the password opens the
    // crypto key from it, and the index is unlocked with that key. A file without a container ends
    // as unsupported rather than being read in the clear. Store, index and document errors are
    // wrapped as Invalid, so a caller can tell them from a password mismatch.
    auto store = store::Store::parse(store::make_image(image));
    if (!store) return std::unexpected(protected_::Error::invalid(store.error()));
    ASSIGN_OR_RETURN(auto container, protected_::metadata(*store));
    if (!container) return std::unexpected(protected_::Error::unsupported());
    ASSIGN_OR_RETURN(auto crypto_key, protected_::crypto::Key::open(*container, password));
    // The key pairs the crypto key with a shared copy of the container's bytes, so it does not
    // lean on the local `container`.
    protected_::Key key{std::make_shared<const std::vector<std::uint8_t>>((container)->begin(),
                                                                          (container)->end()),
                        std::move(crypto_key)};
    auto index = revisions::RevisionIndex::parse(*store);
    if (!index) return std::unexpected(protected_::Error::invalid(index.error()));
    ASSIGN_OR_RETURN(auto unlocked, protected_::UnlockedSection::create(*index, key));
    auto document = unlocked.document();
    if (!document) return std::unexpected(protected_::Error::invalid(document.error()));
    // The pages are read while `store`, `index` and `unlocked` are still in scope, as the document
    // was made from them.
    return read_document(*document);
}

// The page counts are asserted because the loop indexes both lists by the size of the first. The
// assertion leaves only this helper: the calling test is marked as failed but runs on.
void expect_same(const Read& a, const Read& b, const std::string& what) {
    EXPECT_EQ(a.spaces, b.spaces) << what;
    EXPECT_EQ(a.refused, b.refused) << what;
    ASSERT_EQ(a.pages.size(), b.pages.size()) << what;
    for (std::size_t i = 0; i < a.pages.size(); ++i) {
        EXPECT_TRUE(a.pages[i] == b.pages[i]) << what << ": page " << i + 1 << " ("
                                              << a.pages[i].title << ") differs";
    }
}

// The real sections of `files` (every store file unless given) the reader opens, with what they
// read as.
std::vector<std::pair<std::filesystem::path, std::vector<std::uint8_t>>> readable_sections(
    const std::vector<std::filesystem::path>& files = testing::store_files(".one")) {
    // Each pair owns its bytes, so the tests can rewrite and compare a section without going back
    // to the disk. A file that does not parse or read is recorded as a failure and the loop
    // continues, so one bad file does not hide the others.
    std::vector<std::pair<std::filesystem::path, std::vector<std::uint8_t>>> out;
    for (const auto& path : files) {
        auto bytes = base::testing::read_file(path);
        auto store = store::Store::parse(store::make_image(bytes));
        if (!store) {
            ADD_FAILURE() << path << ": " << store.error();
            continue;
        }
        // A protected section is read with its password; these have none.
        auto container = protected_::metadata(*store);
        // Leaves the file out both when the metadata lookup fails and when it finds a container.
        // Only a lookup that succeeds and finds none goes on.
        if (!container || *container) continue;
        // The result is thrown away, but the check is what lets the tests dereference read_clear
        // of these bytes without testing it again.
        if (!read_clear(bytes)) {
            ADD_FAILURE() << path << " does not read";
            continue;
        }
        // The bytes are moved out last, since the parse and the read above still use them.
        out.emplace_back(path, std::move(bytes));
    }
    return out;
}

// The section rewritten whole with its own identities, on a skeleton of its root space and
// placement.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, store::Error> rewritten(
    const std::vector<std::uint8_t>& image) {
    // The order is parse, collect, make a skeleton, rewrite. The skeleton is a new file made from
    // the root space and the placement, and the collected spaces and payloads are then written
    // onto it, which is why the result counts two transactions.
    ASSIGN_OR_RETURN(auto store, store::Store::parse(store::make_image(image)));
    ASSIGN_OR_RETURN(auto index, revisions::RevisionIndex::parse(store));
    // Each declared payload GUID is mapped to itself. This map is where a payload's new identity
    // is chosen, so an identity map keeps the original ones.
    std::map<Guid, Guid> payloads;
    for (const Guid& guid : declared_payloads(store)) payloads.emplace(guid, guid);
    // Declared outside the call so that it is still alive when rewrite uses what collect returned.
    protected_::Arena arena;
    auto collected = protected_::collect(index, nullptr, arena, {}, payloads);
    // collect reports a protected_ error, while this function returns a store error, so it is
    // converted rather than passed on by the macro.
    if (!collected) return std::unexpected(collected.error().to_store());
    create::Placement placement;
    // The placement is 20 bytes of the header: 16 for the ancestor from offset 128, then the
    // 32-bit name CRC at 128 + 16 = 144. It therefore ends at 148, the bound the placement
    // comparisons in the tests below use.
    std::copy_n(image.begin() + 128, 16, placement.ancestor.begin());
    placement.name_crc = bytes::load_u32(image.data() + 144);
    ASSIGN_OR_RETURN(auto skeleton, create::skeleton(index.root(), placement));
    return rewrite(std::move(skeleton), collected->spaces, collected->payloads, nullptr);
}

TEST(WholeFile, EveryRealSectionRewrittenWholeReadsTheSame) {
    const auto sections = readable_sections();
    // Without this, a checkout that has no real sections would pass with nothing compared.
    if (sections.empty()) GTEST_SKIP() << "no readable real sections";
    std::size_t pages = 0;
    for (const auto& [path, bytes] : sections) {
        SCOPED_TRACE(path.filename().string());
        auto image = rewritten(bytes);
        // A fatal assertion here ends the whole test, so the sections after the first one that
        // cannot be rewritten are not tried in that run.
        ASSERT_TRUE(image.has_value()) << image.error().to_string();
        // The structural check comes before the comparison, so a malformed file is reported as
        // such and not as a difference between pages.
        ASSERT_TRUE(check(*image).has_value()) << check(*image).error().to_string();
        const auto before = read_clear(bytes);
        const auto after = read_clear(*image);
        ASSERT_TRUE(after.has_value());
        // `before` is dereferenced without a test because readable_sections kept just the files
        // that read_clear opens.
        expect_same(*before, *after, path.filename().string());
        pages += before->pages.size();
        // Two transactions: the skeleton's and the rewrite's.
        EXPECT_EQ(bytes::load_u32(image->data() + store::header_at::TRANSACTIONS), 2u);
    }
    // The totals show how much the run covered, since a pass over a handful of pages looks the
    // same as a pass over many.
    std::printf("rewrote %zu real sections holding %zu pages\n", sections.size(), pages);
}

// The parameter is a path that case_files turns into the list of sections for that case, or into a
// reason for skipping.
class WholeFile : public ::testing::TestWithParam<std::filesystem::path> {};

// Each step takes the image the step before it made: protected with the first key, changed to the
// second, then brought back to the clear. Every result is compared with the original and not with
// the previous step, so differences cannot add up unseen.
TEST_P(WholeFile, EveryRealSectionProtectedRekeyedAndUnprotectedReadsTheSame) {
    const auto files = testing::case_files(GetParam(), ".one");
    if (files.read.empty()) GTEST_SKIP() << files.none;
    const auto sections = readable_sections(files.read);
    if (sections.empty()) GTEST_SKIP() << "no readable real sections";
    // Deriving a key is slow on purpose: the refusals once, on the first case's section.
    const bool refusals = GetParam() == testing::file_cases(".one").front();
    // Both keys are made once, before the loop, and shared by all sections of the case, which
    // keeps the slow derivation out of the loop.
    auto first = protected_::Key::create("first password");
    ASSERT_TRUE(first.has_value());
    auto second = protected_::Key::create("second password");
    ASSERT_TRUE(second.has_value());
    for (const auto& [path, bytes] : sections) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const auto original = read_clear(bytes);

        // The second argument is the key the source is sealed with and the third the key for the
        // result, with null meaning in the clear. So (null, first) protects, (first, second)
        // changes the key and (second, null) removes the protection.
        auto protected_image = protected_::rekey(bytes, nullptr, &*first);
        ASSERT_TRUE(protected_image.has_value()) << protected_image.error().to_string();
        auto read = read_protected(*protected_image, "first password");
        ASSERT_TRUE(read.has_value()) << read.error().to_string();
        expect_same(*original, *read, name + " protected");
        // Compares addresses to find the first section. This works because the loop binds `bytes`
        // by reference into the vector; a loop over copies would never match.
        if (refusals && &bytes == &sections.front().second) {
            EXPECT_EQ(read_protected(*protected_image, "wrong").error(),
                      protected_::Error::password_mismatch());
            // A protected source given without any key is refused as a password mismatch, the same
            // error a wrong password gives.
            EXPECT_EQ(protected_::rekey(*protected_image, nullptr, nullptr).error(),
                      protected_::Error::password_mismatch());
            // The opposite case: a key is given for a source that is in the clear. It has to be
            // refused, not ignored, so the caller learns that the section was not protected.
            EXPECT_EQ(protected_::rekey(bytes, &*first, nullptr).error(),
                      protected_::Error::invalid(store::WriteKind::SectionNotProtected));
        }

        auto rekeyed = protected_::rekey(*protected_image, &*first, &*second);
        ASSERT_TRUE(rekeyed.has_value()) << rekeyed.error().to_string();
        // `read` is used again for the new image; the earlier result has been compared by now.
        read = read_protected(*rekeyed, "second password");
        ASSERT_TRUE(read.has_value()) << read.error().to_string();
        expect_same(*original, *read, name + " re-keyed");
        // After the change the old password must no longer open the file, which a re-key that
        // merely added a second key would fail.
        if (refusals && &bytes == &sections.front().second) {
            EXPECT_EQ(read_protected(*rekeyed, "first password").error(),
                      protected_::Error::password_mismatch());
        }

        auto clear = protected_::rekey(*rekeyed, &*second, nullptr);
        ASSERT_TRUE(clear.has_value()) << clear.error().to_string();
        // Read without any password, so content left sealed by the last step would show up here.
        const auto unprotected = read_clear(*clear);
        ASSERT_TRUE(unprotected.has_value());
        expect_same(*original, *unprotected, name + " unprotected");
        // The placement is kept.
        EXPECT_TRUE(std::equal(bytes.begin() + 128, bytes.begin() + 148, clear->begin() + 128));
    }
}

QUILLMERE_INSTANTIATE_SECTION_CASES(WholeFile);

// The payload GUIDs every file-data object of the active revisions names, and the space GUIDs.
struct Identities {
    // Holds only the GUID part of a space's identity. Two spaces with the same GUID and different
    // numbers count once, so the size is a number of GUIDs and not of spaces.
    std::set<Guid> spaces;
    // The payloads the file itself lists, whether or not an object refers to them.
    std::set<Guid> declared;
    // The payloads that objects refer to. In a sound file these are a subset of `declared`, which
    // the test below checks for a copy.
    std::set<Guid> named;
};

// Meant for images that are known to parse: the store, the index and the resolved revisions are
// dereferenced without a test.
Identities identities_of(const std::vector<std::uint8_t>& image) {
    Identities out;
    auto store = store::Store::parse(store::make_image(image));
    auto index = revisions::RevisionIndex::parse(*store);
    for (const Guid& guid : declared_payloads(*store)) out.declared.insert(guid);
    for (const auto& [id, space] : index->spaces()) {
        out.spaces.insert(id.guid);
        auto active = index->active(id);
        // A space without an active revision has already been counted in `spaces`; it just has no
        // objects to look through.
        if (!active) continue;
        auto resolved = index->resolve(id, *active);
        for (const auto& [object_id, object] : resolved->objects) {
            auto reference = object.file_reference();
            // Two layers are tested: the outer one for a reference that cannot be read, the inner
            // one for an object that has none. Most objects in a section need not hold a file at
            // all.
            if (!reference || !*reference) continue;
            // Just the Internal form carries the GUID of a payload inside the file, so the other
            // forms add nothing to the set.
            if (const auto* internal =
                    std::get_if<files::FileDataReference::Internal>(&(*reference)->value)) {
                out.named.insert(internal->guid);
            }
        }
    }
    return out;
}

TEST(Rekey, FreshIdentitiesEveryTimeAndReferencesFollowThem) {
    const auto path = base::testing::real_fixtures() / "file-data.one";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no real section with embedded files";
    const auto file = base::testing::read_file(path);
    const auto with_files = &file;
    // The fixture has to name at least one payload; with an empty set the loop over references
    // below would pass without checking anything.
    ASSERT_FALSE(identities_of(file).named.empty());
    const auto& bytes = *with_files;
    const Identities before = identities_of(bytes);
    // With both keys null a re-key is a plain copy under fresh identities. Two copies of one
    // source are made so that their GUIDs can be compared with each other as well as with the
    // source.
    auto one = protected_::rekey(bytes, nullptr, nullptr);
    auto two = protected_::rekey(bytes, nullptr, nullptr);
    ASSERT_TRUE(one.has_value() && two.has_value());
    const Identities a = identities_of(*one);
    const Identities b = identities_of(*two);
    // Equal sizes rule out both a lost space and two spaces given the same fresh GUID, neither of
    // which the membership checks below would notice.
    EXPECT_EQ(a.spaces.size(), before.spaces.size());
    for (const Guid& guid : a.spaces) {
        EXPECT_FALSE(before.spaces.contains(guid));
        EXPECT_FALSE(b.spaces.contains(guid));
    }
    EXPECT_EQ(a.declared.size(), before.declared.size());
    for (const Guid& guid : a.declared) EXPECT_FALSE(before.declared.contains(guid));
    // Every internal reference names a payload of the new file.
    EXPECT_EQ(a.named.size(), before.named.size());
    // A reference left on its old GUID fails here, because the check above found none of the old
    // GUIDs among the declared ones.
    for (const Guid& guid : a.named) EXPECT_TRUE(a.declared.contains(guid));
    // The placement is the part that must not be made fresh: bytes 128 to 147 stay equal while the
    // identities change.
    EXPECT_TRUE(std::equal(bytes.begin() + 128, bytes.begin() + 148, one->begin() + 128));
}

// The labels and the stored bytes of every current revision's objects, by space.
struct Current {
    // Every label of a space is collected, not just the one its active revision carries.
    std::map<ExGuid, std::set<revisions::LabelKey>> labels;
    // Kept as the raw stored bytes, so that a difference is seen even when both versions would be
    // read as the same page.
    std::map<ExGuid, std::map<ExGuid, std::vector<std::uint8_t>>> bytes;
    // The object references each object's stored bytes hold, read while the image lives.
    std::map<ExGuid, std::map<ExGuid, std::vector<ExGuid>>> references;
};

// Every space must have an active revision that resolves, as both are dereferenced unchecked. The
// check on references is an EXPECT because a function that returns a value cannot use the fatal
// ASSERT macros.
Current current_of(const std::vector<std::uint8_t>& image) {
    Current out;
    auto store = store::Store::parse(store::make_image(image));
    auto index = revisions::RevisionIndex::parse(*store);
    for (const auto& [id, space] : index->spaces()) {
        for (const auto& [label, revision] : space.labels) out.labels[id].insert(label);
        auto resolved = index->resolve(id, *index->active(id));
        for (const auto& [object_id, object] : resolved->objects) {
            // The bytes are copied into a vector of their own, since the store they come from is a
            // local that ends with this function.
            const auto stored = objects::stored_bytes(object.data);
            out.bytes[id].emplace(object_id,
                                  std::vector<std::uint8_t>(stored.begin(), stored.end()));
            const auto references = object.references();
            EXPECT_TRUE(references.has_value());
            if (references) out.references[id].emplace(object_id, references->objects);
        }
    }
    return out;
}

// References to an identity no revision declares, as real files hold them: the section rewritten
// whole reads as before, with the same labels and every object's stored bytes, the references
// among them; copied with fresh identities, it opens too.
TEST(WholeFile, ReferencesNoRevisionDeclaresAreRewrittenAsStored) {
    namespace undeclared = testing::undeclared;
    const auto bytes = undeclared::section();
    auto image = rewritten(bytes);
    ASSERT_TRUE(image.has_value()) << image.error().to_string();
    ASSERT_TRUE(check(*image).has_value()) << check(*image).error().to_string();
    const auto before = read_clear(bytes);
    const auto after = read_clear(*image);
    ASSERT_TRUE(before.has_value() && after.has_value());
    // Equal reads could both be empty, so the page is counted first; then the comparison has
    // something to compare.
    ASSERT_EQ(before->pages.size(), 1u);
    expect_same(*before, *after, "rewritten");

    const Current was = current_of(bytes);
    const Current now = current_of(*image);
    // The rewrite keeps the section's own identities, so labels and objects can be compared key by
    // key without any mapping.
    EXPECT_EQ(was.labels, now.labels);
    EXPECT_EQ(was.bytes, now.bytes);
    const auto& page = now.references.at(undeclared::PAGE_SPACE);
    // The identity must still belong to no object: a rewrite that made one up to satisfy the
    // references would fail here.
    EXPECT_FALSE(page.contains(undeclared::NOWHERE));
    // Counts the mentions rather than testing for one, so that a repeated reference folded into a
    // single one is noticed.
    const auto named = [&page](const ExGuid& holder) {
        return std::ranges::count(page.at(holder), undeclared::NOWHERE);
    };
    EXPECT_EQ(named(undeclared::PAGE), 1);
    EXPECT_EQ(named(undeclared::TEXT), 2);

    // A copy has fresh identities, so its bytes cannot be compared with the source. What is
    // checked is that it opens, holds its one page and refuses nothing.
    auto copy = protected_::rekey(bytes, nullptr, nullptr);
    ASSERT_TRUE(copy.has_value()) << copy.error().to_string();
    const auto copied = read_clear(*copy);
    ASSERT_TRUE(copied.has_value());
    ASSERT_EQ(copied->pages.size(), 1u);
    EXPECT_TRUE(copied->refused.empty());
}

// A section created and never given a revision (an empty root space is all the file holds): a
// protected file needs a revision in every space, so protecting it gives its root the first
// revision a new section's file holds; a copy in the clear keeps it as it is. Each result opens
// with its key (or none) as an empty section and keeps the placement.
TEST(Rekey, ASectionNeverGivenARevisionIsProtectedWithItsFirstOne) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    // The two keys have different passwords, and the row's last key decides below which of them
    // must open the result.
    auto key = protected_::Key::create("placeholder password");
    ASSERT_TRUE(key.has_value());
    auto other = protected_::Key::create("another password");
    ASSERT_TRUE(other.has_value());
    const std::vector<std::uint8_t> placeholder = testing::placeholder_section();
    struct Row {
        const char* name;
        // The keys the section is sealed with in turn, each step read with the one before.
        std::vector<const protected_::Key*> keys;
        bool written;
    };
    // `written` says whether the result must hold a revision. It stays true for "protect and
    // remove": taking the protection away does not take back the first revision that protecting
    // wrote.
    const Row rows[] = {
        {"copy", {nullptr}, false},
        {"protect", {&*key}, true},
        {"protect and change", {&*key, &*other}, true},
        {"protect and remove", {&*key, nullptr}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::uint8_t> image = placeholder;
        // The placeholder is in the clear, so the first step reads it with no key. For "protect
        // and change" the calls are (null, key) and then (key, other).
        const protected_::Key* old = nullptr;
        for (const protected_::Key* next : row.keys) {
            auto rekeyed = protected_::rekey(image, old, next);
            ASSERT_TRUE(rekeyed.has_value()) << rekeyed.error().to_string();
            image = std::move(*rekeyed);
            old = next;
        }
        // The check reads references, which a protected file keeps sealed.
        if (old == nullptr) {
            ASSERT_TRUE(check(image).has_value()) << check(image).error().to_string();
        }
        EXPECT_TRUE(std::equal(placeholder.begin() + 128, placeholder.begin() + 148,
                               image.begin() + 128));
        auto store = store::Store::parse(store::make_image(image));
        ASSERT_TRUE(store.has_value()) << store.error();
        auto index = revisions::RevisionIndex::parse(*store);
        ASSERT_TRUE(index.has_value()) << index.error();
        EXPECT_EQ(index->spaces().size(), 1u);
        // An unwritten index has a root space but no revision. Only the plain copy may end that
        // way.
        EXPECT_EQ(index->unwritten(), !row.written);
        if (row.written) {
            // The section node and its metadata.
            auto active = index->active(index->root());
            ASSERT_TRUE(active.has_value()) << active.error();
            auto resolved = index->resolve(index->root(), *active);
            ASSERT_TRUE(resolved.has_value()) << resolved.error();
            EXPECT_EQ(resolved->roots.size(), 2u);
            EXPECT_EQ(resolved->objects.size(), 2u);
        }
        std::optional<Read> read;
        if (old == nullptr) {
            read = read_clear(image);
        } else {
            auto unlocked =
                read_protected(image, old == &*key ? "placeholder password" : "another password");
            ASSERT_TRUE(unlocked.has_value()) << unlocked.error().to_string();
            read = std::move(*unlocked);
        }
        ASSERT_TRUE(read.has_value());
        // Both lists are checked, since a section whose pages were all refused would have an empty
        // page list as well.
        EXPECT_TRUE(read->refused.empty());
        EXPECT_TRUE(read->pages.empty());
        if (old != nullptr) {
            EXPECT_EQ(read_protected(image, "wrong").error(),
                      protected_::Error::password_mismatch());
        }
    }
}

TEST(Rekey, Refusals) {
    // One refusal for each kind of bad input: a random source that fails, a file with a changed
    // bit, and bytes that are no store at all.
    const std::vector<std::uint8_t> clear = *create::create_empty_section("a.one", std::nullopt);
    // Reports failure without filling the span. Even a copy without keys must stop at this,
    // because it needs fresh GUIDs.
    const write::RandomSource broken = [](std::span<std::uint8_t, 16>) { return false; };
    EXPECT_EQ(protected_::rekey(clear, nullptr, nullptr, broken).error(),
              protected_::Error::invalid(store::FormatKind::SystemRandomSourceFailed));
    std::vector<std::uint8_t> damaged = clear;
    // The undamaged image is parsed to find the transaction log. The offset holds for `damaged`
    // too, as that is a byte-for-byte copy.
    auto store = store::Store::parse(store::make_image(clear));
    const auto& log = store->log().front();
    // One flipped bit four bytes before the end of the first log fragment's entries is enough; the
    // copy has to be refused for its checksum, not made from the damaged file.
    damaged[log.chunk.offset + log.entries.size() - 4] ^= 1;
    EXPECT_EQ(protected_::rekey(damaged, nullptr, nullptr).error(),
              protected_::Error::invalid(store::WriteKind::ChecksumDamage));
    // An image of 100 bytes ends before offset 128, where the placement starts. Just the error's
    // kind is compared, so the exact reason may change.
    EXPECT_EQ(protected_::rekey(std::vector<std::uint8_t>(100, 0), nullptr, nullptr).error().kind(),
              protected_::Error::Kind::Invalid);
}

}  // namespace
}  // namespace onestore::write
