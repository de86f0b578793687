#include "onestore/page/text/text.hpp"

namespace onestore::page::text {

std::string_view EditError::message() const { return {}; }
std::string_view EditError::debug() const { return {}; }
std::ostream& operator<<(std::ostream& out, const EditError& error) { return out << error.debug(); }

std::uint64_t utf16_length(std::string_view) { return 0; }

Paragraph Paragraph::create(std::string, document::Format) {
    return {};
}
Paragraph Paragraph::from_runs(std::span<const Run>) { return {}; }
Paragraph Paragraph::from_runs(std::vector<Run>&&) { return {}; }
std::expected<std::uint32_t, EditError> Paragraph::utf16_offset(std::string_view, std::uint64_t) {
    return std::unexpected(EditError{});
}
std::expected<std::size_t, EditError> Paragraph::byte_offset(std::string_view, std::uint32_t) {
    return std::unexpected(EditError{});
}
std::expected<std::reference_wrapper<const document::Format>, EditError> Paragraph::format_at(
    std::uint32_t) const {
    return std::unexpected(EditError{});
}
std::expected<Paragraph, EditError> Paragraph::slice(std::uint32_t, std::uint32_t) const {
    return std::unexpected(EditError{});
}
std::expected<TextReplacement, EditError> Paragraph::apply(TextReplacement) {
    return std::unexpected(EditError{});
}
std::expected<TextReplacement, EditError> Paragraph::append(Paragraph) {
    return std::unexpected(EditError{});
}
std::expected<TextProjection, EditError> Paragraph::project() const {
    return std::unexpected(EditError{});
}
std::expected<std::uint32_t, EditError> TextProjection::source_offset(std::uint32_t, bool) const {
    return std::unexpected(EditError{});
}
std::expected<std::uint32_t, EditError> TextProjection::visible_offset(std::uint32_t) const {
    return std::unexpected(EditError{});
}
std::string Span::debug() const { return {}; }
std::string Paragraph::debug() const { return {}; }
std::string TextReplacement::debug() const { return {}; }
std::string ProjectedSpan::debug() const { return {}; }
std::string TextProjection::debug() const { return {}; }
std::ostream& operator<<(std::ostream& out, const Span& v) { return out << v.debug(); }
std::ostream& operator<<(std::ostream& out, const Run&) { return out; }
std::ostream& operator<<(std::ostream& out, const Paragraph& v) { return out << v.debug(); }
std::ostream& operator<<(std::ostream& out, const TextReplacement& v) { return out << v.debug(); }
std::ostream& operator<<(std::ostream& out, const ProjectedSpan& v) { return out << v.debug(); }
std::ostream& operator<<(std::ostream& out, const TextProjection& v) { return out << v.debug(); }

}  // namespace onestore::page::text
