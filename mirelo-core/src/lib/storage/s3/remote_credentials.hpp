// Credential sources reached over HTTP: STS (web identity and assumed roles), the container
// credentials endpoint and the instance metadata service. Each answers nothing when it is not
// configured or not there, and an error when it is configured but fails. An answer whose
// credentials, token or role name hold a control character fails as Unexpected, and a token
// from the environment or a file that holds one as ConfigInvalid, naming the source, never the
// value.
#pragma once

#include <optional>

#include <mirelo/storage/operator.hpp>

#include "storage/s3/config.hpp"
#include "storage/s3/credentials.hpp"
#include "storage/s3/environment.hpp"
#include "storage/s3/http.hpp"

namespace mirelo::storage::s3 {

using MaybeCredentials = Result<std::optional<Credentials>>;

// AWS_WEB_IDENTITY_TOKEN_FILE with the role_arn option or AWS_ROLE_ARN, exchanged at STS.
MaybeCredentials web_identity_credentials(const S3Config& config, const Environment& env, HttpClient& http);
// The role_arn option assumed at STS with the credentials found so far.
MaybeCredentials assume_role(const S3Config& config, const Environment& env, HttpClient& http,
                             const Credentials& base);
// AWS_CONTAINER_CREDENTIALS_RELATIVE_URI or _FULL_URI (https, or plain http to a loopback or
// container link-local host only), with the authorization token sent only there.
MaybeCredentials container_credentials(const Environment& env, HttpClient& http);
// The instance metadata service (IMDSv2), unless disabled.
MaybeCredentials instance_metadata_credentials(const S3Config& config, const Environment& env,
                                               HttpClient& http);

// The STS endpoint: AWS_ENDPOINT_URL_STS, else AWS_STS_ENDPOINT, else the regional one; as
// parse_endpoint reads it, naming the variable when it holds a control character.
Result<Endpoint> sts_endpoint(const S3Config& config, const Environment& env);

}  // namespace mirelo::storage::s3
