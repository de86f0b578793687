#include "onestore/page/ink/ink.hpp"

namespace onestore::page::ink {

std::string_view name(ShapeKind kind) {
    switch (kind) {
        case ShapeKind::Line: return "Line";
        case ShapeKind::Arrow: return "Arrow";
        case ShapeKind::Rectangle: return "Rectangle";
        case ShapeKind::Ellipse: return "Ellipse";
    }
    return "Line";
}

std::optional<ShapeKind> shape_kind_from_name(std::string_view) { return std::nullopt; }

std::ostream& operator<<(std::ostream& out, ShapeKind kind) { return out << name(kind); }

std::expected<InkStroke, store::Error> InkStroke::read(const document::Revision&, const ExGuid&,
                                                       float, float) {
    return std::unexpected(store::Error{store::Kind::MissingInkStroke, 0});
}

std::optional<InkShape> InkShape::read(const document::Kind::Ink&) { return std::nullopt; }

StoredShape InkShape::stored() const { return {}; }

std::expected<Ink, store::Error> Ink::read(const document::Revision&, const ExGuid&,
                                           const document::Element&) {
    return std::unexpected(store::Error{store::Kind::MissingInkData, 0});
}

std::expected<Ink, store::Error> Ink::drawn(ShapeKind, Point, Point, const InkStroke&) {
    return std::unexpected(store::Error{store::Kind::SystemRandomSourceFailed, 0});
}

std::optional<Rect> Ink::bounds() const { return std::nullopt; }

std::expected<std::uint64_t, store::Error> multi_byte(bytes::Cursor&) {
    return std::unexpected(store::Error{store::Kind::InkStrokePacketIsMalformed, 0});
}

std::int64_t signed_value(std::uint64_t) { return 0; }

}  // namespace onestore::page::ink
