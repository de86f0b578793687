// Every page of every real section as a whole JSON record, in every carrier and from every input,
// and copied with fresh identities.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/tests/support/lookup.hpp"
#include "onestore/json/identity.hpp"
#include "onestore/page/copy.hpp"
#include "onestore/page/page_json.hpp"
#include "onestore/tests/support/sections.hpp"

namespace onestore::page {
namespace {

// Every picture and file payload of a page, in model order.
struct Payloads {
    // Points into the page given to the constructor, so that page must outlive this object and
    // stay unchanged. Two equal pages are walked in the same order, which is what allows their
    // lists to be compared index by index.
    std::vector<const Payload*> list;

    // Absent payloads are listed too, by the address of their empty slot. Skipping them would
    // shift the later indices and hide a payload that was lost.
    void add(const Payload& p) { list.push_back(&p); }
    // get_if gives null for the alternatives not held, so at most one of the two pointers passed
    // on is set.
    void object(const PageObject::Value& value) {
        object(std::get_if<Image>(&value), std::get_if<Attachment>(&value));
    }
    void object(const ParagraphContent& content) {
        object(content.get_if<Image>(), content.get_if<Attachment>());
    }
    // Both pointers are null for content that is neither picture nor file, and then nothing is
    // added. Otherwise exactly two slots are added, the main bytes before the display or preview
    // bytes.
    void object(const Image* m, const Attachment* a) {
        if (m != nullptr) {
            add(m->bytes);
            add(m->display);
        } else if (a != nullptr) {
            add(a->bytes);
            add(a->preview);
        }
    }
    // Calls itself for table cells, so tables nested in cells are covered at any depth. A table
    // contributes only what its cells hold.
    void paragraphs(const std::vector<PageParagraph>& items) {
        for (const auto& p : items) {
            if (const auto* table = p.content.table()) {
                for (const auto& row : table->rows) {
                    for (const auto& cell : row.cells) paragraphs(cell.paragraphs);
                }
            } else {
                object(p.content);
            }
        }
    }
    // Outlines stand both directly on the page and inside a title, and both places lead to
    // paragraphs. The last branch takes the remaining objects, of which only pictures and files
    // add entries.
    explicit Payloads(const Page& page) {
        for (const auto& o : page.objects) {
            if (const auto* outline = std::get_if<Outline>(&o.value)) {
                paragraphs(outline->paragraphs);
            } else if (const auto* title = std::get_if<Title>(&o.value)) {
                for (const auto& inner : title->outlines) paragraphs(inner.paragraphs);
            } else {
                object(o.value);
            }
        }
    }
};

// Keeps an absent payload apart from an empty one: the first gives no value, the second an empty
// vector, and the two compare unequal.
std::optional<std::vector<std::uint8_t>> bytes_of(const Payload& p) {
    if (!p) return std::nullopt;
    return std::vector<std::uint8_t>(p->begin(), p->end());
}

// Equal pages with equal payload bytes; with `apart`, no non-empty payload shares its buffer.
::testing::AssertionResult same_page(const Page& a, const Page& b, bool apart = false) {
    if (!(a == b)) return ::testing::AssertionFailure() << "pages differ";
    const Payloads pa(a), pb(b);
    // The counts must agree before the loop, which indexes both lists by one counter.
    if (pa.list.size() != pb.list.size()) return ::testing::AssertionFailure() << "payload count";
    for (std::size_t i = 0; i < pa.list.size(); ++i) {
        if (bytes_of(*pa.list[i]) != bytes_of(*pb.list[i])) {
            return ::testing::AssertionFailure() << "payload " << i << " differs";
        }
        const auto& x = *pa.list[i];
        const auto& y = *pb.list[i];
        // Empty payloads are exempt because two empty buffers may well report the same address,
        // null for instance, without sharing anything.
        if (apart && x && y && !x->empty() && x->data() == y->data()) {
            return ::testing::AssertionFailure() << "payload " << i << " shares its buffer";
        }
    }
    return ::testing::AssertionSuccess();
}

// The test for emptiness comes first because front() on an empty string is undefined. The brace is
// asked for in addition to a successful parse, so text without it, such as "Plan", is compared as
// ordinary text.
bool is_identity(const std::string& text) {
    return !text.empty() && text.front() == '{' && json::parse_identity(text).has_value();
}

// Matches a copy's tree against its source's: they must be equal but for identity texts, which
// must correspond through one bijection that shares no identity with the source.
struct Bijection {
    // Source identity to copy identity, with the reverse in the next map. The forward map alone
    // would miss two source identities that were given the same one in the copy.
    std::map<std::string, std::string> forward;
    std::map<std::string, std::string> backward;
    std::string failure;

    // emplace leaves an existing entry alone and returns it, so the comparison below sees what was
    // recorded earlier. After A goes with X, the pair A and X passes again, A and Y fails on the
    // forward map, and B and X fails on the backward one. A failed call can still leave a new
    // entry behind in the other map.
    bool pair(const std::string& a, const std::string& b) {
        if (a == b) return fail("identity " + a + " kept in the copy");
        const auto [f, new_f] = forward.emplace(a, b);
        const auto [r, new_r] = backward.emplace(b, a);
        if (f->second != b || r->second != a) return fail("identity " + a + " mapped twice");
        return true;
    }
    // Keeps only the first reason, which is the one closest to the mismatch, and returns false so
    // that callers can return it directly.
    bool fail(std::string why) {
        if (failure.empty()) failure = std::move(why);
        return false;
    }

    // key is the name the value stands under. It serves the failure texts and picks out the
    // definitions; array elements inherit the key of their array.
    bool match(const json::Tree& a, const json::Tree& b, const std::string& key = {}) {
        if (a.is_string() && b.is_string()) {
            const auto& x = a.get_ref<const std::string&>();
            const auto& y = b.get_ref<const std::string&>();
            if (is_identity(x)) return is_identity(y) && pair(x, y);
            return x == y || fail("text under \"" + key + "\" changed: " + x);
        }
        // Equal sizes keep b[i] in range further down. They also make the one-sided key check
        // enough: with as many keys on both sides and each key of a found in b, b can have no
        // extra one.
        if (a.type() != b.type() || a.size() != b.size()) return fail("shape under \"" + key + "\"");
        if (a.is_array()) {
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (!match(a[i], b[i], key)) return false;
            }
            return true;
        }
        if (!a.is_object()) return a == b || fail("value under \"" + key + "\"");
        // The keys of this object are themselves identities, so looking them up by name in the
        // copy would fail. Only type and size have been compared when it is put aside.
        if (key == "definitions") return keyed(a, b);
        for (const auto& [k, v] : a.items()) {
            if (!b.contains(k)) return fail("key " + k + " missing");
            if (!match(v, b.at(k), k)) return false;
        }
        return true;
    }

    // Definitions are matched last, by the identities found elsewhere, else by equal values.
    std::vector<std::pair<const json::Tree*, const json::Tree*>> deferred;
    // Stores addresses only, so both trees must still exist, unmoved, when finish runs. The true
    // returned here is provisional: a match counts only together with a successful finish.
    bool keyed(const json::Tree& a, const json::Tree& b) {
        deferred.emplace_back(&a, &b);
        return true;
    }
    // Has to run after match, which supplies the known pairs. The first pass looks up definitions
    // whose identity already has a partner; the second tries the remaining ones against the
    // entries of the copy not yet taken.
    bool finish() {
        for (const auto& [a, b] : deferred) {
            std::set<std::string> used;
            for (const auto& [k, v] : a->items()) {
                if (const auto it = forward.find(k); it != forward.end()) {
                    if (!b->contains(it->second)) return fail("definition " + k + " missing");
                    used.insert(it->second);
                    // The key passed is the singular "definition". With "definitions" the call
                    // would put the object aside again instead of comparing it.
                    if (!match(v, b->at(it->second), "definition")) return false;
                }
            }
            for (const auto& [k, v] : a->items()) {
                if (forward.contains(k)) continue;
                bool found = false;
                for (const auto& [nk, nv] : b->items()) {
                    if (used.contains(nk)) continue;
                    // Each attempt works on a copy of the maps, since a failed match may already
                    // have recorded pairs that would spoil the next candidate. Only a successful
                    // attempt hands its maps back, and the first that fits is kept.
                    Bijection trial = *this;
                    trial.deferred.clear();
                    if (trial.pair(k, nk) && trial.match(v, nv, "definition")) {
                        forward = trial.forward;
                        backward = trial.backward;
                        used.insert(nk);
                        found = true;
                        break;
                    }
                }
                if (!found) return fail("definition " + k + " has no counterpart");
            }
        }
        return true;
    }
};

// A failed write is recorded without ending the test, and the null tree returned keeps the caller
// from dereferencing an error.
json::Tree tree_of(const Page& page) {
    auto tree = json::write_tree([&](json::Writer& out) { page.serialize(out); });
    EXPECT_TRUE(tree.has_value());
    return tree ? *tree : json::Tree();
}

using testing::real_pages;

TEST(PageJsonReal, EveryRealPageRoundTripsThroughEveryCarrier) {
    std::size_t count = 0;
    std::size_t text_bytes = 0;
    for (const auto& [name, page] : real_pages()) {
        SCOPED_TRACE(name);
        ++count;
        std::vector<std::uint8_t> vector;
        json::TextWriter to_vector(vector);
        page.serialize(to_vector);
        ASSERT_TRUE(to_vector.result().has_value()) << to_vector.result().error();
        json::CappedSink sink;
        json::TextWriter to_sink(sink);
        page.serialize(to_sink);
        ASSERT_TRUE(to_sink.result().has_value());
        // The capped sink must receive the same bytes as the plain vector, so the vector can stand
        // for both in the reads that follow.
        ASSERT_EQ(sink.bytes(), vector);
        text_bytes += vector.size();

        const std::string text(vector.begin(), vector.end());
        const auto read = [](auto& in) { return Page::deserialize(in); };
        const auto from_text = json::read_text(text, read);
        ASSERT_TRUE(from_text.has_value()) << from_text.error();
        EXPECT_TRUE(same_page(*from_text, page));
        const auto from_bytes = json::read_bytes(vector, read);
        ASSERT_TRUE(from_bytes.has_value()) << from_bytes.error();
        EXPECT_TRUE(same_page(*from_bytes, page));
        const auto tree = tree_of(page);
        const auto from_tree = Page::deserialize(tree);
        ASSERT_TRUE(from_tree.has_value()) << from_tree.error();
        // Only the page read from the tree is also asked to hold its non-empty payloads in buffers
        // apart from the source page's.
        EXPECT_TRUE(same_page(*from_tree, page, true));
        // The text of what was read back is the text it was read from.
        std::vector<std::uint8_t> again;
        json::TextWriter rewrite(again);
        from_text->serialize(rewrite);
        EXPECT_EQ(again, vector);
    }
    std::cout << count << " pages, " << text_bytes << " bytes of JSON\n";
    // Without a lower bound the test would pass when no pages were found at all.
    EXPECT_GT(count, 10U);
}

// Whether an outline group held a paragraph of the list or of a cell of its tables.
bool held_by_groups(const std::vector<PageParagraph>& paragraphs, std::span<const ExGuid> grouped) {
    // The list belongs to the same outline or cell as the paragraphs, so one entry settles the
    // question. The walk below is needed only for cells, each of which brings its own list.
    if (!grouped.empty()) return true;
    for (const auto& p : paragraphs) {
        if (const auto* table = p.content.table()) {
            for (const auto& row : table->rows) {
                for (const auto& cell : row.cells) {
                    if (held_by_groups(cell.paragraphs, cell.grouped)) return true;
                }
            }
        }
    }
    return false;
}

// Whether a group held a paragraph of the page's own outlines; the title area's are not copied
// by level.
bool holds_groups(const Page& page) {
    for (const auto& object : page.objects) {
        const auto* outline = std::get_if<Outline>(&object.value);
        if (outline != nullptr && held_by_groups(outline->paragraphs, outline->grouped)) {
            return true;
        }
    }
    return false;
}

TEST(PageJsonReal, EveryRealPageCopiesUnderOneBijectionOrIsRefusedByName) {
    std::size_t copied = 0;
    std::map<std::string, std::vector<std::string>> refused;
    // The outcomes met under each page name ("copied" or the refusal); names of different
    // notebooks may meet.
    std::map<std::string, std::set<std::string>> outcomes;
    for (const auto& [name, page] : real_pages()) {
        SCOPED_TRACE(name);
        const auto outcome = [&](std::string_view what) { outcomes[name].emplace(what); };
        // One identity of the page and one it does not hold.
        std::vector<ExGuid> ids;
        if (!page.objects.empty()) {
            // The requires test lets the visitor compile for an alternative without an id. ids
            // therefore ends up with one or two entries, and the stranger added below is the last
            // in both cases.
            std::visit([&](const auto& o) {
                if constexpr (requires { o.id; }) ids.push_back(o.id);
            }, page.objects.front().value);
        }
        const ExGuid stranger = json::parse_identity("{12345678-9ABC-4DEF-8123-456789ABCDEF},7").value();
        ids.push_back(stranger);
        // copy_with rewrites the identities in place, so the original ones are kept here for the
        // comparison afterwards.
        const auto asked = ids;
        const auto copy = page.copy_with(ids);
        if (!copy) {
            const auto kind = copy.error().kind;
            // Other kinds of refusal fail the test. By the check that follows, a page that holds
            // groups must be refused for them even if it also has something unsupported.
            ASSERT_TRUE(kind == CopyError::Kind::Unsupported ||
                        kind == CopyError::Kind::OutlineGroups)
                << copy.error();
            // Exactly the pages whose outlines hold groups are refused for them.
            EXPECT_EQ(kind == CopyError::Kind::OutlineGroups, holds_groups(page)) << copy.error();
            refused[std::string(copy.error().message())].push_back(name);
            outcome(copy.error().message());
            continue;
        }
        EXPECT_FALSE(holds_groups(page));
        outcome("copied");
        ++copied;
        ASSERT_TRUE(copy->identity.has_value());
        EXPECT_NE(copy->identity, page.identity);
        // Comparing the copy with itself can fail only when equality is not reflexive, as with a
        // NaN among its numbers.
        EXPECT_TRUE(same_page(*copy, *copy));
        Page back = *copy;
        // The page's own identity is written as an array of numbers, not as identity text, so the
        // matcher would compare it as plain values and report a change. Putting the old one back
        // leaves only differences the bijection can account for.
        back.identity = page.identity;
        auto source_tree = tree_of(page);
        auto copy_tree = tree_of(back);
        Bijection b;
        EXPECT_TRUE(b.match(source_tree, copy_tree) && b.finish()) << b.failure;
        // Payload bytes equal, no buffer shared.
        const Payloads ps(page), pc(*copy);
        ASSERT_EQ(ps.list.size(), pc.list.size());
        for (std::size_t i = 0; i < ps.list.size(); ++i) {
            EXPECT_EQ(bytes_of(*ps.list[i]), bytes_of(*pc.list[i]));
            const auto& x = *ps.list[i];
            const auto& y = *pc.list[i];
            if (x && y && !x->empty()) {
                EXPECT_NE(x->data(), y->data());
            }
        }
        // The caller's identities: the page's one follows the bijection, the stranger is fresh.
        ASSERT_EQ(ids.size(), asked.size());
        // Two entries mean that the first came from the page. The tree match has already learnt
        // its partner, and copy_with must have put that same identity in ids[0].
        if (asked.size() == 2) {
            const auto* paired =
                base::testing::found(b.forward, asked[0].to_string(), "copy of the identity");
            if (paired != nullptr) {
                EXPECT_EQ(*paired, ids[0].to_string());
            }
        }
        EXPECT_NE(ids.back(), stranger);
        // The keys of the backward map are the identities found in the copy, so the replacement
        // for the stranger must not collide with one of them.
        EXPECT_FALSE(b.backward.contains(ids.back().to_string()));
        // A second copy shares no identity with the first.
        std::vector<ExGuid> none;
        const auto second = page.copy_with(none);
        ASSERT_TRUE(second.has_value());
        Page second_back = *second;
        second_back.identity = page.identity;
        Bijection b2;
        // finish has to stand in the same expression as match: the tree of the second copy is a
        // temporary, and the definitions put aside point into it.
        ASSERT_TRUE(b2.match(source_tree, tree_of(second_back)) && b2.finish()) << b2.failure;
        for (const auto& [old, fresh] : b2.forward) EXPECT_FALSE(b.backward.contains(fresh));
    }
    for (const auto& [message, names] : refused) {
        std::cout << "refused with \"" << message << "\":";
        for (const auto& n : names) std::cout << " " << n;
        std::cout << "\n";
    }
    std::cout << copied << " pages copied\n";
    EXPECT_GT(copied, 5U);

    // Fixture pages whose levels look alike: groups in the first nine, the paragraphs' own
    // indents in the others (top paragraphs of one outline stand 21 levels apart).
    const std::string groups = "Outline groups cannot be copied";
    const std::pair<std::string, std::string> expected[] = {
        {"Daily Notes 2019.one page 18", groups},  {"Quick Notes.one page 5", groups},
        {"attachments.one page 1", groups},        {"attachments.one page 2", groups},
        {"long-text.one page 8", groups},          {"long-text.one page 14", groups},
        {"many-pages.one page 15", groups},        {"many-pages.one page 37", groups},
        {"page-versions.one page 0", groups},      {"long-text.one page 12", "copied"},
        {"pictures-and-ink.one page 0", "copied"}, {"pictures-and-ink.one page 1", "copied"},
        {"pictures.one page 0", "copied"},         {"tables.one page 8", "copied"},
    };
    for (const auto& [name, outcome] : expected) {
        // The subscript creates an empty set for a page name that was never met, so a fixture page
        // that has gone missing fails here. contains is used because one name may have collected
        // several outcomes.
        EXPECT_TRUE(outcomes[name].contains(outcome)) << name << " is not " << outcome;
    }
}

}  // namespace
}  // namespace onestore::page
