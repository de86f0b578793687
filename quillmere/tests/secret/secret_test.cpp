// Typed passwords leave no byte behind: a replacement of the program's allocator (in a test
// program of its own) watches the buffer of a secret and tells whether it was all zeros when it
// went back.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "quillmere/protection/dialog.hpp"
#include "quillmere/protection/secret.hpp"

namespace {

std::atomic<const char*> watched{nullptr};
std::atomic<std::size_t> watched_size{0};
// Set when the watched block was released: whether every byte was zero then.
std::atomic<int> released{0};  // 0 not yet, 1 zeroed, 2 not zeroed

void check(void* block) {
    const char* at = watched.load();
    if (at == nullptr || block != at) return;
    const std::size_t size = watched_size.load();
    released = std::all_of(at, at + size, [](char c) { return c == 0; }) ? 1 : 2;
    watched = nullptr;
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    check(block);
    std::free(block);
}
void operator delete(void* block) noexcept {
    check(block);
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    check(block);
    std::free(block);
}

namespace quillmere::protection {
namespace {

void watch(const Secret& secret) {
    released = 0;
    watched_size = secret.capacity() + 1;
    watched = secret.data();
}

TEST(Secret, EveryTypedByteIsZeroedBeforeItsBufferGoesBack) {
    struct Case {
        const char* what;
        void (*run)();
    };
    const std::vector<Case> cases = {
        {"dropped", [] {
             Secret secret;
             secret.edited().append("hunter2");
             watch(secret);
         }},
        {"emptied, then dropped", [] {
             Secret secret;
             secret.edited().append("hunter2");
             watch(secret);
             secret.clear();
             EXPECT_EQ(released.load(), 0) << "emptying keeps the buffer";
             secret.edited().append("again");
         }},
        {"moved, the new owner dropped", [] {
             Secret secret;
             secret.edited().append("hunter2");
             watch(secret);
             { Secret moved = std::move(secret); }
         }},
        {"replaced by another", [] {
             Secret secret;
             secret.edited().append("hunter2");
             watch(secret);
             secret = Secret("other");
             EXPECT_EQ(released.load(), 1);
         }},
        {"its dialog mode replaced", [] {
             Dialog dialog = Change{};
             field(dialog, 1).edited().append("new password");
             watch(field(dialog, 1));
             dialog = Status{};
         }},
        {"cut back past the limit", [] {
             Secret secret;
             secret.edited().assign(Secret::LIMIT + 10, 'x');
             watch(secret);
             secret.settle();
             EXPECT_EQ(secret.size(), Secret::LIMIT);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
        EXPECT_EQ(released.load(), 1) << "released, and zeroed first";
        watched = nullptr;
    }
}

// A field edits the buffer in place: typing and pasting up to the limit never moves it.
TEST(Secret, EditingNeverMovesTheBuffer) {
    Secret secret;
    const char* at = secret.edited().data();
    for (int i = 0; i < 1000; ++i) secret.edited().replace(secret.size(), 0, "abc");
    secret.edited().replace(0, 0, std::string(Secret::LIMIT - secret.size(), 'p'));
    secret.settle();
    EXPECT_EQ(secret.edited().data(), at);
    EXPECT_EQ(secret.size(), Secret::LIMIT);
    // A moved-from secret gets a buffer of its own again before anything is typed into it.
    Secret moved = std::move(secret);
    secret.edited().append("x");
    EXPECT_GE(secret.capacity(), Secret::ROOM);
    EXPECT_EQ(secret.view(), "x");
}

}  // namespace
}  // namespace quillmere::protection
