// The S3 service's configuration, read from a room URI (bucket, prefix and options) and the
// usual environment variables: which store, where, and how requests are signed.
#pragma once

#include <optional>
#include <string>

#include <mirelo/error.hpp>
#include <mirelo/storage/operator.hpp>
#include <mirelo/storage/uri.hpp>

#include "storage/s3/environment.hpp"
#include "text_error.hpp"

namespace mirelo::storage::s3 {

// Where requests go: "http" or "https", the authority as the Host header carries it (a
// default port dropped), and a base path ("" or "/p") in front of every object path.
struct Endpoint {
    std::string scheme;
    std::string authority;
    std::string base_path;
};

struct S3Config {
    std::string bucket;
    std::string prefix;  // "" or the key prefix ending in '/'
    std::string region;
    Endpoint endpoint;
    bool enable_virtual_host_style = false;

    std::optional<std::string> access_key_id;
    std::optional<std::string> secret_access_key;
    std::optional<std::string> session_token;
    std::optional<std::string> role_arn;
    std::optional<std::string> external_id;
    std::optional<std::string> role_session_name;

    std::optional<std::string> default_storage_class;
    std::optional<std::string> server_side_encryption;
    std::optional<std::string> server_side_encryption_aws_kms_key_id;
    std::optional<std::string> checksum_algorithm;  // only "crc32c"
    std::optional<std::string> default_acl;

    bool allow_anonymous = false;
    bool skip_signature = false;
    bool disable_config_load = false;
    bool disable_ec2_metadata = false;
    bool enable_versioning = false;

    // Every field, with the secret ones shown only as present or absent.
    std::string debug() const;
};

// Why the options could not be read as a configuration (a source of "failed to deserialize
// config"): a value of the wrong form, or two names of one key.
using ConfigError = TextError<"ConfigError">;

// The configuration, or: ConfigInvalid "failed to deserialize config" (source ConfigError)
// for bad option values; ConfigInvalid at "Builder::build" with context ("service", "s3")
// for a missing bucket or region, an endpoint that is not http(s), an unknown checksum, or a
// control character in a value that requests carry (an option that becomes a header, the
// bucket, the region, the endpoint), naming the option or variable but not the value.
Result<S3Config> parse_s3_config(const RoomUri& uri, const Environment& env);

// The endpoint as an error message may show it: everything before the last '@' (a password
// may itself hold '@', "://" or '/') replaced by "***", but for a leading scheme and its
// "://". Only a well-formed scheme is kept: "user:pa55://x@h" names none, whatever its "://"
// suggests, and shows as "***@h". A proxy's address is masked the same way.
std::string masked_endpoint(std::string_view text);

// "https://host" and a missing scheme give https; a trailing '/' is dropped. ConfigInvalid at
// "Builder::build" naming `what` (the option or variable the text came from) when it holds a
// control character, or showing the text, user information masked, when it is no http(s) URL
// of a host.
Result<Endpoint> parse_endpoint(std::string_view text, std::string_view what);

}  // namespace mirelo::storage::s3
