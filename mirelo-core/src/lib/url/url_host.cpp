/*
 * Parses the host part of a URL into one of the Host kinds, with parse_host as the only entry
 * point. Bracketed input goes through parse_ipv6 and serialize_ipv6, and opaque input through
 * parse_opaque_host. All other input is percent-decoded, made valid UTF-8 and mapped to ASCII by
 * domain_to_ascii. When its last label then looks numeric, it is read by parse_ipv4 and
 * serialize_ipv4 instead of being kept as a domain. Each failure carries a kind plus the name of
 * the failing check, mostly built by ipv4_failure and ipv6_failure.
 */
#include "url/url_host.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <mirelo/hex.hpp>
#include <mirelo/utf8.hpp>

#include "url/idna.hpp"
#include "url/url_encoding.hpp"

namespace mirelo::url {

namespace {

using Ipv6Address = std::array<std::uint16_t, 8>;

std::unexpected<UrlError> ipv4_failure(std::string check) {
    return std::unexpected(UrlError(UrlError::Kind::InvalidIpv4Address, std::move(check)));
}

std::unexpected<UrlError> ipv6_failure(std::string check) {
    return std::unexpected(UrlError(UrlError::Kind::InvalidIpv6Address, std::move(check)));
}

// No host may contain these bytes, not even an opaque one; parse_opaque_host rejects them
// outright.
bool is_forbidden_host_byte(unsigned char c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|': return true;
        default: return false;
    }
}

// Domains also forbid the remaining C0 controls, '%' and DEL. This runs after percent-decoding, so
// any '%' still present fails, whether it came from "%25" or from an escape without two hex
// digits.
bool is_forbidden_domain_byte(unsigned char c) {
    return is_forbidden_host_byte(c) || c < 0x20 || c == '%' || c == 0x7f;
}

bool has_forbidden_domain_byte(std::string_view text) {
    for (char c : text) {
        if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return true;
    }
    return false;
}

// Keeps empty pieces: "a..b." gives "a", "", "b", "". An empty input gives one empty piece, so
// callers' back() always has an element.
std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

// Above this every number is out of range for any IPv4 form, so accumulating stops there.
constexpr std::uint64_t k_ipv4_number_cap = std::uint64_t{1} << 40;

// value is clamped at k_ipv4_number_cap. non_decimal records whether a "0x" or leading-zero prefix
// was taken.
struct Ipv4Number {
    std::uint64_t value;
    bool non_decimal;
};

// Decimal, "0x" hex or leading-zero octal; "0x" alone is zero.
std::optional<Ipv4Number> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    unsigned radix = 10;
    bool non_decimal = false;
    // "0x1A" is hex 26 and "017" is octal 15. A lone "0" stays decimal, because a prefix needs two
    // characters.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
        non_decimal = true;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
        non_decimal = true;
    }
    std::uint64_t value = 0;
    for (char c : input) {
        unsigned digit = 0;
        // Letters are accepted only in hex. Digits 8 and 9 pass this test in octal and are then
        // rejected by the radix check, so "08" fails.
        if (is_ascii_digit(c) || (radix == 16 && is_ascii_hex_digit(c))) {
            digit = static_cast<unsigned>(hex_digit_value(c));
        } else {
            return std::nullopt;
        }
        if (digit >= radix) return std::nullopt;
        value = value * radix + digit;
        // The clamp keeps value * radix within 64 bits on long inputs, while leaving it above
        // every limit used by parse_ipv4 (at most 2^32).
        if (value > k_ipv4_number_cap) value = k_ipv4_number_cap;
    }
    return Ipv4Number{value, non_decimal};
}

// True when the last non-empty label is all decimal digits or any valid IPv4 number. So
// "example.com" stays a domain, while "example.123" and "foo.0x1" go to parse_ipv4 and fail there.
bool ends_in_a_number(std::string_view input) {
    auto parts = split_on_dots(input);
    if (parts.back().empty()) {
        // A single empty piece means the input was empty, which is not a number.
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const auto last = parts.back();
    // The all-digit test comes first so that a label like "09" counts as numeric even though it is
    // invalid octal; parse_ipv4 then rejects it.
    if (!last.empty() && std::ranges::all_of(last, is_ascii_digit)) return true;
    return parse_ipv4_number(last).has_value();
}

std::expected<std::uint32_t, UrlError> parse_ipv4(std::string_view input) {
    auto parts = split_on_dots(input);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return ipv4_failure("IPv4-too-many-parts");
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) return ipv4_failure("IPv4-non-numeric-part");
        numbers.push_back(number->value);
    }
    // Every part except the last stands for a single byte.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return ipv4_failure("IPv4-out-of-range-part");
    }
    // The last number fills every byte the parts before it left over.
    const auto last_limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= last_limit) return ipv4_failure("IPv4-out-of-range-part");
    std::uint64_t address = numbers.back();
    // Leading part i goes into the byte at bit 8 * (3 - i), counting from the top.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xff);
        if (shift > 0) out.push_back('.');
    }
    return out;
}

// Reads the text inside the brackets into eight 16-bit pieces. compress holds the piece index
// right after "::". Pieces after it are written from that index on and moved to the end once the
// input is read. A trailing dotted IPv4 part fills two pieces.
std::expected<Ipv6Address, UrlError> parse_ipv6(std::string_view input) {
    Ipv6Address address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // at returns NUL past the end, so the lookahead tests below need no separate bounds check.
    const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
    const auto at_end = [&] { return pointer >= input.size(); };

    if (at(pointer) == ':') {
        // A leading ':' is only valid as the start of "::"; piece 0 is then left as zero.
        if (at(pointer + 1) != ':') return ipv6_failure("IPv6-invalid-compression");
        pointer += 2;
        compress = ++piece_index;
    }
    while (!at_end()) {
        if (piece_index == 8) return ipv6_failure("IPv6-too-many-pieces");
        if (at(pointer) == ':') {
            if (compress) return ipv6_failure("IPv6-multiple-compression");
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits form one piece. A fifth digit is left unread and then fails
        // below as an invalid code point.
        while (length < 4 && !at_end() && is_ascii_hex_digit(at(pointer))) {
            value = value * 0x10 + static_cast<unsigned>(hex_digit_value(at(pointer)));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.' && !at_end()) {
            if (length == 0) return ipv6_failure("IPv4-in-IPv6-invalid-code-point");
            // The hex digits just read were really the first decimal IPv4 number, so the pointer
            // moves back to reread them. The check below ensures at least two pieces remain for
            // the four bytes.
            pointer -= length;
            if (piece_index > 6) return ipv6_failure("IPv4-in-IPv6-too-many-pieces");
            int numbers_seen = 0;
            while (!at_end()) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return ipv6_failure("IPv4-in-IPv6-invalid-code-point");
                    }
                }
                if (at_end() || !is_ascii_digit(at(pointer))) {
                    return ipv6_failure("IPv4-in-IPv6-invalid-code-point");
                }
                while (!at_end() && is_ascii_digit(at(pointer))) {
                    const auto number = static_cast<unsigned>(at(pointer) - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return ipv6_failure("IPv4-in-IPv6-invalid-code-point");
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return ipv6_failure("IPv4-in-IPv6-out-of-range-part");
                    ++pointer;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return ipv6_failure("IPv4-in-IPv6-too-few-parts");
            break;
        }
        if (at(pointer) == ':' && !at_end()) {
            ++pointer;
            // A lone trailing ':' after a piece fails; a "::" is handled by the next iteration.
            if (at_end()) return ipv6_failure("IPv6-invalid-code-point");
        } else if (!at_end()) {
            return ipv6_failure("IPv6-invalid-code-point");
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        // In "1::2", piece 0 is 1 and "::" sets both compress and piece_index to 2. Piece 2 then
        // becomes 2 and piece_index ends at 3. One swap moves that piece to index 7, giving
        // 1:0:0:0:0:0:0:2.
        auto swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // Without "::", all eight pieces must be written out.
        return ipv6_failure("IPv6-too-few-pieces");
    }
    return address;
}

// The first longest run of two or more zero pieces is written as "::".
std::string serialize_ipv6(const Ipv6Address& address) {
    std::optional<std::size_t> compress;
    // Starting at 1 means only runs of two or more zeros qualify, and the strict '>' keeps the
    // first of two equal runs. So 1:0:0:2:0:0:3:4 serializes as "[1::2:0:0:3:4]".
    std::size_t longest = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t run = 0;
        while (i + run < 8 && address[i + run] == 0) ++run;
        if (run > longest) {
            longest = run;
            compress = i;
        }
        i += run == 0 ? 1 : run;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        // Skips the remaining zeros of the compressed run.
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (compress == i) {
            // At index 0 the whole "::" is written here; elsewhere the previous piece has already
            // added one ':'.
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::string piece;
        // Writes lower-case hex without leading zeros; the piece.empty() test makes a zero piece
        // print as "0".
        for (unsigned value = address[i]; piece.empty() || value != 0; value >>= 4) {
            piece.insert(piece.begin(), k_hex_lower[value & 0xf]);
        }
        out += piece;
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

std::expected<Host, UrlError> parse_opaque_host(std::string_view input) {
    for (char c : input) {
        // Only forbidden host bytes fail. '%' and non-ASCII bytes pass, and non-ASCII bytes are
        // percent-encoded, so "é" becomes "%C3%A9".
        if (is_forbidden_host_byte(static_cast<unsigned char>(c))) {
            return std::unexpected(
                UrlError(UrlError::Kind::InvalidDomainCharacter, "host-invalid-code-point"));
        }
    }
    // Empty input gives the Empty kind rather than an empty opaque host.
    if (input.empty()) return Host{Host::Kind::Empty, {}};
    return Host{Host::Kind::Opaque, percent_encode(input, EncodeSet::C0Control)};
}

// Non-transitional UTS 46 processing without the STD3 rules; an ASCII domain without
// punycode labels only needs lower-casing.
std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain) {
    const auto idna_failure = [] {
        return std::unexpected(UrlError(UrlError::Kind::IdnaError, "domain-to-ASCII"));
    };
    const auto invalid_character = [] {
        return std::unexpected(UrlError(UrlError::Kind::InvalidDomainCharacter, "domain-invalid-code-point"));
    };
    // UTS 46 maps no ASCII character other than upper-case letters, so an ASCII forbidden
    // character found here would be found in the result too. Checking it first also keeps NUL
    // bytes away from the C interface.
    if (has_forbidden_domain_byte(domain)) return invalid_character();
    // The IDNA processor is skipped only when the input is all ASCII and has no label starting
    // with "xn--" in any case.
    const bool ascii =
        std::ranges::all_of(domain, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string result;
    bool has_punycode_label = false;
    for (auto label : split_on_dots(domain)) {
        if (label.size() >= 4 && ascii_lowercase(label.substr(0, 4)) == "xn--") has_punycode_label = true;
    }
    if (ascii && !has_punycode_label) {
        result = ascii_lowercase(domain);
    } else {
        // Reached only for non-ASCII or punycode input, so plain ASCII hosts still parse when the
        // IDNA processor cannot be obtained. When it cannot, its error is passed on.
        const auto& idna = process_idna();
        if (!idna) return std::unexpected(idna.error());
        auto converted = idna->to_ascii(std::string(domain));
        if (!converted) return std::unexpected(std::move(converted.error()));
        result = std::move(*converted);
    }
    // An empty result, such as the one from an empty host, fails as IdnaError.
    if (result.empty()) return idna_failure();
    // Checked again because mapping non-ASCII input can produce ASCII, for example a full-width
    // character mapping to its ASCII form.
    if (has_forbidden_domain_byte(result)) return invalid_character();
    return result;
}

}  // namespace

// Brackets are tested before is_opaque, so IPv6 addresses are read the same way for both kinds of
// scheme.
std::expected<Host, UrlError> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        // Input such as "[" or "[::1" without a closing ']' fails before the inner text is parsed.
        if (input.size() < 2 || input.back() != ']') return ipv6_failure("IPv6-unclosed");
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::unexpected(address.error());
        return Host{Host::Kind::Ipv6, serialize_ipv6(*address)};
    }
    if (is_opaque) return parse_opaque_host(input);
    // Escapes are decoded before the domain checks, so "ex%41mple.com" ends up as "example.com"
    // after lower-casing. Invalid UTF-8 becomes U+FFFD.
    const auto domain = lossy_utf8(percent_decode(input));
    auto ascii_domain = domain_to_ascii(domain);
    if (!ascii_domain) return std::unexpected(ascii_domain.error());
    if (ends_in_a_number(*ascii_domain)) {
        const auto address = parse_ipv4(*ascii_domain);
        if (!address) return std::unexpected(address.error());
        return Host{Host::Kind::Ipv4, serialize_ipv4(*address)};
    }
    return Host{Host::Kind::Domain, std::move(*ascii_domain)};
}

}  // namespace mirelo::url
