#pragma once

// Addresses of notebooks on SMB shares: "smb://" (or a UNC path), an optional sign-in, the
// server, the share and a folder inside it. An address is outside input (typed, pasted, from a
// link), so it is parsed strictly and a password written in it is never kept: `Mount::url` is
// the address as the program stores and shows it.

#include <optional>
#include <string>
#include <string_view>

namespace quillmere::library {

struct Mount {
    // As written (host, IP address or mDNS instance, perhaps ":port"); never decoded.
    std::string server;
    std::string share;
    std::string domain;
    // Inside the share, parts joined with "/"; "" for the share's root.
    std::string path;
    // None for no user name, an empty one or "guest".
    std::optional<std::string> user;

    // None when the address is rejected: empty, no server, or white space in the server.
    static std::optional<Mount> from_address(std::string_view address);
    // The text of a server without a trailing valid ":port".
    static std::string_view host(std::string_view server);

    // The address, percent-encoded, without any password.
    std::string url() const;
    // The last part of `path`, else `share`.
    std::string name() const;
    // What to dial: host and port.
    std::string endpoint() const;

    friend bool operator==(const Mount&, const Mount&) = default;
};

// The mDNS service instance a server names ("Office%20Mac._smb._tcp.local."), decoded.
std::optional<std::string> bonjour_instance(std::string_view server);

// An address beginning with "smb://" (any case) with the password of its sign-in part, from the
// first ":" to the last "@" of the authority, cut out; any other text as it is.
std::string without_password(std::string_view address);

// The opposite of `decode` (locate.hpp): every byte but ASCII letters, digits and "-./_~" as "%" and two upper-case hexadecimal digits.
std::string encode(std::string_view text);

}  // namespace quillmere::library
