/*
 * Decides which site updates are fetched from and fetches paths under it. The site is settled
 * once, on the first call of site(), from the environment or the built-in address; download passes
 * it to download_from, which gives the agent the joined address, a time and a read limit.
 */
#include "quillmere/update/download.hpp"

#include <cstdio>
#include <mutex>

#include "base/os/system.hpp"
#include "quillmere/update/agent.hpp"

namespace quillmere::update {

namespace {

// The host of an address: after "://", up to the next ":" or "/" (brackets kept for IPv6).
std::string_view host_of(std::string_view address) {
    const std::size_t start = address.find("://");
    if (start == std::string_view::npos) return {};
    std::string_view rest = address.substr(start + 3);
    if (rest.starts_with('[')) return rest.substr(0, rest.find(']') + 1);
    return rest.substr(0, rest.find_first_of(":/"));
}

}  // namespace

std::optional<std::string> acceptable_site(std::string_view address) {
    if (address.starts_with("https://") && !host_of(address).empty()) return std::string(address);
    if (address.starts_with("http://")) {
        const std::string_view host = host_of(address);
        if (host == "127.0.0.1" || host == "localhost" || host == "[::1]") {
            return std::string(address);
        }
    }
    return std::nullopt;
}

std::string site() {
    // Never destroyed: a checker's thread outlives its window and may still ask at the exit.
    static const std::string& chosen = *new std::string([] {
        // Runs once, on the first call: a later change of the variable has no effect, and the line
        // about an ignored address is printed at most once.
        const std::optional<std::string> set = base::os::environment("QUILLMERE_UPDATE_SITE");
        if (!set) return std::string(SITE);
        if (std::optional<std::string> accepted = acceptable_site(*set)) return *accepted;
        std::fputs(("Ignoring QUILLMERE_UPDATE_SITE " + *set +
                    ": only https, or http on this machine, can serve updates\n")
                       .c_str(),
                   stderr);
        return std::string(SITE);
    }());
    return chosen;
}

std::expected<std::vector<std::uint8_t>, std::string> download_from(std::string_view site,
                                                                    std::string_view path,
                                                                    std::size_t limit,
                                                                    std::chrono::seconds time) {
    // The two are joined as they are, so the site must end in "/", as SITE does.
    return agent(std::string(site) + std::string(path), time).get(limit + 1);
}

std::expected<std::vector<std::uint8_t>, std::string> download(std::string_view path,
                                                               std::size_t limit) {
    return download_from(site(), path, limit);
}

}  // namespace quillmere::update
