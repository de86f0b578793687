/*
 * Turns a page into JSON, stores it as a row of the assets table and reads such rows back.
 * kept_text makes the JSON in a secret buffer, keep writes it, sealed if a key is given, and
 * kept_pages undoes both steps for kept_sentence to put into words. Reading needs the same choice
 * of key as writing, since nothing in a row tells sealed bytes from plain ones.
 */
#include "notebook/section_thread/kept.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/crypto/aead.hpp"
#include "onestore/json/reader.hpp"
#include "onestore/json/writer.hpp"

namespace notebook::section_thread {

namespace {

constexpr std::string_view PREFIX = "kept page ";

[[nodiscard]] std::unexpected<Error> database(sqlite::Error error) {
    return std::unexpected(Error::database(std::move(error)));
}

// Text that is not JSON and JSON that is not a page both report this one error.
[[nodiscard]] std::unexpected<Error> damaged() {
    return std::unexpected(Error::io(Sentence::SealedEditDamaged));
}

// "kept page <page> <time>": the page and the time back from a row's name.
[[nodiscard]] bool parsed(std::string_view name, KeptPage& out) {
    if (!name.starts_with(PREFIX)) return false;
    name.remove_prefix(PREFIX.size());
    // Splitting at the last space leaves everything before it to the page: after the prefix, "P
    // 17" gives page text "P" and time 17.
    const auto space = name.rfind(' ');
    if (space == std::string_view::npos) return false;
    const std::string_view time = name.substr(space + 1);
    const auto [end, error] = std::from_chars(time.data(), time.data() + time.size(), out.at);
    // The end check refuses a time such as "17x", which from_chars would read as 17; a number too
    // large is refused through the error code.
    if (error != std::errc{} || end != time.data() + time.size()) return false;
    auto page = ExGuid::from_str(name.substr(0, space));
    if (!page) return false;
    out.page = *page;
    return true;
}

}  // namespace

Result<KeptText> kept_text(const ExGuid& page, std::uint64_t at,
                           const onestore::page::Page& content) {
    onestore::json::TextWriter::Secret plain;
    onestore::json::TextWriter writer(plain);
    content.serialize(writer);
    // The writer is asked once, after the whole page has gone through it, whether the JSON came
    // out complete.
    if (auto written = writer.result(); !written) {
        return std::unexpected(Error::io(IoKind::InvalidData, written.error().message));
    }
    return KeptText{page, at, base::crypto::SecretBytes(std::span<const std::uint8_t>(plain))};
}

Result<void> keep(Connection& connection, const queue::Key* key, const KeptText& kept) {
    const base::crypto::SecretBytes& text = kept.json;
    std::vector<std::uint8_t> stored;
    if (key != nullptr) {
        auto sealed = queue::seal(*key, KEPT_PAGE_PURPOSE, text.span());
        if (!sealed) return std::unexpected(std::move(sealed.error()));
        stored = std::move(*sealed);
    } else {
        stored.assign(text.span().begin(), text.span().end());
    }
    // The digest covers the bytes as stored, so for a protected section it is that of the sealed
    // form, not of the JSON.
    const auto digest = base::crypto::sha256(stored);
    const std::string name =
        std::string(PREFIX) + kept.page.to_string() + " " + std::to_string(kept.at);
    // The name includes the time, so the same page kept again later gets a row name of its own and
    // does not replace the earlier one.
    auto statement =
        connection.cached("INSERT OR REPLACE INTO assets(name, data, sha256) VALUES (?1, ?2, ?3)");
    if (!statement) return database(statement.error());
    // Each step runs only if the one before succeeded, so the error reported is the first one.
    auto done = (*statement)->bind_text(1, name);
    if (done) done = (*statement)->bind_blob(2, stored);
    if (done) done = (*statement)->bind_blob(3, digest);
    if (done) done = (*statement)->run();
    if (!done) return database(done.error());
    return {};
}

Result<std::vector<KeptPage>> kept_pages(Connection& connection, const queue::Key* key) {
    auto statement = connection.cached("SELECT name, data FROM assets WHERE name LIKE ?1");
    if (!statement) return database(statement.error());
    if (auto bound = (*statement)->bind_text(1, std::string(PREFIX) + "%"); !bound) {
        return database(bound.error());
    }
    std::vector<KeptPage> out;
    for (;;) {
        auto row = (*statement)->step();
        if (!row) return database(row.error());
        if (!*row) break;
        auto name = (*statement)->text(0);
        if (!name) return database(name.error());
        KeptPage kept;
        // LIKE ignores ASCII case in SQLite by default, so the match is checked again here. A name
        // that does not fit is skipped, while a fitting row whose content cannot be read fails the
        // whole call.
        if (!*name || !parsed(**name, kept)) continue;
        const auto data = (*statement)->blob(1);
        base::crypto::SecretBytes text;
        if (key != nullptr) {
            auto opened = queue::open(*key, KEPT_PAGE_PURPOSE, data);
            if (!opened) return std::unexpected(std::move(opened.error()));
            text = std::move(*opened);
        } else {
            text = base::crypto::SecretBytes(data);
        }
        const auto* begin = reinterpret_cast<const char*>(text.data());
        // The last argument turns exceptions off: malformed text gives a discarded value, tested
        // next.
        auto tree = nlohmann::json::parse(begin, begin + text.size(), nullptr, false);
        if (tree.is_discarded()) return damaged();
        auto page = onestore::page::Page::deserialize(tree);
        if (!page) return damaged();
        kept.content = std::move(*page);
        out.push_back(std::move(kept));
    }
    // The sort is not stable, so pages kept at the same time may come in either order.
    std::ranges::sort(out, {}, &KeptPage::at);
    return out;
}

Result<std::optional<std::string>> kept_sentence(Connection& connection, const queue::Key* key) {
    auto kept = kept_pages(connection, key);
    if (!kept) return std::unexpected(std::move(kept.error()));
    if (kept->empty()) return std::nullopt;
    std::string sentence = "The section file could not take ";
    // Two pages, one titled Plans and one without a title, give: "Plans", an untitled page; this
    // device keeps their versions in the cache.
    for (std::size_t i = 0; i < kept->size(); ++i) {
        if (i != 0) sentence += ", ";
        const std::string& title = (*kept)[i].content.title;
        sentence += title.empty() ? std::string("an untitled page") : "\"" + title + "\"";
    }
    sentence += kept->size() == 1 ? "; this device keeps its version in the cache"
                                  : "; this device keeps their versions in the cache";
    return sentence;
}

}  // namespace notebook::section_thread
