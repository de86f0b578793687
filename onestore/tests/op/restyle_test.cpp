// A theme's styles turned into the operations that restyle a page.

#include <gtest/gtest.h>

#include "onestore/op/model/model.hpp"
#include "onestore/op/restyle.hpp"
#include "onestore/page/text/identity.hpp"
#include "onestore/tests/op/model/builders.hpp"

namespace onestore::op {
namespace {

using namespace model::testing;

// A generator over a state of its own, numbered from 1, failing once `fail` is set.
struct Generator {
    page::text::IdentityState state;
    bool fail = false;
    std::uint8_t seed = 0x40;

    IdentitySource source() {
        return [this] {
            return page::text::new_id_with(state, [this](std::span<std::uint8_t, 16> out) {
                if (fail) return false;
                std::ranges::fill(out, seed++);
                return true;
            });
        };
    }
};

std::vector<std::pair<ExGuid, ExGuid>> moves(const std::vector<PageOp>& ops) {
    std::vector<std::pair<ExGuid, ExGuid>> out;
    for (const auto& op : ops) {
        const auto& restyle = std::get<PageOp::Restyle>(op.value);
        out.emplace_back(restyle.style, restyle.into);
    }
    return out;
}

TEST(OpRestyle, ThemeStylesBecomeRestyleOperationsInDefinitionOrder) {
    const auto theme = style("Heading", with_size(20.0F));
    const StyleSheet sheet{{"Heading", theme}, {"Body", style("Body", with_size(11.0F))}};
    const auto old = style("Heading", with_size(16.0F));

    // Nothing to do: no definitions, a style the sheet lacks, one equal to the sheet's, and
    // definitions that are no named styles.
    Page none;
    Page lacking;
    lacking.definitions.emplace(id(1), style("Quote", {}));
    Page equal;
    equal.definitions.emplace(id(1), theme);
    Page others;
    others.definitions.emplace(id(1), onestore::testing::sample_list_definition());
    others.definitions.emplace(
        id(2), page::Definition{document::Kind{document::Kind::Style{}}, page::SharedFormat{}});
    for (const Page* page : {&none, &lacking, &equal, &others}) {
        Generator generator;
        EXPECT_TRUE(restyle(*page, sheet, generator.source())->empty());
    }

    // Two styles of one name, both unlike the sheet's: one new identity for both.
    Generator generator;
    Page twice;
    twice.definitions.emplace(id(3), old);
    twice.definitions.emplace(id(1), style("Heading", with_size(18.0F)));
    const auto both = restyle(twice, sheet, generator.source());
    ASSERT_EQ(both->size(), 2U);
    const auto pairs = moves(*both);
    EXPECT_EQ(pairs[0].first, id(1));
    EXPECT_EQ(pairs[1].first, id(3));
    EXPECT_EQ(pairs[0].second, pairs[1].second);
    EXPECT_EQ(pairs[0].second.n, 1U);
    EXPECT_EQ(std::get<PageOp::Restyle>((*both)[0].value).definition, theme);

    // One of them equal to the sheet's: the other moves into it, no identity drawn.
    Generator unused;
    unused.fail = true;
    Page one_equal;
    one_equal.definitions.emplace(id(1), theme);
    one_equal.definitions.emplace(id(2), old);
    EXPECT_EQ(moves(*restyle(one_equal, sheet, unused.source())),
              (std::vector<std::pair<ExGuid, ExGuid>>{{id(2), id(1)}}));
    // So is a definition equal to the sheet's that an earlier restyle left under a new identity.
    Page left_over;
    left_over.definitions.emplace(id(9), theme);
    left_over.definitions.emplace(id(4), old);
    EXPECT_EQ(moves(*restyle(left_over, sheet, unused.source())),
              (std::vector<std::pair<ExGuid, ExGuid>>{{id(4), id(9)}}));

    // Two names needing new identities: one GUID, consecutive numbers.
    Generator counted;
    Page two_names;
    two_names.definitions.emplace(id(1), old);
    two_names.definitions.emplace(id(2), style("Body", with_size(10.0F)));
    const auto drawn = moves(*restyle(two_names, sheet, counted.source()));
    ASSERT_EQ(drawn.size(), 2U);
    EXPECT_EQ(drawn[0].second.guid, drawn[1].second.guid);
    EXPECT_EQ(drawn[1].second.n, drawn[0].second.n + 1);

    // The random source failing refuses the whole list.
    Generator failing;
    failing.fail = true;
    const auto refused = restyle(two_names, sheet, failing.source());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "System random source failed");
    EXPECT_EQ(refused.error().offset, 0U);

    // Applied in order, the page's styles of the name end under one identity.
    auto p1 = text_paragraph(5, "one");
    p1.style = id(1);
    auto p3 = text_paragraph(6, "two");
    p3.style = id(3);
    twice.objects.push_back(outline(4, {p1, p3}));
    for (const auto& op : *both) ASSERT_EQ(outcome(model::apply(twice, op)), "");
    EXPECT_EQ(twice.definitions.size(), 1U);
    EXPECT_EQ(twice.definitions.begin()->second, theme);
    EXPECT_EQ(text_of(twice, 5).spans[0].format->font_size, 20.0F);
}

}  // namespace
}  // namespace onestore::op
