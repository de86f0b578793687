/*
 * Looks up the OpenGL entry points and publishes them as one table for the whole process, which
 * `get` then reads without taking the lock.
 */
#include "draw/render/gl/functions.hpp"

#include <cstring>

#include "base/invariant/invariant.hpp"

namespace draw::render::gl {

FunctionCell FUNCTIONS;

void* address(const std::function<void*(const char*)>& find, const char* name) {
    if (void* found = find(name)) return found;
    const std::size_t length = std::strlen(name);
    // `glBlitFramebufferEXT` is tried again as `glBlitFramebuffer`; the length test keeps a bare
    // "EXT" from becoming an empty name.
    if (length > 3 && std::strcmp(name + length - 3, "EXT") == 0) {
        const std::string core(name, length - 3);
        return find(core.c_str());
    }
    return nullptr;
}

std::expected<Functions, std::string> Functions::resolve(
    const std::function<void*(const char*)>& lookup) {
    Functions table;
#define QUILLMERE_GL_RESOLVE(name, result, parameters)                             \
    if (void* found = lookup(#name)) {                                             \
        table.name = reinterpret_cast<result(*) parameters>(found);                \
    } else {                                                                       \
        return std::unexpected(std::string("OpenGL has no ") + #name);             \
    }
    QUILLMERE_GL_FUNCTIONS(QUILLMERE_GL_RESOLVE)
#undef QUILLMERE_GL_RESOLVE
    return table;
}

std::expected<void, std::string> FunctionCell::fill(
    const std::function<void*(const char*)>& lookup) {
    const std::lock_guard guard(fill_);
    // Checked under the lock, so of two threads filling at once the second finds the first one's
    // table.
    if (filled()) return {};
    auto resolved = Functions::resolve(lookup);
    resolutions_.fetch_add(1);
    // A failed resolve leaves the cell empty, so a later fill can try again.
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    storage_ = *resolved;
    // Stored last, with release: a thread whose acquire load sees the pointer also sees the
    // finished table.
    table_.store(&*storage_, std::memory_order_release);
    return {};
}

const Functions& FunctionCell::get() const {
    const Functions* table = table_.load(std::memory_order_acquire);
    quillmere_invariant(table != nullptr, "OpenGL is loaded");
    return *table;
}

}  // namespace draw::render::gl
