#pragma once

// Optional values that take less room than std::optional, for the records kept by the thousand
// (formats, layouts, kinds) whose fields are mostly unset. Each has std::optional's interface
// (has_value, value, value_or, *, explicit bool, reset, emplace, assignment from a value and from
// std::nullopt, equality with values, with std::nullopt and with std::optional, conversion from
// and to std::optional) with the same meaning, so code written for std::optional reads the same.
//
//   Compact<float>      4 bytes: absence is one signalling-NaN pattern, which no arithmetic
//                       yields; storing exactly that pattern stores it quieted, so it stays a NaN
//                       that is present.
//   Compact<unsigned>   the integer's bytes and a flag, aligned to 1 so that neighbours pack; the
//                       same for a small trivially copyable record (an identity).
//   OptionalBox<T>      one pointer; the value, when set, lives on the heap, owned and deep-copied.
//   SharedOptional<T>   one pointer; copies share the value until one of them is written (copy on
//                       write), for a value copied far more often than written (a font name is
//                       copied into every span a format is laid over). A copy is still a value of
//                       its own: writing one never shows in another. A non-const *, -> or value()
//                       may write, so on a shared value it copies it first: read through const.
//   Box<T>              one pointer to a value that is always there (an alternative of a variant
//                       kept out of line); owned and deep-copied.
//   DefaultBox<T>       one pointer, null while the value is a default T, which it then reads as
//                       (an element's format, which most elements leave all unset); owned and
//                       deep-copied. It reads through const * and -> only, so that a read never
//                       allocates; edit() gives it a value of its own to write. It compares by
//                       value: null equals a held default T.
//   VectorBox<T>        one pointer, null while empty; otherwise one allocation that holds the
//                       count, the room and the values, owned and deep-copied, for lists that most
//                       records leave empty. It reads as a `std::span<const T>`, has the vector's
//                       members and copies out to a vector (`vector()`). A list of lists that
//                       holds one empty list (half of all elements' unread properties) points at
//                       one such list that every box shares and none writes: a write gives the box
//                       its own copy first.
//
// The boxes take their memory from an arena while one is in force on the thread (Arena, below),
// for the parts of the elements one read makes; copies of them always take heap memory.
//
// Unlike std::optional, scalars are read by value, never through a reference, so that no write can
// get past the encoding; and a moved-from box is empty rather than holding a moved-from value.

#include <algorithm>
#include <atomic>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/invariant/invariant.hpp"

namespace onestore::document {

namespace compact_detail {

// Marks the types of this header, so that the generic comparisons leave them to their own.
struct OptionalLike {};

template <class T>
struct IsStdOptional : std::false_type {};
template <class T>
struct IsStdOptional<std::optional<T>> : std::true_type {};

template <class U>
concept PlainValue = !std::is_base_of_v<OptionalLike, std::remove_cvref_t<U>> &&
                     !IsStdOptional<std::remove_cvref_t<U>>::value &&
                     !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
                     !std::is_same_v<std::remove_cvref_t<U>, std::in_place_t>;

template <class T>
concept Unsigned = std::unsigned_integral<T> && !std::is_same_v<T, bool>;

// A record kept by its bytes: copied, compared and read by value.
template <class T>
concept Record = std::is_class_v<T> && std::is_trivially_copyable_v<T> &&
    std::is_default_constructible_v<T> && !std::is_base_of_v<OptionalLike, T>;

template <class T, class U>
concept EqualityWith = requires(const T& t, const U& u) {
    { t == u } -> std::convertible_to<bool>;
};

// What the optional types share; `Derived` provides has_value() and operator*.
template <class Derived, class T>
class Ops : public OptionalLike {
  public:
    using value_type = T;

    explicit operator bool() const noexcept { return self().has_value(); }

    decltype(auto) value() const& {
        if (!self().has_value()) throw std::bad_optional_access();
        return *self();
    }

    template <class U>
    T value_or(U&& fallback) const& {
        return self().has_value() ? static_cast<T>(*self())
                                  : static_cast<T>(std::forward<U>(fallback));
    }

    operator std::optional<T>() const {
        if (!self().has_value()) return std::nullopt;
        return std::optional<T>(*self());
    }

    friend bool operator==(const Derived& a, const Derived& b) {
        if (a.has_value() != b.has_value()) return false;
        return !a.has_value() || *a == *b;
    }
    friend bool operator==(const Derived& a, std::nullopt_t) noexcept { return !a.has_value(); }
    template <PlainValue U>
    requires EqualityWith<T, U>
    friend bool operator==(const Derived& a, const U& b) { return a.has_value() && *a == b; }
    // Against std::optional in both orders and both senses: std::optional's own operators take
    // any right-hand value and would otherwise win over the rewritten forms, comparing an unset
    // std::optional unequal to an unset compact one.
    template <class U>
    requires EqualityWith<T, U>
    friend bool operator==(const Derived& a, const std::optional<U>& b) {
        if (a.has_value() != b.has_value()) return false;
        return !a.has_value() || *a == *b;
    }
    template <class U>
    requires EqualityWith<T, U>
    friend bool operator==(const std::optional<U>& a, const Derived& b) { return b == a; }
    template <class U>
    requires EqualityWith<T, U>
    friend bool operator!=(const Derived& a, const std::optional<U>& b) { return !(a == b); }
    template <class U>
    requires EqualityWith<T, U>
    friend bool operator!=(const std::optional<U>& a, const Derived& b) { return !(b == a); }

    // (value) or (nullopt), as test output prints a std::optional; only for a printable value,
    // so that test output falls back to its own printing for the others.
    friend std::ostream& operator<<(std::ostream& out, const Derived& a)
        requires requires(std::ostream& o, const T& v) { o << v; }
    {
        if (!a.has_value()) return out << "(nullopt)";
        return out << '(' << *a << ')';
    }

  private:
    const Derived& self() const { return static_cast<const Derived&>(*this); }
};

}  // namespace compact_detail

// Memory handed out in order from a few chunks and given back all at once when the arena goes:
// for the out-of-line parts of the elements one read makes, which all live exactly as long as the
// read. The boxes below take their memory from the arena of the calling thread while an `InArena`
// is in force, and from the heap otherwise. A box never frees arena memory, and writes in place
// only while its arena is in force; else a write first gives it a block of its own, as a write to
// a shared block does. A copy of a box always takes heap memory, so that nothing copied out of
// the elements points into an arena that may go first.
class Arena {
  public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() {
        while (last_ != nullptr) {
            Chunk* previous = last_->previous;
            ::operator delete(static_cast<void*>(last_), last_->size);
            last_ = previous;
        }
    }

    // `bytes` at a multiple of `align`, a power of two no larger than the default alignment.
    void* allocate(std::size_t bytes, std::size_t align) {
        const std::uintptr_t at = (next_ + align - 1) & ~(align - 1);
        if (at + bytes > end_) [[unlikely]] return grow(bytes, align);
        next_ = at + bytes;
        return reinterpret_cast<void*>(at);
    }
    // Takes back the `bytes` at `p` when they were the last handed out, as a value made and then
    // dropped while an element is read.
    void give_back(const void* p, std::size_t bytes) noexcept {
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        if (at + bytes == next_) next_ = at;
    }
    // Whether `p` lies in the chunk being filled: the parts of the element being read do, and
    // they alone are written in place.
    bool filling(const void* p) const noexcept {
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        return at >= begin_ && at < end_;
    }
    // Whether `p` lies in any chunk.
    bool holds(const void* p) const noexcept {
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        for (const Chunk* chunk = last_; chunk != nullptr; chunk = chunk->previous) {
            const auto first = reinterpret_cast<std::uintptr_t>(chunk);
            if (at >= first && at < first + chunk->size) return true;
        }
        return false;
    }

    // Memory counts as taken whether used or not, and what the last chunk leaves unused is lost:
    // chunks start small, for a read of a few objects, and grow with what the arena holds, a
    // sixteenth of it, so that the loss stays a few percent of it.
    static constexpr std::size_t SMALLEST_CHUNK = 4096;
    static constexpr std::size_t LARGEST_CHUNK = 64 * 1024;

  private:
    struct Chunk {
        Chunk* previous;
        std::size_t size;
    };
    static_assert(sizeof(Chunk) % __STDCPP_DEFAULT_NEW_ALIGNMENT__ == 0);

    // A new chunk to fill, large enough for `bytes` at `align`; what the last one had left goes
    // unused.
    [[gnu::noinline]] void* grow(std::size_t bytes, std::size_t align) {
        quillmere_invariant(align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ && std::has_single_bit(align),
                            "arena memory is of the default alignment at most");
        const std::size_t step = std::clamp(reserved_ / 16, SMALLEST_CHUNK, LARGEST_CHUNK);
        const std::size_t size = std::max(step, sizeof(Chunk) + bytes);
        reserved_ += size;
        void* raw = ::operator new(size);
        last_ = ::new (raw) Chunk{last_, size};
        begin_ = reinterpret_cast<std::uintptr_t>(raw);
        end_ = begin_ + size;
        next_ = begin_ + sizeof(Chunk) + bytes;
        return reinterpret_cast<void*>(begin_ + sizeof(Chunk));
    }

    Chunk* last_ = nullptr;
    // The chunk being filled, and the first byte not handed out.
    std::uintptr_t begin_ = 0;
    std::uintptr_t next_ = 0;
    std::uintptr_t end_ = 0;
    std::size_t reserved_ = 0;
};

namespace compact_detail {

// The arena in force on this thread, if any.
inline constinit thread_local Arena* current_arena = nullptr;

// Whether a block that lies in an arena may be written in place: only while its arena is in force
// and it lies in the chunk being filled, so that no code reaches arena memory when that memory's
// read is over.
inline bool writable_in_arena(const void* block) noexcept {
    const Arena* arena = current_arena;
    return arena != nullptr && arena->filling(block);
}

}  // namespace compact_detail

// Puts `arena` in force on this thread for its lifetime, then what was in force before.
class InArena {
  public:
    explicit InArena(Arena& arena) noexcept
        : previous_(std::exchange(compact_detail::current_arena, &arena)) {}
    InArena(const InArena&) = delete;
    InArena& operator=(const InArena&) = delete;
    ~InArena() { compact_detail::current_arena = previous_; }

  private:
    Arena* previous_;
};

// Puts no arena in force on this thread for its lifetime: for code called while an element is
// read that may keep what it makes past the read (a caller's access to payloads).
class OutOfArena {
  public:
    OutOfArena() noexcept : previous_(std::exchange(compact_detail::current_arena, nullptr)) {}
    OutOfArena(const OutOfArena&) = delete;
    OutOfArena& operator=(const OutOfArena&) = delete;
    ~OutOfArena() { compact_detail::current_arena = previous_; }

  private:
    Arena* previous_;
};

template <class T>
class Compact;

template <>
class Compact<float> : public compact_detail::Ops<Compact<float>, float> {
  public:
    constexpr Compact() noexcept = default;
    constexpr Compact(std::nullopt_t) noexcept {}
    Compact(float value) noexcept : bits_(encode(value)) {}
    Compact(const std::optional<float>& value) noexcept : bits_(value ? encode(*value) : NONE) {}

    bool has_value() const noexcept { return bits_ != NONE; }
    float operator*() const noexcept { return std::bit_cast<float>(bits_); }
    void reset() noexcept { bits_ = NONE; }
    template <class... Args>
    float emplace(Args&&... args) {
        bits_ = encode(float(std::forward<Args>(args)...));
        return **this;
    }

    // The pattern that stands for "unset".
    static constexpr std::uint32_t NONE = 0x7F80'0001;

  private:
    static constexpr std::uint32_t QUIET = 0x0040'0000;
    static std::uint32_t encode(float value) noexcept {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        return bits == NONE ? bits | QUIET : bits;
    }

    std::uint32_t bits_ = NONE;
};

template <class T>
requires compact_detail::Unsigned<T> || compact_detail::Record<T>
class Compact<T> : public compact_detail::Ops<Compact<T>, T> {
  public:
    constexpr Compact() noexcept = default;
    constexpr Compact(std::nullopt_t) noexcept {}
    Compact(const T& value) noexcept { store(value); }
    Compact(const std::optional<T>& value) noexcept {
        if (value) store(*value);
    }

    bool has_value() const noexcept { return set_; }
    T operator*() const noexcept {
        T value;
        std::memcpy(&value, bytes_, sizeof value);
        return value;
    }
    // A copy of a record to read a member from (`id->n`); no write reaches the bytes through it.
    struct Copy {
        T value;
        const T* operator->() const noexcept { return &value; }
    };
    Copy operator->() const noexcept requires compact_detail::Record<T> { return Copy{**this}; }
    void reset() noexcept {
        std::memset(bytes_, 0, sizeof bytes_);
        set_ = false;
    }
    template <class... Args>
    T emplace(Args&&... args) {
        store(T(std::forward<Args>(args)...));
        return **this;
    }

  private:
    void store(const T& value) noexcept {
        std::memcpy(bytes_, &value, sizeof value);
        set_ = true;
    }

    // Unset leaves the bytes zero, so equal records are equal byte for byte.
    unsigned char bytes_[sizeof(T)] = {};
    bool set_ = false;
};

template <class T>
class OptionalBox : public compact_detail::Ops<OptionalBox<T>, T> {
    static_assert(alignof(T) >= 2, "the low bit of a value's address is free to mark the arena");

  public:
    OptionalBox() noexcept = default;
    OptionalBox(std::nullopt_t) noexcept {}
    template <class U = T>
    requires compact_detail::PlainValue<U> && std::is_constructible_v<T, U&&>
    explicit(!std::is_convertible_v<U&&, T>) OptionalBox(U&& value)
        : held_(make(std::forward<U>(value))) {}
    OptionalBox(const std::optional<T>& value) : held_(value ? make(*value) : 0) {}
    OptionalBox(std::optional<T>&& value) : held_(value ? make(std::move(*value)) : 0) {}

    OptionalBox(const OptionalBox& other) : held_(other.held_ ? make_owned(*other.get()) : 0) {}
    OptionalBox(OptionalBox&& other) noexcept : held_(std::exchange(other.held_, 0)) {}
    ~OptionalBox() { destroy(held_); }
    OptionalBox& operator=(const OptionalBox& other) {
        if (this == &other) return *this;
        if (!other.held_) {
            reset();
        } else if (held_ != 0 && (held_ & IN_ARENA) == 0) {
            *get() = *other.get();
        } else {
            const std::uintptr_t made = make_owned(*other.get());
            destroy(std::exchange(held_, made));
        }
        return *this;
    }
    OptionalBox& operator=(OptionalBox&& other) noexcept {
        if (this != &other) destroy(std::exchange(held_, std::exchange(other.held_, 0)));
        return *this;
    }
    OptionalBox& operator=(std::nullopt_t) noexcept {
        reset();
        return *this;
    }
    template <class U = T>
    requires compact_detail::PlainValue<U> && std::is_constructible_v<T, U&&> &&
        std::is_assignable_v<T&, U&&>
            OptionalBox& operator=(U&& value) {
        if (held_ != 0 && writable()) {
            *get() = std::forward<U>(value);
        } else {
            // Made before the old value goes: `value` may be part of it.
            const std::uintptr_t made = make(std::forward<U>(value));
            destroy(std::exchange(held_, made));
        }
        return *this;
    }
    OptionalBox& operator=(const std::optional<T>& value) {
        if (value) return *this = *value;
        return *this = std::nullopt;
    }
    OptionalBox& operator=(std::optional<T>&& value) {
        if (value) return *this = std::move(*value);
        return *this = std::nullopt;
    }

    bool has_value() const noexcept { return held_ != 0; }
    const T& operator*() const {
        quillmere_invariant(held_ != 0, "an unset optional value is not read");
        return *get();
    }
    T& operator*() {
        quillmere_invariant(held_ != 0, "an unset optional value is not read");
        return own();
    }
    const T* operator->() const { return &**this; }
    T* operator->() { return &**this; }
    using compact_detail::Ops<OptionalBox<T>, T>::value;
    T& value() & {
        if (!held_) throw std::bad_optional_access();
        return own();
    }
    using compact_detail::Ops<OptionalBox<T>, T>::value_or;
    template <class U>
    T value_or(U&& fallback) && {
        return held_ ? std::move(own()) : static_cast<T>(std::forward<U>(fallback));
    }
    void reset() noexcept { destroy(std::exchange(held_, 0)); }
    template <class... Args>
    T& emplace(Args&&... args) {
        const std::uintptr_t made = make(std::forward<Args>(args)...);
        destroy(std::exchange(held_, made));
        return *get();
    }

  private:
    // The value's address, its low bit set when the value lies in an arena.
    static constexpr std::uintptr_t IN_ARENA = 1;

    static T* address(std::uintptr_t held) noexcept {
        return reinterpret_cast<T*>(held & ~IN_ARENA);
    }
    T* get() const noexcept { return address(held_); }
    bool writable() const noexcept {
        return (held_ & IN_ARENA) == 0 || compact_detail::writable_in_arena(get());
    }
    // In the arena in force, else on the heap.
    template <class... Args>
    static std::uintptr_t make(Args&&... args) {
        if (Arena* arena = compact_detail::current_arena) {
            void* raw = arena->allocate(sizeof(T), alignof(T));
            ::new (raw) T(std::forward<Args>(args)...);
            return reinterpret_cast<std::uintptr_t>(raw) | IN_ARENA;
        }
        return make_owned(std::forward<Args>(args)...);
    }
    template <class... Args>
    static std::uintptr_t make_owned(Args&&... args) {
        return reinterpret_cast<std::uintptr_t>(new T(std::forward<Args>(args)...));
    }
    static void destroy(std::uintptr_t held) noexcept {
        if (held == 0) return;
        if (held & IN_ARENA) {
            std::destroy_at(address(held));
            if (Arena* arena = compact_detail::current_arena) {
                arena->give_back(address(held), sizeof(T));
            }
        } else {
            delete address(held);
        }
    }
    // The value, first moved to memory of this box's own when it may not be written where it is.
    T& own() {
        if (!writable()) {
            T* was = get();
            const std::uintptr_t made = make(std::move_if_noexcept(*was));
            std::destroy_at(was);
            held_ = made;
        }
        return *get();
    }

    std::uintptr_t held_ = 0;
};

template <class T>
class SharedOptional : public compact_detail::Ops<SharedOptional<T>, T> {
  public:
    SharedOptional() noexcept = default;
    SharedOptional(std::nullopt_t) noexcept {}
    template <class U = T>
    requires compact_detail::PlainValue<U> && std::is_constructible_v<T, U&&>
    explicit(!std::is_convertible_v<U&&, T>) SharedOptional(U&& value)
        : shared_(make(std::forward<U>(value))) {}
    SharedOptional(const std::optional<T>& value) : shared_(value ? make(*value) : nullptr) {}
    SharedOptional(std::optional<T>&& value) : shared_(value ? make(std::move(*value)) : nullptr) {}

    SharedOptional(const SharedOptional& other) : shared_(share(other.shared_)) {}
    SharedOptional(SharedOptional&& other) noexcept
        : shared_(std::exchange(other.shared_, nullptr)) {}
    ~SharedOptional() { release(); }
    SharedOptional& operator=(const SharedOptional& other) {
        Shared* kept = share(other.shared_);
        release();
        shared_ = kept;
        return *this;
    }
    SharedOptional& operator=(SharedOptional&& other) noexcept {
        if (this != &other) {
            release();
            shared_ = std::exchange(other.shared_, nullptr);
        }
        return *this;
    }
    SharedOptional& operator=(std::nullopt_t) noexcept {
        reset();
        return *this;
    }
    template <class U = T>
    requires compact_detail::PlainValue<U> && std::is_constructible_v<T, U&&> &&
        std::is_assignable_v<T&, U&&>
            SharedOptional& operator=(U&& value) {
        if (shared_ && alone()) {
            shared_->value = std::forward<U>(value);
        } else {
            Shared* fresh = make(std::forward<U>(value));
            release();
            shared_ = fresh;
        }
        return *this;
    }
    SharedOptional& operator=(const std::optional<T>& value) {
        if (value) return *this = *value;
        return *this = std::nullopt;
    }
    SharedOptional& operator=(std::optional<T>&& value) {
        if (value) return *this = std::move(*value);
        return *this = std::nullopt;
    }

    bool has_value() const noexcept { return shared_ != nullptr; }
    // Whether both read the one block, so that a write to either would copy it first.
    bool shares(const SharedOptional& other) const noexcept {
        return shared_ != nullptr && shared_ == other.shared_;
    }
    const T& operator*() const {
        quillmere_invariant(shared_ != nullptr, "an unset optional value is not read");
        return shared_->value;
    }
    T& operator*() {
        quillmere_invariant(shared_ != nullptr, "an unset optional value is not read");
        return writable();
    }
    const T* operator->() const { return &**this; }
    T* operator->() { return &**this; }
    using compact_detail::Ops<SharedOptional<T>, T>::value;
    T& value() & {
        if (!shared_) throw std::bad_optional_access();
        return writable();
    }
    using compact_detail::Ops<SharedOptional<T>, T>::value_or;
    template <class U>
    T value_or(U&& fallback) && {
        if (!shared_) return static_cast<T>(std::forward<U>(fallback));
        return alone() ? std::move(shared_->value) : shared_->value;
    }
    void reset() noexcept {
        release();
        shared_ = nullptr;
    }
    template <class... Args>
    T& emplace(Args&&... args) {
        Shared* fresh = make(std::forward<Args>(args)...);
        release();
        shared_ = fresh;
        return writable();
    }

  private:
    struct Shared {
        template <class... Args>
        explicit Shared(Args&&... args) : value(std::forward<Args>(args)...) {}
        std::atomic<std::uint32_t> holders{1};
        // A reference that can write the value was handed out and may still be held: from then
        // on the value is this holder's alone, and copies copy it.
        bool written = false;
        T value;
    };

    template <class... Args>
    static Shared* make(Args&&... args) {
        return std::make_unique<Shared>(std::forward<Args>(args)...).release();
    }
    static Shared* share(Shared* shared) {
        if (!shared) return nullptr;
        if (shared->written) return make(shared->value);
        shared->holders.fetch_add(1, std::memory_order_relaxed);
        return shared;
    }
    void release() noexcept {
        if (shared_ && shared_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::unique_ptr<Shared> last(shared_);
        }
    }
    bool alone() const noexcept { return shared_->holders.load(std::memory_order_acquire) == 1; }
    // The value made this holder's alone, for a write through a reference.
    T& writable() {
        if (!alone()) {
            Shared* own = make(shared_->value);
            release();
            shared_ = own;
        }
        shared_->written = true;
        return shared_->value;
    }

    Shared* shared_ = nullptr;
};

template <class T>
class Box {
  public:
    Box(const T& value) : value_(value) {}
    Box(T&& value) : value_(std::move(value)) {}

    // Null only for a moved-from box, which may only be assigned to or destroyed.
    const T* get() const noexcept { return value_ ? &*value_ : nullptr; }
    T* get() noexcept { return value_ ? &*value_ : nullptr; }
    const T& operator*() const { return *value_; }
    T& operator*() { return *value_; }
    const T* operator->() const { return &*value_; }
    T* operator->() { return &*value_; }

    friend bool operator==(const Box&, const Box&) = default;

  private:
    OptionalBox<T> value_;
};

template <class T>
class DefaultBox {
  public:
    DefaultBox() noexcept = default;
    DefaultBox(const T& value) : value_(value) {}
    DefaultBox(T&& value) : value_(std::move(value)) {}

    DefaultBox& operator=(const T& value) {
        value_ = value;
        return *this;
    }
    DefaultBox& operator=(T&& value) {
        value_ = std::move(value);
        return *this;
    }

    const T& operator*() const noexcept { return value_ ? *value_ : fallback(); }
    const T* operator->() const noexcept { return &**this; }
    // The value to write, held from now on.
    T& edit() { return value_ ? *value_ : value_.emplace(); }
    // Whether a value is held, default or not.
    bool held() const noexcept { return value_.has_value(); }
    void reset() noexcept { value_.reset(); }

    friend bool operator==(const DefaultBox& a, const DefaultBox& b) { return *a == *b; }
    friend bool operator==(const DefaultBox& a, const T& b) { return *a == b; }

  private:
    static const T& fallback() noexcept {
        static const T value{};
        return value;
    }

    OptionalBox<T> value_;
};

template <class T>
class VectorBox {
    // The count, the room and then the values, in one allocation. The room's top bit marks a
    // block in an arena.
    struct Head {
        std::size_t size;
        std::size_t capacity;
    };
    static constexpr std::size_t IN_ARENA = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                  "a box's values lie in memory of the default alignment");
    static constexpr std::size_t OFFSET = (sizeof(Head) + alignof(T) - 1) / alignof(T) * alignof(T);

  public:
    using vector_type = std::vector<T>;
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    VectorBox() noexcept = default;
    VectorBox(std::span<const T> values) { adopt_copy(values); }
    VectorBox(const vector_type& values) { adopt_copy(values); }
    VectorBox(vector_type&& values) { assign_from(std::move(values)); }
    VectorBox(std::initializer_list<T> values) { adopt_copy(std::span<const T>(values)); }
    template <std::input_iterator It>
    VectorBox(It first, It last) {
        assign_from(vector_type(first, last));
    }
    VectorBox(const VectorBox& other) {
        if (other.shared()) {
            head_ = other.head_;
        } else {
            adopt_copy(other.span(), true);
        }
    }
    VectorBox(VectorBox&& other) noexcept : head_(std::exchange(other.head_, nullptr)) {}
    ~VectorBox() { release(head_); }
    VectorBox& operator=(const VectorBox& other) {
        if (this != &other) {
            VectorBox copy(other);
            swap(copy);
        }
        return *this;
    }
    VectorBox& operator=(VectorBox&& other) noexcept {
        if (this != &other) {
            release(head_);
            head_ = std::exchange(other.head_, nullptr);
        }
        return *this;
    }
    VectorBox& operator=(const vector_type& values) {
        VectorBox copy(values);
        swap(copy);
        return *this;
    }
    VectorBox& operator=(vector_type&& values) {
        assign_from(std::move(values));
        return *this;
    }
    VectorBox& operator=(std::initializer_list<T> values) {
        VectorBox copy(values);
        swap(copy);
        return *this;
    }

    // A copy of the values as a vector.
    vector_type vector() const { return vector_type(begin(), end()); }
    explicit operator vector_type() const { return vector(); }
    std::span<const T> span() const noexcept { return {begin(), size()}; }
    operator std::span<const T>() const noexcept { return span(); }

    bool empty() const noexcept { return size() == 0; }
    size_type size() const noexcept { return head_ ? head_->size : 0; }
    size_type capacity() const noexcept { return head_ ? room(head_) : 0; }
    const T* data() const noexcept { return head_ ? items(head_) : nullptr; }
    // The box's own values: a shared one is copied first.
    T* data() { return head_ ? items(own()) : nullptr; }

    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size(); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
    iterator begin() { return data(); }
    iterator end() { return data() + size(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }

    const T& operator[](size_type at) const { return items(head_)[at]; }
    T& operator[](size_type at) { return items(own())[at]; }
    const T& at(size_type at) const {
        if (at >= size()) throw std::out_of_range("VectorBox::at");
        return (*this)[at];
    }
    T& at(size_type at) {
        if (at >= size()) throw std::out_of_range("VectorBox::at");
        return (*this)[at];
    }
    const T& front() const { return (*this)[0]; }
    T& front() { return (*this)[0]; }
    const T& back() const { return (*this)[size() - 1]; }
    T& back() { return (*this)[size() - 1]; }

    void reserve(size_type count) {
        if (count > capacity()) {
            regrow(count);
        } else if (head_ && in_arena(head_) && !writable()) {
            regrow(capacity());
        }
    }
    void shrink_to_fit() {
        if (head_ && !shared() && (room(head_) > head_->size || !writable())) regrow(head_->size);
    }
    void clear() noexcept { release(std::exchange(head_, nullptr)); }
    void resize(size_type count) {
        edit([&](vector_type& values) { values.resize(count); });
    }
    void resize(size_type count, const T& value) {
        edit([&](vector_type& values) { values.resize(count, value); });
    }
    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        const size_type count = size();
        if (head_ == nullptr || !writable() || count == room(head_)) {
            // The new value is made before the old ones move: it may be made from one of them.
            Head* grown = allocate(count == 0 ? 1 : 2 * count);
            T* const slot = items(grown) + count;
            try {
                std::construct_at(slot, std::forward<Args>(args)...);
            } catch (...) {
                deallocate(grown);
                throw;
            }
            try {
                transfer(grown, count);
            } catch (...) {
                std::destroy_at(slot);
                deallocate(grown);
                throw;
            }
            grown->size = count + 1;
            install(grown);
            return *slot;
        }
        T* const slot = std::construct_at(items(head_) + count, std::forward<Args>(args)...);
        ++head_->size;
        return *slot;
    }
    void pop_back() {
        if (size() == 1) return clear();
        Head* head = own();
        std::destroy_at(items(head) + --head->size);
    }
    template <class... Args>
    iterator insert(const_iterator at, Args&&... args) {
        const auto offset = at - cbegin();
        edit([&](vector_type& values) {
            values.insert(values.cbegin() + offset, std::forward<Args>(args)...);
        });
        return begin() + offset;
    }
    template <class... Args>
    iterator emplace(const_iterator at, Args&&... args) {
        const auto offset = at - cbegin();
        edit([&](vector_type& values) {
            values.emplace(values.cbegin() + offset, std::forward<Args>(args)...);
        });
        return begin() + offset;
    }
    iterator erase(const_iterator at) { return erase(at, at + 1); }
    iterator erase(const_iterator first, const_iterator last) {
        const auto offset = first - cbegin();
        if (first == last) return begin() + offset;
        const auto count = last - first;
        edit([&](vector_type& values) {
            values.erase(values.cbegin() + offset, values.cbegin() + offset + count);
        });
        return begin() + offset;
    }
    template <class... Args>
    void assign(Args&&... args) {
        assign_from(vector_type(std::forward<Args>(args)...));
    }
    void swap(VectorBox& other) noexcept { std::swap(head_, other.head_); }

    // Removes the values `pred` holds for, as std::erase_if does for a vector.
    template <class Pred>
    friend size_type erase_if(VectorBox& box, Pred pred) {
        const auto before = box.size();
        if (std::none_of(box.cbegin(), box.cend(), pred)) return 0;
        box.edit([&](vector_type& values) { std::erase_if(values, pred); });
        return before - box.size();
    }

    friend bool operator==(const VectorBox& a, const VectorBox& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const VectorBox& a, const vector_type& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    static T* items(Head* head) noexcept {
        return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(head) + OFFSET);
    }
    static size_type room(const Head* head) noexcept { return head->capacity & ~IN_ARENA; }
    static bool in_arena(const Head* head) noexcept { return (head->capacity & IN_ARENA) != 0; }
    // In the arena in force unless `owned`, else on the heap.
    static Head* allocate(size_type capacity, bool owned = false) {
        const std::size_t bytes = OFFSET + capacity * sizeof(T);
        if (!owned) {
            if (Arena* arena = compact_detail::current_arena) {
                void* raw = arena->allocate(bytes, std::max(alignof(Head), alignof(T)));
                return ::new (raw) Head{0, capacity | IN_ARENA};
            }
        }
        return ::new (::operator new(bytes)) Head{0, capacity};
    }
    static void deallocate(Head* head) noexcept {
        if (in_arena(head)) {
            if (Arena* arena = compact_detail::current_arena) {
                arena->give_back(head, OFFSET + room(head) * sizeof(T));
            }
            return;
        }
        ::operator delete(static_cast<void*>(head), OFFSET + head->capacity * sizeof(T));
    }
    // Whether the box may write its block in place: not a shared one, nor one in an arena that
    // is not being filled.
    bool writable() const noexcept {
        return !shared() && (!in_arena(head_) || compact_detail::writable_in_arena(head_));
    }
    static void release(Head* head) noexcept {
        if (head == nullptr || is_shared(head)) return;
        std::destroy_n(items(head), head->size);
        deallocate(head);
    }
    // Moves the first `count` values into `to`, whose room is made; copies them from a shared
    // block, and where a move could throw and leave them half moved.
    void transfer(Head* to, size_type count) {
        if (count == 0) return;
        if (shared() || !std::is_nothrow_move_constructible_v<T>) {
            std::uninitialized_copy_n(items(head_), count, items(to));
        } else {
            std::uninitialized_move_n(items(head_), count, items(to));
        }
    }
    // Puts `grown` in place of the old block, whose values `transfer` took.
    void install(Head* grown) noexcept {
        if (head_ != nullptr && !shared()) {
            std::destroy_n(items(head_), head_->size);
            deallocate(head_);
        }
        head_ = grown;
    }
    void regrow(size_type capacity) {
        const size_type count = size();
        Head* grown = allocate(capacity);
        try {
            transfer(grown, count);
        } catch (...) {
            deallocate(grown);
            throw;
        }
        grown->size = count;
        install(grown);
    }
    // The block made this box's own, for a write.
    Head* own() {
        if (head_ != nullptr && !writable()) regrow(head_->size);
        return head_;
    }
    template <class Values>
    void adopt_copy(const Values& values, bool owned = false) {
        const size_type count = std::size(values);
        if (count == 0) return;
        if (is_one_empty(values)) {
            head_ = one_empty();
            return;
        }
        Head* made = allocate(count, owned);
        std::uninitialized_copy_n(std::data(values), count, items(made));
        made->size = count;
        head_ = made;
    }
    void assign_from(vector_type&& values) {
        if (values.empty()) {
            clear();
        } else if (is_one_empty(values)) {
            // What `values` holds stays there: a caller may fill it again.
            clear();
            head_ = one_empty();
        } else {
            // The values move over and `values` keeps its room, for a caller that fills it again.
            Head* made = allocate(values.size());
            std::uninitialized_move_n(values.data(), values.size(), items(made));
            made->size = values.size();
            values.clear();
            release(std::exchange(head_, made));
        }
    }
    // A write the members above do not make themselves, made on a vector of the values.
    template <class Edit>
    void edit(Edit&& write) {
        vector_type values;
        values.reserve(size());
        if (shared()) {
            values.assign(cbegin(), cend());
        } else if (head_ != nullptr) {
            // The values are the box's own wherever its block lies.
            T* first = items(head_);
            values.assign(std::make_move_iterator(first), std::make_move_iterator(first + size()));
        }
        clear();
        std::forward<Edit>(write)(values);
        assign_from(std::move(values));
    }

    // Lists of lists share the one that holds a single empty list.
    static constexpr bool SHARES_ONE_EMPTY =
        std::is_default_constructible_v<T> && requires(const T& value) {
        { value.empty() } -> std::convertible_to<bool>;
    };
    static Head* one_empty() {
        if constexpr (SHARES_ONE_EMPTY) {
            // Never written nor freed: every path that writes copies it first.
            static Head* const one = [] {
                // Made once for all reads, so never in an arena.
                Head* made = allocate(1, true);
                std::construct_at(items(made));
                made->size = 1;
                return made;
            }();
            return one;
        } else {
            return nullptr;
        }
    }
    template <class Values>
    static bool is_one_empty(const Values& values) {
        if constexpr (SHARES_ONE_EMPTY) {
            return std::size(values) == 1 && std::data(values)[0].empty();
        } else {
            return false;
        }
    }
    static bool is_shared(const Head* head) noexcept {
        if constexpr (SHARES_ONE_EMPTY) {
            return head == one_empty();
        } else {
            return false;
        }
    }
    bool shared() const noexcept { return head_ != nullptr && is_shared(head_); }

    Head* head_ = nullptr;
};

}  // namespace onestore::document
