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

}  // namespace mirelo::storage::s3
