/*
 * Reads the address of an SMB share as a user types it, as a URL or with backslashes, into server,
 * sign-in, share and path, and writes those back as a URL, a short name or a host with port.
 * Parsing splits the text first and decodes the pieces afterwards; writing encodes them again. The
 * server is the exception: it is held as typed, and its port or Bonjour form is worked out only
 * when asked for. A password is cut out while parsing, so nothing written from a mount can hold
 * one.
 */
#include "quillmere/library/mount.hpp"

#include <charconv>
#include <cstdint>
#include <vector>

#include "base/unicode/unicode.hpp"
#include "quillmere/library/locate.hpp"

namespace quillmere::library {

namespace {

bool ascii_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The result is a view into `text` itself, which `without_password` relies on to work out where
// the trimmed part begins. `begin` at the text's size means no other character than white space
// was met yet, so a blank text gives an empty view.
std::string_view trim(std::string_view text) {
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t c = base::unicode::decode_utf8(text, at);
        if (!base::unicode::is_white_space(c)) {
            if (begin == text.size()) begin = start;
            end = at;
        }
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

bool has_white_space(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (base::unicode::is_white_space(base::unicode::decode_utf8(text, at))) return true;
    }
    return false;
}

// Empty pieces are dropped, so doubled and trailing slashes do not matter: "a//b/" gives "a" and
// "b". The views point into `rest`, which must outlive them.
std::vector<std::string_view> parts(std::string_view rest) {
    std::vector<std::string_view> out;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (!part.empty()) out.push_back(part);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return out;
}

constexpr std::string_view SCHEME = "smb://";
constexpr std::string_view BONJOUR = "._smb._tcp.local";

}  // namespace

// Works byte by byte, so a character outside ASCII becomes several escapes, and "%" itself becomes
// "%25", which lets `decode` give the text back. "/" stays, so a whole path can be passed at once.
std::string encode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, because a negative `char` shifted right would index `HEX` out of its range.
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                          byte == '/' || byte == '_' || byte == '~';
        if (kept) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(HEX[byte >> 4]);
            out.push_back(HEX[byte & 0xF]);
        }
    }
    return out;
}

// None when there is no server or white space stands in it; share and path may be missing.
// "\\nas\Team Docs\Work\2024" gives server "nas", share "Team Docs" and path "Work/2024".
std::optional<Mount> Mount::from_address(std::string_view address) {
    std::string text(trim(address));
    std::string_view view = text;
    if (view.size() >= SCHEME.size() && ascii_equal(view.substr(0, SCHEME.size()), SCHEME)) {
        view.remove_prefix(SCHEME.size());
    } else {
        while (!view.empty() && (view.front() == '\\' || view.front() == '/')) view.remove_prefix(1);
    }
    std::string unified(view);
    for (char& c : unified) {
        if (c == '\\') c = '/';
    }
    const std::string_view all = unified;
    const std::size_t slash = all.find('/');
    const std::string_view authority = all.substr(0, slash);
    const std::string_view rest =
        slash == std::string_view::npos ? std::string_view{} : all.substr(slash + 1);
    if (authority.empty()) return std::nullopt;
    // The last "@" divides sign-in from server, so a user name may hold an "@" of its own, as in
    // "ann@home@nas".
    const std::size_t at = authority.rfind('@');
    const std::string_view server =
        at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (server.empty() || has_white_space(server)) return std::nullopt;

    Mount mount;
    mount.server = std::string(server);
    if (at != std::string_view::npos) {
        std::string_view sign_in = authority.substr(0, at);
        // What follows a colon is a password: never kept.
        sign_in = sign_in.substr(0, sign_in.find(':'));
        std::string_view user = sign_in;
        // "OFFICE;ann" is domain "OFFICE" and user "ann". The split comes before decoding, so an
        // escaped semicolon stays part of the name.
        if (const std::size_t semicolon = sign_in.find(';');
            semicolon != std::string_view::npos) {
            mount.domain = decode(sign_in.substr(0, semicolon));
            user = sign_in.substr(semicolon + 1);
        }
        std::string decoded = decode(user);
        // An empty name or "guest" in any case leaves `user` unset, and `url` then writes no
        // sign-in at all, not even the domain.
        if (!decoded.empty() && !ascii_equal(decoded, "guest")) mount.user = std::move(decoded);
    }
    const auto pieces = parts(rest);
    if (!pieces.empty()) mount.share = decode(pieces.front());
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (!mount.path.empty()) mount.path += '/';
        mount.path += decode(pieces[i]);
    }
    return mount;
}

// Cuts only the password and leaves the rest as typed, outer white space included; text that does
// not start with the scheme comes back unchanged.
std::string without_password(std::string_view address) {
    std::string out(address);
    const std::string_view trimmed = trim(address);
    if (trimmed.size() < SCHEME.size() || !ascii_equal(trimmed.substr(0, SCHEME.size()), SCHEME)) {
        return out;
    }
    // Counted in `address`, not in the trimmed view, because `out` still has the leading white
    // space.
    const std::size_t begin = static_cast<std::size_t>(trimmed.data() - address.data()) +
                              SCHEME.size();
    const std::size_t end = out.find_first_of("/\\", begin);
    const std::string_view authority =
        std::string_view(out).substr(begin, end == std::string::npos ? end : end - begin);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return out;
    const std::size_t colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos) return out;
    // Removes the colon and the password but keeps the "@": in "ann:pw@nas" the colon is at 3 and
    // the "@" at 6, so three bytes go and "ann@nas" stays.
    out.erase(begin + colon, at - colon);
    return out;
}

// Gives the server without its port, or the whole of it when what follows the last colon is no
// number up to 65535: "nas:445" gives "nas", while "nas:", "nas:x" and "nas:70000" come back
// whole. The view points into the argument.
std::string_view Mount::host(std::string_view server) {
    const std::size_t colon = server.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == server.size()) return server;
    std::string_view port = server.substr(colon + 1);
    // `from_chars` takes no plus sign, so one is skipped by hand.
    if (port.front() == '+') port.remove_prefix(1);
    if (port.empty()) return server;
    unsigned value = 0;
    const auto [end, failed] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (failed != std::errc{} || end != port.data() + port.size() || value > 65535) return server;
    return server.substr(0, colon);
}

std::string Mount::url() const {
    std::string out(SCHEME);
    if (user) {
        if (!domain.empty()) {
            out += encode(domain);
            out += ';';
        }
        out += encode(*user);
        out += '@';
    }
    // Not encoded, since parsing never decoded it; a port's colon would otherwise turn into "%3A".
    out += server;
    // Appended in pieces: GCC 12 misreads `"/" + std::string` as an overlapping copy.
    if (!share.empty()) {
        out += '/';
        out += encode(share);
    }
    if (!path.empty()) {
        out += '/';
        out += encode(path);
    }
    return out;
}

// The last part of the path, or the share when the mount is the share's root; empty when the
// address named only a server.
std::string Mount::name() const {
    if (path.empty()) return share;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Mount::endpoint() const {
    // A Bonjour service name is not a host name, so the instance in front of it is used with
    // ".local" instead: "Den._smb._tcp.local" gives "Den.local:445".
    if (const auto instance = bonjour_instance(server)) return *instance + ".local:445";
    // `host` gives back the whole server when it finds no valid port, so equal sizes mean that
    // SMB's usual port has to be added.
    if (host(server).size() == server.size()) return server + ":445";
    return server;
}

std::optional<std::string> bonjour_instance(std::string_view server) {
    while (server.ends_with('.')) server.remove_suffix(1);
    // The suffix must match in exact case, after any closing dots are gone; the suffix alone names
    // no instance.
    if (!server.ends_with(BONJOUR) || server.size() == BONJOUR.size()) return std::nullopt;
    return decode(server.substr(0, server.size() - BONJOUR.size()));
}

}  // namespace quillmere::library
