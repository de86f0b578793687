#pragma once

// Notebooks for the structure tests: a writable copy of the real study notebook or an empty
// folder, opened over a storage that records the calls that change files and can be told to
// fail one of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/session/directory.hpp"
#include "notebook/session/notebook.hpp"
#include "notebook/tests/session/forwarding.hpp"

namespace notebook::session::testing {

namespace fs = std::filesystem;

inline fs::path study_notes() {
    return base::testing::real_fixtures().parent_path() / "notebooks" / "study-notes";
}

// A writable copy of a fixture folder (the fixtures are read-only).
inline void copy_in(const fs::path& from, const fs::path& to) {
    fs::copy(from, to, fs::copy_options::recursive);
    fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(to)) {
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    }
}

// The local storage, with each changing call recorded as "op path" and an optional failure for
// the first call of an op whose path matches.
class Recording final : public Forwarding {
  public:
    explicit Recording(fs::path root) : Forwarding(inner_), inner_(std::move(root)) {}

    std::vector<std::string> calls;
    // op name to (path, error): that call fails with the error instead of running.
    std::map<std::string, std::pair<std::string, Error>> failures;

    [[nodiscard]] Result<void> create(std::string_view path,
                                      std::span<const std::uint8_t> bytes) override {
        if (auto failed = fail("create", path)) return std::unexpected(*failed);
        return inner_.create(path, bytes);
    }
    [[nodiscard]] Result<void> create_directory(std::string_view path) override {
        if (auto failed = fail("create_directory", path)) return std::unexpected(*failed);
        return inner_.create_directory(path);
    }
    [[nodiscard]] Result<void> rename(std::string_view from, std::string_view to) override {
        if (auto failed = fail("rename", from)) return std::unexpected(*failed);
        return inner_.rename(from, to);
    }
    [[nodiscard]] Result<void> delete_(std::string_view path) override {
        if (auto failed = fail("delete", path)) return std::unexpected(*failed);
        return inner_.delete_(path);
    }
    [[nodiscard]] Result<void> place(std::string_view path, const Identity16& ancestor,
                                     std::string_view name) override {
        if (auto failed = fail("place", path)) return std::unexpected(*failed);
        return inner_.place(path, ancestor, name);
    }
    [[nodiscard]] Result<void> commit(std::string_view path,
                                      const Transaction& transaction) override {
        if (auto failed = fail("commit", path)) return std::unexpected(*failed);
        return inner_.commit(path, transaction);
    }
    [[nodiscard]] Result<void> rename_unchanged(std::string_view from, std::string_view to,
                                                const Stamp& stamp) override {
        if (auto failed = fail("rename_unchanged", from)) return std::unexpected(*failed);
        return inner_.rename_unchanged(from, to, stamp);
    }

  private:
    [[nodiscard]] std::optional<Error> fail(const std::string& op, std::string_view path) {
        calls.push_back(op + " " + std::string(path));
        const auto failure = failures.find(op);
        if (failure == failures.end() || failure->second.first != path) return std::nullopt;
        Error error = failure->second.second;
        failures.erase(failure);
        return error;
    }

    Directory inner_;
};

// A notebook folder in a scratch folder, opened over `Recording`.
struct Book {
    base::testing::ScratchFolder scratch;
    fs::path root = scratch / "Book";
    fs::path cache = scratch / "cache";
    Recording* storage = nullptr;

    Book() { fs::create_directories(root); }

    // The study notebook copied in as the notebook folder.
    static bool study(Book& book) {
        if (!base::testing::have_real_fixtures()) return false;
        fs::remove(book.root);
        copy_in(study_notes(), book.root);
        return true;
    }

    Notebook open() {
        auto canonical = fs::canonical(root);
        auto recording = std::make_unique<Recording>(canonical);
        storage = recording.get();
        auto notebook = Notebook::with(std::move(recording), canonical, cache);
        EXPECT_TRUE(notebook.has_value()) << notebook.error();
        return std::move(*notebook);
    }

    Bytes bytes(const std::string& path) const { return base::testing::read_file(root / path); }

    // How many times the storage was asked `call` ("commit <path>", "delete <path>").
    std::size_t calls(std::string_view call) const {
        return static_cast<std::size_t>(std::ranges::count(storage->calls, call));
    }
};

// The first `count` pages of the study notebook's "Quick Notes.one" that the store copies, with
// identities.
inline std::vector<onestore::page::Page> movable_pages(const Book& book, std::size_t count) {
    std::vector<onestore::page::Page> pages;
    auto stored = stored_pages(book.bytes("Quick Notes.one"));
    EXPECT_TRUE(stored.has_value());
    if (!stored) return pages;
    for (auto& page : *stored) {
        if (pages.size() < count && page.page.identity && moved(page.page, "Ann")) {
            pages.push_back(std::move(page.page));
        }
    }
    EXPECT_EQ(pages.size(), count);
    return pages;
}

}  // namespace notebook::session::testing
