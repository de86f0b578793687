/*
 * Sends the window's main tree to the platform adapter, then the page tree when it is due, then
 * the focus if that had to wait for the page. The caller's page_nodes_sent carries over between
 * calls and decides whether the page is built again. The adapter stays lent until
 * update_accessibility returns, so nothing it calls meanwhile may borrow it.
 */
#include "quillmere/access/update.hpp"

#include <optional>
#include <utility>

#include "base/invariant/invariant.hpp"

namespace quillmere::access {

SharedAdapter::Borrow::Borrow(SharedAdapter& owner) : owner_(owner) {
    quillmere_invariant(!owner_.lent_,
                        "The accessibility adapter is lent for one update at a time");
    owner_.lent_ = true;
}

ui::access::TreeUpdate page_placeholder() {
    ui::access::Node page;
    page.role = ui::access::Role::Group;
    page.label = "Page";
    ui::access::TreeUpdate update;
    update.nodes.emplace_back(ui::Id{0}, std::move(page));
    update.tree = ui::access::Tree{ui::Id{0}};
    update.focus = ui::Id{0};
    return update;
}

std::expected<void, Error> update_accessibility(Window& window, SharedAdapter& adapter,
                                                bool& page_nodes_sent, bool force) {
    using Status = Adapter::Status;
    const bool laid_out = window.page_laid_out();
    // With the flag down, the page is sent again once it is laid out, even without force.
    if (!laid_out && page_nodes_sent) {
        window.clear_page_record();
        page_nodes_sent = false;
    }
    const std::string title = window.title();
    const double scale = window.scale_factor();
    const ui::Id area = window.page_area();

    const auto lent = adapter.borrow();
    const Status status = lent->status();
    bool moved_focus = false;
    if (status != Status::Inactive) {
        ui::access::TreeUpdate main = window.toolkit_update(title, scale);
        // The page area cannot hold the focus before its tree is there to take it.
        if (main.focus == area && !page_nodes_sent) {
            main.focus = ui::Id{0};
            moved_focus = true;
        }
        lent->update(MAIN_TREE, std::move(main));
    }

    std::optional<Error> failed;
    bool page_sent = false;
    if (laid_out && (force || !page_nodes_sent)) {
        if (status == Status::Inactive) {
            // An inactive adapter was sent nothing, so the page stays due even when forced.
            page_nodes_sent = false;
        } else {
            auto page = window.page_update();
            if (!page) {
                window.clear_page_record();
                failed = std::move(page.error());
                page = page_placeholder();
            }
            // Set for the placeholder too, so a page that failed is not built again on each call.
            page_nodes_sent = true;
            lent->update(PAGE_TREE, std::move(*page));
            page_sent = true;
        }
    }
    if (moved_focus && page_sent) {
        // An update without nodes that just moves the focus from 0 to the page area.
        ui::access::TreeUpdate focus;
        focus.focus = area;
        lent->update(MAIN_TREE, std::move(focus));
    }
    if (failed) return std::unexpected(std::move(*failed));
    return {};
}

}  // namespace quillmere::access
