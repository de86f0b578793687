#pragma once

// What a path chosen by the user is (a notebook folder, a section inside one, a lone section, a
// package), and the percent-decoding of address parts and "file://" arguments.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quillmere::library {

struct Located {
    // A notebook folder, and the section in it when a section file was chosen (its path relative
    // to the folder, parts joined by "/").
    struct Notebook {
        std::filesystem::path folder;
        std::optional<std::string> section;
        friend bool operator==(const Notebook&, const Notebook&) = default;
    };
    // A section file that lies in no notebook folder.
    struct Section {
        std::filesystem::path path;
        friend bool operator==(const Section&, const Section&) = default;
    };
    // A notebook package file.
    struct Package {
        std::filesystem::path path;
        friend bool operator==(const Package&, const Package&) = default;
    };

    std::variant<Notebook, Section, Package> value;
    friend bool operator==(const Located&, const Located&) = default;
};

// The place `path` names, or none (another extension, a missing file that is no section).
std::optional<Located> locate(const std::filesystem::path& path);

// The extension of the path's last part, lower-cased (ASCII letters only); empty when it has none
// (no ".", a "." only in first place, or the part "..").
std::string extension_of(const std::filesystem::path& path);

// "%" and two hexadecimal digits become that byte; everything else, "+" included, stays; the
// bytes are read as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string decode(std::string_view text);

}  // namespace quillmere::library
