// Reading an open section: its page series, its page list with titles and levels, and any stored
// page space as the page model. Reading changes nothing of the section.

#include <algorithm>
#include <set>
#include <utility>
#include <variant>

#include "onestore/edit/titles.hpp"
#include "onestore/section/section.hpp"

namespace onestore::section {

namespace {

using document::Element;
using document::Kind;
using store::Error;
using ErrorKind = store::Kind;

constexpr std::uint32_t CONTENT_ROLE = 1;
constexpr std::uint32_t METADATA_ROLE = 2;
// A note tag whose status has this bit carries its own action type.
constexpr std::uint16_t OWN_ACTION_TYPE = 0x0004;

// Properties whose references the document model keeps as raw fields when they name objects the
// revision does not declare.
constexpr std::uint32_t CHILDREN = 0x24001C20;
constexpr std::uint32_t CONTENTS = 0x24001C1F;
constexpr std::uint32_t STRUCTURE = 0x24001D5F;
constexpr std::uint32_t TEXT_RUN_FORMATTING = 0x24001E13;
constexpr std::uint32_t PARAGRAPH_STYLE = 0x2000342C;

std::unexpected<Error> fail(ErrorKind kind) {
    return std::unexpected(Error{kind, 0});
}

bool is_style(const std::map<ExGuid, Element>& elements, const ExGuid& id) {
    const auto found = elements.find(id);
    return found != elements.end() && found->second.kind.is<Kind::Style>();
}

// Rich text names styles only.
std::expected<void, Error> check_text(const Element& element,
                                      const std::map<ExGuid, Element>& elements) {
    const auto* text = element.kind.get<Kind::RichText>();
    if (text == nullptr) return {};
    if (text->paragraph_style && !is_style(elements, *text->paragraph_style)) {
        return fail(ErrorKind::TextFormattingDoesNotReferenceAStyle);
    }
    for (const auto& run : text->runs) {
        if (run.format && !is_style(elements, *run.format)) {
            return fail(ErrorKind::TextFormattingDoesNotReferenceAStyle);
        }
    }
    return {};
}

// Every note tag has an action type, its own or its definition's, and no two tags of one element
// share one.
std::expected<void, Error> check_tags(const Element& element,
                                      const std::map<ExGuid, Element>& elements) {
    std::set<std::uint16_t> seen;
    for (const auto& tag : element.tags) {
        std::optional<std::uint16_t> action_type;
        if ((tag.status & OWN_ACTION_TYPE) != 0) {
            if (!tag.action_type) return fail(ErrorKind::NoteTagHasNoActionType);
            action_type = tag.action_type;
        } else {
            const Kind::TagDefinition* definition = nullptr;
            if (tag.definition) {
                const auto found = elements.find(*tag.definition);
                if (found != elements.end()) {
                    definition = found->second.kind.get<Kind::TagDefinition>();
                }
            }
            if (definition == nullptr)
                return fail(ErrorKind::NoteTagDoesNotReferenceATagDefinition);
            if (!definition->action_type) return fail(ErrorKind::NoteTagHasNoActionType);
            action_type = definition->action_type;
        }
        if (!seen.insert(*action_type).second) return fail(ErrorKind::RepeatedNoteTagActionType);
    }
    return {};
}

// OneNote writes references to objects that their revision declares nowhere. As the document
// model does, such a reference is left out of the element and kept among its raw properties.
void drop_undeclared(Element& element, const std::map<ExGuid, objects::Object>& objects) {
    const auto undeclared = [&objects](const ExGuid& id) { return !objects.contains(id); };
    const auto keep_raw = [&element](std::uint32_t property, std::vector<ExGuid> ids) {
        if (element.extra.empty()) element.extra.emplace_back();
        element.extra.front().push_back(
            document::Field{property, document::Field::Objects{std::move(ids)}});
    };
    const auto prune = [&](std::uint32_t property, std::vector<ExGuid>& ids) {
        if (std::none_of(ids.begin(), ids.end(), undeclared)) return;
        keep_raw(property, ids);
        std::erase_if(ids, undeclared);
    };
    prune(CHILDREN, element.children);
    prune(CONTENTS, element.contents);
    prune(STRUCTURE, element.structure);

    auto* text = element.kind.get<Kind::RichText>();
    if (text == nullptr) return;
    if (text->paragraph_style && undeclared(*text->paragraph_style)) {
        keep_raw(PARAGRAPH_STYLE, {*text->paragraph_style});
        text->paragraph_style.reset();
    }
    const bool some_format =
        std::any_of(text->runs.begin(), text->runs.end(),
                    [&](const auto& run) { return run.format && undeclared(*run.format); });
    if (!some_format) return;
    std::vector<ExGuid> formats;
    for (auto& run : text->runs) {
        if (!run.format) continue;
        formats.push_back(*run.format);
        if (undeclared(*run.format)) run.format.reset();
    }
    keep_raw(TEXT_RUN_FORMATTING, std::move(formats));
}

// The object at `role` of a stored revision, or null.
const objects::Object* root_object(const Stored& stored, std::uint32_t role) {
    const auto root = stored.roots().find(role);
    if (root == stored.roots().end()) return nullptr;
    const auto object = stored.objects().find(root->second);
    return object == stored.objects().end() ? nullptr : &object->second;
}

// The page elements a page manifest lists as active, in page-list order.
std::vector<ExGuid> manifest_pages(const document::Revision& revision) {
    std::vector<ExGuid> pages;
    const auto root = revision.roots.find(CONTENT_ROLE);
    if (root == revision.roots.end()) return pages;
    const auto manifest = revision.elements.find(root->second);
    if (manifest == revision.elements.end()) return pages;
    for (const auto& id : manifest->second.contents) {
        const auto found = revision.elements.find(id);
        if (found != revision.elements.end() && found->second.kind.is<Kind::Page>()) {
            pages.push_back(id);
        }
    }
    return pages;
}

}  // namespace

std::expected<document::Revision, store::Error> Section::document_revision(
    const ExGuid& space_id) const {
    owned();
    const auto space = spaces_.find(space_id);
    if (space == spaces_.end()) return fail(ErrorKind::NoActiveRevision);
    const Stored& stored = space->second.state;

    // Depth first from the roots. Encrypted objects (an earlier revision opened without a key)
    // are recorded but their references cannot be followed.
    std::map<ExGuid, const objects::Object*> recorded;
    bool encrypted = false;
    std::vector<ExGuid> stack;
    for (const auto& [role, root] : stored.roots()) stack.push_back(root);
    while (!stack.empty()) {
        const ExGuid id = stack.back();
        stack.pop_back();
        if (recorded.contains(id)) continue;
        const auto object = stored.objects().find(id);
        if (object == stored.objects().end())
            return fail(ErrorKind::DocumentObjectHasNoDeclaration);
        recorded.emplace(id, &object->second);
        if (std::holds_alternative<objects::Encrypted>(object->second.data)) {
            encrypted = true;
            continue;
        }
        auto references = object->second.references();
        if (!references) return std::unexpected(references.error());
        for (const auto& target : references->objects) {
            if (stored.objects().contains(target)) stack.push_back(target);
        }
    }
    if (!encrypted) {
        if (auto reached = stored.revision->reachable(); !reached) {
            return std::unexpected(reached.error());
        }
    }

    document::Revision revision;
    revision.roots = stored.roots();
    revision.backing = stored.revision;
    const Files payloads = files();
    for (const auto& [id, object] : recorded) {
        if (std::holds_alternative<objects::Encrypted>(object->data)) continue;
        auto element = Element::parse_with(*object, false, payloads);
        if (!element) return std::unexpected(element.error());
        drop_undeclared(*element, stored.objects());
        revision.elements.emplace_hint(revision.elements.end(), id, std::move(*element));
    }
    for (const auto& [id, element] : revision.elements) {
        if (auto checked = check_text(element, revision.elements); !checked) {
            return std::unexpected(checked.error());
        }
        if (auto checked = check_tags(element, revision.elements); !checked) {
            return std::unexpected(checked.error());
        }
    }
    return revision;
}

std::expected<page::Page, store::Error> Section::page(const ExGuid& space) const {
    auto revision = document_revision(space);
    if (!revision) return std::unexpected(revision.error());
    const auto pages = manifest_pages(*revision);
    if (pages.size() != 1) return fail(ErrorKind::ChooseOneActivePage);
    return page::Page::from_revision(*revision, pages.front());
}

namespace {

// The section node of the section space's revision and that revision, or why there is none.
struct SectionNode {
    document::Revision revision;
    const Element* node = nullptr;
};

std::expected<SectionNode, Error> section_node(std::expected<document::Revision, Error> read) {
    if (!read) return std::unexpected(read.error());
    SectionNode out{std::move(*read)};
    const auto root = out.revision.roots.find(CONTENT_ROLE);
    if (root == out.revision.roots.end()) return fail(ErrorKind::SectionRootIsUnavailable);
    const auto node = out.revision.elements.find(root->second);
    if (node == out.revision.elements.end()) return fail(ErrorKind::SectionRootIsUnavailable);
    out.node = &node->second;
    return out;
}

}  // namespace

std::expected<std::map<ExGuid, ExGuid>, store::Error> Section::series() {
    auto section = section_node(document_revision(root_));
    if (!section) return std::unexpected(section.error());
    std::vector<std::pair<ExGuid, ExGuid>> pairs;
    for (const auto& series_id : section->node->children) {
        const auto series = section->revision.elements.find(series_id);
        if (series == section->revision.elements.end()) continue;
        for (const auto& space : series->second.spaces) pairs.emplace_back(space, series_id);
    }
    std::ranges::stable_sort(pairs, {}, [](const auto& pair) { return pair.first; });
    std::map<ExGuid, ExGuid> out;
    for (const auto& [space, series_id] : pairs) out.insert_or_assign(space, series_id);
    return out;
}

std::expected<std::vector<PageEntry>, store::Error> Section::pages() {
    auto section = section_node(document_revision(root_));
    if (!section) return std::unexpected(section.error());
    std::vector<ExGuid> listed;
    for (const auto& series_id : section->node->children) {
        const auto series = section->revision.elements.find(series_id);
        if (series == section->revision.elements.end()) continue;
        listed.insert(listed.end(), series->second.spaces.begin(), series->second.spaces.end());
    }

    const Files payloads = files();
    const auto parse = [&payloads](const objects::Object& object) {
        return Element::parse_with(object, false, payloads);
    };
    std::vector<PageEntry> out;
    for (const auto& space_id : listed) {
        const auto space = spaces_.find(space_id);
        if (space == spaces_.end()) return fail(ErrorKind::NoActiveRevision);
        const Stored& stored = space->second.state;
        PageEntry entry{space_id, {}, 1};
        std::optional<std::string> title;
        if (const auto* metadata = root_object(stored, METADATA_ROLE)) {
            auto element = parse(*metadata);
            if (!element) return std::unexpected(element.error());
            if (const auto* found = element->kind.get<Kind::Metadata>()) {
                entry.level = found->level.value_or(1);
                title = found->title;
            }
        }
        if (!title) {
            if (const auto* manifest = root_object(stored, CONTENT_ROLE)) {
                auto element = parse(*manifest);
                if (!element) return std::unexpected(element.error());
                if (!element->contents.empty()) {
                    const auto page = stored.objects().find(element->contents.front());
                    if (page != stored.objects().end()) {
                        auto page_element = parse(page->second);
                        if (!page_element) return std::unexpected(page_element.error());
                        if (const auto* found = page_element->kind.get<Kind::Page>()) {
                            title = found->alternate_title;
                        }
                    }
                }
            }
        }
        entry.title = edit::without_fields(title.value_or(std::string{}));
        out.push_back(std::move(entry));
    }
    return out;
}

std::map<ExGuid, ExGuid> Section::revisions() const {
    owned();
    std::map<ExGuid, ExGuid> out;
    for (const auto& [id, space] : spaces_) {
        if (space.revision) out.emplace_hint(out.end(), id, *space.revision);
    }
    return out;
}

std::map<ExGuid, ExGuid> Section::newest() const {
    owned();
    std::map<ExGuid, ExGuid> out;
    for (const auto& [id, space] : spaces_) {
        if (space.sealed_revision) {
            out.emplace_hint(out.end(), id, *space.sealed_revision);
        } else if (space.revision) {
            out.emplace_hint(out.end(), id, *space.revision);
        }
    }
    return out;
}

}  // namespace onestore::section
