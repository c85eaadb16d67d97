#include <mirelo/ids.hpp>

#include <array>
#include <bit>
#include <cstring>

namespace mirelo {

namespace {

constexpr char k_hex_digits[] = "0123456789abcdef";
constexpr std::string_view k_urn_prefix = "urn:uuid:";

constexpr std::uint64_t k_each_byte = 0x0101010101010101;

// Eight bytes of text as one number, the first byte lowest.
std::uint64_t load_eight(const char* text) {
    std::uint64_t word;
    std::memcpy(&word, text, sizeof word);
    return std::endian::native == std::endian::little ? word : std::byteswap(word);
}

// The high bit of each byte of `word` that lies strictly between `low` and `high` (both at most
// 127), no byte's test disturbing another's.
std::uint64_t bytes_between(std::uint64_t word, std::uint64_t low, std::uint64_t high) {
    const std::uint64_t seven_bits = word & (k_each_byte * 127);
    return (k_each_byte * (127 + high) - seven_bits) & ~word & (seven_bits + k_each_byte * (127 - low)) &
           (k_each_byte * 128);
}

// Eight hex digits, the first lowest, as the four bytes they spell, stored in order; false when
// any is not a digit. A listing of a room parses the id of every name, so all eight are read at
// once.
bool put_eight_digits(std::uint64_t text, std::uint8_t* out) {
    const std::uint64_t digits = bytes_between(text, '0' - 1, '9' + 1);
    const std::uint64_t letters = bytes_between(text | (k_each_byte * 0x20), 'a' - 1, 'f' + 1);
    if ((digits | letters) != k_each_byte * 128) return false;
    // '0'-'9' keep their low four bits; 'a'-'f' and 'A'-'F' have 1-6 there and gain 9.
    const std::uint64_t nibbles = (text & (k_each_byte * 0x0f)) + (letters >> 7) * 9;
    const std::uint64_t pairs = ((nibbles & 0x000f000f000f000f) << 4) | ((nibbles >> 8) & 0x000f000f000f000f);
    for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(pairs >> (16 * i));
    return true;
}

// Four bytes of text as one number, the first byte lowest.
std::uint64_t load_four(const char* text) {
    std::uint32_t word;
    std::memcpy(&word, text, sizeof word);
    return std::endian::native == std::endian::little ? word : std::byteswap(word);
}

std::optional<MessageId> parse_plain(std::string_view text) {
    MessageId id;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!put_eight_digits(load_eight(text.data() + 8 * i), id.bytes.data() + 4 * i)) return std::nullopt;
    }
    return id;
}

std::optional<MessageId> parse_hyphenated(std::string_view text) {
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return std::nullopt;
    MessageId id;
    std::uint8_t* bytes = id.bytes.data();
    const char* digits = text.data();
    // Runs of eight digits: the first group; the second and third; the fourth and the first four
    // of the last; the rest of the last.
    const bool valid = put_eight_digits(load_eight(digits), bytes) &&
                       put_eight_digits(load_four(digits + 9) | load_four(digits + 14) << 32, bytes + 4) &&
                       put_eight_digits(load_four(digits + 19) | load_four(digits + 24) << 32, bytes + 8) &&
                       put_eight_digits(load_eight(digits + 28), bytes + 12);
    if (!valid) return std::nullopt;
    return id;
}

}  // namespace

std::string id_text(const MessageId& id) {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < id.bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += k_hex_digits[id.bytes[i] >> 4];
        out += k_hex_digits[id.bytes[i] & 0x0f];
    }
    return out;
}

std::optional<MessageId> parse_id(std::string_view text) {
    switch (text.size()) {
        case 32: return parse_plain(text);
        case 36: return parse_hyphenated(text);
        case 38:
            if (text.front() != '{' || text.back() != '}') return std::nullopt;
            return parse_hyphenated(text.substr(1, 36));
        case 45:
            if (!text.starts_with(k_urn_prefix)) return std::nullopt;
            return parse_hyphenated(text.substr(k_urn_prefix.size()));
        default: return std::nullopt;
    }
}

std::expected<MessageId, MireloError> parse_after(std::string_view text) {
    const auto id = parse_id(text);
    if (!id || id->version() != 7) return std::unexpected(MireloError::invalid_message_id(std::string(text)));
    return *id;
}

}  // namespace mirelo
