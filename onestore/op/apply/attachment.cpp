// Attached files and recordings: a new one stored with its payload (and its PNG icon) beside the
// section, its node pointed at both and held by its paragraph or the page; a stored one renamed,
// given another source path or another icon size in place. A file's name is only ever stored
// here, never taken as a path.

#include <algorithm>
#include <cmath>

#include "base/result/try.hpp"
#include "onestore/op/apply/objects.hpp"
#include "onestore/op/apply/writer.hpp"
#include "onestore/section/live.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::op::apply {

namespace {

namespace property = store::property;

using document::Kind;
using ErrorKind = store::Kind;
using store::EditKind;
using store::Error;

constexpr std::uint32_t EMBEDDED_FILE_JCID = store::object_kind::EMBEDDED_FILE_DATA;
// The language identifier for US English, 0x0409. It also fits in 16 bits, which matters because
// it is stored once as four bytes and once as two.
constexpr std::uint32_t ENGLISH = 1033;

[[nodiscard]] std::unexpected<OpError> unsupported(std::string_view sentence) {
    return std::unexpected(OpError::unsupported(sentence));
}
[[nodiscard]] std::unexpected<Error> refuse(ErrorKind kind) {
    return std::unexpected(Error{kind, 0});
}

// Low byte first: 1033 is 0x0409 and becomes the bytes 09 04.
create::ByteVector u16_value(std::uint16_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}

// A name, never a path: no folder separators, no NUL.
[[nodiscard]] std::expected<void, Error> plain_name(std::string_view name) {
    // The length 3 is passed explicitly because the literal begins with a NUL; measured as a C
    // string it would be empty and no character would be refused.
    if (name.empty() ||
        name.find_first_of(std::string_view("\0/\\", 3)) != std::string_view::npos) {
        return refuse(EditKind::AttachmentNameHasNoSeparators);
    }
    return {};
}

// Exactly the audio and video files are recordings.
[[nodiscard]] std::expected<void, Error> recording_by_name(
    std::string_view name, const document::OptionalBox<page::Recording>& recording) {
    // Refuses a mismatch in either direction: an audio or video name without recording data, and
    // recording data under any other name.
    if (page::Recording::kind_of(name).has_value() != recording.has_value()) {
        return refuse(EditKind::RecordingsAreAudioAndVideo);
    }
    return {};
}

// From the name's last dot, unless the name starts there.
std::string_view extension_of(std::string_view name) {
    // "talk.tar.gz" gives ".gz" with the dot included, while "notes" and ".profile" both give an
    // empty extension.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot);
}

// Two absent sizes are equal, and an absent one differs from any present one. Present sizes are
// compared exactly, without tolerance.
bool same_size(const std::optional<page::Size>& a, const std::optional<page::Size>& b) {
    if (!a || !b) return !a && !b;
    return a->width == b->width && a->height == b->height;
}

bool same_recording(const document::OptionalBox<page::Recording>& a,
                    const document::OptionalBox<page::Recording>& b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
}

// Dereferences the payload, so callers check that it is present first.
std::vector<std::uint8_t> bytes_of(const page::Payload& payload) {
    return {payload->begin(), payload->end()};
}

}  // namespace

// Shared by new and edited attachments. An absent size adds nothing and succeeds. Both sides are
// checked before either is appended, so a refusal leaves the list untouched; NaN, infinity, zero
// and negative values are all refused.
std::expected<void, store::Error> icon_size(const std::optional<page::Size>& size,
                                            create::PropertyList& list) {
    if (!size) return {};
    const auto positive = [](float v) { return std::isfinite(v) && v > 0.0F; };
    if (!positive(size->width) || !positive(size->height)) {
        return refuse(EditKind::AttachmentIconSizeMustBePositive);
    }
    // Stored sizes are the page model's divided by 36, so 72 by 36 is stored as 2.0 by 1.0.
    list.push_back({property::PICTURE_WIDTH, edit::f32_value(size->width / 36.0F)});
    list.push_back({property::PICTURE_HEIGHT, edit::f32_value(size->height / 36.0F)});
    return {};
}

// With a target the file goes into that paragraph, without one it lies on the page. The objects
// are gathered in one set of changes and the payloads in one list of files, and both go out in a
// single commit at the end, so the checks before it can refuse without leaving a node that lacks
// its payload.
Result Writer::attachment(const page::Attachment& file, const std::optional<ExGuid>& target) {
    if (!file.bytes) return unsupported("A new attachment needs its payload");
    if (!file.tags.empty()) return unsupported("Set a file's tags with their own op");
    // A node written over a stored object would lose that object; one deleted may come back.
    if (auto unused = free(file.id, FILE_NODE_JCID); !unused) return unused;

    // The first identity becomes the container object's and the second names the stored payload. A
    // preview needs the same pair again, drawn below only when there is one.
    auto a = write::fresh_guid(random);
    if (!a) return store_refusal(a.error());
    auto b = write::fresh_guid(random);
    if (!b) return store_refusal(b.error());
    std::optional<revisions::Guid> c;
    std::optional<ExGuid> d;
    if (file.preview) {
        auto drawn = write::fresh_guid(random);
        if (!drawn) return store_refusal(drawn.error());
        c = *drawn;
        ASSIGN_OR_RETURN(auto icon, fresh(random));
        d = icon;
    }

    ASSIGN_OR_RETURN(auto view, live());

    if (auto named = plain_name(file.filename); !named) return store_refusal(named.error());
    if (auto recorded = recording_by_name(file.filename, file.recording); !recorded) {
        return store_refusal(recorded.error());
    }
    if (file.preview && !is_png(*file.preview)) {
        return store_refusal(EditKind::AttachmentPreviewIsAPng);
    }
    const std::string_view extension = extension_of(file.filename);
    auto now = create::current_timestamps();
    if (!now) return store_refusal(now.error());

    // This list collects the node's properties in full before the object is made from it; the
    // containers are attached to the finished object afterwards.
    create::PropertyList list{{create::stamp::LAST_MODIFIED_TIME, edit::u32_value(now->time32)}};
    if (auto sized = icon_size(file.size, list); !sized) return store_refusal(sized.error());
    const bool placed = file.layout.x || file.layout.y;
    // Exactly one of the two must hold: a position on the page or a paragraph to sit in. Having
    // both is refused, and so is having neither; x or y alone already counts as a position.
    if (placed == target.has_value()) return store_refusal(EditKind::FileOnThePageHasAPosition);
    // The identity must differ from a default-constructed one, and the kind must be 1 or 2,
    // because both are written to the node as given.
    if (file.recording) {
        if (file.recording->id == revisions::Guid{} ||
            (file.recording->kind != 1 && file.recording->kind != 2)) {
            return store_refusal(EditKind::RecordingNeedsIdentityAndKind);
        }
    }
    // Worked out against a default layout because a new node has no stored one to compare with. A
    // layout that cannot be stored is refused here, before any object is made.
    auto layout = layout_values(document::Layout{}, file.layout);
    if (!layout) return store_refusal(layout.error());

    list.push_back({property::LANGUAGE_ID, edit::u32_value(ENGLISH)});
    list.push_back({property::RICH_EDIT_TEXT_LANG_ID, u16_value(ENGLISH)});
    list.push_back({property::ATTACHMENT_UNNAMED_32_BYTES, create::ByteVector(32, 0)});
    // Five 32-bit words of four bytes each make up the 20 bytes this property holds.
    create::ByteVector twenty;
    for (const std::uint32_t v : {16U, 1U, 0U, 0U, 0U}) {
        const auto word = edit::u32_value(v);
        twenty.insert(twenty.end(), word.begin(), word.end());
    }
    list.push_back({property::ATTACHMENT_UNNAMED_20_BYTES, std::move(twenty)});
    // Only a file inside a paragraph carries an alignment in its parent; for one on the page the
    // property is left out, and its own alignment is 9 instead of 1.
    if (target) list.push_back({property::LAYOUT_ALIGNMENT_IN_PARENT, edit::u32_value(1)});
    list.push_back({property::LAYOUT_ALIGNMENT_SELF, edit::u32_value(target ? 1U : 9U)});
    // The name is stored under two properties. A rename writes both as well, so that they stay
    // equal.
    list.push_back({property::RICH_EDIT_TEXT_UNICODE, create::string(file.filename)});
    list.push_back({property::EMBEDDED_FILE_NAME, create::string(file.filename)});
    if (file.source_path)
        list.push_back({property::SOURCE_FILEPATH, create::string(*file.source_path)});
    if (file.recording) {
        list.push_back({property::RECORDING_ID,
                        create::ByteVector(file.recording->id.begin(), file.recording->id.end())});
        list.push_back({property::I_RECORD_MEDIA, edit::u32_value(file.recording->kind)});
        // A recording without a known duration gets no duration property, rather than a zero.
        if (file.recording->duration_ms) {
            list.push_back(
                {property::RECORDING_DURATION, edit::u32_value(*file.recording->duration_ms)});
        }
    }
    list.insert(list.end(), layout->set.begin(), layout->set.end());

    auto made = new_object(file.id, list, FILE_NODE_JCID);
    if (!made) return store_refusal(made.error());
    write::PropertyObject node = std::move(*made);
    Changes changes;
    // The payload identity and extension given here tie the container to the file that is
    // committed below under the same identity. The two have to match, or the container would refer
    // to a payload that was not stored with it.
    if (auto held = contain(changes, node, property::EMBEDDED_FILE_CONTAINER, ExGuid{*a, 1}, *b,
                            extension, EMBEDDED_FILE_JCID);
        !held) {
        return store_refusal(held.error());
    }
    if (file.preview) {
        if (auto icon = contain(changes, node, property::PICTURE_CONTAINER, *d, *c, ".png",
                                write::FILE_DATA_JCID);
            !icon) {
            return store_refusal(icon.error());
        }
    }
    // The node is moved into the changes only after both containers have been attached, since each
    // of those calls still works on it.
    changes.emplace(file.id, std::move(node));
    // The holder's change joins the same set and takes the same time as the node's stamp, so the
    // node and the reference to it are written together.
    if (auto holding = hold(*view, changes, file.id, target, now->time32); !holding) {
        return store_refusal(holding.error());
    }

    // Payload bytes are copied out of the model here, after the checks above have passed, and
    // travel in the same commit as the objects naming them.
    Files files{{*b, bytes_of(file.bytes)}};
    if (file.preview) files.emplace_back(*c, bytes_of(file.preview));
    return commit(std::move(changes), std::move(files));
}

// The operation states the complete new name, source path and size, so an absent path or size
// means removal, not "leave as it is". The stored attachment is read first, and those three fields
// are then compared with it so that only real differences are written.
Result Writer::attachment(const PageOp::Attachment& op) {
    if (auto found = target(op.attachment); !found) return found;
    ASSIGN_OR_RETURN(auto view, live());
    // The lookup throws for an unknown identity, so the target check above has to come first.
    const auto& element = (view)->document.elements.at(op.attachment);
    if (!element.kind.is<Kind::Attachment>()) return unsupported("Select an attachment");
    auto stored = page::Attachment::read((view)->document, op.attachment, element);
    if (!stored) return store_refusal(stored.error());
    page::Attachment changed = *stored;
    changed.filename = op.filename;
    changed.source_path = op.source_path;
    changed.size = op.size;

    return write([&](const active::ActivePage& live) -> std::expected<Changes, OpError> {
        auto now = create::current_timestamps();
        if (!now) return store_refusal(now.error());
        // The modification time is set on each edit, even when name, path and size all turn out
        // unchanged.
        create::PropertyList set{{create::stamp::LAST_MODIFIED_TIME, edit::u32_value(now->time32)}};
        std::vector<std::uint32_t> remove;
        if (!same_recording(stored->recording, changed.recording)) {
            return store_refusal(EditKind::FileKeepsItsRecording);
        }
        if (auto named = plain_name(changed.filename); !named) {
            return store_refusal(named.error());
        }
        // The recording rule is checked only when the name changes: a rename can neither turn a
        // recording into a plain file nor the reverse.
        if (changed.filename != stored->filename) {
            if (auto recorded = recording_by_name(changed.filename, changed.recording); !recorded) {
                return store_refusal(recorded.error());
            }
            set.push_back({property::RICH_EDIT_TEXT_UNICODE, create::string(changed.filename)});
            set.push_back({property::EMBEDDED_FILE_NAME, create::string(changed.filename)});
        }
        // Three outcomes: a new or different path is set, a path no longer given is removed, and
        // an equal one is left alone.
        if (changed.source_path &&
            !(stored->source_path && *stored->source_path == *changed.source_path)) {
            set.push_back({property::SOURCE_FILEPATH, create::string(*changed.source_path)});
        } else if (!changed.source_path && stored->source_path) {
            remove.push_back(property::SOURCE_FILEPATH);
        }
        // Width and height are removed or set as a pair. A size given where none was stored counts
        // as different and takes the second branch; two absent sizes take neither.
        if (!changed.size && stored->size) {
            remove.push_back(property::PICTURE_WIDTH);
            remove.push_back(property::PICTURE_HEIGHT);
        } else if (!same_size(changed.size, stored->size)) {
            if (auto sized = icon_size(changed.size, set); !sized) {
                return store_refusal(sized.error());
            }
        }
        // The copy comes from the view passed to this callback, not from the one read earlier. No
        // property lands in both lists, so the removal cannot undo a value that is being set.
        ASSIGN_OR_RETURN(auto object, editable_copy(live, op.attachment));
        if (auto removed = object.remove(remove); !removed) return store_refusal(removed.error());
        if (auto written = object.set(set); !written) return store_refusal(written.error());
        Changes changes;
        // Filed under the attachment's existing identity, so the object is replaced in place and
        // whatever holds it needs no change.
        changes.emplace(op.attachment, std::move(object));
        return changes;
    });
}

}  // namespace onestore::op::apply
