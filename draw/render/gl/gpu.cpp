#include "draw/render/gl/gpu.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>
#include <type_traits>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "draw/render/dual/batch.hpp"
#include "draw/render/dual/blend.hpp"
#include "draw/render/gl/functions.hpp"
#include "draw/render/gl/plan.hpp"
#include "draw/render/gl/shaders.hpp"
#include "draw/surface/surface.hpp"

namespace draw::render::gl {

namespace {

// Text from the driver, with invalid UTF-8 replaced; empty for a null result.
std::string driver_text(const GLubyte* text) {
    if (text == nullptr) return {};
    const std::string_view bytes(reinterpret_cast<const char*>(text));
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t start = i;
        if (base::unicode::next_utf8(bytes, i)) {
            out.append(bytes.substr(start, i - start));
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// Errors left by earlier calls, so that the next check sees only its own.
void drain_errors() {
    for (int i = 0; i < 64 && gl().glGetError() != GL_NO_ERROR; ++i) {
    }
}

GLenum factor(dual::Factor f) {
    switch (f) {
        case dual::Factor::Zero: return GL_ZERO;
        case dual::Factor::One: return GL_ONE;
        case dual::Factor::SourceAlpha: return GL_SRC_ALPHA;
        case dual::Factor::OneMinusSourceAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case dual::Factor::DestinationColour: return GL_DST_COLOR;
    }
    return GL_ZERO;
}

bool has_extension(std::string_view extensions, std::string_view name) {
    for (std::size_t at = extensions.find(name); at != std::string_view::npos;
         at = extensions.find(name, at + 1)) {
        const bool starts = at == 0 || extensions[at - 1] == ' ';
        const std::size_t end = at + name.size();
        if (starts && (end == extensions.size() || extensions[end] == ' ')) return true;
    }
    return false;
}

// What the back end needs beyond the entry points (every name resolves on some drivers, Mesa's
// among them, whether or not it works): OpenGL 2.1 with sRGB textures, framebuffer objects with
// blits, and sRGB framebuffer conversion. The first thing missing, as the failure's text.
std::optional<std::string> missing_capability(const std::string& version,
                                              std::string_view extensions) {
    int major = 0, minor = 0;
    if (std::sscanf(version.c_str(), "%d.%d", &major, &minor) != 2 ||
        major * 10 + minor < 21) {
        return "OpenGL has no version 2.1";
    }
    const bool core_objects = has_extension(extensions, "GL_ARB_framebuffer_object");
    if (!core_objects && !has_extension(extensions, "GL_EXT_framebuffer_object")) {
        return "OpenGL has no GL_EXT_framebuffer_object";
    }
    if (!core_objects && !has_extension(extensions, "GL_EXT_framebuffer_blit")) {
        return "OpenGL has no GL_EXT_framebuffer_blit";
    }
    if (!has_extension(extensions, "GL_EXT_framebuffer_sRGB") &&
        !has_extension(extensions, "GL_ARB_framebuffer_sRGB")) {
        return "OpenGL has no GL_EXT_framebuffer_sRGB";
    }
    return std::nullopt;
}

// Writes `pixels` (width·height RGBA8, rows top-down) into `image` at `box` (x, y, w, h).
void write_texture(const Image& image, const std::array<std::uint32_t, 4>& box,
                   const std::uint8_t* pixels) {
    const auto& f = gl();
    f.glBindTexture(GL_TEXTURE_2D, image.texture());
    f.glTexSubImage2D(GL_TEXTURE_2D, 0, GLint(box[0]), GLint(box[1]), GLsizei(box[2]),
                      GLsizei(box[3]), GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

// The atlas, shared by the back end (which draws from it) and the renderer (which writes and
// grows it): two textures used in turn where the driver makes both. A frame samples one; glyphs
// written meanwhile go into the other, which the frame before last read, because software
// drivers make a write into a texture wait for every frame in flight that samples it. Each
// write is kept until both textures hold it, and a texture takes what it lacks before its frame
// samples it or it is written.
struct Atlas {
    struct Write {
        std::array<std::uint32_t, 4> box;
        std::vector<std::uint8_t> pixels;
    };

    std::array<Image, 2> images;
    // 1 where the second texture could not be made: every write then goes into the one.
    std::size_t count = 1;
    std::size_t sampled = 0;
    // The writes one of the textures lacks, oldest first, and how many of them each holds.
    std::deque<Write> pending;
    std::array<std::size_t, 2> taken{};
    std::uint32_t max_texture_size = 0;

    std::uint32_t side() const { return images[0].size()[0]; }
    std::size_t written() const { return count == 2 ? 1 - sampled : 0; }

    // Textures of `side` pixels square, two unless `one` or the second fails; none when the
    // first fails.
    static std::optional<std::pair<std::array<Image, 2>, std::size_t>> make(std::uint32_t side,
                                                                            bool one) {
        std::array<Image, 2> made;
        drain_errors();
        made[0] = Image::create({side, side}, GL_NEAREST);
        if (const GLenum error = gl().glGetError(); error != GL_NO_ERROR) {
            std::fprintf(stderr, "No glyph atlas %u pixels square: OpenGL error 0x%s\n",
                         static_cast<unsigned>(side), hex(error).c_str());
            return std::nullopt;
        }
        if (one) return std::pair{std::move(made), std::size_t{1}};
        made[1] = Image::create({side, side}, GL_NEAREST);
        if (const GLenum error = gl().glGetError(); error != GL_NO_ERROR) {
            std::fprintf(stderr, "One glyph atlas texture %u pixels square: OpenGL error 0x%s\n",
                         static_cast<unsigned>(side), hex(error).c_str());
            made[1] = Image();
            return std::pair{std::move(made), std::size_t{1}};
        }
        return std::pair{std::move(made), std::size_t{2}};
    }

    void write(const std::array<std::uint32_t, 4>& box, std::span<const std::uint8_t> pixels) {
        if (count == 1) {
            write_texture(images[0], box, pixels.data());
            return;
        }
        pending.push_back({box, {pixels.begin(), pixels.end()}});
        catch_up(written());
    }

    // The frame about to be drawn samples the texture written since the last; the next writes
    // go into the other.
    void turn() {
        if (count == 1) return;
        const std::size_t next = written();
        catch_up(next);
        sampled = next;
    }

    void catch_up(std::size_t texture) {
        for (std::size_t i = taken[texture]; i < pending.size(); ++i) {
            write_texture(images[texture], pending[i].box, pending[i].pixels.data());
        }
        taken[texture] = pending.size();
        const std::size_t both = std::min(taken[0], taken[1]);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(both));
        taken[0] -= both;
        taken[1] -= both;
    }

    bool grow(std::uint32_t side) {
        auto made = make(side, count == 1);
        if (!made) return false;
        // Both start anew at once: the renderer writes its cache again after growing.
        images = std::move(made->first);
        count = made->second;
        sampled = 0;
        pending.clear();
        taken = {};
        return true;
    }
};

class SharedAtlas final : public AtlasTexture {
  public:
    explicit SharedAtlas(std::shared_ptr<Atlas> atlas) : atlas_(std::move(atlas)) {}
    std::uint32_t side() const override { return atlas_->side(); }
    std::uint32_t max_texture_dimension() const override { return atlas_->max_texture_size; }
    void write_atlas(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                     std::span<const std::uint8_t> pixels) override {
        quillmere_invariant(pixels.size() == std::size_t{width} * height * 4,
                            "atlas writes hold width times height RGBA pixels");
        atlas_->write({x, y, width, height}, pixels);
    }
    bool grow(std::uint32_t side) override { return atlas_->grow(side); }
    bool rows_bottom_up() const override { return true; }

  private:
    std::shared_ptr<Atlas> atlas_;
};

class Uploader final : public ImageUploader {
  public:
    std::unique_ptr<render::ImageTexture> create_image_texture(const RasterImage& image) override {
        drain_errors();
        Image texture = Image::create({image.width(), image.height()}, GL_LINEAR,
                                      image.pixels().data());
        if (const GLenum error = gl().glGetError(); error != GL_NO_ERROR) {
            std::fprintf(stderr, "No image texture: OpenGL error 0x%s for %u × %u pixels\n",
                         hex(error).c_str(), static_cast<unsigned>(image.width()),
                         static_cast<unsigned>(image.height()));
            return nullptr;
        }
        return std::make_unique<ImageTexture>(std::move(texture));
    }
};

constexpr float PRESENT_TRIANGLE[6] = {-1, -1, 3, -1, -1, 3};

}  // namespace

// --- Images and targets ---

Image Image::create(std::array<std::uint32_t, 2> size, std::int32_t filter,
                    const std::uint8_t* pixels) {
    const auto& f = gl();
    Image image;
    image.size_ = size;
    f.glGenTextures(1, &image.texture_);
    f.glBindTexture(GL_TEXTURE_2D, image.texture_);
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    f.glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, GLsizei(size[0]), GLsizei(size[1]), 0,
                   GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    return image;
}

Image& Image::operator=(Image&& other) noexcept {
    if (this != &other) {
        if (texture_ != 0) gl().glDeleteTextures(1, &texture_);
        size_ = std::exchange(other.size_, {});
        texture_ = std::exchange(other.texture_, 0);
    }
    return *this;
}

Image::~Image() {
    if (texture_ != 0) gl().glDeleteTextures(1, &texture_);
}

std::expected<Target, std::string> Target::create(std::array<std::uint32_t, 2> size,
                                                  std::int32_t filter) {
    const auto& f = gl();
    Target target;
    target.image_ = Image::create(size, filter);
    f.glGenFramebuffersEXT(1, &target.framebuffer_);
    f.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target.framebuffer_);
    f.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                target.image_.texture(), 0);
    const GLenum status = f.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    f.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
        return std::unexpected("Framebuffer incomplete: " + hex(status));
    }
    return target;
}

Target& Target::operator=(Target&& other) noexcept {
    if (this != &other) {
        if (framebuffer_ != 0) gl().glDeleteFramebuffersEXT(1, &framebuffer_);
        framebuffer_ = std::exchange(other.framebuffer_, 0);
        image_ = std::move(other.image_);
    }
    return *this;
}

Target::~Target() {
    if (framebuffer_ != 0) gl().glDeleteFramebuffersEXT(1, &framebuffer_);
}

std::vector<std::uint8_t> Target::read() const {
    const auto& f = gl();
    const auto [width, height] = size();
    const std::size_t row = std::size_t{width} * 4;
    std::vector<std::uint8_t> upward(row * height);
    f.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer_);
    f.glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE,
                   upward.data());
    f.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    std::vector<std::uint8_t> out(upward.size());
    for (std::uint32_t y = 0; y < height; ++y) {
        std::memcpy(out.data() + std::size_t{y} * row,
                    upward.data() + std::size_t{height - 1 - y} * row, row);
    }
    return out;
}

// --- Shaders ---

std::string log(std::uint32_t object, bool is_shader) {
    const auto& f = gl();
    GLint length = 0;
    (is_shader ? f.glGetShaderiv : f.glGetProgramiv)(object, GL_INFO_LOG_LENGTH, &length);
    std::vector<GLchar> text(static_cast<std::size_t>(std::max(length, 0)));
    if (!text.empty()) {
        (is_shader ? f.glGetShaderInfoLog : f.glGetProgramInfoLog)(object, length, nullptr,
                                                                   text.data());
    }
    std::string out = driver_text(reinterpret_cast<const GLubyte*>(
        std::string(text.begin(), text.end()).c_str()));
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

std::expected<std::uint32_t, std::string> compile(std::uint32_t stage, std::string_view source) {
    const auto& f = gl();
    quillmere_invariant(source.find('\0') == std::string_view::npos, "The shader has no NUL");
    const GLuint shader = f.glCreateShader(stage);
    const std::string text(source);
    const GLchar* strings[] = {text.c_str()};
    f.glShaderSource(shader, 1, strings, nullptr);
    f.glCompileShader(shader);
    GLint status = GL_FALSE;
    f.glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) return std::unexpected("Compiling a shader failed: " + log(shader, true));
    return shader;
}

std::expected<std::uint32_t, std::string> program(std::string_view source,
                                                  std::span<const char* const> attributes,
                                                  std::string_view defines) {
    const auto& f = gl();
    ASSIGN_OR_RETURN(auto vertex, compile(GL_VERTEX_SHADER, "#version 120\n#define VERTEX\n" +
                                                std::string(defines) + std::string(source)));
    ASSIGN_OR_RETURN(
        auto fragment,
        compile(GL_FRAGMENT_SHADER, "#version 120\n" + std::string(defines) + std::string(source)));
    const GLuint linked = f.glCreateProgram();
    f.glAttachShader(linked, vertex);
    f.glAttachShader(linked, fragment);
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        f.glBindAttribLocation(linked, GLuint(i), attributes[i]);
    }
    f.glLinkProgram(linked);
    GLint status = GL_FALSE;
    f.glGetProgramiv(linked, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) return std::unexpected("Linking a shader failed: " + log(linked, false));
    return linked;
}

// --- The back end ---

struct Gpu::State {
    std::vector<Target> group_targets;
    GLuint draw_program = 0;
    // The programs of the parts of the shading rule, made when first needed; 0 not yet made, and
    // the whole rule's program where one could not be made.
    std::array<GLuint, PROGRAMS> programs{};
    GLuint vertex_buffer = 0;
    GLuint index_buffer = 0;
    // What shows a target in the window: for a translucent window, encoding; for an opaque one
    // where sampling can skip sRGB decoding, a byte copy (else a blit).
    Shower translucent_showing;
    Shower copy_showing;
    std::shared_ptr<Atlas> atlas;
    std::uint32_t max_texture_size = 0;
    std::string description;
    bool translucent = false;
    GLint atlas_uniform = -1;
    // Vertices in the buffer this frame, and where they are read from while it is drawn.
    std::uint32_t vertex_count = 0;
    // What the buffer holds of a renderer's kept vertices, and its room in vertices.
    HeldVertices held;
    std::size_t vertex_room = 0;
    std::uint64_t written = 0;
    std::span<const Vertex> vertices;
    Drawing drawing = Drawing::Planned;
    Planner planner;
    Plan plan;
    std::size_t draws = 0;

    // The program for a part of the rule.
    GLuint program_for(Program wanted) {
        if (wanted.shading == Shading::Whole) return draw_program;
        GLuint& made = programs[number(wanted)];
        if (made != 0) return made;
        constexpr const char* NAMES[] = {"SHADE_PLAIN",  "SHADE_ROUNDED", "SHADE_DASHED",
                                         "SHADE_SHADOW", "SHADE_CAPSULE", "SHADE_SOLID"};
        std::string defines =
            std::string("#define ") + NAMES[static_cast<std::size_t>(wanted.shading)] + "\n";
        if (wanted.clip) defines += "#define CLIP\n";
        auto built = program(DRAW_SOURCE, DRAW_ATTRIBUTES, defines);
        if (!built) {
            // The same text as the whole rule: a driver that refuses a part still draws.
            std::fprintf(stderr, "Canvas GPU: %s\n", built.error().c_str());
            made = draw_program;
            return made;
        }
        made = *built;
        const auto& f = gl();
        f.glUseProgram(made);
        f.glUniform1i(f.glGetUniformLocation(made, "atlas"), 0);
        return made;
    }
};

Gpu::Gpu(std::unique_ptr<State> state) : state_(std::move(state)) {}
Gpu::Gpu(Gpu&&) noexcept = default;
Gpu& Gpu::operator=(Gpu&&) noexcept = default;
Gpu::~Gpu() = default;

std::expected<Gpu, std::string> Gpu::create(const surface::GlContext& context,
                                            AtlasTurns turns) {
    using GetString = const GLubyte* (*)(GLenum);
    const auto get_string = reinterpret_cast<GetString>(context.address("glGetString"));
    if (get_string == nullptr) return std::unexpected("No OpenGL context");
    const std::string version = driver_text(get_string(GL_VERSION));
    const std::string description = "OpenGL " + version + " (" +
                                    driver_text(get_string(GL_RENDERER)) + ", " +
                                    driver_text(get_string(GL_VENDOR)) + ")";
    std::fprintf(stderr, "Canvas GPU: %s\n", description.c_str());
    const auto needs = [&description](const std::string& failure) {
        return std::unexpected("Quillmere needs OpenGL 2.1, and this display driver has " +
                               description +
                               ". Install the driver from your graphics card's maker. (" +
                               failure + ")");
    };
    const GLubyte* extensions = get_string(GL_EXTENSIONS);
    if (auto missing = missing_capability(
            version, extensions ? reinterpret_cast<const char*>(extensions) : "")) {
        return needs(*missing);
    }
    const auto find = [&context](const char* name) { return context.address(name); };
    if (auto filled = FUNCTIONS.fill([&find](const char* name) { return address(find, name); });
        !filled) {
        return needs(filled.error());
    }
    const auto& f = gl();

    auto state = std::make_unique<State>();
    state->description = description;
    state->translucent = context.translucent();
    auto draw = program(DRAW_SOURCE, DRAW_ATTRIBUTES);
    if (!draw) return needs(draw.error());
    const std::array<const char*, 1> position{"position"};
    auto translucent = program(TRANSLUCENT_SOURCE, position);
    if (!translucent) return needs(translucent.error());
    state->draw_program = *draw;
    state->atlas_uniform = f.glGetUniformLocation(*draw, "atlas");
    GLuint triangle = 0;
    f.glGenBuffers(1, &triangle);
    f.glBindBuffer(GL_ARRAY_BUFFER, triangle);
    f.glBufferData(GL_ARRAY_BUFFER, sizeof PRESENT_TRIANGLE, PRESENT_TRIANGLE, GL_STATIC_DRAW);
    state->translucent_showing = Shower::of(*translucent, triangle);
    // Software OpenGL compiles a blit between the target's sRGB format and the window's at every
    // start, which its shader cache does not keep (tens of milliseconds); a program of ours it
    // keeps. Without the extension, or where the program fails, opaque windows are blitted.
    if (extensions != nullptr &&
        has_extension(reinterpret_cast<const char*>(extensions), "GL_EXT_texture_sRGB_decode")) {
        if (auto copy = program(COPY_SOURCE, position))
            state->copy_showing = Shower::of(*copy, triangle);
    }

    f.glGenBuffers(1, &state->vertex_buffer);
    f.glGenBuffers(1, &state->index_buffer);

    GLint largest = 0;
    f.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    state->atlas = std::make_shared<Atlas>();
    state->atlas->max_texture_size = static_cast<std::uint32_t>(std::max(largest, 0));
    if (auto made = Atlas::make(ATLAS_START_SIDE, turns == AtlasTurns::One)) {
        state->atlas->images = std::move(made->first);
        state->atlas->count = made->second;
    } else {
        state->atlas->images[0] = gl::Image::create({ATLAS_START_SIDE, ATLAS_START_SIDE},
                                                    GL_NEAREST);
    }
    return Gpu(std::move(state));
}

const std::string& Gpu::description() const {
    return state_->description;
}

bool Gpu::translucent() const {
    return state_->translucent;
}

std::uint32_t Gpu::max_texture_dimension() const {
    return state_->atlas->max_texture_size;
}

std::uint32_t Gpu::atlas_side() const {
    return state_->atlas->side();
}

Gpu::AtlasState Gpu::atlas_state() const {
    const Atlas& atlas = *state_->atlas;
    return {{atlas.images[0].texture(), atlas.images[1].texture()},
            atlas.images[atlas.sampled].texture(),
            atlas.images[atlas.written()].texture(),
            atlas.pending.size()};
}

std::unique_ptr<AtlasTexture> Gpu::atlas_texture() const {
    return std::make_unique<SharedAtlas>(state_->atlas);
}

void Gpu::write_atlas(std::array<std::uint32_t, 2> origin, std::array<std::uint32_t, 2> size,
                      std::span<const std::uint8_t> pixels) {
    SharedAtlas(state_->atlas).write_atlas(origin[0], origin[1], size[0], size[1], pixels);
}

std::expected<Target, std::string> Gpu::target(std::array<std::uint32_t, 2> size) const {
    return Target::create(size, GL_NEAREST);
}

std::unique_ptr<ImageUploader> Gpu::image_uploader() const {
    return std::make_unique<Uploader>();
}

std::vector<Target>& Gpu::group_targets() {
    return state_->group_targets;
}

std::expected<Target, std::string> Gpu::group_target(std::array<std::uint32_t, 2> size) {
    return Target::create(size, GL_LINEAR);
}

std::uint64_t Gpu::vertices_written() const {
    return state_->written;
}

void Gpu::write_vertices(std::span<const Vertex> vertices, std::uint64_t arena,
                         std::size_t kept) {
    const auto& f = gl();
    // The frame samples the texture its glyphs went into, now holding every glyph written.
    state_->atlas->turn();
    // Blending in linear light, results stored sRGB-encoded.
    f.glEnable(GL_FRAMEBUFFER_SRGB_EXT);
    f.glUseProgram(state_->draw_program);
    f.glUniform1i(state_->atlas_uniform, 0);
    f.glActiveTexture(GL_TEXTURE0);
    const std::size_t count = std::min<std::size_t>(vertices.size(), MAX_VERTICES);
    state_->vertex_count = static_cast<std::uint32_t>(count);
    state_->vertices = vertices.first(count);
    f.glBindBuffer(GL_ARRAY_BUFFER, state_->vertex_buffer);
    std::size_t from = state_->held.take(arena, kept, count);
    if (from == 0 || count > state_->vertex_room) {
        // New storage (the driver may orphan what the last frame still reads), with room for
        // the kept vertices to grow into.
        state_->vertex_room = std::min<std::size_t>(count + count / 4, MAX_VERTICES);
        f.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(state_->vertex_room * sizeof(Vertex)), nullptr,
                       GL_DYNAMIC_DRAW);
        from = 0;
    }
    // The kept vertices the buffer holds stay; the rest of the frame is written over the last's.
    if (count > from)
        f.glBufferSubData(GL_ARRAY_BUFFER, GLintptr(from * sizeof(Vertex)),
                          GLsizeiptr((count - from) * sizeof(Vertex)), vertices.data() + from);
    state_->written += count - from;
    struct Attribute {
        GLint components;
        std::size_t offset;
    };
    constexpr Attribute ATTRIBUTES[9] = {{2, 0},  {2, 8},  {4, 16}, {2, 32}, {4, 40},
                                         {1, 56}, {2, 60}, {3, 68}, {1, 80}};
    for (GLuint i = 0; i < 9; ++i) {
        f.glEnableVertexAttribArray(i);
        f.glVertexAttribPointer(i, ATTRIBUTES[i].components, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                reinterpret_cast<const void*>(ATTRIBUTES[i].offset));
    }
    f.glEnable(GL_BLEND);
}

void Gpu::pass(Target& into, const Color& clear, std::span<const Batch> batches,
               const Images& images, const std::optional<Scissor>& region) {
    const auto& f = gl();
    const auto [width, height] = into.size();
    f.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, into.framebuffer());
    f.glViewport(0, 0, GLsizei(width), GLsizei(height));
    f.glClearColor(clear[0], clear[1], clear[2], clear[3]);
    if (region) {
        f.glEnable(GL_SCISSOR_TEST);
        f.glScissor(GLint(region->x), GLint(std::int64_t{height} - region->y - region->height),
                    GLsizei(region->width), GLsizei(region->height));
    } else {
        f.glDisable(GL_SCISSOR_TEST);
    }
    f.glClear(GL_COLOR_BUFFER_BIT);
    f.glEnable(GL_SCISSOR_TEST);

    const auto texture_of = [](const auto& held) -> GLuint {
        if constexpr (std::is_same_v<std::decay_t<decltype(held)>, ImageTexture>) {
            return held.image.texture();
        } else {
            return held.image().texture();
        }
    };
    const Atlas& atlas = *state_->atlas;
    const auto texture_for = [&](BatchKind kind, std::uint64_t key) {
        Batch batch;
        batch.kind = kind;
        batch.key = key;
        return dual::batch_texture(batch, GLuint{atlas.images[atlas.sampled].texture()}, images,
                                   state_->group_targets, texture_of);
    };
    // State is set only where it changes from one draw to the next.
    GLuint bound_program = 0;
    std::optional<Scissor> bound_scissor;
    std::optional<std::size_t> bound_blend;
    std::optional<GLuint> bound_texture;
    const auto set = [&](GLuint program_name, const Scissor& scissor, BatchKind kind,
                         GLuint texture) {
        if (program_name != bound_program) {
            f.glUseProgram(program_name);
            bound_program = program_name;
        }
        if (bound_scissor != scissor) {
            // The top-left rectangle, from OpenGL's bottom-left origin.
            const std::int64_t bottom = std::int64_t{height} - scissor.y - scissor.height;
            f.glScissor(GLint(scissor.x), GLint(bottom), GLsizei(scissor.width),
                        GLsizei(scissor.height));
            bound_scissor = scissor;
        }
        const std::size_t blend = dual::blend_mode(static_cast<std::uint64_t>(kind));
        if (bound_blend != blend) {
            const auto& mode = dual::BLEND_MODES[blend];
            f.glBlendFuncSeparate(factor(mode.colour_source), factor(mode.colour_destination),
                                  factor(mode.alpha_source), factor(mode.alpha_destination));
            bound_blend = blend;
        }
        if (bound_texture != texture) {
            f.glBindTexture(GL_TEXTURE_2D, texture);
            bound_texture = texture;
        }
    };

    if (state_->drawing != Drawing::Planned) {
        const GLuint whole = state_->drawing == Drawing::PerBatch
                                 ? state_->draw_program
                                 : state_->program_for({Shading::Plain, false});
        state_->draws = 0;
        for (const Batch& batch : batches) {
            const auto texture = texture_for(batch.kind, batch.key);
            if (!texture) continue;  // an image whose texture could not be made draws nothing
            set(whole, batch.scissor, batch.kind, *texture);
            // Vertices past the buffer do not exist; a reversed range draws nothing.
            const std::uint32_t end = std::min(batch.end, state_->vertex_count);
            f.glDrawArrays(GL_TRIANGLES, GLint(batch.first),
                           end < batch.first ? 0 : GLsizei(end - batch.first));
            ++state_->draws;
        }
        return;
    }

    Plan& plan = state_->plan;
    // The renderer's solid quads sample the centre of the atlas's texel (0, 0).
    const float white = 0.5F / static_cast<float>(atlas.side());
    state_->planner.plan(state_->vertices, batches, {width, height}, plan, white);
    state_->draws = plan.draws.size();
    if (plan.draws.empty()) return;
    // OpenGL 2.1 draws 32-bit indices too; a frame past 16-bit vertex numbers takes them.
    const std::size_t index_size = plan.wide ? sizeof(std::uint32_t) : sizeof(std::uint16_t);
    const GLenum index_type = plan.wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    const void* index_data = plan.wide ? static_cast<const void*>(plan.wide_indices.data())
                                       : static_cast<const void*>(plan.indices.data());
    f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, state_->index_buffer);
    f.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(plan.index_count() * index_size), index_data,
                   GL_STREAM_DRAW);
    bool blending = true;
    for (const Draw& draw : plan.draws) {
        const auto texture = texture_for(draw.kind, draw.key);
        if (!texture) continue;
        set(state_->program_for(draw.program), draw.scissor, draw.kind, *texture);
        if (draw.opaque == blending) {
            blending = !draw.opaque;
            if (blending) {
                f.glEnable(GL_BLEND);
            } else {
                f.glDisable(GL_BLEND);
            }
        }
        f.glDrawElements(
            GL_TRIANGLES, GLsizei(draw.index_count), index_type,
            reinterpret_cast<const void*>(std::uintptr_t{draw.first_index} * index_size));
    }
    if (!blending) f.glEnable(GL_BLEND);
    f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void Gpu::set_drawing(Drawing drawing) {
    state_->drawing = drawing;
}

std::size_t Gpu::draws() const {
    return state_->draws;
}

void Gpu::finish() {
    const auto& f = gl();
    f.glDisable(GL_SCISSOR_TEST);
    f.glDisable(GL_BLEND);
    f.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

void Gpu::present(const Target& target, bool translucent, const std::optional<Scissor>& region) {
    const auto& f = gl();
    const auto [width, height] = target.size();
    const Scissor part = region.value_or(Scissor{0, 0, width, height});
    // Texture rows run bottom-up; the region's are top-down.
    const GLint x0 = GLint(part.x);
    const GLint y0 = GLint(std::int64_t{height} - part.y - part.height);
    // Bytes go to the window as written: with conversion enabled some drivers encode the
    // encoded bytes again (the translucent program encodes itself).
    f.glDisable(GL_FRAMEBUFFER_SRGB_EXT);
    const Shower& showing = translucent ? state_->translucent_showing : state_->copy_showing;
    if (showing.program_id == 0) {
        f.glDisable(GL_SCISSOR_TEST);
        f.glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, target.framebuffer());
        f.glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, 0);
        const GLint x1 = x0 + GLint(part.width);
        const GLint y1 = y0 + GLint(part.height);
        f.glBlitFramebufferEXT(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        f.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        return;
    }
    showing.show(target.image().texture(), target.size(), part, !translucent);
}

bool Gpu::shows_by_copy() const {
    return state_->copy_showing.program_id != 0;
}

// --- Showing a target ---

Shower Shower::of(std::uint32_t made, std::uint32_t triangle_buffer) {
    const auto& f = gl();
    return Shower{made, f.glGetUniformLocation(made, "frame"),
                  f.glGetUniformLocation(made, "size"), triangle_buffer};
}

std::expected<Shower, std::string> Shower::copy() {
    const std::array<const char*, 1> position{"position"};
    auto made = program(COPY_SOURCE, position);
    if (!made) return std::unexpected(std::move(made.error()));
    const auto& f = gl();
    GLuint triangle = 0;
    f.glGenBuffers(1, &triangle);
    f.glBindBuffer(GL_ARRAY_BUFFER, triangle);
    f.glBufferData(GL_ARRAY_BUFFER, sizeof PRESENT_TRIANGLE, PRESENT_TRIANGLE, GL_STATIC_DRAW);
    return of(*made, triangle);
}

void Shower::show(std::uint32_t texture, std::array<std::uint32_t, 2> extent,
                  const Scissor& part, bool bytes) const {
    const auto& f = gl();
    const auto [width, height] = extent;
    // Texture rows run bottom-up; the part's are top-down.
    const GLint y0 = GLint(std::int64_t{height} - part.y - part.height);
    f.glDisable(GL_FRAMEBUFFER_SRGB_EXT);
    f.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    f.glDisable(GL_BLEND);
    f.glEnable(GL_SCISSOR_TEST);
    f.glScissor(GLint(part.x), y0, GLsizei(part.width), GLsizei(part.height));
    f.glViewport(0, 0, GLsizei(width), GLsizei(height));
    f.glUseProgram(program_id);
    f.glUniform1i(frame_uniform, 0);
    f.glUniform2f(size_uniform, float(width), float(height));
    f.glActiveTexture(GL_TEXTURE0);
    f.glBindTexture(GL_TEXTURE_2D, texture);
    // The copy reads the stored bytes; the target is decoded again wherever it is drawn from.
    if (bytes) f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SRGB_DECODE_EXT, GL_SKIP_DECODE_EXT);
    f.glBindBuffer(GL_ARRAY_BUFFER, triangle);
    for (GLuint i = 1; i < 9; ++i) f.glDisableVertexAttribArray(i);
    f.glEnableVertexAttribArray(0);
    f.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    f.glDrawArrays(GL_TRIANGLES, 0, 3);
    if (bytes) f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SRGB_DECODE_EXT, GL_DECODE_EXT);
    f.glDisable(GL_SCISSOR_TEST);
}

}  // namespace draw::render::gl
