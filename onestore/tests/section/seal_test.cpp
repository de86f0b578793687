/*
 * Takes real sections along the road of an edit: objects are changed in memory, sealed into a
 * transaction, committed to a copy of the file and read again. The helpers choose a title and a
 * paragraph that can be changed and put them in through Section::apply_changes, where they stay
 * pending until seal_as writes them. After sealing, the section's own image must equal the file
 * that took the transaction. A transaction fits only the state it was sealed on, so replays have
 * to follow the order of sealing and can't run over pending edits.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/lookup.hpp"
#include "base/tests/support/processes.hpp"
#include "base/unicode/unicode.hpp"
#include "onestore/commit/file_io.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/open_sections.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "onestore/tests/support/section_edits.hpp"
#include "onestore/tests/support/sections.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/verify.hpp"

namespace onestore::section {
namespace {

namespace property = store::property;

using store::Error;
using store::WriteKind;
using ByteVector = std::vector<std::uint8_t>;

// The role under which a page revision lists its metadata object, which carries the cached title.
constexpr std::uint32_t METADATA_ROLE = 2;
namespace object_kind = store::object_kind;

// The sections that open without help, as path and bytes. The tests hold references to these
// entries while they run and pass the bytes on unchanged, because later tests start from the same
// ones.
const auto& readable_sections() { return testing::open_sections(); }

// The same text with every printable ASCII code unit changed, so its UTF-16 length and runs stay;
// none when the text has no such unit.
std::optional<ByteVector> changed_text(objects::Bytes stored, bool wide) {
    ByteVector out(stored.begin(), stored.end());
    bool any = false;
    // Wide text is UTF-16, two bytes to a unit with the low byte first; narrow text has one byte
    // to a unit.
    const std::size_t step = wide ? 2 : 1;
    // The bound asks for a whole unit, so a stray last byte of wide text is copied as it is and
    // never read as half a unit.
    for (std::size_t i = 0; i + step <= out.size(); i += step) {
        // A high byte other than zero means the unit isn't ASCII. Its low byte may look like a
        // letter, but changing it would turn the unit into some other character.
        if (wide && out[i + 1] != 0) continue;
        const std::uint8_t c = out[i];
        // Spaces are left alone along with control characters, so word breaks and line ends stay
        // where they were.
        if (c <= 0x20 || c >= 0x7F) continue;
        // Each unit is sure to change, and to change again on a second pass: "Hex" becomes "xxy",
        // then "yyx". The second edit of the same page in the seal test depends on this.
        out[i] = c == 'x' ? 'y' : 'x';
        any = true;
    }
    if (!any) return std::nullopt;
    return out;
}

// Declared ahead of its body because `rewritten` needs it for the fill text.
ByteVector utf16(std::string_view text);

// A rich-text object with its text changed in place, or none. An empty text (a page whose title
// was never typed) is given `fill` when there is one.
std::optional<write::PropertyObject> rewritten(const objects::Object& object,
                                               std::optional<std::string_view> fill = {}) {
    // Only objects whose data is a plain property set can be rewritten; any other sort gives none,
    // and the caller moves on to the next candidate.
    const auto* plain = std::get_if<objects::Properties>(&object.data);
    if (plain == nullptr) return std::nullopt;
    auto sets = properties::PropertySets::parse(plain->bytes);
    if (!sets) return std::nullopt;
    auto edit = write::PropertyObject::from_object(object);
    if (!edit) return std::nullopt;
    bool has_text = false;
    for (const auto& property : sets->sets.front()) {
        // The top bit is masked off, so a stored id matches the named constant whether or not that
        // bit is set. The masked id is also the one handed to `set` below.
        const std::uint32_t id = property.id & 0x7FFFFFFF;
        if (id != property::RICH_EDIT_TEXT_UNICODE && id != property::TEXT_EXTENDED_ASCII) continue;
        has_text = true;
        const auto* value = std::get_if<properties::ByteValue>(&property.value);
        if (value == nullptr) return std::nullopt;
        const bool wide = id == property::RICH_EDIT_TEXT_UNICODE;
        auto text = changed_text(value->bytes, wide);
        // The fill is used only for a text of no bytes. One made up of spaces or of letters
        // outside ASCII also has nothing to change, but it is real content, so the object is
        // passed over and its text kept.
        if (!text && fill && value->bytes.empty()) {
            text = wide ? utf16(*fill) : ByteVector(fill->begin(), fill->end());
        }
        // The first text property found decides the outcome: it's rewritten, or the object is
        // given up without looking at a further one.
        if (!text || !edit->set({{id, *text}})) return std::nullopt;
        return std::move(*edit);
    }
    // Reached when the object has no text property at all. With a fill it gains a Unicode one,
    // which is how a title that was never typed gets its text; without a fill there is nothing to
    // change.
    if (has_text || !fill || !edit->set({{property::RICH_EDIT_TEXT_UNICODE, utf16(*fill)}}))
        return std::nullopt;
    return std::move(*edit);
}

ByteVector utf16(std::string_view text) {
    ByteVector out;
    base::unicode::append_utf16le(out, text);
    return out;
}

// One page's title text (typed anew when it is empty) and one of its paragraphs changed, with
// the cached title, in memory. Nothing when the page has no such texts.
std::optional<std::vector<ExGuid>> edit_title_and_paragraph(Section& section, const ExGuid& space) {
    // Looks for both texts before it changes anything, so a page that lacks either comes back with
    // no change applied and the caller can try the next page.
    auto live = section.editable(space);
    if (!live) return std::nullopt;
    const active::ActivePage& view = (*live)->page;
    // Climbs through first parents until it meets a title element, starting with the element
    // itself. The limit of 64 steps ends the climb even if the parents form a circle, and such an
    // element counts as lying outside the title.
    const auto under_title = [&view](ExGuid id) {
        for (std::size_t guard = 0; guard < 64; ++guard) {
            if (view.titles.contains(id)) return true;
            const auto up = view.parents.find(id);
            if (up == view.parents.end() || up->second.empty()) return false;
            id = up->second.front();
        }
        return false;
    };
    std::optional<std::pair<ExGuid, write::PropertyObject>> title;
    std::optional<std::pair<ExGuid, write::PropertyObject>> paragraph;
    for (const auto& [id, element] : view.document.elements) {
        // An element without a parent entry isn't attached to the page's tree, and a change to it
        // might never show on the page.
        if (!element.kind.is<document::Kind::RichText>() || !view.parents.contains(id)) continue;
        const bool in_title = under_title(id);
        // Keeps the first usable text of each sort; once a slot is filled, later candidates for it
        // are skipped.
        if (in_title ? title.has_value() : paragraph.has_value()) continue;
        const auto stored = view.revision.objects.find(id);
        if (stored == view.revision.objects.end()) continue;
        // Only a title may be filled when empty. An empty paragraph is refused, so the paragraph
        // chosen is one that already had letters to change.
        auto edit = rewritten(stored->second,
                              in_title ? std::optional<std::string_view>("Retitled by Quillmere")
                                       : std::nullopt);
        if (!edit) continue;
        (in_title ? title : paragraph).emplace(id, std::move(*edit));
    }
    if (!title || !paragraph) return std::nullopt;
    std::map<ExGuid, write::PropertyObject> changes;
    // The title goes first: the lookup of the new title text below takes edited.front().
    std::vector<ExGuid> edited{title->first, paragraph->first};
    changes.emplace(title->first, std::move(title->second));
    changes.emplace(paragraph->first, std::move(paragraph->second));
    // Both objects go in as one batch with no new files, which is what the empty second argument
    // says.
    auto applied = section.apply_changes(space, {}, std::move(changes));
    EXPECT_TRUE(applied.has_value()) << applied.error();
    if (!applied) return std::nullopt;

    // The cached title follows the title text.
    const auto* text = (*live)->page.document.elements.at(edited.front()).kind.get<document::Kind::RichText>();
    if (text == nullptr) return std::nullopt;
    const Stored& stored = section.spaces().at(space).state;
    const auto root = stored.roots().find(METADATA_ROLE);
    if (root != stored.roots().end()) {
        const auto object = stored.objects().find(root->second);
        // The role alone isn't trusted: the object must also be of the metadata kind before a
        // title is written to it. A page without such an object keeps its edit and simply has no
        // cached title to update.
        if (object != stored.objects().end() && object->second.jcid == object_kind::PAGE_METADATA) {
            auto metadata = write::PropertyObject::from_object(object->second);
            if (metadata && metadata->set({{property::CACHED_TITLE_STRING, utf16(text->text)}})) {
                std::map<ExGuid, write::PropertyObject> retitle;
                retitle.emplace(root->second, std::move(*metadata));
                EXPECT_TRUE(section.apply_changes(space, {}, std::move(retitle)).has_value());
            }
        }
    }
    // The metadata object isn't among the identities returned, so a caller that stamps an author
    // on them stamps the title and the paragraph only.
    return edited;
}

// The stream is closed on return, which flushes the bytes before the caller opens the same path
// for committing.
void write_file(const std::filesystem::path& path, const ByteVector& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Pages that don't read are left out without a failure, so callers must check that a space is
// present before they look it up.
std::map<ExGuid, page::Page> all_pages(Section& section) {
    std::map<ExGuid, page::Page> out;
    auto listed = section.pages();
    EXPECT_TRUE(listed.has_value());
    if (!listed) return out;
    for (const auto& entry : *listed) {
        if (auto page = section.page(entry.space)) out.insert_or_assign(entry.space, std::move(*page));
    }
    return out;
}

// The road of an edit, on every real section: open a copy, change a title and a paragraph,
// stamp them, seal, commit to the file, reopen: it validates, the page shows the change and every
// other page is as it was. The sealed transaction replays onto a second copy byte for byte; onto
// a section it was not made for it is refused and changes nothing.
//
// It names every section it did not edit, and why: one that does not open without a key or is of
// another packaging, one that lists no page, or one with no page holding both a title text and a
// paragraph with letters to change.
TEST(SectionSealRealFiles, EditSealCommitReopenAndReplay) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    // A folder of this run's own: another run of the suite on the machine commits the same names.
    const base::testing::ScratchFolder folder;
    std::vector<std::string> sealed_sections;
    std::map<std::string, std::string> skipped;
    for (const auto& path : testing::store_files(".one")) {
        const bool readable = std::ranges::any_of(
            readable_sections(), [&path](const auto& entry) { return entry.first == path; });
        // What open_sections already holds is tested below. The rest are opened here once more
        // only to learn the reason they were left out.
        if (readable) continue;
        Arena arena;
        auto refused = Section::open(arena, base::testing::read_file(path));
        skipped.emplace(path.string(), refused ? "opens only on a second try"
                                               : "does not open: " + refused.error().to_string());
    }
    for (const auto& [path, bytes] : readable_sections()) {
        SCOPED_TRACE(path.string());
        Arena arena;
        auto section = Section::open(arena, bytes);
        ASSERT_TRUE(section.has_value()) << section.error();
        const auto before = all_pages(*section);
        const auto listed = section->pages();
        ASSERT_TRUE(listed.has_value());

        std::optional<ExGuid> edited_space;
        for (const auto& entry : *listed) {
            // A page that couldn't be read before the edit offers nothing to compare with
            // afterwards, so it isn't chosen.
            if (!before.contains(entry.space)) continue;
            auto edited = edit_title_and_paragraph(*section, entry.space);
            if (!edited) continue;
            // The author stamp is put on before sealing, so it travels in the same transaction as
            // the text.
            ASSERT_TRUE(section->attribute(entry.space, "Quillmere Test", *edited).has_value());
            edited_space = entry.space;
            break;
        }
        if (!edited_space) {
            skipped.emplace(path.string(),
                            listed->empty() ? "lists no page"
                                            : "no page has both a title text and a paragraph to change");
            continue;
        }
        auto live_page = section->page(*edited_space);
        ASSERT_TRUE(live_page.has_value()) << live_page.error();
        // Guards against an edit that had no effect, which would let every comparison after the
        // reopening pass for the wrong reason.
        EXPECT_NE(live_page->title, before.at(*edited_space).title);
        EXPECT_NE(*live_page, before.at(*edited_space));

        auto transaction = section->seal_as({});
        ASSERT_TRUE(transaction.has_value()) << transaction.error();
        // Two layers again: the outer one reports failure, the inner one is empty when there was
        // nothing to write. An edit was made, so a transaction must be there.
        ASSERT_TRUE(transaction->has_value());
        EXPECT_FALSE(section->needs_reopen());
        // Sealing clears the list of touched objects; otherwise the next seal would write the same
        // changes once more.
        EXPECT_TRUE(section->spaces().at(*edited_space).live->touched.empty());
        EXPECT_TRUE(section->added_files().empty());

        // Committed to a copy of the file.
        const auto file = folder / path.filename().string();
        write_file(file, bytes);
        {
            // The file is opened, committed and finished inside this block, so the handle is gone
            // before the file is read back below. finish receives the outcome of the commit along
            // with the handle.
            auto io = commit::FileIo::open(file, true);
            ASSERT_TRUE(io.has_value());
            auto committed = (*transaction)->commit(*io);
            ASSERT_TRUE(committed.has_value());
            EXPECT_TRUE(commit::FileIo::finish(std::move(*io), committed).has_value());
        }
        const ByteVector on_disk = base::testing::read_file(file);
        // The section brought its own image up to date when it sealed. Equality with the file
        // shows that the transaction carries the whole difference between the old bytes and the
        // new.
        EXPECT_EQ(on_disk, section->image());
        const auto valid = write::check(on_disk);
        EXPECT_TRUE(valid.has_value()) << valid.error();

        Arena reopened_arena;
        auto reopened = Section::open(reopened_arena, on_disk);
        ASSERT_TRUE(reopened.has_value()) << reopened.error();
        const auto after = all_pages(*reopened);
        ASSERT_EQ(after.size(), before.size());
        for (const auto& [space, page] : before) {
            const auto* read = base::testing::found(after, space, "page read again of");
            if (read == nullptr) continue;
            // The edited page must match the live page as it stood before sealing, and every other
            // page must match its reading from before the edit.
            if (space == *edited_space) {
                EXPECT_EQ(*read, *live_page);
            } else {
                EXPECT_EQ(*read, page);
            }
        }
        auto relisted = reopened->pages();
        ASSERT_TRUE(relisted.has_value());
        for (const auto& entry : *relisted) {
            if (entry.space == *edited_space) {
                // The page list takes its titles from the cached title in the metadata, not from
                // the title text. This holds only because the edit helper wrote both.
                EXPECT_EQ(entry.title, live_page->title);
            }
        }

        // A second edit on the sealed section seals on top of the first.
        auto again = edit_title_and_paragraph(*section, *edited_space);
        ASSERT_TRUE(again.has_value());
        auto second = section->seal_as({});
        ASSERT_TRUE(second.has_value()) << second.error();
        ASSERT_TRUE(second->has_value());
        EXPECT_TRUE(write::check(section->image()).has_value());

        // Replayed onto copy B: byte-identical. Onto B again: not its base, refused, unchanged.
        Arena b_arena;
        // Opened from the original bytes, so it stands exactly where the first section stood
        // before its edit. The transactions then apply in the order they were sealed.
        auto b = Section::open(b_arena, bytes);
        ASSERT_TRUE(b.has_value());
        ASSERT_TRUE(b->replay(**transaction).has_value());
        EXPECT_EQ(b->image(), on_disk);
        ASSERT_TRUE(b->replay(**second).has_value());
        EXPECT_EQ(b->image(), section->image());
        // Kept to show that the refused replay below leaves the image untouched.
        const ByteVector b_image = b->image();
        EXPECT_FALSE(b->replay(**transaction).has_value());
        EXPECT_EQ(b->image(), b_image);
        std::filesystem::remove(file);
        sealed_sections.push_back(path.string());
    }

    std::string report = "edited, sealed, committed and reopened " +
                         std::to_string(sealed_sections.size()) + " sections; skipped " +
                         std::to_string(skipped.size()) + ":";
    for (const auto& [path, why] : skipped) report += "\n  " + path + ": " + why;
    std::cout << report << std::endl;
    RecordProperty("sealed_sections", static_cast<int>(sealed_sections.size()));
    RecordProperty("skipped_sections", report);
    // A run in which every section was skipped would otherwise pass without having sealed
    // anything.
    EXPECT_FALSE(sealed_sections.empty());
    // Of the fixtures, only these are not edited.
    const std::map<std::string, std::string> expected_skips{
        {"protected.one", "does not open: Encrypted property references are unavailable"},
        {"second.one", "does not open: Unrecognized revision-store format"},
        {"QnA.one", "lists no page"},
    };
    const std::string fixtures = base::testing::real_fixtures().parent_path().string();
    for (const auto& [path, why] : skipped) {
        // Sections from outside the fixture folder may be skipped for any reason; only the
        // fixtures are held to the list.
        if (!path.starts_with(fixtures)) continue;
        const auto expected = expected_skips.find(std::filesystem::path(path).filename().string());
        ASSERT_NE(expected, expected_skips.end()) << path << ": " << why;
        EXPECT_TRUE(why.starts_with(expected->second)) << path << ": " << why;
    }
}

// Sealing with nothing to write, and names that are not new.
TEST(SectionSealRealFiles, NothingToSealAndNamesThatAreNotNew) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    ASSERT_FALSE(readable_sections().empty());
    const auto& [path, bytes] = readable_sections().front();
    Arena arena;
    auto section = Section::open(arena, bytes);
    ASSERT_TRUE(section.has_value());
    auto nothing = section->seal_as({});
    ASSERT_TRUE(nothing.has_value()) << nothing.error();
    // A clean section seals to an empty optional, not to an empty transaction, and its image keeps
    // every byte.
    EXPECT_FALSE(nothing->has_value());
    EXPECT_FALSE(section->needs_reopen());
    EXPECT_EQ(section->image(), bytes);

    const auto listed = section->pages();
    ASSERT_TRUE(listed.has_value());
    std::optional<ExGuid> space;
    for (const auto& entry : *listed) {
        if (edit_title_and_paragraph(*section, entry.space)) {
            space = entry.space;
            break;
        }
    }
    ASSERT_TRUE(space.has_value());
    const ExGuid stored = section->revisions().at(*space);
    // Neither name can stand for a new revision: the first has a zero GUID, the second already
    // names the page's current revision.
    for (const ExGuid& name : {ExGuid{Guid{}, 5}, stored}) {
        auto refused = section->seal_as({{*space, name}});
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), (Error{WriteKind::NameEachRevisionAnew, 0}));
        // A refused name leaves the section usable with its edit still pending. The replay refusal
        // just below and the successful seal further down both depend on that.
        EXPECT_FALSE(section->needs_reopen());
    }
    // Replay refuses while the edit is unsealed.
    commit::Transaction empty;
    EXPECT_EQ(section->replay(empty).error(), (Error{WriteKind::SealBeforeReplay, 0}));

    // One payload added twice in the batch is written once.
    Guid file{};
    file[0] = 0xF1;
    // Adds a payload without changing any object. The same identity and bytes come in twice, and
    // the batch must take the repeat without an error.
    ASSERT_TRUE(section->apply_changes(*space, {{file, ByteVector{1, 2, 3}}}, {}).has_value());
    ASSERT_TRUE(section->apply_changes(*space, {{file, ByteVector{1, 2, 3}}}, {}).has_value());

    Guid named{};
    named[0] = 0x5E;
    // This one seal covers everything pending: the title and paragraph edit made earlier, and the
    // payload.
    auto sealed = section->seal_as({{*space, ExGuid{named, 1}}});
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    ASSERT_TRUE(sealed->has_value());
    EXPECT_TRUE(write::check(section->image()).has_value());
    Arena again_arena;
    // Opened from the sealed image in memory; no file is written in this test.
    auto again = Section::open(again_arena, section->image());
    ASSERT_TRUE(again.has_value()) << again.error();
    auto payload = again->files()(file);
    ASSERT_TRUE(payload.has_value()) << payload.error();
    EXPECT_EQ(ByteVector(payload->begin(), payload->end()), (ByteVector{1, 2, 3}));
    // The chosen name must appear both as the revision the section shows and as the newest one it
    // knows, so neither record lags after a seal.
    EXPECT_EQ(section->revisions().at(*space), (ExGuid{named, 1}));
    EXPECT_EQ(section->newest().at(*space), (ExGuid{named, 1}));
}

}  // namespace
}  // namespace onestore::section

namespace onestore::section {
namespace {

// A page space made in memory is sealed as a new space beside the section's edit that lists it;
// the committed file lists the page after the others, and every older page reads as before.
TEST(SectionSealRealFiles, ANewPageSpaceIsSealedAndListed) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    ASSERT_FALSE(readable_sections().empty());
    const auto& [path, bytes] = readable_sections().front();
    Arena arena;
    auto section = Section::open(arena, bytes);
    ASSERT_TRUE(section.has_value()) << section.error();
    const auto before = all_pages(*section);
    auto listed = section->pages();
    ASSERT_TRUE(listed.has_value()) << listed.error();

    // Two steps make a page visible: the space is created with its objects, then the section's own
    // space is edited to list it. Both stay pending and are sealed together.
    auto space = testing::add_page_space(*section, 0x40, "Made here");
    ASSERT_TRUE(space.has_value()) << space.error();
    auto added = testing::list_page(*section, *space);
    ASSERT_TRUE(added.has_value()) << added.error();
    std::vector<PageEntry> expected = *listed;
    // The new page is expected at the end, behind the pages already listed, and the same list must
    // come back from the reopened file.
    expected.push_back(PageEntry{*space, "Made here", 1});
    EXPECT_EQ(section->pages(), expected);

    auto sealed = section->seal_as({});
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    ASSERT_TRUE(sealed->has_value());
    // A space made in memory gets its first stored revision only by sealing. The reopened file
    // must report that same revision for it.
    ASSERT_TRUE(section->spaces().at(*space).revision.has_value());
    auto on_disk = testing::commit_to_copy(bytes, **sealed);
    ASSERT_TRUE(on_disk.has_value()) << on_disk.error();
    EXPECT_EQ(*on_disk, section->image());
    const auto valid = write::check(*on_disk);
    EXPECT_TRUE(valid.has_value()) << valid.error();

    Arena reopened_arena;
    auto reopened = Section::open(reopened_arena, *on_disk);
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    EXPECT_EQ(reopened->pages(), expected);
    EXPECT_EQ(reopened->revisions().at(*space), section->revisions().at(*space));
    EXPECT_TRUE(reopened->page(*space).has_value());
    const auto after = all_pages(*reopened);
    for (const auto& [id, page] : before) {
        const auto* read = base::testing::found(after, id, "page read again of");
        if (read != nullptr) {
            EXPECT_EQ(*read, page) << id.to_string();
        }
    }

    // The new space seals on top of its first revision like any other.
    auto retitled = testing::new_object(ExGuid{testing::made_guid(0x40, 2), 1},
                                        testing::jcid::PAGE_METADATA,
                                        {{testing::prop::CACHED_TITLE, create::string("Renamed")}});
    ASSERT_TRUE(retitled.has_value());
    std::map<ExGuid, write::PropertyObject> change;
    change.emplace(ExGuid{testing::made_guid(0x40, 2), 1}, std::move(*retitled));
    // Applied to the reopened section, so the new revision builds on one read from the file and
    // not on the objects made in memory.
    ASSERT_TRUE(reopened->apply_changes(*space, {}, std::move(change)).has_value());
    auto second = reopened->seal_as({});
    ASSERT_TRUE(second.has_value()) << second.error();
    ASSERT_TRUE(second->has_value());
    EXPECT_TRUE(write::check(reopened->image()).has_value());
    Arena last_arena;
    auto last = Section::open(last_arena, reopened->image());
    ASSERT_TRUE(last.has_value()) << last.error();
    auto relisted = last->pages();
    ASSERT_TRUE(relisted.has_value());
    // Only the metadata was replaced, yet the list shows the new title, and the page keeps its
    // place at the end.
    EXPECT_EQ(relisted->back(), (PageEntry{*space, "Renamed", 1}));
}

}  // namespace
}  // namespace onestore::section
