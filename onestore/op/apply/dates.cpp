// The page date and the title's date and time fields. Each field is its own write, so a refusal
// of a later field comes after earlier fields were written; `apply` journals such a `Date`.

#include <algorithm>
#include <string_view>

#include "base/result/try.hpp"
#include "onestore/edit/rewrite.hpp"
#include "onestore/op/apply/writer.hpp"
#include "onestore/page/text_of.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::op::apply {

namespace {

namespace property = store::property;

// Refuses the characters that would break a date field's single run of text: NUL, both line-break
// characters and U+FFFC, which stands for an embedded object. An empty string passes.
bool one_line(std::string_view text) {
    return text.find('\0') == std::string_view::npos && text.find('\n') == std::string_view::npos &&
           text.find('\r') == std::string_view::npos &&
           text.find("\xEF\xBF\xBC") == std::string_view::npos;
}

// The changes that make the date field `field` read `text`, its owner stamped; nothing above the
// owner's parent changes.
[[nodiscard]] std::expected<Changes, OpError> field_changes(const active::ActivePage& view,
                                                            const ExGuid& field,
                                                            std::string_view text) {
    // The current text is needed only for its length: the rewrite replaces the whole range from 0
    // to `n`, counted in UTF-16 units and not in bytes. A field reading "5 May" gives `n` = 5.
    auto current = page::text_of(view.document, view.parents, field);
    if (!current) return store_refusal(current.error());
    // A stored text's length fits its object's 32-bit sizes.
    const auto n = static_cast<std::uint32_t>(edit::utf16_length(current->text));
    auto changes = edit::rewrite(view, field, 0, n, text, true);
    if (!changes) return store_refusal(changes.error());
    // The stamp belongs to the element that holds the field, so there has to be exactly one
    // parent; with none or several the owner would be ambiguous.
    const auto up = view.parents.find(field);
    if (up == view.parents.end() || up->second.size() != 1) {
        return std::unexpected(
            OpError::unsupported("Select a date field belonging to one element"));
    }
    const ExGuid owner = up->second.front();
    // Stays empty when the owner has no parent. An empty optional equals no id, so the filter
    // below then keeps only the field and its owner.
    std::optional<ExGuid> above;
    if (const auto next = view.parents.find(owner);
        next != view.parents.end() && !next->second.empty()) {
        above = next->second.front();
    }
    std::erase_if(*changes, [&](const auto& entry) {
        return entry.first != field && entry.first != owner && entry.first != above;
    });
    auto now = create::current_timestamps();
    if (!now) return store_refusal(now.error());
    write::PropertyObject object;
    // If the rewrite already changed the owner, the stamp is added to that version. Starting again
    // from the stored object would lose the rewrite's edit when the entry is replaced below.
    if (auto held = changes->find(owner); held != changes->end()) {
        object = std::move(held->second);
    } else {
        ASSIGN_OR_RETURN(auto copy, editable_copy(view, owner));
        object = std::move(copy);
    }
    if (auto set = object.set({{property::CREATION_TIME_STAMP, edit::u32_value(now->time32)}});
        !set) {
        return store_refusal(set.error());
    }
    changes->insert_or_assign(owner, std::move(object));
    return std::move(*changes);
}

// Builds the change that dates the page itself, on the metadata root of its space. When the role
// has no root, `element` is set to the end iterator, so the check below refuses before `root` is
// dereferenced.
[[nodiscard]] std::expected<Changes, OpError> page_date_changes(const active::ActivePage& view,
                                                                std::uint64_t created) {
    const auto root = view.revision.roots.find(revisions::METADATA_ROLE);
    const auto element = root != view.revision.roots.end()
                             ? view.document.elements.find(root->second)
                             : view.document.elements.end();
    if (element == view.document.elements.end() ||
        !element->second.kind.is<document::Kind::Metadata>()) {
        return std::unexpected(OpError::unsupported("The page has no metadata to date"));
    }
    ASSIGN_OR_RETURN(auto object, editable_copy(view, root->second));
    create::ByteVector bytes;
    // Stored as eight bytes with the lowest first, whatever the byte order of the machine: 0x0102
    // becomes 02 01 followed by six zero bytes.
    for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<std::uint8_t>(created >> (8 * b)));
    if (auto set = object.set({{property::TOPOLOGY_CREATION_TIME_STAMP, std::move(bytes)}});
        !set) {
        return store_refusal(set.error());
    }
    Changes changes;
    changes.emplace(root->second, std::move(object));
    return changes;
}

}  // namespace

// Writes the fields in the order given and the page's date last. Each field's target and text are
// checked just before its own write, and with no fields the page date is still written.
Result Writer::date(const PageOp::Date& op) {
    for (const auto& [field, text] : op.fields) {
        if (auto found = target(field); !found) return found;
        if (!one_line(text)) {
            return std::unexpected(OpError::unsupported("Use a date as one line of text"));
        }
        // The changes are computed inside the callback from the view it is handed, so a later
        // field is worked out on the page as it is at that write and not on a view kept from
        // before.
        if (auto written = write(
                [&](const active::ActivePage& view) { return field_changes(view, field, text); });
            !written) {
            return written;
        }
    }
    return write(
        [&](const active::ActivePage& view) { return page_date_changes(view, op.created); });
}

}  // namespace onestore::op::apply
