/*
 * Refuses a request of any kind: the variant is visited and the error goes out through the
 * alternative's own reply.
 */
#include "notebook/section_thread/request.hpp"

namespace notebook::section_thread {

namespace {

template <class T>
void answer(Reply<T>& reply, const Error& error) {
    // An empty or spent reply is skipped, since calling it would break its invariant.
    if (reply) reply(std::unexpected(error));
}

}  // namespace

void Request::fail(const Error& error) && {
    std::visit(
        [&](auto& request) {
            if constexpr (requires { request.reply; }) answer(request.reply, error);
        },
        value);
}

void Request::fail(IoKind kind, std::string_view sentence) && {
    std::move(*this).fail(Error::io(kind, std::string(sentence)));
}

}  // namespace notebook::section_thread
