// libFuzzer target: edits made from the input, applied through the operation writer to a page of
// a real section. The edits name what the page holds or anything else (other pages, made-up and
// all-zero identities, any range and value, NUL, lone surrogates and broken UTF-8 in texts), come
// at any time, from any author, and may meet a random source that fails. What callers rely on
// must hold: a refused edit leaves the section sealing to the image it had; `Failed` leaves it
// waiting to be reopened; an accepted edit seals to a transaction that turns the file into one
// that validates, and the file reopened reads every page the edit touched as the live section
// read it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "onestore/fuzz/page_ops.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/section/section.hpp"
#include "onestore/write/stamps.hpp"
#include "onestore/write/verify.hpp"

namespace {

namespace op = onestore::op;
namespace page = onestore::page;
namespace pages = onestore::pages;
namespace section = onestore::section;
using onestore::fuzz::Bytes;
using onestore::fuzz::Maker;
using onestore::revisions::ExGuid;
using onestore::revisions::Guid;

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "apply fuzz: %s\n", what);
    std::abort();
}

struct RealPage {
    ExGuid space;
    // What the page model and the stored elements name.
    std::vector<ExGuid> ids;
    page::Page page;
};

struct RealSection {
    std::filesystem::path path;
    std::vector<std::uint8_t> bytes;
    std::vector<RealPage> pages;
};

// Every section file under the fixtures in path order, so that an input picks the same section
// on every machine; each read when an input first picks it, which keeps the start of every fork
// job short.
std::vector<std::filesystem::path>& section_paths() {
    static std::vector<std::filesystem::path> paths;
    return paths;
}

// A section that needs a key or lists no page that reads has nothing to edit here (none); the
// store target and the tests look at why.
std::optional<RealSection> read_section(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    RealSection real{path, std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), {}};
    section::Arena arena;
    auto opened = section::Section::open(arena, real.bytes);
    if (!opened) return std::nullopt;
    auto listed = opened->pages();
    if (!listed) return std::nullopt;
    for (const auto& entry : *listed) {
        auto read = opened->page(entry.space);
        if (!read) continue;
        RealPage held{entry.space, onestore::fuzz::identities_of(*read), std::move(*read)};
        if (auto stored = opened->document_revision(entry.space)) {
            for (const auto& [id, element] : stored->elements) held.ids.push_back(id);
        }
        std::ranges::sort(held.ids);
        const auto repeats = std::ranges::unique(held.ids);
        held.ids.erase(repeats.begin(), repeats.end());
        real.pages.push_back(std::move(held));
    }
    if (real.pages.empty()) return std::nullopt;
    return real;
}

const RealSection* real_section(std::size_t index) {
    static std::map<std::size_t, std::optional<RealSection>> read;
    auto found = read.find(index);
    if (found == read.end()) {
        found = read.emplace(index, read_section(section_paths()[index])).first;
    }
    return found->second ? &*found->second : nullptr;
}

// Draws from the input's seed, failing at the draw the input names (or never), so that a
// finding replays exactly.
class Draws {
  public:
    Draws(std::uint64_t seed, std::optional<std::uint32_t> fail_at)
        : state_(seed), fail_at_(fail_at) {}

    bool operator()(std::span<std::uint8_t, 16> out) {
        if (fail_at_ && count_++ == *fail_at_) return false;
        for (std::size_t i = 0; i < out.size(); i += 8) {
            state_ += 0x9E3779B97F4A7C15ULL;
            std::uint64_t z = state_;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            z ^= z >> 31;
            for (std::size_t b = 0; b < 8; ++b) out[i + b] = static_cast<std::uint8_t>(z >> 8 * b);
        }
        return true;
    }

  private:
    std::uint64_t state_;
    std::optional<std::uint32_t> fail_at_;
    std::uint32_t count_ = 0;
};

// 2024-01-01 00:00:00 UTC in 100-ns ticks since 1601.
constexpr std::uint64_t AT = 133'485'408'000'000'000;

std::uint64_t edit_time(Bytes& in) {
    switch (in.byte() % 8) {
        case 0:
            return 0;  // before the Unix epoch
        case 1:
            return ~std::uint64_t{0};
        case 2:
            return std::uint64_t{in.u32()} << 32 | in.u32();
        default:
            return AT + in.u32();
    }
}

std::string author(Bytes& in) {
    switch (in.byte() % 16) {
        case 0: {
            std::string name = "Quillmere Fuzzer of the long name";
            name[in.below(name.size())] = '\0';
            return name;
        }
        case 1:
            return {};
        default:
            return "Quillmere Fuzzer";
    }
}

Guid guid(Bytes& in) {
    Guid out{};
    if (in.byte() % 8 == 0) return out;
    for (auto& b : out) b = in.byte();
    return out;
}

// A page space of the section, mostly; sometimes one that nothing bears.
ExGuid space_of(Bytes& in, Maker& make, const RealSection& real) {
    if (in.byte() < 224) return real.pages[in.below(real.pages.size())].space;
    return make.id();
}

std::optional<ExGuid> maybe_space(Bytes& in, Maker& make, const RealSection& real) {
    if (in.flag()) return std::nullopt;
    return space_of(in, make, real);
}

pages::PageCreation creation(Bytes& in, Maker& make, const RealSection& real) {
    pages::PageCreation c;
    c.guid = guid(in);
    c.series_guid = in.byte() % 16 == 0 ? c.guid : guid(in);
    c.before = maybe_space(in, make, real);
    if (in.flag()) c.title = make.text();
    c.author = make.text();
    c.created = in.u32();
    if (in.flag()) c.date = std::pair{make.text(), make.text()};
    if (in.flag()) c.kept = std::pair{guid(in), std::uint64_t{in.u32()} << 32 | in.u32()};
    if (in.flag()) c.title_font = make.text();
    if (in.flag()) c.title_color = in.u32();
    return c;
}

op::SectionOp section_op(Bytes& in, Maker& make, const RealSection& real) {
    using S = op::SectionOp;
    switch (in.byte() % S::COUNT) {
        case 0:
            return {S::Create{creation(in, make, real)}};
        case 1: {
            auto made = creation(in, make, real);
            return {S::Import{std::move(made), real.pages[in.below(real.pages.size())].page}};
        }
        case 2: {
            const auto of = space_of(in, make, real);
            auto made = creation(in, make, real);
            std::vector<ExGuid> objects;
            for (std::size_t n = in.byte() % 4; n > 0; --n) objects.push_back(make.id());
            return {S::Conflict{of, std::move(made), real.pages[in.below(real.pages.size())].page,
                                std::move(objects)}};
        }
        case 3: {
            std::vector<pages::PageEdit> edits;
            for (std::size_t n = in.byte() % 4; n > 0; --n) {
                pages::PageEdit edit;
                edit.guid = guid(in);
                edit.space = space_of(in, make, real);
                edit.level = in.flag() ? in.u32() : in.byte() % 5;
                if (in.flag()) {
                    edit.position.value = pages::PagePosition::Before{maybe_space(in, make, real)};
                }
                edits.push_back(edit);
            }
            return {S::Pages{std::move(edits)}};
        }
        case 4: {
            std::vector<ExGuid> doomed;
            for (std::size_t n = in.byte() % 3; n > 0; --n)
                doomed.push_back(space_of(in, make, real));
            return {S::Delete{std::move(doomed)}};
        }
        case 5:
            return {S::Color{in.flag() ? std::optional<std::uint32_t>{in.u32()} : std::nullopt}};
        case 6: {
            const auto of = space_of(in, make, real);
            return {S::RestoreVersion{of, make.id(), guid(in)}};
        }
        default: {
            const auto of = space_of(in, make, real);
            std::vector<ExGuid> versions;
            for (std::size_t n = in.byte() % 3; n > 0; --n) versions.push_back(make.id());
            return {S::DeleteVersions{of, std::move(versions)}};
        }
    }
}

// A paragraph of the page's outlines with the outline that holds it and the one after it there.
struct Held {
    ExGuid outline;
    const page::PageParagraph* paragraph;
    const page::PageParagraph* next;
};

std::vector<Held> paragraphs_of(const page::Page& p) {
    std::vector<Held> out;
    for (const auto& object : p.objects) {
        const auto* outline = std::get_if<page::Outline>(&object.value);
        if (outline == nullptr) continue;
        const auto& list = outline->paragraphs;
        for (std::size_t i = 0; i < list.size(); ++i) {
            out.push_back({outline->id, &list[i], i + 1 < list.size() ? &list[i + 1] : nullptr});
        }
    }
    return out;
}

// An identity no page holds: the made-up ones of the maker never end in 0x78.
ExGuid unused(Bytes& in) {
    ExGuid made;
    for (auto& b : made.guid) b = in.byte();
    made.guid[15] = 0x78;
    made.n = 1;
    return made;
}

// A change of a page object as the page holds it: a picture's place and text, a file's name, a
// stroke removed, an outline moved.
std::optional<op::PageOp> aimed_object(Bytes& in, const page::Page& p) {
    using P = op::PageOp;
    if (p.objects.empty()) return std::nullopt;
    const auto& object = p.objects[in.below(p.objects.size())].value;
    onestore::document::Layout moved;
    moved.x = static_cast<float>(in.byte());
    moved.y = static_cast<float>(in.byte());
    if (const auto* image = std::get_if<page::Image>(&object)) {
        return P{P::Picture{image->id, moved,
                            in.flag() ? std::optional<std::string>("A picture") : std::nullopt}};
    }
    if (const auto* file = std::get_if<page::Attachment>(&object)) {
        return P{P::Attachment{file->id, in.flag() ? "notes.txt" : "..\\CON:x", std::nullopt,
                               std::nullopt}};
    }
    if (const auto* ink = std::get_if<page::ink::Ink>(&object)) {
        std::vector<ExGuid> remove;
        if (!ink->strokes.empty()) remove.push_back(ink->strokes[in.below(ink->strokes.size())].id);
        return P{P::Strokes{ink->id, {}, std::move(remove)}};
    }
    if (const auto* outline = std::get_if<page::Outline>(&object)) {
        using onestore::outline::OutlineEdit;
        return P{P::Outline{outline->id, OutlineEdit{OutlineEdit::Position{*moved.x, *moved.y}}}};
    }
    return std::nullopt;
}

// A change of a table as the page holds it.
op::PageOp aimed_table(Bytes& in, const page::Table& table) {
    using P = op::PageOp;
    using E = op::TableEdit;
    const page::TableRow* row =
        table.rows.empty() ? nullptr : &table.rows[in.below(table.rows.size())];
    const page::TableCell* cell =
        row == nullptr || row->cells.empty() ? nullptr : &row->cells[in.below(row->cells.size())];
    switch (in.byte() % 4) {
        case 0:
            if (row != nullptr) return P{P::Table{table.id, E{E::DeleteRow{row->id}}}};
            break;
        case 1:
            if (cell != nullptr) {
                return P{P::Table{table.id, E{E::Cell{cell->id, in.u32(), {}}}}};
            }
            break;
        case 2:
            return P{P::Table{table.id, E{E::DeleteColumn{static_cast<std::uint32_t>(
                                            in.below(table.columns.size() + 1))}}}};
        default:
            break;
    }
    return P{P::Table{table.id, E{E::Borders{in.flag()}}}};
}

// An operation aimed at what the page holds, in ranges that fit and with plain text, so that
// edits get written and not only refused; none when the page has nothing it can aim at.
std::optional<op::PageOp> aimed(Bytes& in, Maker& make, const page::Page& p) {
    using P = op::PageOp;
    const auto held = paragraphs_of(p);
    if (held.empty() || in.byte() % 4 == 0) return aimed_object(in, p);
    const Held& at = held[in.below(held.size())];
    const auto& paragraph = *at.paragraph;
    const auto* text = paragraph.content.get_if<page::TextObject>();
    const auto* next = at.next != nullptr ? at.next->content.get_if<page::TextObject>() : nullptr;
    const auto n = text != nullptr ? page::text::utf16_length(text->text.text) : 0;
    const auto from = static_cast<std::uint32_t>(in.below(n + 1));
    const auto to = static_cast<std::uint32_t>(from + in.below(n - from + 1));
    static const char* const words[] = {"", "x", "typed words", "\xC3\xA9t\xC3\xA9",
                                        "\xF0\x9F\x98\x80"};
    const std::string word = words[in.byte() % std::size(words)];
    const auto fresh = [&] {
        page::PageParagraph made;
        made.id = unused(in);
        made.level = paragraph.level;
        made.content.value = page::TextObject{
            unused(in), std::nullopt, page::text::Paragraph::from_runs({{word, {}}}), {}};
        return made;
    };
    using onestore::formatting::TextAttribute;
    if (const auto* table = paragraph.content.table()) return aimed_table(in, *table);
    switch (in.byte() % 14) {
        case 0:
            if (text != nullptr) return P{P::Text{text->id, {from, to}, word}};
            break;
        case 1:
            if (text != nullptr) {
                return P{P::Format{text->id,
                                   {from, to},
                                   {TextAttribute{TextAttribute::Superscript{in.flag()}}},
                                   {}}};
            }
            break;
        case 2:
            return P{P::Insert{
                at.outline, in.flag() ? std::optional(paragraph.id) : std::nullopt, {fresh()}}};
        case 3:
            if (text != nullptr) return P{P::Split{text->id, from, unused(in), unused(in), {}}};
            break;
        case 4:
            if (text != nullptr && next != nullptr) return P{P::Join{text->id, next->id}};
            break;
        case 5:
            return P{P::Delete{paragraph.id}};
        case 6:
            return P{P::Level{paragraph.id, paragraph.level + in.byte() % 3 - 1}};
        case 7:
            return P{P::Move{
                paragraph.id, at.outline,
                at.next != nullptr && in.flag() ? std::optional(at.next->id) : std::nullopt}};
        case 8:
            return P{P::Paragraph{paragraph.id, static_cast<std::uint8_t>(in.byte() % 3),
                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt}};
        case 9:
            return P{P::Unstyle{paragraph.id}};
        case 10:
            if (text != nullptr) {
                return P{P::Link{
                    text->id,
                    {from, to},
                    in.flag() ? std::optional<std::string>("https://example.org/") : std::nullopt}};
            }
            break;
        case 11: {
            page::Outline outline;
            outline.id = unused(in);
            outline.layout.x = static_cast<float>(in.byte());
            outline.layout.y = static_cast<float>(in.byte());
            outline.paragraphs.push_back(fresh());
            outline.paragraphs.back().level = 1;
            return P{P::Add{page::PageObject{std::move(outline)}, std::nullopt}};
        }
        case 12:
            if (text != nullptr) {
                return P{P::Equation{text->id, page::text::Paragraph::from_runs({{"x+1", {}}})}};
            }
            break;
        default:
            break;
    }
    return make.page_op();
}

// What the section reads for every page the edit may have changed: the page list, then each
// page, by space; a page that does not read is kept as its refusal's sentence.
struct Reading {
    std::optional<std::vector<section::PageEntry>> listed;
    std::map<ExGuid, std::optional<page::Page>> pages;
    friend bool operator==(const Reading&, const Reading&) = default;
};

Reading read_back(section::Section& s, const std::set<ExGuid>& spaces) {
    Reading out;
    if (auto listed = s.pages()) out.listed = std::move(*listed);
    for (const auto& space : spaces) {
        auto read = s.page(space);
        out.pages.emplace(space, read ? std::optional<page::Page>(std::move(*read)) : std::nullopt);
    }
    return out;
}

// With QUILLMERE_FUZZ_TALLY set, how the edits ended and which kinds were written, printed at
// exit: what a run reached, which coverage counts do not tell.
struct Tally {
    bool on = std::getenv("QUILLMERE_FUZZ_TALLY") != nullptr;
    std::map<std::string, std::size_t> counts;
    void operator()(std::string key) {
        if (on) ++counts[std::move(key)];
    }
    ~Tally() {
        for (const auto& [key, count] : counts)
            std::fprintf(stderr, "%8zu %s\n", count, key.c_str());
    }
};

Tally& tally() {
    static Tally t;
    return t;
}

std::string name_of(const op::Op& o) {
    if (const auto* p = std::get_if<op::Op::Page>(&o.value)) return std::string(p->op.name());
    return "Section." + std::string(std::get<op::Op::Section>(o.value).op.name());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(QUILLMERE_FIXTURES_DIR)) {
        if (entry.path().extension() == ".one") section_paths().push_back(entry.path());
    }
    std::ranges::sort(section_paths());
    if (!section_paths().empty()) return 0;
    std::fprintf(stderr, "apply fuzz: no section under the fixtures\n");
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in({data, size});
    const RealSection* picked = real_section(in.below(section_paths().size()));
    if (picked == nullptr) return 0;
    const RealSection& real = *picked;
    const RealPage& chosen = real.pages[in.below(real.pages.size())];
    Maker make(in, chosen.ids, true);

    const std::string name = author(in);
    op::Edit edit;
    edit.at = edit_time(in);
    std::optional<std::uint32_t> fail_at;
    if (in.byte() % 8 == 0) fail_at = in.byte() % 16;
    Draws draws(std::uint64_t{in.u32()} << 32 | in.u32(), fail_at);
    bool whole_section = false;
    std::set<ExGuid> touched;
    for (std::size_t n = in.byte() % 6; n > 0 && in.more(); --n) {
        const auto pick = in.byte();
        if (pick < 244) {
            // Mostly the chosen page; sometimes another page or a space nothing bears.
            const ExGuid space = pick < 224 ? chosen.space : space_of(in, make, real);
            touched.insert(space);
            auto made = pick < 96 ? aimed(in, make, chosen.page) : std::nullopt;
            edit.ops.push_back(op::Op{op::Op::Page{space, made ? *made : make.page_op()}});
        } else {
            whole_section = true;
            edit.ops.push_back(op::Op{op::Op::Section{section_op(in, make, real)}});
        }
    }
    if (whole_section) {
        for (const auto& p : real.pages) touched.insert(p.space);
    }

    section::Arena arena;
    auto opened = section::Section::open(arena, real.bytes);
    require(opened.has_value(), "a section that opened once no longer opens");
    section::Section& s = *opened;
    const auto image = s.image();

    const onestore::write::RandomSource random = std::ref(draws);
    const auto applied = op::apply::apply(s, name, edit, random);
    require(!onestore::create::CLOCK.has_value(), "the edit time outlived the edit");

    const onestore::write::RandomSource sealing = Draws(~std::uint64_t{0}, std::nullopt);
    if (tally().on) {
        std::string kinds;
        for (const auto& o : edit.ops) {
            if (applied) tally()("written " + name_of(o));
            kinds += (kinds.empty() ? "" : ",") + name_of(o);
        }
        if (!applied) tally()("refused " + applied.error().to_string() + " [" + kinds + "]");
    }
    if (!applied) {
        if (applied.error().kind == op::OpError::Kind::Failed) {
            require(s.needs_reopen(), "a failed edit does not ask for a reopen");
            return 0;
        }
        require(!s.needs_reopen(), "a refused edit asks for a reopen");
        auto sealed = s.seal_as({}, sealing);
        require(sealed.has_value(), "a refused edit left a section that does not seal");
        require(!sealed->has_value(), "a refused edit left something to write");
        require(s.image() == image, "a refused edit changed the image");
        return 0;
    }
    require(!s.needs_reopen(), "an accepted edit asks for a reopen");

    const Reading live = read_back(s, touched);
    auto sealed = s.seal_as({}, sealing);
    require(sealed.has_value(), "an accepted edit does not seal");
    if (!sealed->has_value()) {
        require(s.image() == image, "a seal that wrote nothing changed the image");
        return 0;
    }
    std::vector<std::uint8_t> written = real.bytes;
    require((*sealed)->apply(written).has_value(), "the sealed transaction does not apply");
    require(written == s.image(), "the sealed section is not the file its transaction gives");
    require(onestore::write::check(written).has_value(), "the written file does not validate");

    section::Arena again;
    auto reopened = section::Section::open(again, written);
    require(reopened.has_value(), "the written file does not reopen");
    for (const auto& [space, p] : live.pages) {
        // A page the edit left readable reads back; one it named but could not be is absent.
        if (p) require(reopened->page(space).has_value(), "an edited page does not read back");
    }
    require(read_back(*reopened, touched) == live, "the reopened pages differ from the live ones");
    return 0;
}
