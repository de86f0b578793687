#pragma once

// Every stored object of every fixture file, for the writer's tests that patch and copy real
// property sets.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <set>

#include "base/tests/support/fixtures.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/tests/support/refusals.hpp"

namespace onestore::testing {

// Calls `visit` once for every distinct stored object of every labelled revision of every fixture
// store file; gives the number of files read. Files of the two formats the reader refuses by name
// are left out; any other file that does not index fails the test.
inline std::size_t for_each_stored_object(
    const std::function<void(const std::filesystem::path&, const revisions::ExGuid&,
                             const objects::Object&)>& visit) {
    std::size_t files = 0;
    for (const auto& path : store_files()) {
        const auto bytes = base::testing::read_file(path);
        auto store = store::Store::parse(store::make_image(bytes));
        EXPECT_TRUE(store.has_value()) << path << ": " << store.error();
        if (!store) continue;
        auto index = revisions::RevisionIndex::parse(*store);
        EXPECT_TRUE(index.has_value()) << path << ": " << index.error();
        if (!index) continue;
        ++files;
        std::set<const std::uint8_t*> seen;
        for (const auto& [space_id, space] : index->spaces()) {
            std::set<revisions::ExGuid> labelled;
            for (const auto& [key, revision] : space.labels) labelled.insert(revision);
            for (const auto& revision : labelled) {
                auto resolved = index->resolve(space_id, revision);
                EXPECT_TRUE(resolved.has_value()) << path << ": " << resolved.error();
                if (!resolved) continue;
                for (const auto& [id, object] : resolved->objects) {
                    const std::uint8_t* first = std::visit(
                        [](const auto& data) -> const std::uint8_t* {
                            using T = std::decay_t<decltype(data)>;
                            if constexpr (std::is_same_v<T, objects::File>) {
                                return data.reference.data();
                            } else {
                                return data.bytes.data();
                            }
                        },
                        object.data);
                    if (seen.insert(first).second) visit(path, id, object);
                }
            }
        }
    }
    return files;
}

}  // namespace onestore::testing
