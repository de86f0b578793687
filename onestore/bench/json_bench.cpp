// Reading and writing JSON text on a generated 10 MB document of paragraph-like records, beside
// nlohmann's parse and dump of the same text in the same run. Figures are bytes of text per second.
#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "onestore/json/identity.hpp"
#include "onestore/json/read.hpp"
#include "onestore/json/writer.hpp"

namespace {

namespace json = onestore::json;
using onestore::revisions::ExGuid;

struct Span {
    std::uint32_t end = 0;
    float size = 0;
    bool bold = false;
};

// One generated record. Its members cover identities, an optional, a string, a list of records, a
// list of identities and a fixed-size array, so both directions exercise each of these forms.
struct Paragraph {
    ExGuid id;
    std::optional<ExGuid> parent;
    std::uint32_t level = 0;
    std::string text;
    std::vector<Span> spans;
    std::vector<ExGuid> lists;
    std::array<float, 2> offset{};
    bool collapsed = false;
};

// `read_span` chooses its member by position in this table, so a reordered entry needs the same
// change there. The names must match the keys `write_paragraph` writes.
constexpr json::Field SPAN_FIELDS[] = {{"end"}, {"size"}, {"bold", json::Presence::Defaulted}};
constexpr json::Record SPAN{"Span", SPAN_FIELDS};
// The positions here are the case numbers in `read_paragraph`: `id` is 0 and `collapsed`, the
// last, is 7 and falls to the default case.
constexpr json::Field PARAGRAPH_FIELDS[] = {
    {"id"},     {"parent", json::Presence::Optional},    {"level"}, {"text"}, {"spans"}, {"lists"},
    {"offset"}, {"collapsed", json::Presence::Defaulted}};
constexpr json::Record PARAGRAPH{"Paragraph", PARAGRAPH_FIELDS};

// Stores a value that was read, or passes its error on and leaves the field as it was. It gives
// every branch of the callbacks the same return type, which their lambdas need. `T` is deduced
// from both arguments, so the reader's value type must match the field's exactly.
template <class T>
[[nodiscard]] std::expected<void, json::Error> into(T& field, std::expected<T, json::Error> read) {
    if (!read) return std::unexpected(read.error());
    field = std::move(*read);
    return {};
}

[[nodiscard]] std::expected<Span, json::Error> read_span(json::Reader& in) {
    Span s;
    auto done = json::read_record(in, SPAN, [&](std::size_t i, json::Reader& v) {
        if (i == 0) return into(s.end, json::read_integer<std::uint32_t>(v));
        if (i == 1) return into(s.size, json::read_f32(v));
        return into(s.bold, json::read_bool(v));
    });
    // A failure in any field discards the half-filled span.
    if (!done) return std::unexpected(done.error());
    return s;
}

[[nodiscard]] std::expected<Paragraph, json::Error> read_paragraph(json::Reader& in) {
    Paragraph p;
    auto done = json::read_record(in, PARAGRAPH, [&](std::size_t i, json::Reader& v) {
        switch (i) {
            case 0:
                return into(p.id, json::read_identity(v));
            case 1:
                return into(p.parent, json::read_optional_identity(v));
            case 2:
                return into(p.level, json::read_integer<std::uint32_t>(v));
            case 3:
                return into(p.text, json::read_string(v));
            case 4:
                // Each list element goes through `read_span`, so an error inside a span ends the
                // paragraph as well.
                return into(p.spans, json::read_list(v, read_span));
            case 5:
                return into(p.lists, json::read_identity_list(v));
            case 6:
                return into(p.offset, json::read_fixed<2>(
                                          v, [](json::Reader& r) { return json::read_f32(r); }));
            default:
                return into(p.collapsed, json::read_bool(v));
        }
    });
    if (!done) return std::unexpected(done.error());
    return p;
}

// Writes the keys in the order of `PARAGRAPH_FIELDS`, each followed by one value. Every key is
// written for every paragraph, `parent` included when there is none and `collapsed` when it is
// false.
void write_paragraph(json::Writer& w, const Paragraph& p) {
    w.begin_object();
    w.key("id");
    json::write_identity(w, p.id);
    w.key("parent");
    json::write_optional_identity(w, p.parent);
    w.key("level");
    w.unsigned_integer(p.level);
    w.key("text");
    w.string(p.text);
    w.key("spans");
    w.begin_array();
    for (const auto& s : p.spans) {
        w.begin_object();
        w.key("end");
        w.unsigned_integer(s.end);
        w.key("size");
        w.f32(s.size);
        w.key("bold");
        w.boolean(s.bold);
        w.end_object();
    }
    w.end_array();
    w.key("lists");
    json::write_identity_list(w, p.lists);
    w.key("offset");
    w.begin_array();
    w.f32(p.offset[0]);
    w.f32(p.offset[1]);
    w.end_array();
    w.key("collapsed");
    w.boolean(p.collapsed);
    w.end_object();
}

std::vector<Paragraph> generate(std::size_t target_bytes) {
    // The fixed seed, with plain remainders in place of library distributions, gives the same
    // document on every run, so figures can be compared. Adding, removing or moving a draw changes
    // everything generated after it.
    std::mt19937 random(26);
    // Some words hold quotes, a line break or a tab, which JSON must escape, and some hold
    // multi-byte UTF-8, so strings are more than plain ASCII copying.
    const char* words[] = {"note",       "caf\xc3\xa9", "meeting",
                           "\"quoted\"", "line\nbreak", "\xe6\x97\xa5\xe6\x9c\xac",
                           "tab\there",  "plain",       "words",
                           "of",         "text"};
    std::vector<Paragraph> out;
    std::size_t bytes = 0;
    while (bytes < target_bytes) {
        Paragraph p;
        for (auto& b : p.id.guid) b = static_cast<std::uint8_t>(random());
        p.id.n = random() % 1000;
        if (random() % 2) p.parent = p.id;
        p.level = random() % 8;
        // Between 5 and 44 words.
        const auto count = 5 + random() % 40;
        for (std::uint32_t i = 0; i < count; ++i) {
            p.text += words[random() % std::size(words)];
            p.text += ' ';
        }
        // The bound is drawn anew at each test. It lies between 1 and 4, so a paragraph has at
        // least one span and at most four.
        for (std::uint32_t i = 0; i < 1 + random() % 4; ++i) {
            p.spans.push_back(Span{static_cast<std::uint32_t>(random() % 400),
                                   static_cast<float>(random() % 4000) / 100.0f,
                                   random() % 3 == 0});
        }
        if (random() % 3 == 0) p.lists.push_back(p.id);
        // Up to about 4295 and 143. Most of these values have no short decimal form, which gives
        // the number code real digits to handle.
        p.offset = {static_cast<float>(random()) / 1e6f,
                    static_cast<float>(random() % 1000) / 7.0f};
        p.collapsed = random() % 5 == 0;
        // An estimate of the record's JSON size: 200 for identities, keys and numbers, and 40 for
        // each span. Text of 150 bytes with two spans counts as 430. The real document therefore
        // only comes near the target.
        bytes += 200 + p.text.size() + p.spans.size() * 40;
        out.push_back(std::move(p));
    }
    return out;
}

void write_document(json::Writer& w, const std::vector<Paragraph>& paragraphs) {
    w.begin_array();
    for (const auto& p : paragraphs) write_paragraph(w, p);
    w.end_array();
}

const std::vector<Paragraph>& paragraphs() {
    // Generated on the first call and shared afterwards, so the writing benchmarks use the very
    // records that `document` was written from.
    static const auto generated = generate(10'000'000);
    return generated;
}

// Built once, on first use. The benchmarks call it ahead of their timed loops, which keeps
// generating and writing the text out of the figures.
const std::string& document() {
    static const std::string text = [] {
        const auto bytes =
            json::write_text([](json::Writer& w) { write_document(w, paragraphs()); });
        return std::string(bytes->begin(), bytes->end());
    }();
    return text;
}

void BM_ReadText(benchmark::State& state) {
    const auto& text = document();
    for (auto _ : state) {
        // Builds the full vector of paragraphs. It is destroyed at the end of each pass, so
        // freeing it is timed too.
        auto read = json::read_text(
            text, [](json::Reader& in) { return json::read_list(in, read_paragraph); });
        if (!read) state.SkipWithError(read.error().to_string().c_str());
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    // The true size, since `generate` works to an estimate.
    state.counters["document_bytes"] = static_cast<double>(text.size());
}

// Passes over the whole document without building any paragraph; set against `BM_ReadText`, it
// shows what filling the records costs.
void BM_SkipText(benchmark::State& state) {
    const auto& text = document();
    for (auto _ : state) {
        json::Reader in(text);
        auto done = in.skip();
        if (!done) state.SkipWithError(done.error().to_string().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WriteText(benchmark::State& state) {
    // Needed for its size, and it also makes the paragraphs, so the call to `paragraphs` inside
    // the loop only returns them.
    const auto& text = document();
    for (auto _ : state) {
        std::vector<std::uint8_t> out;
        // Room for the whole text up front, so that growing the vector does not count as writing.
        out.reserve(text.size());
        json::TextWriter writer(out);
        write_document(writer, paragraphs());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WriteCapped(benchmark::State& state) {
    const auto& text = document();
    for (auto _ : state) {
        // The same writing as `BM_WriteText` into a `CappedSink`, with no room reserved, so the
        // two differ only in where the bytes go.
        json::CappedSink sink;
        json::TextWriter writer(sink);
        write_document(writer, paragraphs());
        // The write calls return nothing here, so a refusal shows only when the writer is asked at
        // the end.
        if (!writer.ok()) state.SkipWithError("refused");
        benchmark::DoNotOptimize(sink.bytes().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_NlohmannParse(benchmark::State& state) {
    const auto& text = document();
    for (auto _ : state) {
        // No callback, and exceptions off: text that does not parse would give a discarded value
        // instead of throwing. The result is a generic tree, not typed records as in
        // `BM_ReadText`.
        auto tree = nlohmann::json::parse(text, nullptr, false);
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_NlohmannDump(benchmark::State& state) {
    const auto& text = document();
    // Parsed once outside the loop, so only `dump` is timed.
    const auto tree = nlohmann::json::parse(text, nullptr, false);
    for (auto _ : state) {
        auto dumped = tree.dump();
        benchmark::DoNotOptimize(dumped);
    }
    // Counts the input text's bytes, not the dumped ones, so that every benchmark here divides the
    // same amount by its time.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ReadText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkipText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCapped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines `main`, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
