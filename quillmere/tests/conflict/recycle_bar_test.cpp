// The bar over a section of the recycle bin: its two lines word for word, its yellow, read out as
// a banner, taking the whole width and as many lines as its words need, and taking no pointer.

#include <gtest/gtest.h>

#include "quillmere/banner.hpp"
#include "ui/tests/frames.hpp"

namespace quillmere {
namespace {

struct Bar {
    ui::testing::Frames f;
    const ui::Id column = ui::Id::child(ui::Id{0}, "column");
    const ui::Id bar = ui::Id::child(column, "recycle bar");

    void frame(float width) {
        f.frame([&] {
            ui::BoxSpec box;
            box.width = ui::Size::fixed(width);
            box.height = ui::Size::share(1);
            box.vertical = true;
            f.ui.open_as(column, box);
            banner::recycle_bar(f.ui);
            f.ui.pop();
        });
    }
    const ui::Built& box(ui::Id id) const {
        const ui::Built* found = f.box(id);
        if (found == nullptr) throw std::runtime_error("not laid out");
        return *found;
    }
    ui::Rect rect(ui::Id id) const { return f.ui.laid_out(id).value(); }
};

TEST(RecycleBar, TwoLinesOfWordsInYellowReadAsABannerAndNoButton) {
    Bar b;
    b.frame(800);
    const ui::Built& bar = b.box(b.bar);
    EXPECT_EQ(bar.spec.fill, ui::theme::hex(0xffeec2));
    EXPECT_FALSE(bar.spec.fill_target.has_value()) << "it has no hover colour";
    EXPECT_EQ(bar.spec.role, ui::access::role_byte(ui::access::Role::Banner));
    EXPECT_EQ(bar.spec.flags & (ui::POINTER | ui::EVENTS | ui::FOCUSABLE), 0u)
        << "it is no control";
    EXPECT_EQ(bar.spec.padding.x, 12);
    EXPECT_EQ(bar.spec.padding.y, 6);

    struct Line {
        const char* key;
        std::string_view text;
    };
    const Line lines[] = {
        {"restore", "To restore a page or section, right-click it and choose Restore To."},
        {"purge", "Content here is deleted after 60 days."},
    };
    float below = b.rect(b.bar).y0;
    for (const Line& line : lines) {
        SCOPED_TRACE(line.key);
        const ui::Id id = ui::Id::child(b.bar, line.key);
        const ui::Built& words = b.box(id);
        ASSERT_TRUE(words.spec.text.has_value());
        EXPECT_EQ(*words.spec.text, line.text);
        EXPECT_EQ(words.spec.text_colour, ui::theme::hex(0x202020));
        EXPECT_EQ(words.spec.flags & (ui::POINTER | ui::EVENTS), 0u) << "words with no action";
        // One under the other, inside the padding, the bar's whole inner width.
        const ui::Rect r = b.rect(id);
        EXPECT_GE(r.y0, below);
        EXPECT_EQ(r.x0, b.rect(b.bar).x0 + 12);
        EXPECT_EQ(r.x1, b.rect(b.bar).x1 - 12);
        below = r.y1;
    }
    const ui::Rect wide = b.rect(b.bar);
    EXPECT_EQ(wide.x1 - wide.x0, 800) << "the whole width";
    EXPECT_EQ(wide.y1, below + 6) << "as tall as its lines and the padding";

    // Pointed at and pressed: nothing reacts.
    b.f.point(b.bar);
    b.f.press(true);
    b.f.press(false);
    b.frame(800);
    EXPECT_NE(b.f.ui.hovered, std::optional(b.bar));
    EXPECT_FALSE(b.f.ui.signal(b.bar).clicked);
    EXPECT_EQ(b.box(b.bar).spec.fill, ui::theme::hex(0xffeec2));

    // A narrow pane wraps the first line: the bar grows, the lines still apart.
    b.frame(300);
    const ui::Rect narrow = b.rect(b.bar);
    const ui::Rect restore = b.rect(ui::Id::child(b.bar, "restore"));
    const ui::Rect purge = b.rect(ui::Id::child(b.bar, "purge"));
    EXPECT_GT(restore.y1 - restore.y0, (purge.y1 - purge.y0) * 1.5f) << "no wrap";
    EXPECT_GE(purge.y0, restore.y1);
    EXPECT_GT(narrow.y1 - narrow.y0, wide.y1 - wide.y0);
    EXPECT_EQ(narrow.y1, purge.y1 + 6);
}

}  // namespace
}  // namespace quillmere
