/*
 * Turns a password and an encryption descriptor into an AES key and IV, and builds a new
 * descriptor for a new password. Opening checks the binary framing, reads the XML behind it into a
 * small tree, accepts a single algorithm profile, then decrypts a verifier and the stored key with
 * keys derived from the password. Creating runs the same derivation but encrypts, then writes the
 * XML and framing. Both directions share `seed`, `block` and `file_iv`, so a change in one of
 * these changes which existing containers can be opened.
 */
#include "onestore/protected_/crypto.hpp"

#include "base/base64/base64.hpp"
#include "base/result/try.hpp"
#include "base/text/digits.hpp"
#include "base/unicode/unicode.hpp"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/protected_/payloads.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::protected_::crypto {

namespace {

using store::Kind;
using store::FormatKind;

[[nodiscard]] Error invalid(Kind kind, std::uint64_t offset = 0) {
    return Error::invalid(kind, offset);
}

// ---- text ----

// The password as UTF-16 code units, little-endian, without a terminator.
SecretBytes utf16le(std::string_view password) {
    // The first pass only counts, so the secret buffer is made once at its final size and never
    // has to grow and be copied. A one-unit character counts 1 and one from 0x10000 up counts 2,
    // so "a" followed by U+1F600 gives 3 units, 6 bytes.
    std::size_t units = 0;
    for (std::size_t at = 0; at < password.size();) {
        const auto c = base::unicode::next_utf8(password, at);
        // Precondition of `seed`: `Key::open` and `Key::create` both run `is_utf8` on the password
        // before they derive anything from it.
        quillmere_invariant(c.has_value(), "passwords are checked to be UTF-8");
        units += *c >= 0x10000 ? 2 : 1;
    }
    SecretBytes out(units * 2);
    std::size_t written = 0;
    const auto put = [&](char32_t unit) {
        out[written++] = static_cast<std::uint8_t>(unit & 0xFF);
        out[written++] = static_cast<std::uint8_t>(unit >> 8);
    };
    for (std::size_t at = 0; at < password.size();) {
        const char32_t c = *base::unicode::next_utf8(password, at);
        if (c >= 0x10000) {
            // Splits the character into a surrogate pair. U+1F600 less 0x10000 is 0xF600; its
            // upper bits give 0x3D and its low ten bits 0x200, so the units are 0xD83D and 0xDE00.
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

// Unicode White_Space, as UTF-8.
constexpr std::string_view UNICODE_SPACES[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// One pass over the table takes each kind of space at most once from each end, in table order, so
// passes repeat until one removes nothing. "\n \t7" loses the newline and the blank in the first
// pass and the tab in the second. Text made only of spaces ends up empty.
std::string_view trim_unicode_space(std::string_view text) {
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (const auto space : UNICODE_SPACES) {
            if (text.starts_with(space)) text.remove_prefix(space.size()), trimmed = true;
            if (text.ends_with(space)) text.remove_suffix(space.size()), trimmed = true;
        }
    }
    return text;
}

// ---- the descriptor as a small tree ----

struct Attribute {
    // The attribute's namespace is dropped when the tree is built, so lookups go by local name
    // alone.
    std::string local;
    std::string value;
};

// Children are held as indices, not pointers, because the element list may move its storage while
// the tree is still growing.
struct Element {
    std::string space;  // namespace URI, empty for none
    std::string local;
    std::vector<Attribute> attributes;
    std::vector<std::size_t> children;  // indices of element children

    // Returns the first match in document order, or null. The pointer leads into this element and
    // lasts no longer than it.
    const std::string* attribute(std::string_view name) const {
        for (const auto& a : attributes) {
            if (a.local == name) return &a.value;
        }
        return nullptr;
    }
};

// Expanded names arrive as URI, separator, local name. The separator cannot occur in XML text,
// and expat refuses a namespace URI that contains it.
constexpr char NAME_SEPARATOR = '\x01';

// A name without a separator belongs to no namespace, so `space` is cleared rather than left with
// the caller's earlier value.
void split_name(const XML_Char* name, std::string& space, std::string& local) {
    const std::string_view full(name);
    const auto at = full.rfind(NAME_SEPARATOR);
    if (at == std::string_view::npos) {
        space.clear();
        local = full;
    } else {
        space = full.substr(0, at);
        local = full.substr(at + 1);
    }
}

// Collects elements from expat's callbacks. The static handlers get the builder back through the
// user data pointer, so it must stay at one address while the parse runs. The finished list is
// moved out, so a builder serves for one parse.
class TreeBuilder {
  public:
    explicit TreeBuilder(XML_Parser parser) : parser_(parser) {}

    // Elements in document order; the first is the root. None when the text was refused.
    std::optional<std::vector<Element>> parse(std::string_view text) {
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &TreeBuilder::on_start, &TreeBuilder::on_end);
        XML_SetCharacterDataHandler(parser_, &TreeBuilder::on_text);
        XML_SetCommentHandler(parser_, &TreeBuilder::on_comment);
        XML_SetProcessingInstructionHandler(parser_, &TreeBuilder::on_instruction);
        XML_SetStartDoctypeDeclHandler(parser_, &TreeBuilder::on_doctype);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
        // The final 1 marks this as the whole document, so an element left open is an error here.
        // The length is passed as an int; `Key::open` has bounded it by MAX_CONTAINER before.
        const auto status = XML_Parse(parser_, text.data(), static_cast<int>(text.size()), 1);
        // An empty list is refused as well, since `Descriptor::root` takes the first element
        // without checking.
        if (status != XML_STATUS_OK || failed_ || elements_.empty()) return std::nullopt;
        return std::move(elements_);
    }

  private:
    static TreeBuilder& self(void* data) { return *static_cast<TreeBuilder*>(data); }

    // XML_FALSE makes the stop final rather than a pause, so XML_Parse returns an error. Expat may
    // still deliver some callbacks after a stop, which is why the handlers test `failed_`
    // themselves.
    void fail() {
        failed_ = true;
        XML_StopParser(parser_, XML_FALSE);
    }

    // Elements, text runs, comments and processing instructions count; the document does not.
    bool counted() {
        // The count rises before it is compared, so exactly MAX_XML_NODES nodes pass and the next
        // one stops the parse.
        if (++nodes_ <= MAX_XML_NODES) return true;
        fail();
        return false;
    }

    static void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto& b = self(data);
        // A tag ends the current text run, so text after it counts as a new node: `<a>x<b/>y</a>`
        // makes four nodes.
        b.in_text_ = false;
        if (b.failed_ || !b.counted()) return;
        // Expat is C code and an exception must not pass through its frames. A failed allocation
        // therefore becomes a refused parse.
        try {
            Element element;
            split_name(name, element.space, element.local);
            std::string ignored;
            // Expat passes names and values alternately in one array that ends with a null name.
            for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
                Attribute attribute;
                split_name(attributes[i], ignored, attribute.local);
                attribute.value = attributes[i + 1];
                element.attributes.push_back(std::move(attribute));
            }
            const std::size_t index = b.elements_.size();
            b.elements_.push_back(std::move(element));
            // The innermost open element is the parent; for the root the stack is still empty. The
            // parent is looked up by index after the append, because a reference taken before it
            // could have been left dangling.
            if (!b.open_.empty()) b.elements_[b.open_.back()].children.push_back(index);
            b.open_.push_back(index);
        } catch (...) {
            b.fail();
        }
    }

    static void on_end(void* data, const XML_Char*) {
        auto& b = self(data);
        b.in_text_ = false;
        // After a failure `on_start` pushes nothing, yet an end callback may still arrive; the
        // check keeps the pop off an empty stack.
        if (!b.open_.empty()) b.open_.pop_back();
    }

    // The text itself is not kept, since the descriptor's data sits in attributes. A run only
    // counts towards the node limit, once, however many pieces it comes in.
    static void on_text(void* data, const XML_Char*, int) {
        auto& b = self(data);
        // expat may report one run of text in several pieces.
        if (b.in_text_ || b.failed_) return;
        b.in_text_ = true;
        b.counted();
    }

    static void on_comment(void* data, const XML_Char*) {
        auto& b = self(data);
        b.in_text_ = false;
        if (!b.failed_) b.counted();
    }

    static void on_instruction(void* data, const XML_Char*, const XML_Char*) {
        // `on_comment` ignores its text argument, so null will do; an instruction is counted and
        // ends a text run just as a comment does.
        on_comment(data, nullptr);
    }

    static void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        // Any DOCTYPE ends the parse as it starts, before its internal declarations are read, so a
        // document cannot define entities of its own.
        self(data).fail();
    }

    XML_Parser parser_;
    std::vector<Element> elements_;
    // Indices of the elements started but not yet ended, innermost last.
    std::vector<std::size_t> open_;
    std::size_t nodes_ = 0;
    bool in_text_ = false;
    bool failed_ = false;
};

std::optional<std::vector<Element>> parse_xml(std::string_view text) {
    // The encoding given here overrides whatever the document declares.
    XML_Parser parser = XML_ParserCreateNS("UTF-8", NAME_SEPARATOR);
    if (parser == nullptr) return std::nullopt;
    std::optional<std::vector<Element>> tree;
    // Catching here lets the parser be freed on every path. The caller sees running out of memory
    // and malformed XML alike, as no tree.
    try {
        tree = TreeBuilder(parser).parse(text);
    } catch (...) {
        tree.reset();
    }
    XML_ParserFree(parser);
    return tree;
}

// ---- reading the descriptor ----

class Descriptor {
  public:
    // The list must not be empty; `TreeBuilder::parse` returns no tree in that case.
    explicit Descriptor(std::vector<Element> elements) : elements_(std::move(elements)) {}

    const Element& root() const { return elements_.front(); }

    // Counts element children of any name, which lets `Key::open` turn down elements that `child`
    // would pass over.
    std::size_t element_children(const Element& parent) const { return parent.children.size(); }

    // Finds the one child with this name and namespace. The scan goes on after a match so that a
    // second one is reported as repeated instead of being ignored. The pointer stays valid as long
    // as the descriptor does.
    [[nodiscard]] std::expected<const Element*, Error> child(const Element& parent,
                                                             std::string_view space,
                                                             std::string_view local) const {
        const Element* found = nullptr;
        for (const std::size_t index : parent.children) {
            const Element& candidate = elements_[index];
            if (candidate.space != space || candidate.local != local) continue;
            if (found != nullptr)
                return std::unexpected(invalid(FormatKind::RepeatedEncryptionMetadataElement));
            found = &candidate;
        }
        if (found == nullptr)
            return std::unexpected(invalid(FormatKind::MissingEncryptionMetadataElement));
        return found;
    }

  private:
    std::vector<Element> elements_;
};

[[nodiscard]] std::expected<std::uint32_t, Error> number(const Element& element,
                                                         std::string_view name) {
    const std::string* value = element.attribute(name);
    if (value == nullptr)
        return std::unexpected(invalid(FormatKind::MissingEncryptionNumericAttribute));
    const auto parsed = decimal(*value);
    if (!parsed) return std::unexpected(invalid(FormatKind::InvalidEncryptionNumericAttribute));
    return *parsed;
}

// A Base64 attribute of exactly `size` bytes. Held as a secret: some of these are decrypted in
// place.
[[nodiscard]] std::expected<SecretBytes, Error> decoded(const Element& element,
                                                        std::string_view name, std::size_t size) {
    const std::string* value = element.attribute(name);
    if (value == nullptr)
        return std::unexpected(invalid(FormatKind::MissingEncryptionMetadataAttribute));
    auto bytes = base::base64::decode_spaced(*value);
    if (!bytes) return std::unexpected(invalid(FormatKind::InvalidEncryptionMetadataBase64));
    // The exact length matters to the callers: `salt_of` copies without checking, and the
    // encrypted values must be whole blocks to be decrypted in place.
    if (bytes->size() != size) {
        return std::unexpected(invalid(FormatKind::InvalidEncryptionMetadataByteLength));
    }
    return SecretBytes(*bytes);
}

Salt salt_of(const SecretBytes& bytes) {
    Salt salt{};
    std::copy_n(bytes.data(), salt.size(), salt.begin());
    return salt;
}

struct ProfileNumber {
    std::string_view name;
    std::uint32_t value;
};
// The sizes are in bytes except `keyBits`: a 16-byte key must be stated as 128.
// `PROFILE_ATTRIBUTES` writes the same values for new containers and has to change together with
// these tables.
constexpr ProfileNumber PROFILE_NUMBERS[] = {{"saltSize", SALT_SIZE},
                                             {"blockSize", BLOCK_SIZE},
                                             {"keyBits", KEY_SIZE * 8},
                                             {"hashSize", HASH_SIZE}};

struct ProfileText {
    std::string_view name;
    std::string_view value;
};
constexpr ProfileText PROFILE_TEXTS[] = {
    {"cipherAlgorithm", "AES"}, {"cipherChaining", "ChainingModeCBC"}, {"hashAlgorithm", "SHA1"}};

// A missing attribute makes the descriptor invalid, while one that is present with another value
// makes it unsupported. Text values must match exactly, so "aes" is refused.
[[nodiscard]] std::expected<void, Error> profile(const Element& element) {
    for (const auto& expected : PROFILE_NUMBERS) {
        ASSIGN_OR_RETURN(const auto value, number(element, expected.name));
        if (value != expected.value) return std::unexpected(Error::unsupported());
    }
    for (const auto& expected : PROFILE_TEXTS) {
        const std::string* value = element.attribute(expected.name);
        if (value == nullptr) {
            return std::unexpected(invalid(FormatKind::MissingEncryptionAlgorithmAttribute));
        }
        if (*value != expected.value) return std::unexpected(Error::unsupported());
    }
    return {};
}

constexpr std::uint32_t CONTAINER_VERSION = 3;
constexpr std::uint32_t FRAMING_SIZE = 16;
constexpr std::uint8_t AGILE_VERSION[8] = {0x04, 0x00, 0x04, 0x00, 0x40, 0x00, 0x00, 0x00};
// The 16 framing bytes plus the 8 of AGILE_VERSION. `Key::create` writes this layout with literal
// numbers, so both places must agree.
constexpr std::size_t XML_START = 24;

// A secret's length is known only at run time, so it is checked before it becomes part of the
// span's type. The span borrows from `key`, which must outlive it.
std::span<const std::uint8_t, KEY_SIZE> key_span(const SecretBytes& key) {
    quillmere_invariant(key.size() == KEY_SIZE, "an AES-128 key holds 16 bytes");
    return std::span<const std::uint8_t, KEY_SIZE>(key.data(), KEY_SIZE);
}

std::span<const std::uint8_t, BLOCK_SIZE> iv_span(const Salt& salt) {
    return std::span<const std::uint8_t, BLOCK_SIZE>(salt.data(), BLOCK_SIZE);
}

}  // namespace

// ---- primitives of the scheme ----

bool is_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (!base::unicode::next_utf8(text, at)) return false;
    }
    return true;
}

std::optional<std::uint32_t> decimal(std::string_view text) {
    return base::text::decimal_u32(trim_unicode_space(text));
}

// Hashes the salt and the UTF-16 password, then rehashes `spin_count` times to make each password
// guess costly. A count of 0 returns the first hash unchanged.
SecretBytes seed(const Salt& salt, std::string_view password, std::uint32_t spin_count) {
    // [iteration, u32 little-endian][previous hash]: each round hashes the whole buffer and
    // writes its digest back over the hash part.
    SecretBytes round(4 + HASH_SIZE);
    // A view into `round`, so each digest lands where the next round reads it, with no copy
    // between rounds.
    const auto hash_part = std::span<std::uint8_t, HASH_SIZE>(round.data() + 4, HASH_SIZE);
    base::crypto::Sha1 sha1;
    {
        // The scope releases the UTF-16 copy of the password before the long loop starts.
        const SecretBytes text = utf16le(password);
        sha1.update(salt);
        sha1.update(text.span());
        sha1.finish(hash_part);
    }
    for (std::uint32_t i = 0; i < spin_count; ++i) {
        // Low byte first: round 258 starts with the bytes 02 01 00 00.
        round[0] = static_cast<std::uint8_t>(i);
        round[1] = static_cast<std::uint8_t>(i >> 8);
        round[2] = static_cast<std::uint8_t>(i >> 16);
        round[3] = static_cast<std::uint8_t>(i >> 24);
        sha1.update(round.span());
        sha1.finish(hash_part);
    }
    return SecretBytes(std::span<const std::uint8_t>(hash_part));
}

// Hashes the password hash together with a block key and keeps the first 16 of the 20 digest
// bytes. Different block keys give separate AES keys, so the slow `seed` runs once for all of
// them.
SecretBytes block(const SecretBytes& hash, const BlockKey& block_key) {
    SecretBytes digest(HASH_SIZE);
    base::crypto::Sha1 sha1;
    sha1.update(hash.span());
    sha1.update(block_key);
    sha1.finish(std::span<std::uint8_t, HASH_SIZE>(digest.data(), HASH_SIZE));
    digest.truncate(KEY_SIZE);
    return digest;
}

// The IV comes from the key-data salt and four zero bytes alone, so the password has no part in
// it. Opening and creating both call this and get the same IV for the same salt.
Iv file_iv(const Salt& salt) {
    constexpr std::uint8_t SEGMENT_ZERO[4] = {0, 0, 0, 0};
    std::array<std::uint8_t, HASH_SIZE> digest{};
    base::crypto::Sha1 sha1;
    sha1.update(salt);
    sha1.update(SEGMENT_ZERO);
    sha1.finish(digest);
    Iv iv{};
    std::copy_n(digest.begin(), iv.size(), iv.begin());
    return iv;
}

std::span<const std::uint8_t, KEY_SIZE> Key::key_bytes() const {
    return key_span(cipher_key);
}

// ---- opening ----

std::expected<Key, Error> Key::open(std::optional<Bytes> container, std::string_view password) {
    if (!container) return std::unexpected(Error::unsupported());
    const Bytes bytes = *container;
    if (bytes.size() > MAX_CONTAINER || password.size() > MAX_PASSWORD) {
        return std::unexpected(Error::limit());
    }
    if (!is_utf8(password)) return std::unexpected(invalid(FormatKind::PasswordIsNotUtf8));

    const std::size_t n = bytes.size();
    if (n < 4) return std::unexpected(invalid(FormatKind::Truncated, 0));
    // The version is read before the other fields, so a short container of another version is
    // reported as unsupported, not truncated.
    if (bytes::load_u32(bytes.data()) != CONTAINER_VERSION) {
        return std::unexpected(Error::unsupported());
    }
    // Reports the offset of the first field that does not fit: with 10 bytes the field at 4 is
    // whole and the error names offset 8.
    for (const std::size_t field : {4u, 8u, 12u}) {
        if (n < field + 4) return std::unexpected(invalid(FormatKind::Truncated, field));
    }
    // The first length covers the whole container and the last one leaves out the framing: 1000
    // bytes must state 1000, 16 and 984.
    if (bytes::load_u32(bytes.data() + 4) != n ||
        bytes::load_u32(bytes.data() + 8) != FRAMING_SIZE ||
        bytes::load_u32(bytes.data() + 12) != n - FRAMING_SIZE) {
        return std::unexpected(invalid(FormatKind::InconsistentEncryptionMetadataFraming));
    }
    // Consistent framing can still be too short for the version bytes: a 20-byte container stating
    // 20, 16 and 4 gets this far.
    if (n < XML_START) return std::unexpected(invalid(FormatKind::Truncated, 16));
    if (!std::equal(std::begin(AGILE_VERSION), std::end(AGILE_VERSION), bytes.begin() + 16)) {
        return std::unexpected(Error::unsupported());
    }

    const std::string_view text(reinterpret_cast<const char*>(bytes.data()) + XML_START,
                                n - XML_START);
    if (!is_utf8(text)) return std::unexpected(invalid(FormatKind::EncryptionMetadataIsNotUTF8));
    auto tree = parse_xml(text);
    if (!tree) return std::unexpected(invalid(FormatKind::InvalidEncryptionMetadataXml));
    const Descriptor descriptor(std::move(*tree));

    const Element& root = descriptor.root();
    if (root.space != ENCRYPTION_NAMESPACE || root.local != "encryption") {
        return std::unexpected(Error::unsupported());
    }
    ASSIGN_OR_RETURN(const auto key_data, descriptor.child(root, ENCRYPTION_NAMESPACE, "keyData"));
    ASSIGN_OR_RETURN(const auto encryptors,
                     descriptor.child(root, ENCRYPTION_NAMESPACE, "keyEncryptors"));
    // `child` passes over elements with other names, so the counts refuse any extras. Checking the
    // encryptors here, before looking one up, makes a second encryptor unsupported rather than a
    // repeated element.
    if (descriptor.element_children(root) != 2 || descriptor.element_children(*encryptors) != 1) {
        return std::unexpected(Error::unsupported());
    }
    ASSIGN_OR_RETURN(const auto encryptor,
                     descriptor.child(*encryptors, ENCRYPTION_NAMESPACE, "keyEncryptor"));
    const std::string* uri = (encryptor)->attribute("uri");
    if (uri == nullptr || *uri != PASSWORD_NAMESPACE ||
        descriptor.element_children(*encryptor) != 1) {
        return std::unexpected(Error::unsupported());
    }
    ASSIGN_OR_RETURN(const auto encrypted_key,
                     descriptor.child(*encryptor, PASSWORD_NAMESPACE, "encryptedKey"));
    const Element& password_key = *encrypted_key;

    RETURN_IF_ERROR(profile(*key_data));
    RETURN_IF_ERROR(profile(password_key));
    ASSIGN_OR_RETURN(const auto spin, number(password_key, "spinCount"));
    // The container itself sets the number of hash rounds, so it is bounded before `seed` runs.
    if (spin > MAX_SPIN_COUNT) return std::unexpected(Error::limit());

    ASSIGN_OR_RETURN(auto salt, decoded(password_key, "saltValue", SALT_SIZE));
    ASSIGN_OR_RETURN(auto verifier_input,
                     decoded(password_key, "encryptedVerifierHashInput", BLOCK_SIZE));
    ASSIGN_OR_RETURN(auto verifier_value,
                     decoded(password_key, "encryptedVerifierHashValue", 2 * BLOCK_SIZE));
    ASSIGN_OR_RETURN(auto key_value, decoded(password_key, "encryptedKeyValue", KEY_SIZE));

    const Salt password_salt = salt_of(salt);
    const SecretBytes hash = seed(password_salt, password, spin);
    // Decrypts a value in place under its own derived key. Each value starts afresh from the
    // password salt as IV, so the three do not depend on one another.
    const auto unwrap = [&](const BlockKey& block_key, SecretBytes& value) {
        const SecretBytes derived = block(hash, block_key);
        return decrypt(key_span(derived), iv_span(password_salt), value.span());
    };
    // The decoded lengths are whole blocks, so these cannot fail; their results are still honoured.
    for (auto [block_key, value] : {std::pair{&VERIFIER_INPUT_BLOCK, &verifier_input},
                                    std::pair{&VERIFIER_VALUE_BLOCK, &verifier_value},
                                    std::pair{&KEY_VALUE_BLOCK, &key_value}}) {
        RETURN_IF_ERROR(unwrap(*block_key, *value));
    }

    SecretBytes verifier_hash(HASH_SIZE);
    {
        base::crypto::Sha1 sha1;
        sha1.update(verifier_input.span());
        sha1.finish(std::span<std::uint8_t, HASH_SIZE>(verifier_hash.data(), HASH_SIZE));
    }
    // The 20-byte hash was padded to two whole blocks for encryption, so only the first 20 of the
    // 32 decrypted bytes are compared.
    if (!base::crypto::equal_constant_time(verifier_hash.span(),
                                           verifier_value.span().first(HASH_SIZE))) {
        return std::unexpected(Error::password_mismatch());
    }

    ASSIGN_OR_RETURN(const auto data_salt, decoded(*key_data, "saltValue", SALT_SIZE));
    Key key;
    key.cipher_key = std::move(key_value);
    // This salt is the one in `keyData`, not the password salt that served as IV for the wrapped
    // values.
    key.iv = file_iv(salt_of(data_salt));
    return key;
}

}  // namespace onestore::protected_::crypto

// ---- new protection ----

namespace onestore::protected_ {

namespace {

using crypto::SecretBytes;

constexpr std::string_view PROFILE_ATTRIBUTES =
    " saltSize=\"16\" blockSize=\"16\" keyBits=\"128\" hashSize=\"20\" cipherAlgorithm=\"AES\""
    " cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA1\"";

void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The value goes in without escaping, so it must hold no quote, ampersand or angle bracket. The
// callers pass namespace constants, a number or Base64.
std::string attribute(std::string_view name, std::string_view value) {
    std::string text = " ";
    text += name;
    text += "=\"";
    text += value;
    text += '"';
    return text;
}

}  // namespace

std::expected<Key, Error> Key::create(std::string_view password) {
    return create(password,
                  [](std::span<std::uint8_t> out) { return base::crypto::random_bytes(out); });
}

// Takes the random source as a parameter, so a caller with a fixed source gets the same salts and
// key each time. The source must fill the whole span or return false.
std::expected<Key, Error> Key::create(std::string_view password, const RandomSource& random) {
    if (password.size() > crypto::MAX_PASSWORD) return std::unexpected(Error::limit());
    if (!crypto::is_utf8(password)) {
        return std::unexpected(Error::invalid(store::FormatKind::PasswordIsNotUtf8));
    }

    // Key-data salt, password salt, section key, verifier hash input.
    SecretBytes drawn(4 * crypto::BLOCK_SIZE);
    if (!random(drawn.span())) {
        return std::unexpected(Error::invalid(store::FormatKind::SystemRandomSourceFailed));
    }
    // Views into `drawn`, not copies: index 1 is bytes 16 to 31. The order of the pieces decides
    // which bytes become which value.
    const auto piece = [&](std::size_t index) {
        return drawn.span().subspan(index * crypto::BLOCK_SIZE, crypto::BLOCK_SIZE);
    };
    crypto::Salt data_salt{};
    crypto::Salt password_salt{};
    std::ranges::copy(piece(0), data_salt.begin());
    std::ranges::copy(piece(1), password_salt.begin());
    const auto salt_iv = std::span<const std::uint8_t, crypto::BLOCK_SIZE>(password_salt);

    const SecretBytes hash = crypto::seed(password_salt, password, crypto::NEW_SPIN_COUNT);
    // The inverse of the unwrapping in `crypto::Key::open`: same derived key, same IV, encrypting
    // in place.
    const auto wrap = [&](const crypto::BlockKey& block_key, SecretBytes& value) {
        const SecretBytes derived = crypto::block(hash, block_key);
        crypto::encrypt(
            std::span<const std::uint8_t, crypto::KEY_SIZE>(derived.data(), crypto::KEY_SIZE),
            salt_iv, value.span());
    };

    SecretBytes verifier_input(piece(3));
    SecretBytes verifier_value(2 * crypto::BLOCK_SIZE);
    {
        base::crypto::Sha1 sha1;
        // The hash must be taken while `verifier_input` is still plain, because the wrapping below
        // overwrites it with its encrypted form.
        sha1.update(verifier_input.span());
        sha1.finish(
            std::span<std::uint8_t, crypto::HASH_SIZE>(verifier_value.data(), crypto::HASH_SIZE));
    }
    // A copy, so that wrapping leaves the plain key in `drawn` for the returned `Key`.
    SecretBytes key_value(piece(2));
    wrap(crypto::VERIFIER_INPUT_BLOCK, verifier_input);
    wrap(crypto::VERIFIER_VALUE_BLOCK, verifier_value);
    wrap(crypto::KEY_VALUE_BLOCK, key_value);

    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
    text += "<encryption";
    // The default namespace covers the elements without a prefix; `p` marks `encryptedKey`, which
    // opening looks up in the password namespace.
    text += attribute("xmlns", crypto::ENCRYPTION_NAMESPACE);
    text += attribute("xmlns:p", crypto::PASSWORD_NAMESPACE);
    text += "><keyData";
    text += PROFILE_ATTRIBUTES;
    text += attribute("saltValue", base::base64::encode(data_salt));
    text += "/><keyEncryptors><keyEncryptor";
    text += attribute("uri", crypto::PASSWORD_NAMESPACE);
    text += "><p:encryptedKey";
    text += attribute("spinCount", std::to_string(crypto::NEW_SPIN_COUNT));
    text += PROFILE_ATTRIBUTES;
    text += attribute("saltValue", base::base64::encode(password_salt));
    text += attribute("encryptedVerifierHashInput", base::base64::encode(verifier_input.span()));
    text += attribute("encryptedVerifierHashValue", base::base64::encode(verifier_value.span()));
    text += attribute("encryptedKeyValue", base::base64::encode(key_value.span()));
    text += "/></keyEncryptor></keyEncryptors></encryption>";

    // The XML plus 16 framing and 8 version bytes. For 1000 bytes of XML the container states 1024
    // as its whole size and 1008 as the size after the framing.
    const auto size = static_cast<std::uint32_t>(text.size() + 24);
    std::vector<std::uint8_t> container;
    container.reserve(size);
    append_u32(container, 3);
    append_u32(container, size);
    append_u32(container, 16);
    append_u32(container, size - 16);
    for (const std::uint8_t b : {0x04, 0x00, 0x04, 0x00, 0x40, 0x00, 0x00, 0x00})
        container.push_back(b);
    container.insert(container.end(), text.begin(), text.end());

    Key key;
    key.descriptor = std::make_shared<const std::vector<std::uint8_t>>(std::move(container));
    // Taken from `drawn` again because `key_value` now holds the encrypted key.
    key.crypto_key.cipher_key = SecretBytes(piece(2));
    key.crypto_key.iv = crypto::file_iv(data_salt);
    return key;
}

}  // namespace onestore::protected_
