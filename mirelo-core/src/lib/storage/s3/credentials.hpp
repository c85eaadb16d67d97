// Credentials for signing and the chain that finds them: options, environment, shared files,
// web identity through STS, the container endpoint and the instance metadata service.
#pragma once

#include <optional>
#include <string>

namespace mirelo::storage::s3 {

// A key pair with an optional session token. Its debug form never shows the secret parts.
struct Credentials {
    std::string access_key_id;
    std::string secret_access_key;
    std::optional<std::string> session_token;

    std::string debug() const;
};

}  // namespace mirelo::storage::s3
