/*
 * Hands each storage call to a wrapped storage and returns its result unchanged, errors included.
 * A test derives from it and replaces just the calls it wants to fail, count or alter, while the
 * rest keep working on real files.
 */
#pragma once

// A storage that passes every call to another one; test storages override only the calls they
// script.

#include "notebook/session/storage.hpp"

namespace notebook::session::testing {

// Overrides act only on calls made through the wrapper. When the wrapped storage uses one of its
// own methods inside another, that call stays within it and does not reach the derived class.
class Forwarding : public Storage {
  public:
    // `inner` may be a member of the derived storage: it is only stored here.
    explicit Forwarding(Storage& inner) : inner_(inner) {}

    // The caller's cache itself is passed on, not a copy, so changes the inner storage makes to it
    // are seen by the caller.
    [[nodiscard]] Result<discover::Folder> discover(discover::Cache& listing,
                                                    const discover::Limits& limits) override {
        return inner_.discover(listing, limits);
    }
    std::string location() const override { return inner_.location(); }
    [[nodiscard]] IoResult<std::vector<discover::Entry>> entries(std::string_view folder) override {
        return inner_.entries(folder);
    }
    bool exists(std::string_view path) override { return inner_.exists(path); }
    [[nodiscard]] IoResult<Stamp> stamp(std::string_view path) override {
        return inner_.stamp(path);
    }
    [[nodiscard]] Result<Bytes> read(std::string_view path) override { return inner_.read(path); }
    [[nodiscard]] Result<Bytes> read_file(std::string_view path, std::uint64_t limit) override {
        return inner_.read_file(path, limit);
    }
    [[nodiscard]] Result<void> create(std::string_view path,
                                      std::span<const std::uint8_t> bytes) override {
        return inner_.create(path, bytes);
    }
    [[nodiscard]] Result<void> create_directory(std::string_view path) override {
        return inner_.create_directory(path);
    }
    [[nodiscard]] Result<void> hide(std::string_view path) override { return inner_.hide(path); }
    [[nodiscard]] Result<void> rename(std::string_view from, std::string_view to) override {
        return inner_.rename(from, to);
    }
    [[nodiscard]] Result<std::string> rename_root(std::string_view name,
                                                  const std::vector<std::string>& files) override {
        return inner_.rename_root(name, files);
    }
    [[nodiscard]] Result<void> replace(std::string_view from, std::string_view to) override {
        return inner_.replace(from, to);
    }
    [[nodiscard]] Result<void> delete_(std::string_view path) override {
        return inner_.delete_(path);
    }
    [[nodiscard]] Result<void> place(std::string_view path, const Identity16& ancestor,
                                     std::string_view name) override {
        return inner_.place(path, ancestor, name);
    }
    // Separate from `confirm` below, so a test can script the outcome of a commit and still let
    // the real file answer the confirmation.
    [[nodiscard]] Result<void> commit(std::string_view path,
                                      const Transaction& transaction) override {
        return inner_.commit(path, transaction);
    }
    // Fails with a bare CommitError where `commit` wraps its failure in an Error; an override has
    // to keep that type.
    [[nodiscard]] std::expected<void, CommitError> confirm(std::string_view path,
                                                           const Stamp& stamp) override {
        return inner_.confirm(path, stamp);
    }
    [[nodiscard]] Result<void> supersede(std::string_view path, const Stamp& stamp,
                                         std::string_view replacement) override {
        return inner_.supersede(path, stamp, replacement);
    }
    [[nodiscard]] Result<void> rename_unchanged(std::string_view from, std::string_view to,
                                                const Stamp& stamp) override {
        return inner_.rename_unchanged(from, to, stamp);
    }

  private:
    // Not owned: the wrapped storage must live as long as calls are made. Where it is a member of
    // the derived class it is not yet built when this reference is bound, so the constructor must
    // not call through it. Derived classes that need the inner storage directly keep their own
    // reference.
    Storage& inner_;
};

}  // namespace notebook::session::testing
