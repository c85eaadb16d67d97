/*
 * Builds an S3Config from a room URI's options and the environment. A table of keys ties each
 * option name and up to two aliases to a member of S3Config; each key is looked up under all its
 * names (two at once are refused), values bound for request headers are checked for control
 * characters, and flags must read exactly "true" or "false". Bucket, root, region and endpoint are
 * then settled by precedence: the URI's host and path win over options, and options over
 * environment variables. The endpoint text, or a default built from the region, is split into
 * scheme, authority and base path, with credentials masked in any message.
 */
#include "storage/s3/config.hpp"
#include "storage/s3/control_characters.hpp"
#include "url/url_encoding.hpp"

#include <array>
#include <initializer_list>
#include <memory>

#include <mirelo/display_text.hpp>

namespace mirelo::storage::s3 {

namespace {

// Header: a text that requests carry in a header (the key pair in the signature's), refused
// with a control character in it.
enum class ValueType { Text, Header, Boolean };

// A configuration key, the other names it answers to, and where its value goes.
struct Key {
    // The option's main name, used in messages and in the duplicate check.
    std::string_view name;
    // Empty aliases are skipped by lookup, so a key may have zero, one or two.
    std::array<std::string_view, 2> aliases;
    ValueType type;
    // Set for Text and Header keys; Boolean keys use `flag` instead, and the one not used stays
    // null.
    std::optional<std::string> S3Config::*text = nullptr;
    bool S3Config::*flag = nullptr;
};

constexpr Key text_key(std::string_view name, std::array<std::string_view, 2> aliases,
                       std::optional<std::string> S3Config::*field) {
    return {name, aliases, ValueType::Text, field, nullptr};
}
constexpr Key header_key(std::string_view name, std::array<std::string_view, 2> aliases,
                         std::optional<std::string> S3Config::*field) {
    return {name, aliases, ValueType::Header, field, nullptr};
}
constexpr Key flag_key(std::string_view name, std::array<std::string_view, 2> aliases,
                       bool S3Config::*field) {
    return {name, aliases, ValueType::Boolean, nullptr, field};
}

// Keys read straight into the configuration. bucket, root, region and endpoint are read
// separately because the URI and the environment also supply them.
const std::array k_keys = {
    header_key("access_key_id", {"aws_access_key_id"}, &S3Config::access_key_id),
    header_key("secret_access_key", {"aws_secret_access_key"}, &S3Config::secret_access_key),
    header_key("session_token", {"aws_session_token"}, &S3Config::session_token),
    text_key("role_arn", {"aws_role_arn"}, &S3Config::role_arn),
    text_key("external_id", {"aws_external_id"}, &S3Config::external_id),
    text_key("role_session_name", {"aws_role_session_name"}, &S3Config::role_session_name),
    header_key("default_storage_class", {"storage_class"}, &S3Config::default_storage_class),
    header_key("server_side_encryption", {}, &S3Config::server_side_encryption),
    header_key("server_side_encryption_aws_kms_key_id", {}, &S3Config::server_side_encryption_aws_kms_key_id),
    text_key("checksum_algorithm", {}, &S3Config::checksum_algorithm),
    header_key("default_acl", {}, &S3Config::default_acl),
    flag_key("enable_virtual_host_style",
             {"virtual_hosted_style_request", "aws_virtual_hosted_style_request"},
             &S3Config::enable_virtual_host_style),
    flag_key("allow_anonymous", {}, &S3Config::allow_anonymous),
    flag_key("skip_signature", {"aws_skip_signature"}, &S3Config::skip_signature),
    flag_key("disable_config_load", {}, &S3Config::disable_config_load),
    flag_key("disable_ec2_metadata", {"aws_ec2_metadata_disabled"}, &S3Config::disable_ec2_metadata),
    flag_key("enable_versioning", {}, &S3Config::enable_versioning),
};

// Both member pointers stay null in these four, so they are read only through lookup and never
// through the table loop, which writes through those pointers.
const Key k_bucket{"bucket", {}, ValueType::Text};
const Key k_root{"root", {}, ValueType::Text};
const Key k_region{"region", {"aws_region"}, ValueType::Text};
const Key k_endpoint{"endpoint", {"aws_endpoint", "aws_endpoint_url"}, ValueType::Text};

using Options = std::map<std::string, std::string>;

// Used for malformed options: duplicates and bad flags.
StorageError deserialize_error(std::string why) {
    return StorageError(ErrorKind::ConfigInvalid, "failed to deserialize config")
        .with_source(std::make_shared<ConfigError>(std::move(why)));
}

// Used for values that parse but cannot be used, tagged with operation and service like
// check_value's errors.
StorageError build_error(std::string message) {
    return StorageError(ErrorKind::ConfigInvalid, std::move(message))
        .with_operation("Builder::build")
        .with_context("service", "s3");
}

// The key's value under whichever of its names is given; two names together are refused.
Result<std::optional<std::string>> lookup(const Options& options, const Key& key) {
    std::optional<std::string> found;
    std::string_view found_name;
    // Names are tried in the order main name, first alias, second alias; with region=x and
    // aws_region=y the error names `region` first, then `aws_region`.
    for (const std::string_view name : {key.name, key.aliases[0], key.aliases[1]}) {
        if (name.empty()) continue;
        const auto it = options.find(std::string(name));
        if (it == options.end()) continue;
        if (found) {
            return std::unexpected(deserialize_error("duplicate field `" + std::string(key.name) +
                                                     "` (given as `" + std::string(found_name) + "` and `" +
                                                     std::string(name) + "`)"));
        }
        found = it->second;
        found_name = name;
    }
    return found;
}

Result<bool> parse_flag(const Key& key, const std::string& value) {
    // Exact lowercase only: "True" or "1" is refused.
    if (value == "true") return true;
    if (value == "false") return false;
    return std::unexpected(deserialize_error("invalid value for `" + std::string(key.name) + "`: \"" +
                                             display_text(value) + "\", expected true or false"));
}

// A value that a request would carry, refused at opening when it holds a control character;
// `what` names the option or variable it came from.
Result<void> check_value(std::string_view value, std::string_view what) {
    auto checked = refuse_control_characters(value, ErrorKind::ConfigInvalid, what);
    if (!checked) {
        return std::unexpected(
            std::move(checked.error()).with_operation("Builder::build").with_context("service", "s3"));
    }
    return {};
}

// A key's value from the options, else from the first of `variables` that is set, with the
// name of where it came from for messages.
struct Sourced {
    std::optional<std::string> value;
    std::string source;
};
Sourced option_or_variables(std::optional<std::string> option, const Key& key,
                            std::initializer_list<const char*> variables, const Environment& env) {
    // The option wins; otherwise the variables are tried in order, and `source` follows each try,
    // so with none set it names the last variable.
    Sourced out{std::move(option), "the " + std::string(key.name) + " option"};
    for (const char* name : variables) {
        if (out.value) break;
        out = {non_empty(env, name), name};
    }
    return out;
}

// "//a/b/" gives "a/b"; "/" gives "".
std::string trim_slashes(std::string_view text) {
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

std::string masked_endpoint(std::string_view text) {
    // The last '@' marks the end of the credentials, so an '@' inside a password is masked too.
    const auto at = text.rfind('@');
    if (at == std::string_view::npos) return std::string(text);
    std::size_t scheme_end = 0;
    // text is not empty here, since an '@' was found in it.
    if (url::is_ascii_alpha(text.front())) {
        const auto in_scheme = [](char c) {
            return url::is_ascii_alpha(c) || url::is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
        };
        scheme_end = 1;
        while (scheme_end < at && in_scheme(text[scheme_end])) ++scheme_end;
    }
    const std::size_t start =
        scheme_end > 0 && text.substr(scheme_end).starts_with("://") ? scheme_end + 3 : 0;
    return std::string(text.substr(0, start)) + "***" + std::string(text.substr(at));
}

Result<Endpoint> parse_endpoint(std::string_view text, std::string_view what) {
    if (auto checked = check_value(text, what); !checked) return std::unexpected(std::move(checked.error()));
    Endpoint out;
    std::string_view rest = text;
    if (const auto sep = text.find("://"); sep != std::string_view::npos) {
        out.scheme = url::ascii_lowercase(text.substr(0, sep));
        rest = text.substr(sep + 3);
    } else {
        // Text with no scheme is taken as https.
        out.scheme = "https";
    }
    if (out.scheme != "http" && out.scheme != "https") {
        return std::unexpected(
            build_error("endpoint must use http or https: " + display_text(masked_endpoint(text))));
    }
    const auto slash = rest.find('/');
    // When there is no slash, substr with npos takes the rest as the authority.
    out.authority = std::string(rest.substr(0, slash));
    if (slash != std::string_view::npos) {
        const std::string path = trim_slashes(rest.substr(slash));
        // "h/a/b/" gives the base path "/a/b"; "h/" gives none.
        if (!path.empty()) out.base_path = "/" + path;
    }
    // An '@' in the host, or a query, fragment or space, is refused, so credentials never reach
    // the authority.
    if (out.authority.empty() || out.authority.find_first_of("?#@ ") != std::string::npos) {
        return std::unexpected(
            build_error("endpoint has no valid host: " + display_text(masked_endpoint(text))));
    }
    const std::string default_port = out.scheme == "https" ? ":443" : ":80";
    if (out.authority.ends_with(default_port))
        out.authority.resize(out.authority.size() - default_port.size());
    return out;
}

Result<S3Config> parse_s3_config(const RoomUri& uri, const Environment& env) {
    S3Config config;
    const Options& options = uri.options;

    for (const Key& key : k_keys) {
        auto value = lookup(options, key);
        if (!value) return std::unexpected(value.error());
        // An absent key leaves the member at its default.
        if (!*value) continue;
        // Header values are checked before they are stored, so a refused value never reaches the
        // config.
        if (key.type == ValueType::Header) {
            auto checked = check_value(**value, "the " + std::string(key.name) + " option");
            if (!checked) return std::unexpected(std::move(checked.error()));
        }
        if (key.type != ValueType::Boolean) {
            // Text and Header keys both write through `text`; only Boolean keys parse a flag.
            config.*key.text = std::move(**value);
        } else {
            auto flag = parse_flag(key, **value);
            if (!flag) return std::unexpected(flag.error());
            config.*key.flag = *flag;
        }
    }
    auto bucket = lookup(options, k_bucket);
    auto root = lookup(options, k_root);
    auto region = lookup(options, k_region);
    auto endpoint = lookup(options, k_endpoint);
    // A duplicate among any of the four is reported before anything else about them.
    for (const auto* r : {&bucket, &root, &region, &endpoint}) {
        if (!*r) return std::unexpected(r->error());
    }

    // The URI's own bucket and prefix win over options of the same name.
    if (uri.host) *bucket = uri.host;
    if (uri.root) *root = uri.root;
    // A URI host wins even over a bucket option; an empty host or option counts as missing.
    if (!*bucket || bucket->value().empty()) {
        return std::unexpected(
            build_error("bucket is missing; give it as the URI's host: s3://BUCKET/prefix"));
    }
    config.bucket = **bucket;
    // In virtual-host style the bucket is part of the Host header. A bucket from the URI's host
    // cannot hold a control character: the URL parser refuses or escapes every one.
    if (auto checked = check_value(config.bucket, "the bucket option"); !checked)
        return std::unexpected(std::move(checked.error()));
    if (*root) {
        // A root of "/a/b/" gives the prefix "a/b/", while "/" leaves the prefix empty with no
        // slash added.
        config.prefix = trim_slashes(**root);
        if (!config.prefix.empty()) config.prefix += '/';
    }

    // Region comes from the option, else AWS_REGION, else AWS_DEFAULT_REGION.
    const Sourced region_from =
        option_or_variables(std::move(*region), k_region, {"AWS_REGION", "AWS_DEFAULT_REGION"}, env);
    if (!region_from.value || region_from.value->empty()) {
        return std::unexpected(
            build_error("region is missing; set the region option, AWS_REGION or AWS_DEFAULT_REGION"));
    }
    config.region = *region_from.value;
    // The region goes into the signature's scope in the Authorization header, and into the host.
    if (auto checked = check_value(config.region, region_from.source); !checked)
        return std::unexpected(std::move(checked.error()));

    // Endpoint comes from the option, else AWS_ENDPOINT_URL, AWS_ENDPOINT or AWS_S3_ENDPOINT, in
    // that order.
    const Sourced endpoint_from = option_or_variables(
        std::move(*endpoint), k_endpoint, {"AWS_ENDPOINT_URL", "AWS_ENDPOINT", "AWS_S3_ENDPOINT"}, env);
    auto parsed = endpoint_from.value
                      ? parse_endpoint(*endpoint_from.value, endpoint_from.source)
                      : parse_endpoint("https://s3." + config.region + ".amazonaws.com", region_from.source);
    if (!parsed) return std::unexpected(parsed.error());
    config.endpoint = std::move(*parsed);

    // The comparison is case-sensitive, so "CRC32C" is refused.
    if (config.checksum_algorithm && *config.checksum_algorithm != "crc32c") {
        return std::unexpected(build_error("checksum_algorithm " + display_text(*config.checksum_algorithm) +
                                           " is not supported; the only one is crc32c"));
    }
    return config;
}

// Secret fields print as <redacted> and external_id is treated as one, while access_key_id and the
// other text values appear as given, unescaped.
std::string S3Config::debug() const {
    auto text = [](const std::optional<std::string>& v) {
        return v ? "Some(\"" + *v + "\")" : std::string("None");
    };
    auto secret = [](const std::optional<std::string>& v) {
        return std::string(v ? "Some(<redacted>)" : "None");
    };
    auto flag = [](bool v) { return std::string(v ? "true" : "false"); };
    return "S3Config { bucket: \"" + bucket + "\", prefix: \"" + prefix + "\", region: \"" + region +
           "\", endpoint: \"" + endpoint.scheme + "://" + endpoint.authority + endpoint.base_path +
           "\", enable_virtual_host_style: " + flag(enable_virtual_host_style) +
           ", access_key_id: " + text(access_key_id) + ", secret_access_key: " + secret(secret_access_key) +
           ", session_token: " + secret(session_token) + ", role_arn: " + text(role_arn) +
           ", external_id: " + secret(external_id) + ", role_session_name: " + text(role_session_name) +
           ", default_storage_class: " + text(default_storage_class) +
           ", server_side_encryption: " + text(server_side_encryption) +
           ", server_side_encryption_aws_kms_key_id: " + text(server_side_encryption_aws_kms_key_id) +
           ", checksum_algorithm: " + text(checksum_algorithm) + ", default_acl: " + text(default_acl) +
           ", allow_anonymous: " + flag(allow_anonymous) + ", skip_signature: " + flag(skip_signature) +
           ", disable_config_load: " + flag(disable_config_load) +
           ", disable_ec2_metadata: " + flag(disable_ec2_metadata) +
           ", enable_versioning: " + flag(enable_versioning) + " }";
}

}  // namespace mirelo::storage::s3
