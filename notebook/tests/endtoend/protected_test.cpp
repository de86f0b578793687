// A real section protected with a password, unlocked with it and edited through its section
// thread: the texts and pictures of its queued edits never reach the cache file or its log in the
// clear, and only the section's key reads them back. The same edits of the unprotected section do
// reach the disk in the clear, which shows that the search finds them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/open.hpp"
#include "notebook/queue/queue.hpp"
#include "notebook/replica.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/haystack.hpp"
#include "notebook/tests/support/test_codec.hpp"
#include "onestore/protected_/rekey.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/section/section.hpp"

namespace notebook {
namespace {

namespace op = onestore::op;
namespace page = onestore::page;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view PASSWORD = "correct horse battery staple";

// Applies an edit's colour operations as the colour applier does and takes its other operations
// as written: the operation writer that turns an imported page into page spaces comes later, and
// what is under test here is only the edits' way into the cache.
class ColorsAndImports final : public section_thread::Applier {
  public:
    [[nodiscard]] std::expected<void, op::OpError> apply(onestore::section::Section& section,
                                                         std::string_view author,
                                                         const op::Edit& edit) const override {
        op::Edit colors{edit.at, {}};
        for (const auto& each : edit.ops) {
            const auto* section_op = std::get_if<op::Op::Section>(&each.value);
            if (section_op == nullptr) {
                return std::unexpected(op::OpError::unsupported("Only section operations here"));
            }
            if (std::holds_alternative<op::SectionOp::Color>(section_op->op.value)) {
                colors.ops.push_back(each);
            } else if (!std::holds_alternative<op::SectionOp::Import>(section_op->op.value)) {
                return std::unexpected(op::OpError::unsupported("Only colours and imports here"));
            }
        }
        if (colors.ops.empty()) return {};
        return section_thread::OperationWriter{}.apply(section, author, colors);
    }
};

// The section's pages that hold pictures or files.
std::vector<page::Page> pages_with_payloads(const Bytes& image) {
    std::vector<page::Page> found;
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, image);
    EXPECT_TRUE(section.has_value());
    if (!section) return found;
    const auto entries = section->pages();
    EXPECT_TRUE(entries.has_value());
    for (const auto& entry : entries.value_or(std::vector<onestore::section::PageEntry>{})) {
        auto read = section->page(entry.space);
        EXPECT_TRUE(read.has_value()) << entry.title;
        if (!read) continue;
        op::Edit probe{0,
                       {op::Op{op::Op::Section{op::SectionOp{op::SectionOp::Import{{}, *read}}}}}};
        const auto slots = queue::slots(probe.ops);
        if (std::any_of(slots.begin(), slots.end(),
                        [](const auto* slot) { return *slot != nullptr; })) {
            found.push_back(std::move(*read));
        }
    }
    return found;
}

// The bytes of every filled slot of the edits, in walk order.
std::vector<Bytes> payloads_of(std::vector<op::Edit> edits) {
    std::vector<Bytes> out;
    for (auto& edit : edits) {
        for (const auto* slot : queue::slots(edit.ops)) {
            if (*slot) out.emplace_back((*slot)->begin(), (*slot)->end());
        }
    }
    return out;
}

// A colour edit, then each page imported whole (each payload once), then a colour and the first
// page again in one edit, whose payloads are stored already.
std::vector<op::Edit> edits_of(const std::vector<page::Page>& pages) {
    std::vector<op::Edit> edits;
    std::uint64_t at = 134'100'000'000'000'000;
    edits.push_back(testing::color_edit(0x00A1B2C3, at++));
    for (const auto& whole : pages) {
        edits.push_back(op::Edit{
            at++, {op::Op{op::Op::Section{op::SectionOp{op::SectionOp::Import{{}, whole}}}}}});
    }
    auto both = testing::color_edit(0x00102030, at++);
    both.ops.push_back(
        op::Op{op::Op::Section{op::SectionOp{op::SectionOp::Import{{}, pages.front()}}}});
    edits.push_back(std::move(both));
    return edits;
}

std::vector<op::Edit> edits_in(const Result<std::vector<PendingEdit>>& pending) {
    std::vector<op::Edit> edits;
    if (!pending) return edits;
    for (const auto& row : *pending) edits.push_back(row.edit);
    return edits;
}

TEST(ProtectedReplica, QueuedEditsAreSealedOnDiskAndReadBackWithTheKey) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const Bytes plain = base::testing::read_file(base::testing::real_fixtures().parent_path() /
                                                   "sections" / "mixed-content.one");
    const auto pages = pages_with_payloads(plain);
    ASSERT_FALSE(pages.empty()) << "the section holds no pictures or files";
    const auto edits = edits_of(pages);
    const auto payloads = payloads_of(edits);
    ASSERT_FALSE(payloads.empty());

    // Protected as the program protects a section, then unlocked with the password from the
    // protected file alone.
    auto made = onestore::protected_::Key::create(PASSWORD);
    ASSERT_TRUE(made.has_value());
    auto locked = onestore::protected_::rekey(plain, nullptr, &*made);
    ASSERT_TRUE(locked.has_value()) << locked.error().to_string();
    auto file = onestore::section::ReadOnly::parse(*locked);
    ASSERT_TRUE(file.has_value());
    auto key = file->key(PASSWORD);
    ASSERT_TRUE(key.has_value());

    for (const bool protected_ : {true, false}) {
        SCOPED_TRACE(protected_ ? "protected" : "unprotected");
        const Bytes& image = protected_ ? *locked : plain;
        const std::optional<Key> section_key = protected_ ? std::optional<Key>(*key) : std::nullopt;
        base::testing::ScratchFolder folder;
        const auto cache = folder / "s.sqlite";
        auto codec = std::make_shared<testing::RecordCodec>();
        const section_thread::Services services{codec, std::make_shared<ColorsAndImports>(), nullptr};
        ASSERT_TRUE(Replica::seed(cache, image, section_key).has_value());
        auto replica = Replica::open_with(cache, section_key, services);
        ASSERT_TRUE(replica.has_value()) << replica.error();
        for (const auto& edit : edits) {
            auto row = (*replica)->apply("Tester", edit);
            ASSERT_TRUE(row.has_value()) << row.error();
        }
        // The section thread reads its rows back with the key, pictures and files included.
        const auto pending = (*replica)->pending();
        EXPECT_TRUE(pending.has_value()) << pending.error();
        EXPECT_EQ(edits_in(pending), edits);
        EXPECT_TRUE(payloads_of(edits_in(pending)) == payloads);

        // Everything on disk while the section is open: the cache file and its log.
        Bytes disk = testing::file_bytes(cache);
        const Bytes log = testing::file_bytes(std::filesystem::path(cache.string() + "-wal"));
        ASSERT_GT(log.size(), 0U);
        disk.insert(disk.end(), log.begin(), log.end());
        const testing::Haystack haystack(std::move(disk));
        ASSERT_EQ(codec->texts().size(), edits.size());
        for (const auto& text : codec->texts()) {
            EXPECT_EQ(haystack.holds_run_of(text), !protected_) << text;
        }
        for (const auto& bytes : payloads) {
            EXPECT_EQ(haystack.holds_run_of(bytes), !protected_) << "payload of " << bytes.size();
        }

        // Closed and opened again, the cache replays its sealed rows under the key alone.
        replica->reset();
        auto connection = closed(cache);
        ASSERT_TRUE(connection.has_value()) << connection.error();
        const Key* with = section_key ? &*section_key : nullptr;
        auto loaded = queue::load(*connection, *codec, with, std::nullopt);
        EXPECT_TRUE(loaded.has_value()) << loaded.error();
        EXPECT_EQ(edits_in(loaded), edits);
        EXPECT_TRUE(payloads_of(edits_in(loaded)) == payloads);
        if (protected_) {
            EXPECT_FALSE(queue::load(*connection, *codec, nullptr, std::nullopt).has_value());
            Key other = *key;
            other.crypto_key.cipher_key = queue::SecretBytes(Bytes(16, 0x5A));
            auto foreign = queue::load(*connection, *codec, &other, std::nullopt);
            ASSERT_FALSE(foreign.has_value());
            EXPECT_EQ(foreign.error().to_string(),
                      "A sealed queue row does not open under the section's key");
        }
        ASSERT_TRUE(connection->close().has_value());
        auto reopened = Replica::open_with(cache, section_key, services);
        ASSERT_TRUE(reopened.has_value()) << reopened.error();
        EXPECT_EQ(edits_in((*reopened)->pending()), edits);
    }
}

}  // namespace
}  // namespace notebook
