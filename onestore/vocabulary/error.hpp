#pragma once

// The error of the store format: its kind, in one of four wings each with its fixed sentences
// (kinds/format, model, write, edit), and the file offset where the damage lies.
//
// The vocabulary folder keeps the store's namespace, the name every caller knows; it is a folder
// apart so that the byte reader and the ExGuid below the store can include it.

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace onestore::store {

// The wings of the kinds. Each wing's kinds and sentences live in kinds/WING.def, and only that
// wing's users include its header.
enum class Wing : std::uint8_t { Format, Model, Write, Edit };

enum class FormatKind : std::uint16_t;
enum class ModelKind : std::uint16_t;
enum class WriteKind : std::uint16_t;
enum class EditKind : std::uint16_t;

// Each wing's sentences, defined beside its list; the table of kinds stays out of this header.
std::string_view sentence(FormatKind kind);
std::string_view sentence(ModelKind kind);
std::string_view sentence(WriteKind kind);
std::string_view sentence(EditKind kind);

// Every way the format layer refuses: a kind of one wing, made from that wing's enum. The default
// is FormatKind::Truncated.
struct Kind {
    Wing wing = Wing::Format;
    std::uint16_t index = 0;

    constexpr Kind() = default;
    constexpr Kind(FormatKind kind) : wing{Wing::Format}, index{static_cast<std::uint16_t>(kind)} {}
    constexpr Kind(ModelKind kind) : wing{Wing::Model}, index{static_cast<std::uint16_t>(kind)} {}
    constexpr Kind(WriteKind kind) : wing{Wing::Write}, index{static_cast<std::uint16_t>(kind)} {}
    constexpr Kind(EditKind kind) : wing{Wing::Edit}, index{static_cast<std::uint16_t>(kind)} {}

    friend constexpr bool operator==(const Kind&, const Kind&) = default;
    friend constexpr auto operator<=>(const Kind&, const Kind&) = default;
};

// The fixed English sentence of a kind.
std::string_view sentence(Kind kind);

// The kind's sentence.
std::ostream& operator<<(std::ostream& out, Kind kind);

// A format error: a fixed sentence and the file offset of the failing structure (0 where no single
// position applies). A plain value; it never allocates.
struct Error {
    Kind kind;
    std::uint64_t offset = 0;

    std::string_view message() const { return sentence(kind); }
    // "Truncated structure at byte 0x400"
    std::string to_string() const;
    // Error { offset: 1024, message: "Truncated structure" }
    std::string debug() const;

    friend bool operator==(const Error&, const Error&) = default;
};

std::ostream& operator<<(std::ostream& out, const Error& error);

}  // namespace onestore::store
