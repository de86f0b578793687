#pragma once

// The page panes and the workspace that holds them: equal slots, one of them focused. Each pane
// owns what it shows (its section's session, its page, its refusal, its load); two panes showing
// one section share its session, which goes back to its notebook once no pane shows it. Touched
// only on the UI thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "canvas/interaction/page_view.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/op/op.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/navigation/trail.hpp"
#include "quillmere/session/session.hpp"
#include "quillmere/shown.hpp"
#include "ui/lib/ui.hpp"

namespace quillmere {

// A section a pane was asked to show and could not: its notebook and path.
struct RefusedSection {
    std::shared_ptr<library::Library> library;
    std::string path;
};

// A page pane: its box, the section it shows and its view of the page.
struct Pane {
    // A pane under `id` showing nothing yet, at 100 % in a window of `window_scale`.
    static Pane at(ui::Id id, float window_scale, canvas::interaction::Viewport viewport);

    ui::Id id{};
    // The section shown: shared with every other pane showing it, none while the pane shows no
    // section.
    std::shared_ptr<Session> session;
    // Where the page sits and how large it is drawn, in the window's pixels: the one transform
    // for scrolling, zooming, hit tests and drawing. It holds the page shown, read-only, as its
    // scene; none while the pane shows no page (a refusal on bare paper, say).
    canvas::interaction::PageView view;
    // When the section switch in progress began; the pane shows the loading placeholder.
    std::optional<ui::Instant> switching;
    // The load this pane waits for: only its result is shown here. Replaced by a later load (or
    // dropped), it leaves the earlier one's result stale.
    Handle load;
    // The notebook and path of the section the pending load opens: its tab is open meanwhile.
    std::optional<std::pair<std::shared_ptr<library::Library>, std::string>> opening;
    // Why the section cannot be shown, on bare paper.
    std::optional<std::string> refusal;
    // The version shown instead of the page, and the page whose versions or conflict pages the
    // page list shows under it.
    std::optional<onestore::revisions::ExGuid> version;
    std::optional<onestore::revisions::ExGuid> versions_of;
    std::optional<onestore::revisions::ExGuid> conflicts_of;
    // The conflict page whose changes are being stepped through, and the change selected; it
    // counts only while that page is shown.
    std::optional<std::pair<onestore::revisions::ExGuid, std::size_t>> change;
    // A page laid out by the pane's load, waiting for its pictures (at most 200 ms).
    std::optional<Laid> pending;
    // A password-protected section asked for and not unlocked: the pane shows its notice.
    struct Locked {
        std::string path;
        std::shared_ptr<library::Library> library;
    };
    std::optional<Locked> locked;
    // The shown section changed elsewhere while a load was under way: it is read again once the
    // pane has settled.
    bool reread = false;
    // A quiet read of the shown section again is under way: the result of `load` is its.
    bool rereading = false;
    // Page operations handed to the section from this pane, and how many had been when the read
    // under way was asked for: a read that missed some is asked for again.
    std::uint64_t handed = 0;
    std::uint64_t handed_at_read = 0;
    // The edits of the shown page sent from this pane that a read may not hold yet, oldest first,
    // each with its mark (the session's count of edits sent). A read answered at a mark takes the
    // later ones replayed over it, so typing never waits for the section to catch up.
    struct Sent {
        const notebook::Replica* replica = nullptr;
        onestore::revisions::ExGuid page;
        std::uint64_t mark = 0;
        std::uint64_t generation = 0;
        std::vector<onestore::op::PageOp> ops;
    };
    std::deque<Sent> sent;
    // The section state the page shown was read at (one more with every rebuild of the section;
    // 0: not known), and that page as read with the mark it was read at: edits sent on it that
    // a rebuilt section had not taken in yet are carried past the rebuild's changes from there.
    std::uint64_t generation = 0;
    std::optional<onestore::page::Page> read;
    std::uint64_t read_mark = 0;
    // The highest mark of the edits folded into `read` while no read came back (the list is kept
    // short): a read that does not hold them cannot be taken in, and is asked for again.
    std::uint64_t folded = 0;
    // What another program did to the shown section's file, as the page says it: the section's
    // key and the sentence. It stays while the pane shows that section.
    std::optional<std::pair<std::string, std::string>> outside;
    // The title of the page shown, as it was read.
    std::string title;
    // The page shown, and the section the pane could not show while it shows no session: its
    // tabs stay.
    std::optional<onestore::revisions::ExGuid> shown;
    std::optional<RefusedSection> refused;
    // The pages shown here, for Back and Forward; it stays with the pane when the focus moves.
    navigation::Trail trail;

    // Whether the pane shows a page.
    bool shows_page() const { return view.scene.has_value(); }
    // A load of the pane is under way.
    bool loading() const { return switching.has_value(); }
};

// The window's page panes: equal slots in order, and the focused one, which commands and the
// window's title follow.
class Workspace {
  public:
    // One pane, focused.
    explicit Workspace(Pane first);

    std::size_t size() const { return panes_.size(); }
    Pane& at(std::size_t index);
    const Pane& at(std::size_t index) const;
    std::span<Pane> panes() { return panes_; }
    std::span<const Pane> panes() const { return panes_; }

    std::size_t focused_index() const { return focused_; }
    Pane& focused() { return panes_[focused_]; }
    const Pane& focused() const { return panes_[focused_]; }
    // The focused pane's session; none while it shows no section.
    Session* session() const { return focused().session.get(); }
    // Whether `pane` is the focused one.
    bool is_focused(const Pane& pane) const { return &pane == &focused(); }
    // The slot of `pane`, one of this workspace's.
    std::size_t index_of(const Pane& pane) const;

    // Adds a pane after the others; the focused one stays. Its slot.
    std::size_t add(Pane pane);
    // Commands and the title follow the pane at `index` from now on.
    void focus(std::size_t index);

    // The session of the section with this key that a pane other than `besides` shows.
    std::shared_ptr<Session> find(std::string_view key, const Pane& besides) const;
    // `pane` shows `session` from now on; the session it showed before, when no other pane shows
    // it, comes back to be released.
    [[nodiscard]] std::optional<Session> show(Pane& pane, std::shared_ptr<Session> session);
    // `pane` shows no section; its session, when no other pane shows it, comes back to be
    // released.
    [[nodiscard]] std::optional<Session> let_go(Pane& pane);
    // Every pane lets go: the sessions shown, each once (the program ends).
    [[nodiscard]] std::vector<Session> take_sessions();

  private:
    std::vector<Pane> panes_;
    std::size_t focused_ = 0;
};

}  // namespace quillmere
