#pragma once

// Another copy of the program changing a notebook the window shows, as the window's tests need it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "notebook/now.hpp"
#include "notebook/session/section.hpp"
#include "onestore/op/op.hpp"
#include "onestore/page/page.hpp"
#include "onestore/page/text/text.hpp"
#include "quillmere/library/library.hpp"

namespace quillmere::testing {

// The title's text on `page`: its object and its length in UTF-16 units.
inline std::optional<std::pair<onestore::revisions::ExGuid, std::uint32_t>> title_text(const onestore::page::Page& page) {
    for (const auto& object : page.objects) {
        const auto* title = std::get_if<onestore::page::Title>(&object.value);
        if (title == nullptr) continue;
        for (const auto& outline : title->outlines) {
            for (const auto& paragraph : outline.paragraphs) {
                const auto* text = paragraph.content.get_if<onestore::page::TextObject>();
                if (text == nullptr || text->date_field) continue;
                return std::pair{text->id,
                                 static_cast<std::uint32_t>(
                                     onestore::page::text::utf16_length(text->text.text))};
            }
        }
    }
    return std::nullopt;
}

// The edit typing `typed` at the end of the title of `page` (`space`).
[[nodiscard]] inline std::expected<onestore::op::Edit, std::string> title_typed(
    const onestore::revisions::ExGuid& space, const onestore::page::Page& page, const std::string& typed) {
    const auto text = title_text(page);
    if (!text) return std::unexpected(std::string("the page has no title text"));
    onestore::op::Edit edit;
    edit.at = notebook::now();
    edit.ops.push_back(onestore::op::Op{
        onestore::op::Op::Page{space, onestore::op::PageOp{onestore::op::PageOp::Text{
                                          text->first, {text->second, text->second}, typed}}}});
    return edit;
}

// Another copy of the program over the same notebook: a library of its own on its own cache.
// Each change opens the section there, makes the change, waits for its sync thread to take it to
// the file and closes the section, all on a thread of its own; the result is empty or says what
// failed.
class Elsewhere {
  public:
    using Change = std::function<std::string(notebook::session::Section&)>;

    Elsewhere(const std::filesystem::path& notebook, const std::filesystem::path& cache,
              std::string section)
        : library_(std::make_shared<library::Library>(
              library::Library::notebook(notebook.string(), cache))),
          section_(std::move(section)) {}

    void start(Change change) {
        running_ = std::async(std::launch::async,
                              [this, change = std::move(change)] { return run(change); });
    }
    // The change's outcome once it has reached the file.
    std::optional<std::string> outcome() {
        if (!running_.valid() ||
            running_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            return std::nullopt;
        }
        return running_.get();
    }
    // The outcome, waiting for it at most `bound`; none when it did not come in time.
    std::optional<std::string> wait(std::chrono::steady_clock::duration bound) {
        std::optional<std::string> got;
        for (const auto until = std::chrono::steady_clock::now() + bound;
             !got && std::chrono::steady_clock::now() < until;) {
            got = outcome();
            if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return got;
    }
    ~Elsewhere() {
        if (running_.valid()) running_.wait();
    }

  private:
    std::string run(const Change& change) {
        auto opened =
            library::Library::open_by(library_, section_, std::make_shared<library::Wake>(),
                                      library::Clock::now() + std::chrono::minutes(2));
        if (!opened) return "open: " + opened.error().to_string();
        std::string failed = change(*opened);
        if (failed.empty()) failed = published(*opened);
        auto closed = notebook::session::Section::close(std::move(*opened));
        if (failed.empty() && !closed) failed = "close: " + closed.error().to_string();
        return failed;
    }
    static std::string published(const notebook::session::Section& section) {
        auto replica = section.replica();
        if (!replica) return replica.error().to_string();
        for (const auto until = library::Clock::now() + std::chrono::seconds(40);
             library::Clock::now() < until;) {
            auto queued = (*replica)->pending();
            if (!queued) return "pending: " + queued.error().to_string();
            if (queued->empty()) return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "the change never reached the section file";
    }

    std::shared_ptr<library::Library> library_;
    std::string section_;
    std::future<std::string> running_;
};


// The pages of `section` as another copy of the program lists them, its cache under `cache`;
// what failed instead, or a wait of two minutes that ran out.
[[nodiscard]] inline std::expected<std::vector<onestore::section::PageEntry>, std::string>
pages_elsewhere(const std::filesystem::path& notebook, const std::filesystem::path& cache,
                const std::string& section) {
    std::vector<onestore::section::PageEntry> pages;
    Elsewhere reader(notebook, cache, section);
    reader.start([&pages](notebook::session::Section& opened) {
        auto listed = opened.pages();
        if (!listed) return listed.error().to_string();
        pages = std::move(*listed);
        return std::string();
    });
    const auto outcome = reader.wait(std::chrono::minutes(2));
    if (!outcome) return std::unexpected(std::string("the reader did not finish"));
    if (!outcome->empty()) return std::unexpected(*outcome);
    return pages;
}

}  // namespace quillmere::testing
