// The answers of update checks the user asked for, shown in the window.

#include "quillmere/platform/dialogs.hpp"
#include "quillmere/platform/opener.hpp"
#include "quillmere/state.hpp"
#include "quillmere/update/download.hpp"

namespace quillmere {

// Takes the waiting answer of a requested check and shows it as an alert or a question. Taking it
// empties the slot, so repeated calls do not show the same outcome twice. A question's choice
// comes back later through `Reply`, with the state passed in afresh.
void State::show_update_answer() {
    // The toolbar and the sync panel draw the new status in any case.
    window.request_redraw();
    if (!updates) return;
    const std::optional<update::Status> answer = updates->take_answer();
    if (!answer) return;
    std::optional<update::Notice> notice = update::notice(*answer, update::running());
    if (!notice) return;
    if (notice->buttons.empty()) {
        platform::alert(std::move(notice->title), std::move(notice->message));
        return;
    }
    const auto* available = std::get_if<update::Available>(&*answer);
    // Copied out because the choice arrives after `answer` is gone. It also tells the two
    // questions apart: set for `Available`, empty for `Ready`.
    const std::optional<update::Version> folder =
        available ? std::optional(available->version) : std::nullopt;
    Reply<std::size_t> reply(proxy,
                             [folder](State& s, std::size_t chosen) -> std::expected<void, Error> {
                                 // Only the first button acts; any other choice leaves everything
                                 // as it is.
                                 if (chosen != 0) return {};
                                 if (folder) {
                                     platform::reveal(update::site() + folder->folder());
                                 } else {
                                     // Set before the close event is sent, so the flag is already
                                     // there when closing is handled.
                                     s.install_on_exit = true;
                                     (void)s.proxy.send(UserEvent{UserEvent::Close{}});
                                 }
                                 return {};
                             });
    platform::choose(std::move(notice->title), std::move(notice->message),
                     std::move(notice->buttons), proxy,
                     [reply = std::move(reply)](std::size_t chosen) mutable {
                         std::move(reply).answer(chosen);
                     });
}

}  // namespace quillmere
