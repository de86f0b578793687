#pragma once

// An update site in memory for the check's tests: builds published with manifests signed by a
// key pair of the test's own, fetched through the check's fetch operation with the client's
// limit (a body longer than the limit plus one byte fails), every fetch counted.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/crypto/aead.hpp"
#include "base/crypto/sign.hpp"
#include "quillmere/update/check.hpp"

namespace quillmere::update::testing {

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

inline std::string hex_of(std::span<const std::uint8_t> bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out.push_back(DIGITS[b >> 4]);
        out.push_back(DIGITS[b & 15]);
    }
    return out;
}

struct Published {
    std::string version;
    std::vector<Change> changes;
};

class Site {
  public:
    Site() : pair_(*base::crypto::ed25519_generate()) {}

    const base::crypto::Ed25519Public& key() const { return pair_.key; }

    void put(const std::string& path, std::vector<std::uint8_t> bytes) {
        std::lock_guard hold(lock_);
        files_[path] = std::move(bytes);
    }
    void remove(const std::string& path) {
        std::lock_guard hold(lock_);
        files_.erase(path);
    }
    std::vector<std::uint8_t> file(const std::string& path) {
        std::lock_guard hold(lock_);
        return files_.at(path);
    }

    // The manifest text of a build with one archive for "linux-x86_64" holding `program`.
    static std::string manifest(const std::string& version, const std::vector<Change>& changes,
                                std::span<const std::uint8_t> program) {
        std::string text = "{\"version\": \"" + version +
                           "\", \"archives\": {\"linux-x86_64\": {\"file\": \"quillmere-linux\", "
                           "\"size\": " +
                           std::to_string(program.size()) + ", \"sha256\": \"" +
                           hex_of(base::crypto::sha256(program)) + "\"}}, \"changes\": [";
        for (std::size_t i = 0; i < changes.size(); ++i) {
            const Change& c = changes[i];
            const char* kind = c.kind == Kind::Feature ? "feature"
                               : c.kind == Kind::Fix   ? "fix"
                                                       : "docs";
            text += (i ? ", " : "") + std::string("{\"version\": \"") + c.version +
                    "\", \"title\": \"" + c.title + "\", \"kind\": \"" + kind + "\"}";
        }
        return text + "]}";
    }

    // Publishes the manifest text (signed as it stands) and the program in the build's folder.
    void publish_text(const std::string& version, const std::string& manifest,
                      std::span<const std::uint8_t> program) {
        const std::string folder = Version::parse(version)->folder();
        const std::vector<std::uint8_t> bytes = bytes_of(manifest);
        put(folder + "build.json", bytes);
        put(folder + "build.json.sig",
            bytes_of(hex_of(*base::crypto::ed25519_sign(pair_.secret.span(), bytes)) + "\n"));
        put(folder + "quillmere-linux", {program.begin(), program.end()});
    }

    void publish(const std::string& version, const std::vector<Change>& changes,
                 std::span<const std::uint8_t> program) {
        publish_text(version, manifest(version, changes, program), program);
    }

    void latest(const std::string& version) {
        put("latest.json", bytes_of("{\"windows-x86_64\": \"2030-01-01-r1\", \"linux-x86_64\": \"" +
                                    version + "\"}"));
    }

    void history(const std::vector<std::string>& versions) {
        std::string text = "[";
        for (std::size_t i = 0; i < versions.size(); ++i) {
            text += (i ? ", \"" : "\"") + versions[i] + "\"";
        }
        put("history.json", bytes_of(text + "]"));
    }

    Fetch fetch() {
        return [this](std::string_view path,
                      std::size_t limit) -> std::expected<std::vector<std::uint8_t>, std::string> {
            std::unique_lock hold(lock_);
            ++fetched_[std::string(path)];
            const auto found = files_.find(std::string(path));
            if (found == files_.end()) return std::unexpected("the server answered 404");
            std::vector<std::uint8_t> bytes = found->second;
            const auto pause = pause_;
            hold.unlock();
            if (pause) pause(path);
            if (bytes.size() > limit + 1) {
                return std::unexpected("the answer is longer than " + std::to_string(limit + 1) +
                                       " bytes");
            }
            return bytes;
        };
    }

    std::size_t fetched(const std::string& path) {
        std::lock_guard hold(lock_);
        return fetched_[path];
    }
    std::size_t manifests_fetched() {
        std::lock_guard hold(lock_);
        std::size_t count = 0;
        for (const auto& [path, times] : fetched_) {
            if (path.ends_with("/build.json")) count += times;
        }
        return count;
    }

    // Called outside the lock with each fetched path, before it is answered.
    void on_fetch(std::function<void(std::string_view)> pause) { pause_ = std::move(pause); }

    Check look(std::optional<Version> running, std::optional<std::filesystem::path> install,
               std::vector<Status>* reported = nullptr) {
        Check c;
        c.fetch = fetch();
        c.site = "https://updates.test/shr/quillmere/";
        c.archive_name = "linux-x86_64";
        c.running = std::move(running);
        c.key = key();
        c.install = std::move(install);
        if (reported) c.report = [reported](const Status& s) { reported->push_back(s); };
        return c;
    }

  private:
    base::crypto::Ed25519Pair pair_;
    std::mutex lock_;
    std::map<std::string, std::vector<std::uint8_t>> files_;
    std::map<std::string, std::size_t> fetched_;
    std::function<void(std::string_view)> pause_;
};

}  // namespace quillmere::update::testing
