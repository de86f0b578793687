// The surface start's fallback order, its lines, the failure list it keeps across starts and the
// alert after a fallback, on a fake OpenGL presenter.

#include <gtest/gtest.h>

#include <deque>

#include "crash-report/report/report.hpp"
#include "quillmere/surface.hpp"

namespace quillmere {
namespace {

using settings::Backend;

// Answers each OpenGL start with the next of `answers` (an error's text, or none for success).
class FakePresenters final : public surface::Presenters {
  public:
    // Taken from the front, one for each start; what is left at the end shows starts that did not
    // happen.
    std::deque<std::optional<std::string>> answers;
    // The flag of each call in order, so its size is also the number of OpenGL starts.
    std::vector<bool> translucent;

    [[nodiscard]] std::expected<surface::Presented, std::string> opengl(
        bool translucent_) override {
        translucent.push_back(translucent_);
        // A start beyond the planned ones gets an error that no case expects, and `front` is not
        // called on an empty queue.
        if (answers.empty()) return std::unexpected("not expected");
        auto answer = answers.front();
        answers.pop_front();
        if (answer) return std::unexpected(*answer);
        surface::Presented presented;
        // Handing the flag back lets the test see that it travelled through the start and into the
        // result.
        presented.surface.translucent = translucent_;
        presented.description = "OpenGL 2.1 (llvmpipe, Mesa)";
        return presented;
    }
};

// The fake answers only for OpenGL, so the texts of these two failures have to come from the start
// itself.
const RendererFailure NO_D3D12{Backend::D3d12, "Linux has no Direct3D 12"};
const RendererFailure NO_D3D11{Backend::D3d11, "Linux has no Direct3D 11"};
// The presenter's whole description, brackets included, goes inside the brackets after the back
// end's name.
const std::string DRAWING = "Drawing with OpenGL (OpenGL 2.1 (llvmpipe, Mesa))";
const std::string D3D12_LINE = "Direct3D 12 didn't start: Linux has no Direct3D 12";
const std::string D3D11_LINE = "Direct3D 11 didn't start: Linux has no Direct3D 11";

// One start: the request, the failure list before it and the fake's answers go in; the lines, the
// list afterwards and the error text are expected out.
struct Case {
    const char* name;
    Backend requested;
    RendererFailures before;
    // Its length doubles as the number of OpenGL starts the case expects.
    std::deque<std::optional<std::string>> opengl;
    std::vector<std::string> lines;
    // The failure list after the start; the start drew when `error` is empty.
    RendererFailures after;
    std::string error;
};

// Each case has its own fake and its own failure list. A requested back end is tried even if it
// failed before, while the fallbacks skip those on the list. For example, Direct3D 12 asked for
// with {12, 11} on the list fails again, so its old record goes and the new one is appended,
// giving {11, 12}; Direct3D 11 is skipped and OpenGL draws.
TEST(Surface, StartTriesTheRequestThenTheBackEndsThatHaveNotFailed) {
    const std::vector<Case> cases = {
        {"default on a fresh process falls through Direct3D to OpenGL",
         Backend::Default,
         {},
         {std::nullopt},
         {D3D12_LINE, D3D11_LINE, DRAWING},
         {NO_D3D12, NO_D3D11},
         ""},
        {"default later skips the back ends that failed",
         Backend::Default,
         {NO_D3D12, NO_D3D11},
         {std::nullopt},
         {DRAWING},
         {NO_D3D12, NO_D3D11},
         ""},
        {"OpenGL asked for draws alone", Backend::Gl, {}, {std::nullopt}, {DRAWING}, {}, ""},
        {"d3d11 fails at once, then Direct3D 12, then OpenGL draws",
         Backend::D3d11,
         {},
         {std::nullopt},
         {D3D11_LINE, D3D12_LINE, DRAWING},
         {NO_D3D11, NO_D3D12},
         ""},
        {"a requested back end is tried again and its record moves to the end",
         Backend::D3d12,
         {NO_D3D12, NO_D3D11},
         {std::nullopt},
         {D3D12_LINE, DRAWING},
         {NO_D3D11, NO_D3D12},
         ""},
        {"OpenGL that failed before and now draws loses its record",
         Backend::Gl,
         {{Backend::Gl, "no driver"}, NO_D3D12},
         {std::nullopt},
         {DRAWING},
         {NO_D3D12},
         ""},
        {"a back end failing twice keeps one record, the newer, at the end",
         Backend::Gl,
         {{Backend::Gl, "old"}, NO_D3D12, NO_D3D11},
         {"new"},
         {"OpenGL didn't start: new"},
         {NO_D3D12, NO_D3D11, {Backend::Gl, "new"}},
         "Nothing could draw the window: Direct3D 12 (Linux has no Direct3D 12); Direct3D 11 "
         "(Linux has no Direct3D 11); OpenGL (new)"},
        {"every candidate failing lists the failures in the order they happened",
         Backend::Default,
         {},
         {"GL_VERSION 1.4 is below 2.1"},
         {D3D12_LINE, D3D11_LINE, "OpenGL didn't start: GL_VERSION 1.4 is below 2.1"},
         {NO_D3D12, NO_D3D11, {Backend::Gl, "GL_VERSION 1.4 is below 2.1"}},
         "Nothing could draw the window: Direct3D 12 (Linux has no Direct3D 12); Direct3D 11 "
         "(Linux has no Direct3D 11); OpenGL (GL_VERSION 1.4 is below 2.1)"},
        {"default with every back end failed before touches no presenter",
         Backend::Default,
         {NO_D3D12, {Backend::Gl, "gone"}, NO_D3D11},
         {},
         {},
         {NO_D3D12, {Backend::Gl, "gone"}, NO_D3D11},
         "Nothing could draw the window: Direct3D 12 (Linux has no Direct3D 12); OpenGL (gone); "
         "Direct3D 11 (Linux has no Direct3D 11)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePresenters presenters;
        presenters.answers = c.opengl;
        // The fake uses up its own copy of the answers, so the case still holds the full number.
        const std::size_t asked = c.opengl.size();
        RendererFailures failures = c.before;
        std::vector<std::string> lines;
        // The list is passed by reference and updated in place, which is how one start's failures
        // reach the next. The lines arrive as views and are copied into strings to be compared
        // afterwards.
        auto started = start_surface(presenters, c.requested, true, failures,
                                     [&](std::string_view line) { lines.emplace_back(line); });
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(failures, c.after);
        // One true for each planned start: an extra start would make the list longer, a missing
        // one shorter.
        EXPECT_EQ(presenters.translucent, std::vector<bool>(asked, true));
        EXPECT_TRUE(presenters.answers.empty());
        if (c.error.empty()) {
            // The checks below dereference the result, so a failed start has to end the test here.
            ASSERT_TRUE(started.has_value()) << started.error();
            EXPECT_EQ(started->backend, Backend::Gl);
            EXPECT_EQ(started->gpu_description, "OpenGL 2.1 (llvmpipe, Mesa)");
            EXPECT_TRUE(started->surface.translucent);
            // The renderer text is shared by the whole process and is read under its lock.
            const std::lock_guard held(::crash_report::RENDERER.lock);
            EXPECT_EQ(::crash_report::RENDERER.text, "OpenGL (OpenGL 2.1 (llvmpipe, Mesa))");
        } else {
            ASSERT_FALSE(started.has_value());
            EXPECT_EQ(started.error().to_string(), c.error);
            // The error carries the complete list, with failures from earlier starts, not just
            // those of this one. The last case shows it: nothing is tried, yet three failures are
            // named.
            EXPECT_EQ(started.error().failures, failures);
        }
    }
}

// Default names no particular back end, so OpenGL drawing for it is no fallback to report.
// Otherwise the title names what was asked for and the message what draws instead.
TEST(Surface, TheAlertNamesTheRequestedBackEndOnlyWhenAnotherDraws) {
    struct Notice {
        Backend requested;
        Backend drawing;
        std::optional<std::pair<std::string, std::string>> alert;
    };
    const std::vector<Notice> cases = {
        {Backend::Default, Backend::Gl, std::nullopt},
        {Backend::Gl, Backend::Gl, std::nullopt},
        {Backend::D3d11, Backend::Gl,
         std::pair<std::string, std::string>{"Couldn't start Direct3D 11",
                                             "Quillmere is drawing with OpenGL instead."}},
        {Backend::Gl, Backend::D3d12,
         std::pair<std::string, std::string>{"Couldn't start OpenGL",
                                             "Quillmere is drawing with Direct3D 12 instead."}},
    };
    for (const Notice& c : cases) {
        SCOPED_TRACE(std::string(c.requested.name()) + " drawn by " +
                     std::string(c.drawing.name()));
        const auto notice = fallback_notice(c.requested, c.drawing);
        // Stops on a mismatch, so that `c.alert` below is dereferenced only when it holds a value.
        ASSERT_EQ(notice.has_value(), c.alert.has_value());
        if (notice) {
            EXPECT_EQ(notice->title, c.alert->first);
            EXPECT_EQ(notice->message, c.alert->second);
        }
    }
}

TEST(Surface, NoGraphicsDumpsItsListForDebugging) {
    // The dump uses the back ends' short names and quotes each text with its inner quotes escaped,
    // so the quotes around GL come out with a backslash before them.
    const NoGraphics error{{NO_D3D12, {Backend::Gl, "no \"GL\""}}};
    EXPECT_EQ(error.debug(),
              "NoGraphics([(d3d12, \"Linux has no Direct3D 12\"), (gl, \"no \\\"GL\\\"\")])");
}

}  // namespace
}  // namespace quillmere
