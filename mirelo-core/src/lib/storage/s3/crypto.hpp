// The few hash primitives request signing needs, on OpenSSL's libcrypto. Every cryptographic
// call of the program stays behind this file and the HTTPS client of the S3 service.
#pragma once

#include <string>
#include <string_view>

namespace mirelo::storage::s3 {

// The raw 32-byte SHA-256 digest of `data`.
std::string sha256(std::string_view data);
// The raw 32-byte HMAC-SHA-256 of `data` under `key`.
std::string hmac_sha256(std::string_view key, std::string_view data);
// Lower-case hexadecimal of raw bytes.
std::string hex(std::string_view bytes);
// Standard base64 with padding.
std::string base64(std::string_view bytes);
// The 4-byte big-endian CRC-32C (Castagnoli) of `data`, as x-amz-checksum-crc32c carries it
// before base64.
std::string crc32c(std::string_view data);

}  // namespace mirelo::storage::s3
