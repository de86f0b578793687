// What every stored object of every fixture reads as through the element reader, pinned: every
// revision of every object space is resolved and each of its objects read, and so is a handful of
// damaged copies of each property set (bytes changed, the blob cut short), so that both what a
// sound object reads as and which fault a broken one reports first are fixed. One line per file in
// real_elements.digests beside this file: the number of distinct results and a digest of them. To
// record the digests again after a change that is meant to change what elements read, run with
// QUILLMERE_WRITE_DIGESTS naming the file to write.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/document/element.hpp"
#include "onestore/document/format.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/digests.hpp"
#include "onestore/tests/support/real_cases.hpp"

namespace onestore::document {
namespace {

const std::filesystem::path DIGESTS =
    std::filesystem::path(QUILLMERE_ONESTORE_TESTS_DIR) / "document" / "real_elements.digests";

using testing::fnv1a;

// Every field of an element, in declared order; bytes by length and digest.
class Print {
  public:
    std::string text;

    void put(std::string_view s) {
        text += s;
        text += ' ';
    }
    void put(const char* s) { put(std::string_view(s)); }
    void put(const std::string& s) { put(std::string_view(s)); }
    void put(std::uint64_t value) { put(std::to_string(value)); }
    void put(const ExGuid& id) { put(id.to_string()); }
    void put(const Guid& guid) { put(ExGuid{guid, 0}.to_string()); }
    void put(std::span<const std::uint8_t> bytes) {
        put(std::uint64_t{bytes.size()});
        put(fnv1a(bytes));
    }
    template <class T>
    void put_optional(const T& value) {
        if (value.has_value()) {
            put(*value);
        } else {
            put("-");
        }
    }
    // Any list with a size and a range: a vector or an element's compact one.
    template <class List>
    void put_list(const List& values) {
        put(std::uint64_t{values.size()});
        for (const auto& value : values) put(value);
    }

    void put(const Tag& tag) {
        put_optional(tag.definition);
        put_number(tag.action_type);
        put_number(tag.shape);
        put_number(tag.property_status);
        put(std::uint64_t{tag.status});
        put_number(tag.created);
        put_number(tag.completed);
        put_number(tag.start);
        put_number(tag.due);
        put_optional(tag.task_id);
        put(tag.extra_set);
    }
    template <class T>
    void put_number(const T& value) {
        if (value.has_value()) {
            put(std::uint64_t{*value});
        } else {
            put("-");
        }
    }
    void put(const Field& field) {
        put(std::uint64_t{field.id});
        put(std::uint64_t{field.value.index()});
        std::visit(
            [this](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, Field::Bytes>) {
                    put(value.bytes);
                } else if constexpr (std::is_same_v<T, Field::Sets>) {
                    put(std::uint64_t{value.start});
                    put(std::uint64_t{value.end});
                } else if constexpr (!std::is_same_v<T, Field::Flag>) {
                    put_list(value.ids);
                }
            },
            field.value);
    }
    void put(const VectorBox<Field>& set) { put_list(set); }

    void put(const Kind& kind) {
        std::vector<std::uint8_t> json;
        json::TextWriter writer(json);
        kind.serialize(writer);
        put(writer.ok() ? std::string(json.begin(), json.end()) : std::string("unwritable"));
        // The views the serialized form leaves out.
        if (const auto* file = kind.get<Kind::File>()) {
            if (file->payload) {
                put(*file->payload);
            } else {
                put("no payload");
            }
        }
        if (const auto* encrypted = kind.get<Kind::Encrypted>()) put(encrypted->ciphertext);
    }

    void put(const Element& element) {
        put(std::uint64_t{element.jcid});
        put_list(element.children);
        put_list(element.contents);
        put_list(element.structure);
        put_list(element.spaces);
        put_number(element.level);
        put(element.layout->debug());
        put(element.format->debug());
        put_list(element.tags);
        put_list(element.media);
        put_number(element.media_time);
        put_number(element.created);
        put_number(element.modified);
        put_optional(element.author);
        put_optional(element.last_author);
        put(element.kind);
        put_list(element.extra);
    }
};

std::string result_of(const objects::Object& object, bool table_of_contents,
                      const PayloadAccess& payloads) {
    const auto element = Element::parse_with(object, table_of_contents, payloads);
    if (!element) return "refused " + element.error().to_string();
    Print print;
    print.put(*element);
    return std::move(print.text);
}

// Damaged copies of a property set: bytes changed at spread positions, and the blob cut short. The
// positions follow from the blob, so every run makes the same copies.
std::vector<std::vector<std::uint8_t>> damaged(std::span<const std::uint8_t> blob) {
    std::vector<std::vector<std::uint8_t>> out;
    if (blob.empty()) return out;
    std::uint64_t state = fnv1a(blob) | 1;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 3; ++i) {
        std::vector<std::uint8_t> copy(blob.begin(), blob.end());
        const std::size_t at = next() % copy.size();
        copy[at] = static_cast<std::uint8_t>(copy[at] ^ (1u << (next() % 8)));
        out.push_back(std::move(copy));
    }
    // A PropertyID's type bits, where the top-level set's PropertyIDs may begin.
    {
        std::vector<std::uint8_t> copy(blob.begin(), blob.end());
        const std::size_t at = next() % copy.size();
        copy[at] = static_cast<std::uint8_t>(next());
        out.push_back(std::move(copy));
    }
    out.emplace_back(blob.begin(),
                     blob.begin() + static_cast<std::ptrdiff_t>(next() % blob.size()));
    return out;
}

// "file<TAB>distinct results<TAB>digest", or the refusal of the file itself.
std::string line_of(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    auto store = store::Store::parse(store::make_image(bytes));
    if (!store) return name + "\trefused\t" + store.error().to_string();
    auto index = revisions::RevisionIndex::parse(*store);
    if (!index) return name + "\trefused\t" + index.error().to_string();
    const bool table_of_contents = store->header().kind == store::FileKind::TableOfContents;
    const PayloadAccess payloads = [&store](const Guid& guid) { return store->file_data(guid); };

    // The same stored object under the same table reads the same, so each is read once.
    std::set<std::tuple<const std::uint8_t*, std::size_t, const void*, std::uint32_t>> seen;
    std::set<std::string> results;
    for (const auto& [space_id, space] : index->spaces()) {
        for (const auto& [revision_id, revision] : space.revisions) {
            const auto resolved = index->resolve(space_id, revision_id);
            if (!resolved) continue;
            for (const auto& [object_id, object] : resolved->objects) {
                const auto stored = objects::stored_bytes(object.data);
                if (!seen.emplace(stored.data(), stored.size(), object.global_ids.get(),
                                  object.jcid)
                         .second) {
                    continue;
                }
                results.insert(result_of(object, table_of_contents, payloads));
                const auto* properties = std::get_if<objects::Properties>(&object.data);
                if (properties == nullptr) continue;
                for (const auto& copy : damaged(properties->bytes)) {
                    objects::Object changed = object;
                    changed.data = objects::Properties{copy};
                    results.insert("damaged " + result_of(changed, table_of_contents, payloads));
                }
            }
        }
    }
    std::uint64_t digest = 0xCBF29CE484222325u;
    for (const auto& result : results) digest = fnv1a(result, fnv1a("\n", digest));
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    return name + "\t" + std::to_string(results.size()) + "\t" + hex;
}

// A fixture file's name in the recorded lines: its path under the fixtures folder.
std::string recorded_name(const std::filesystem::path& path) {
    return std::filesystem::relative(path, base::testing::real_fixtures().parent_path())
        .generic_string();
}

// The recorded lines, each by the file it names (the text before its first tab), in order.
std::vector<std::pair<std::string, std::string>> recorded_lines() {
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream in(DIGESTS);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) out.emplace_back(line.substr(0, line.find('\t')), line);
    }
    return out;
}

// One case per fixture file, so that the files are read side by side.
class RealElements : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(RealElements, EveryObjectOfEveryFixtureReadsAsRecorded) {
    const auto name = recorded_name(GetParam());
    const auto recorded = recorded_lines();
    const auto found = std::find_if(recorded.begin(), recorded.end(),
                                    [&](const auto& line) { return line.first == name; });
    ASSERT_NE(found, recorded.end()) << name << " has no recorded line in " << DIGESTS.string();
    EXPECT_EQ(line_of(name, base::testing::read_file(GetParam())), found->second);
}

INSTANTIATE_TEST_SUITE_P(Files, RealElements, ::testing::ValuesIn(testing::file_cases({}, true)),
                         testing::case_name);
// Without the fixtures folder there are no cases; the test below says so.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealElements);

// The recorded lines name every fixture file, in order, and no other; with QUILLMERE_WRITE_DIGESTS
// set, every file is read and the lines recorded anew.
TEST(RealElementsFiles, EveryFixtureHasItsRecordedLine) {
    const auto fixtures = base::testing::real_fixtures().parent_path();
    const auto files = base::testing::every_fixture_file();
    if (files.empty()) GTEST_SKIP() << "real notebook files not found in " << fixtures.string();

    if (const char* out = std::getenv("QUILLMERE_WRITE_DIGESTS"); out != nullptr && *out != '\0') {
        std::vector<std::string> actual;
        for (const auto& path : files) {
            actual.push_back(line_of(recorded_name(path), base::testing::read_file(path)));
        }
        testing::expect_as_recorded(actual, DIGESTS);
        return;
    }
    std::vector<std::string> names, recorded;
    for (const auto& path : files) names.push_back(recorded_name(path));
    for (const auto& [file, line] : recorded_lines()) recorded.push_back(file);
    EXPECT_EQ(names, recorded);
}

}  // namespace
}  // namespace onestore::document
