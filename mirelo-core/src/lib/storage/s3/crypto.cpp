/*
 * Wraps OpenSSL's digest and HMAC calls, which return raw bytes, and adds hex, base64 and a
 * hand-written CRC-32C. A failed digest panics instead of returning an error.
 */
#include "storage/s3/crypto.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>

#include <mirelo/hex.hpp>
#include <mirelo/panic.hpp>

namespace mirelo::storage::s3 {

std::string sha256(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        panic("SHA-256 digest failed");
    }
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length) == nullptr) {
        panic("HMAC-SHA-256 failed");
    }
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string hex(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) append_hex_byte(out, static_cast<unsigned char>(c));
    return out;
}

std::string base64(std::string_view bytes) {
    // Four characters per three bytes, rounded up, plus one for the NUL that EVP_EncodeBlock
    // writes: 5 bytes give 8 + 1, and the resize drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string crc32c(std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : data) {
        crc ^= static_cast<unsigned char>(c);
        // Works bit by bit, low bit first: 0u - (crc & 1) is all ones or zero, so the constant is
        // xored only when the bit shifted out was 1.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    std::string out(4, '\0');
    // Most significant byte first: 0x12345678 becomes the bytes 12 34 56 78.
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
    return out;
}

}  // namespace mirelo::storage::s3
