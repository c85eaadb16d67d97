// The order in which credentials are looked for, and the loader that runs it once per run.
#pragma once

#include <mutex>
#include <optional>

#include "storage/s3/remote_credentials.hpp"

namespace mirelo::storage::s3 {

// Credentials from the shared credentials and config files for AWS_PROFILE (or "default");
// nothing when neither holds them; ConfigInvalid for a file far too long to be one, or for a
// key of the profile that holds a control character (naming the key, section and file).
MaybeCredentials profile_credentials(const Environment& env);

// Looks for credentials in this order: the options, AWS_ACCESS_KEY_ID/AWS_SECRET_ACCESS_KEY,
// the shared files, web identity, the container endpoint, the instance metadata service;
// then assumes the role_arn option with them when one is given (not after web identity,
// which assumed it already). Nothing found: anonymous with allow_anonymous, else
// ConfigInvalid. Credentials that hold a control character are refused before any request
// carries them: ConfigInvalid from the environment or a file, Unexpected from an endpoint
// or STS, naming where they came from. The result of the first call is kept for the rest of
// the run.
class CredentialLoader {
public:
    CredentialLoader(S3Config config, Environment env, HttpClient& http);

    // The credentials, or nothing for unsigned requests. Blocking.
    MaybeCredentials get();

private:
    MaybeCredentials find();

    S3Config m_config;
    Environment m_env;
    HttpClient& m_http;
    std::mutex m_mutex;
    std::optional<std::optional<Credentials>> m_cached;
};

}  // namespace mirelo::storage::s3
