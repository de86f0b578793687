#pragma once

// Keeps the platform accessibility adapter in step with the window. The adapter sees two trees:
// the toolkit's (the main tree, rebuilt every frame, only its changed nodes sent) and the page
// tree under the page area (rebuilt only when forced or when it is not current). While no
// assistive technology has activated the adapter, nothing is built.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "quillmere/error.hpp"
#include "ui/access/node.hpp"

namespace quillmere::access {

// Tree ids are 128-bit, written as UUIDs: the main tree's is all zeros, the page tree's has a
// last byte of 1 (the id the page area's node names as its `subtree`).
using TreeId = std::array<std::uint8_t, 16>;
inline constexpr TreeId MAIN_TREE{};
inline constexpr TreeId PAGE_TREE{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
inline constexpr std::uint64_t PAGE_SUBTREE = 1;

// The platform adapter (UI Automation on Windows), as this program sees it.
class Adapter {
  public:
    enum class Status : std::uint8_t { Inactive, WaitingForFirstTree, Active };
    virtual ~Adapter() = default;
    virtual Status status() const = 0;
    // One tree's update; an adapter waiting for its first tree makes it from this.
    virtual void update(const TreeId& tree, ui::access::TreeUpdate update) = 0;
};

// The adapter the state and the event loop share, lent for one update at a time.
class SharedAdapter {
  public:
    explicit SharedAdapter(std::unique_ptr<Adapter> adapter) : adapter_(std::move(adapter)) {}

    class Borrow {
      public:
        explicit Borrow(SharedAdapter& owner);
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
        ~Borrow() { owner_.lent_ = false; }
        Adapter* operator->() const { return owner_.adapter_.get(); }

      private:
        SharedAdapter& owner_;
    };

    // Broken invariant when it is lent already.
    Borrow borrow() { return Borrow(*this); }

  private:
    std::unique_ptr<Adapter> adapter_;
    bool lent_ = false;
};

// What an update reads of the window, its toolkit and the shown page.
class Window {
  public:
    virtual ~Window() = default;
    // The toolkit laid out the page area's box in this frame.
    virtual bool page_laid_out() = 0;
    virtual std::string title() = 0;
    virtual double scale_factor() = 0;
    // The page area's toolkit id (the focused pane's box).
    virtual ui::Id page_area() = 0;
    // The toolkit's nodes changed since its last update (`Ui::accessibility`).
    virtual ui::access::TreeUpdate toolkit_update(std::string_view title, double scale) = 0;
    // The page tree built afresh into the page's accessibility record; the page-text error when
    // it cannot be built.
    [[nodiscard]] virtual std::expected<ui::access::TreeUpdate, Error> page_update() = 0;
    // Empties the page record's paragraph, object and date-field entries.
    virtual void clear_page_record() = 0;
};

// The page tree that stands in for a page whose tree cannot be built: one group "Page", its
// own focus.
ui::access::TreeUpdate page_placeholder();

// Brings the adapter up to date (`State::update_accessibility`). `page_nodes_sent` is the state's
// flag: set while the page tree's nodes went to an active adapter and are current. A page tree
// that cannot be built sends the placeholder instead, and its error is returned after the update.
[[nodiscard]] std::expected<void, Error> update_accessibility(Window& window,
                                                              SharedAdapter& adapter,
                                                              bool& page_nodes_sent, bool force);

}  // namespace quillmere::access
