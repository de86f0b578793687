/*
 * Turns a sequence of calls (values, keys, container begins and ends) into JSON, either as bytes
 * or as a Tree in memory. TextWriter sends its output through put, with before_value placing
 * commas and line breaks from the state of the open level. TreeWriter stores each value in the
 * innermost open container through place. Errors are kept rather than returned by each call: the
 * methods do nothing once ok() is false, so a caller may write a whole document and ask result at
 * the end. write_value replays a finished Tree into either kind of writer.
 */
#include "onestore/json/writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/base64/base64.hpp"
#include "base/invariant/invariant.hpp"
#include "onestore/json/numbers.hpp"

namespace onestore::json {

namespace {

// As a limit, the largest size lets put use the same check for capped and uncapped output.
constexpr std::size_t NO_LIMIT = std::numeric_limits<std::size_t>::max();

// Bytes a string writes escaped: the quote, the reverse solidus and the controls.
constexpr auto ESCAPED = [] {
    std::array<bool, 256> escaped{};
    // Bytes from 0x80 up are not marked, so non-ASCII text is copied as it stands, without a UTF-8
    // check.
    for (int c = 0; c < 0x20; ++c) escaped[static_cast<std::size_t>(c)] = true;
    escaped['"'] = true;
    escaped['\\'] = true;
    return escaped;
}();

}  // namespace

std::expected<void, Error> CappedSink::push(std::uint8_t byte) {
    if (bytes_.size() >= limit_) return std::unexpected(Error::of(Kind::FileTooLarge));
    bytes_.push_back(byte);
    return {};
}

std::expected<void, Error> CappedSink::append(std::span<const std::uint8_t> bytes) {
    // Subtracting from the limit avoids the wrap that adding two sizes could cause; it relies on
    // the buffer being no larger than the limit. With a limit of 10 and 8 bytes held, 2 more fit,
    // while 3 are refused whole.
    if (limit_ - bytes_.size() < bytes.size())
        return std::unexpected(Error::of(Kind::FileTooLarge));
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
}

void Writer::f32(float value) {
    if (!ok()) return;
    // JSON has no text for infinities or NaN. Checking here means the finite_ methods need not
    // handle them.
    if (!std::isfinite(value)) {
        fail(Error::of(Kind::NonFiniteFloat));
        return;
    }
    finite_f32(value);
}

void Writer::f64(double value) {
    if (!ok()) return;
    if (!std::isfinite(value)) {
        fail(Error::of(Kind::NonFiniteFloat));
        return;
    }
    finite_f64(value);
}

void Writer::optional_f32(std::optional<float> value) {
    // Here a non-finite value becomes null like a missing one, where f32 would fail.
    if (!value || !std::isfinite(*value)) {
        null();
    } else {
        f32(*value);
    }
}

std::expected<void, Error> Writer::result() const {
    if (error_) return std::unexpected(*error_);
    return {};
}

// --- text -------------------------------------------------------------------------------------

TextWriter::TextWriter(std::vector<std::uint8_t>& out, Style style)
    : out_(&out), limit_(NO_LIMIT), style_(style) {}

// Writes straight into the sink's own bytes, so what the sink already holds counts against its
// limit.
TextWriter::TextWriter(CappedSink& out, Style style)
    : out_(&out.bytes_), limit_(out.limit_), style_(style) {}

TextWriter::TextWriter(Secret& out, Style style)
    : secret_(&out), limit_(NO_LIMIT), style_(style) {}

bool TextWriter::put(const char* bytes, std::size_t count) {
    if (!ok()) return false;
    // A Secret takes the bytes without any limit check.
    if (secret_ != nullptr) {
        secret_->insert(secret_->end(), bytes, bytes + count);
        return true;
    }
    // A chunk goes in whole or not at all, but earlier chunks stay, so after a failure the output
    // holds the beginning of a document.
    if (limit_ - out_->size() < count) {
        fail(Error::of(Kind::FileTooLarge));
        return false;
    }
    out_->insert(out_->end(), bytes, bytes + count);
    return true;
}

bool TextWriter::pretty_break(int depth) {
    static constexpr char SPACES[] = "                                ";
    if (!put("\n", 1)) return false;
    // Two spaces a level, written in blocks of at most 32: depth 20 needs 40, so a block of 32 and
    // then one of 8.
    for (int remaining = depth * 2; remaining > 0; remaining -= 32) {
        if (!put(SPACES, static_cast<std::size_t>(remaining < 32 ? remaining : 32))) return false;
    }
    return true;
}

// Must run once before each value or key, as it moves the separator state on. In pretty style an
// array of 1 and 2 gets a break before the 1, and a comma and a break before the 2.
bool TextWriter::before_value() {
    if (!ok()) return false;
    if (after_key_) {
        // The comma and line break already went before the key, so its value follows directly.
        after_key_ = false;
        return true;
    }
    if (depth_ == 0) return true;
    if (has_items_[depth_]) {
        if (!put(",", 1)) return false;
    }
    has_items_[depth_] = true;
    return style_ == Style::Compact || pretty_break(depth_);
}

void TextWriter::null() {
    if (before_value()) put("null");
}

void TextWriter::boolean(bool value) {
    if (before_value()) put(value ? std::string_view("true") : std::string_view("false"));
}

void TextWriter::unsigned_integer(std::uint64_t value) {
    if (!before_value()) return;
    // The longest 64-bit integers take 20 characters, sign included. to_chars adds no terminating
    // zero, so the length comes from the end pointer it returns.
    char text[24];
    const auto done = std::to_chars(text, text + sizeof text, value);
    put(text, static_cast<std::size_t>(done.ptr - text));
}

void TextWriter::signed_integer(std::int64_t value) {
    if (!before_value()) return;
    char text[24];
    const auto done = std::to_chars(text, text + sizeof text, value);
    put(text, static_cast<std::size_t>(done.ptr - text));
}

void TextWriter::finite_f32(float value) {
    if (!before_value()) return;
    char text[F32_TEXT_CAPACITY];
    put(text, format_f32(value, text));
}

void TextWriter::finite_f64(double value) {
    if (!before_value()) return;
    char text[F32_TEXT_CAPACITY];
    put(text, format_f64(value, text));
}

// Copies stretches that need no escape in one piece; run marks the first byte not yet written. It
// places no separator, so string and key call before_value first.
void TextWriter::quoted(std::string_view value) {
    if (!put("\"", 1)) return;
    const char* run = value.data();
    const char* const end = value.data() + value.size();
    for (const char* p = run; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!ESCAPED[c]) continue;
        if (!put(run, static_cast<std::size_t>(p - run))) return;
        char escape[6] = {'\\', 0, 0, 0, 0, 0};
        std::size_t length = 2;
        switch (c) {
            case '"':
                escape[1] = '"';
                break;
            case '\\':
                escape[1] = '\\';
                break;
            case '\b':
                escape[1] = 'b';
                break;
            case '\t':
                escape[1] = 't';
                break;
            case '\n':
                escape[1] = 'n';
                break;
            case '\f':
                escape[1] = 'f';
                break;
            case '\r':
                escape[1] = 'r';
                break;
            default: {
                static constexpr char HEX[] = "0123456789abcdef";
                escape[1] = 'u';
                escape[2] = '0';
                escape[3] = '0';
                escape[4] = HEX[c >> 4];
                escape[5] = HEX[c & 15];
                length = 6;
            }
        }
        if (!put(escape, length)) return;
        run = p + 1;
    }
    // The rest after the last escape, possibly empty, must go out before the closing quote.
    if (put(run, static_cast<std::size_t>(end - run))) put("\"", 1);
}

void TextWriter::string(std::string_view value) {
    if (before_value()) quoted(value);
}

void TextWriter::base64(std::span<const std::uint8_t> bytes) {
    if (!before_value() || !put("\"", 1)) return;
    // Base64 characters need no escapes.
    base::base64::encode(bytes, [&](std::string_view chunk) { return put(chunk); });
    put("\"", 1);
}

void TextWriter::open(char bracket) {
    if (!before_value()) return;
    // has_items_ is indexed by depth, so the check has to come before the increment below.
    if (depth_ == MAX_DEPTH) {
        fail(Error::of(Kind::NestedTooDeeply));
        return;
    }
    if (!put(&bracket, 1)) return;
    // An earlier container at this depth may have left the flag set, which would put a comma
    // before the first item.
    has_items_[++depth_] = false;
}

void TextWriter::close(char bracket) {
    if (!ok()) return;
    // A key still waiting for its value also stops here. The bracket is not compared with the one
    // that opened the level.
    quillmere_invariant(depth_ > 0 && !after_key_, "a container closes after its last value");
    // The flag belongs to the level being closed, so it is read before depth_ drops. An empty
    // container then closes on the same line, as "[]" or "{}", in pretty style too.
    const bool items = has_items_[depth_];
    --depth_;
    if (style_ == Style::Pretty && items && !pretty_break(depth_)) return;
    put(&bracket, 1);
}

void TextWriter::begin_array() {
    open('[');
}

void TextWriter::end_array() {
    close(']');
}

void TextWriter::begin_object() {
    open('{');
}

void TextWriter::end_object() {
    close('}');
}

void TextWriter::key(std::string_view name) {
    if (!ok()) return;
    quillmere_invariant(depth_ > 0 && !after_key_, "a key is written inside an object");
    if (!before_value()) return;
    quoted(name);
    put(style_ == Style::Pretty ? std::string_view(": ") : std::string_view(":"));
    // Set last: before_value above would otherwise take this key for the value and write no comma
    // or break.
    after_key_ = true;
}

// --- value tree -------------------------------------------------------------------------------

Tree* TreeWriter::place(Tree value) {
    if (!ok()) return nullptr;
    // With nothing open the value becomes the root, replacing one placed before.
    if (open_.empty()) {
        root_ = std::move(value);
        return &root_;
    }
    // open_ holds pointers into the tree. They stay valid because a container grows only while it
    // is innermost, so an array cannot move its elements while one of them is still open.
    Tree& container = *open_.back();
    if (container.is_array()) {
        container.push_back(std::move(value));
        return &container.back();
    }
    // Indexing finds an existing member of the same name, so the later of two equal keys replaces
    // the value of the earlier.
    Tree& member = container[key_];
    member = std::move(value);
    return &member;
}

void TreeWriter::null() {
    place(Tree());
}

void TreeWriter::boolean(bool value) {
    place(Tree(value));
}

void TreeWriter::unsigned_integer(std::uint64_t value) {
    place(Tree(value));
}

void TreeWriter::signed_integer(std::int64_t value) {
    // Non-negative integers are unsigned numbers, as a read of text makes them.
    if (value >= 0) {
        place(Tree(static_cast<std::uint64_t>(value)));
    } else {
        place(Tree(value));
    }
}

void TreeWriter::finite_f32(float value) {
    // The tree keeps doubles, so the widened value shows its extra digits: 0.1f is stored as about
    // 0.10000000149.
    place(Tree(static_cast<double>(value)));
}

void TreeWriter::finite_f64(double value) {
    place(Tree(value));
}

void TreeWriter::string(std::string_view value) {
    place(Tree(std::string(value)));
}

void TreeWriter::base64(std::span<const std::uint8_t> bytes) {
    place(Tree(base::base64::encode(bytes)));
}

void TreeWriter::begin_array() {
    // place gives null after a failure, and then nothing is pushed.
    if (Tree* array = place(Tree::array())) open_.push_back(array);
}

void TreeWriter::end_array() {
    // This test comes before the invariant because after a failure the begin may have pushed
    // nothing, and the stack need not match the calls.
    if (!ok()) return;
    quillmere_invariant(!open_.empty() && open_.back()->is_array(), "an array closes");
    open_.pop_back();
}

void TreeWriter::begin_object() {
    if (Tree* object = place(Tree::object())) open_.push_back(object);
}

void TreeWriter::key(std::string_view name) {
    if (!ok()) return;
    quillmere_invariant(!open_.empty() && open_.back()->is_object(),
                        "a key is written inside an object");
    // Held until the next place uses it. Keys of a nested object may overwrite it, since the
    // nested object has been attached by then.
    key_.assign(name);
}

void TreeWriter::end_object() {
    if (!ok()) return;
    quillmere_invariant(!open_.empty() && open_.back()->is_object(), "an object closes");
    open_.pop_back();
}

// Recurses once per nesting level of the tree. It does not stop at an error: the remaining calls
// reach a failed writer and write nothing.
void write_value(Writer& out, const Tree& value) {
    switch (value.type()) {
        case Tree::value_t::null:
        case Tree::value_t::binary:  // never made by this program's readers
        case Tree::value_t::discarded:
            out.null();
            return;
        case Tree::value_t::boolean:
            out.boolean(value.get_ref<const bool&>());
            return;
        case Tree::value_t::number_unsigned:
            // get_ref needs the exact stored type, which the case has settled. Integers are thus
            // passed on at full 64-bit width, without a detour through double.
            out.unsigned_integer(value.get_ref<const std::uint64_t&>());
            return;
        case Tree::value_t::number_integer:
            out.signed_integer(value.get_ref<const std::int64_t&>());
            return;
        case Tree::value_t::number_float:
            // A tree can hold an infinity or NaN; going through f64 turns it into the writer's
            // error.
            out.f64(value.get_ref<const double&>());
            return;
        case Tree::value_t::string:
            out.string(value.get_ref<const std::string&>());
            return;
        case Tree::value_t::array:
            out.begin_array();
            for (const auto& element : value) write_value(out, element);
            out.end_array();
            return;
        case Tree::value_t::object:
            out.begin_object();
            for (const auto& [key, member] : value.items()) {
                out.key(key);
                write_value(out, member);
            }
            out.end_object();
            return;
    }
}

}  // namespace onestore::json
