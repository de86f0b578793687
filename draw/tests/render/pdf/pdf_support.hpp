#pragma once

// Reading back what the PDF writer made, through the tools a user's viewer stands for: qpdf checks
// the file and hands its objects over as JSON (streams decoded), poppler renders pages, lists
// fonts and extracts text.

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdlib>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/base64/base64.hpp"
#include "base/tests/support/fixtures.hpp"
#include "draw/render/colour.hpp"
#include "draw/render/pdf/pdf.hpp"

namespace draw::render::pdf::testing {

struct Command {
    int status = -1;
    std::string output;
};

// Runs a command line made only of paths this test wrote and fixed arguments.
inline Command run(const std::string& command) {
    Command result;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
        result.output.append(buffer.data(), got);
    }
    result.status = pclose(pipe.release());
    return result;
}

// A folder of this test process, made once and removed when the process ends: each run writes
// its PDFs anew, and a shared machine's /tmp is not ours to fill.
inline std::filesystem::path scratch() {
    struct Folder {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("quillmere-pdf-" + std::to_string(::getpid()));
        Folder() { std::filesystem::create_directories(path); }
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

inline std::filesystem::path save(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    const auto path = scratch() / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

using base::testing::read_file;

// Stream data in qpdf's JSON form.
inline std::string decode_base64(const std::string& text) {
    const auto bytes = base::base64::decode_spaced(text);
    EXPECT_TRUE(bytes.has_value()) << bytes.error();
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The file as qpdf reads it: every object by number, stream data decoded where qpdf can (JPEG
// stays as it is).
class Parsed {
  public:
    explicit Parsed(const std::filesystem::path& file) {
        load(file, "none", raw_);
        load(file, "generalized", objects_);
    }

    bool has(int number) const { return objects_.contains(number); }
    std::size_t size() const { return objects_.size(); }
    const std::map<int, nlohmann::json>& all() const { return raw_; }

    // The dictionary of an object or of a stream.
    nlohmann::json dict(int number) const {
        const auto& o = raw_.at(number);
        if (o.contains("stream")) return o["stream"]["dict"];
        return o["value"];
    }
    std::string data(int number) const {
        const auto& o = objects_.at(number);
        if (!o.contains("stream") || !o["stream"].contains("data")) return {};
        return decode_base64(o["stream"]["data"].get<std::string>());
    }
    static int ref(const nlohmann::json& value) { return std::stoi(value.get<std::string>()); }

    // The page objects in order, from the catalog.
    std::vector<int> pages() const {
        std::vector<int> out;
        const nlohmann::json tree = dict(2);
        for (const auto& kid : tree["/Kids"]) out.push_back(ref(kid));
        return out;
    }
    std::string content(int page) const { return data(ref(dict(page)["/Contents"])); }

  private:
    // Dictionaries as written (filters kept); stream data as qpdf decodes it.
    static void load(const std::filesystem::path& file, const std::string& decode,
                     std::map<int, nlohmann::json>& into) {
        const Command shown = run("qpdf --json=2 --json-stream-data=inline --decode-level=" +
                                  decode + " '" + file.string() + "'");
        EXPECT_EQ(shown.status, 0) << shown.output;
        const auto json = nlohmann::json::parse(shown.output, nullptr, false);
        if (json.is_discarded()) {
            ADD_FAILURE() << "qpdf gave no JSON: " << shown.output.substr(0, 400);
            return;
        }
        for (const auto& [key, value] : json["qpdf"][1].items()) {
            if (key.rfind("obj:", 0) != 0) continue;
            into[std::stoi(key.substr(4))] = value;
        }
    }

    std::map<int, nlohmann::json> raw_;
    std::map<int, nlohmann::json> objects_;
};

// A page rendered by pdftoppm at `dpi`, as 8-bit RGB rows.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = (std::size_t(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// A pixel that must hold a colour (8-bit sRGB, each component within 2).
struct Sample {
    const char* what;
    int x;
    int y;
    std::array<int, 3> colour;
};

inline void expect_colours(const Picture& picture, const std::vector<Sample>& samples) {
    const auto show = [](const std::array<int, 3>& c) {
        return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
    };
    for (const Sample& s : samples) {
        const auto got = picture.at(s.x, s.y);
        bool near = true;
        for (int i = 0; i < 3; ++i) near = near && std::abs(got[i] - s.colour[i]) <= 2;
        EXPECT_TRUE(near) << s.what << ": " << show(got) << " at " << s.x << "," << s.y
                          << ", expected " << show(s.colour);
    }
}

inline std::optional<Picture> render_page(const std::filesystem::path& file, int page, int dpi,
                                          const std::string& name) {
    const auto prefix = scratch() / name;
    const Command made = run("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) +
                             " -l " + std::to_string(page) + " -singlefile '" + file.string() +
                             "' '" + prefix.string() + "'");
    if (made.status != 0) {
        ADD_FAILURE() << made.output;
        return std::nullopt;
    }
    const auto bytes = read_file(prefix.string() + ".ppm");
    // "P6\n<w> <h>\n255\n" then the samples.
    std::string head(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 64));
    Picture picture;
    int max = 0, consumed = 0;
    if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &picture.width, &picture.height, &max,
                    &consumed) != 3) {
        ADD_FAILURE() << "pdftoppm wrote no PPM";
        return std::nullopt;
    }
    picture.rgb.assign(bytes.begin() + consumed + 1, bytes.end());
    return picture;
}

inline std::string check(const std::filesystem::path& file) {
    const Command checked = run("qpdf --check '" + file.string() + "'");
    EXPECT_EQ(checked.status, 0) << checked.output;
    return checked.output;
}

}  // namespace draw::render::pdf::testing
