#pragma once

// The records of notebook folder discovery: folder listings as a source gives them, what one
// section file or table of contents holds, the per-file record the listing cache keeps, the
// result tree of a scan and the claims that `set_aside` ranks. Plain values, each owning its
// strings and lists.

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "onestore/commit/transaction.hpp"
#include "onestore/vocabulary/error.hpp"

namespace notebook::discover {

// A GUID's 16 bytes in file order; ordered by those bytes.
using Identity = std::array<std::uint8_t, 16>;

// Whether `name` can be one component of a relative path: not empty, not "." or "..", and
// holding none of NUL, "/" and "\".
bool component(std::string_view name);

// `folder` + "/" + `name`, or `name` alone in the notebook folder.
std::string child_path(std::string_view folder, std::string_view name);
// The last "/"-separated component of a relative path.
std::string_view last_component(std::string_view path);
// Whether `name` ends with `ending` (given in lower case), ignoring the case of ASCII letters.
bool ends_with_ascii(std::string_view name, std::string_view ending);

enum class EntryKind : std::uint8_t { File, Folder, Link, Placeholder };

std::string_view name(EntryKind kind);

// One entry of a folder listing. Compared field by field in this order.
struct Entry {
    std::string name;
    EntryKind kind = EntryKind::File;
    std::uint64_t size = 0;
    // Nanoseconds since 1970-01-01 00:00 UTC; 0 for any earlier time.
    std::uint64_t modified = 0;

    friend auto operator<=>(const Entry&, const Entry&) = default;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// The listing facts of a file when it was read.
struct Listed {
    std::uint64_t size = 0;
    std::uint64_t modified = 0;

    friend bool operator==(const Listed&, const Listed&) = default;
};

// One entry of a table of contents.
struct TocReference {
    std::optional<std::string> filename;
    Identity file{};
    std::uint32_t order = 0;

    friend bool operator==(const TocReference&, const TocReference&) = default;
};

// What a parsed file holds.
struct Held {
    struct Section {
        std::optional<std::string> name;
        std::optional<std::uint32_t> color;
        // The GUID of the store's root object space identity.
        Identity document;
        friend bool operator==(const Section&, const Section&) = default;
    };
    // A password-protected section whose content cannot be read.
    struct Locked {
        friend bool operator==(const Locked&, const Locked&) = default;
    };
    struct Toc {
        std::vector<TocReference> unresolved;
        std::optional<std::uint32_t> color;
        friend bool operator==(const Toc&, const Toc&) = default;
    };

    std::variant<Section, Locked, Toc> value;

    friend bool operator==(const Held&, const Held&) = default;
};

// Everything discovery learnt of one file: the unit of the listing cache.
struct Read {
    Listed listed;
    // The file's first 1024 bytes as 2048 lower-case hexadecimal digits.
    std::string header;
    std::uint64_t length = 0;
    Held held;

    // The stamp the record stands for; none when `header` is not 1024 bytes in hexadecimal pairs.
    std::optional<onestore::commit::Stamp> stamp() const;
    // The file identity in the cached header; none without a stamp or when the header does not
    // parse.
    std::optional<Identity> file_id() const;

    friend bool operator==(const Read&, const Read&) = default;
};

// The first 1024 bytes of `bytes` (fewer when it is shorter) as lower-case hexadecimal digits.
std::string header_text(std::span<const std::uint8_t> bytes);

// The listing cache of one notebook.
struct Cache {
    // Path to record; the only part written to the listing file.
    std::map<std::string, Read> reads;
    // Path to the whole bytes of section files read by this scan; never written.
    std::map<std::string, std::vector<std::uint8_t>> contents;

    friend bool operator==(const Cache&, const Cache&) = default;
};

// One section file of the result tree.
struct Section {
    struct Readable {
        std::optional<std::string> name;
        std::optional<std::uint32_t> color;
        Identity document;
        friend bool operator==(const Readable&, const Readable&) = default;
    };
    struct Locked {
        friend bool operator==(const Locked&, const Locked&) = default;
    };
    struct Unreadable {
        onestore::store::Error error;
        friend bool operator==(const Unreadable&, const Unreadable&) = default;
    };

    std::string path;
    std::variant<Readable, Locked, Unreadable> state;
    // The file identity (guidFile of the header): the key of the section's claim.
    Identity identity{};
    // Set aside as a copy of another file of the same section, or of another section that would
    // share its cache; such a section gets a cache folder of its own.
    bool duplicate = false;

    const Readable* readable() const { return std::get_if<Readable>(&state); }

    friend bool operator==(const Section&, const Section&) = default;
};

// Why an entry is shown but cannot be opened.
struct UnavailableCause {
    enum class Kind : std::uint8_t {
        Inaccessible,
        NotDownloaded,
        Busy,
        Damaged,
        // Another entry, `copy`, opens instead.
        Copy,
        // An entry of a kind the program does not open: a linked file, a second table of
        // contents, a name no path can hold, a section left only as its ".old" copy.
        Unsupported,
    };
    Kind kind = Kind::Inaccessible;
    // The path of the entry that opens instead (Copy only).
    std::string copy;

    friend bool operator==(const UnavailableCause&, const UnavailableCause&) = default;
};

std::string_view name(UnavailableCause::Kind kind);

struct Unavailable {
    std::string path;
    // A sentence for the user.
    std::string reason;
    UnavailableCause cause;
    bool folder = false;

    friend bool operator==(const Unavailable&, const Unavailable&) = default;
};

// One folder (the notebook folder or a section group) of the result tree.
struct Folder {
    std::string path;
    std::vector<Section> sections;
    std::vector<Folder> folders;
    // The paths of the sections and subfolders together, in display order.
    std::vector<std::string> order;
    std::vector<Unavailable> unavailable;
    // The table-of-contents fields: set only when the folder holds a usable one.
    std::optional<std::string> toc;
    std::vector<TocReference> unresolved;
    std::optional<std::uint32_t> color;
    Identity identity{};

    // Every section of this folder and all folders below it: the folder's own sections, then
    // those of its first subfolder's whole subtree, then the second's, and so on.
    std::vector<const Section*> all_sections() const;
    std::vector<Section*> all_sections();
    // This folder and every folder below it, in the same pre-order.
    std::vector<const Folder*> all_folders() const;
    std::vector<Folder*> all_folders();

    friend bool operator==(const Folder&, const Folder&) = default;
};

// One file's claim on a section identity.
struct Claim {
    std::string path;
    // The listed modification time of the claimant's file (a folder's: its table of contents');
    // 0 when the file is not among this scan's reads.
    std::uint64_t modified = 0;
    bool folder = false;
    // The table of contents of the claimant's folder names it with this identity.
    bool listed = false;

    friend bool operator==(const Claim&, const Claim&) = default;
};

using Claims = std::map<Identity, std::vector<Claim>>;

}  // namespace notebook::discover
