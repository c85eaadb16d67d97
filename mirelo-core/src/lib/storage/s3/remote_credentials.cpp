/*
 * Fetches temporary AWS credentials from sources outside the process: the STS actions AssumeRole
 * and AssumeRoleWithWebIdentity, a container credentials endpoint and the instance metadata
 * service, all through one HttpClient. STS answers are XML read with pugixml; container and
 * metadata answers are JSON, read by read_json_string_members and turned into Credentials by
 * from_json. Each failure becomes a StorageError whose kind separates permission refusals,
 * configuration mistakes and other failures, and transport failures are marked temporary unless
 * permanent. A source whose settings are absent gives std::nullopt instead of an error.
 */
#include "storage/s3/remote_credentials.hpp"

#include <chrono>
#include <memory>

#include <pugixml.hpp>

#include <mirelo/display_text.hpp>

#include "json_members.hpp"
#include "storage/s3/control_characters.hpp"
#include "storage/s3/credential_file.hpp"
#include "storage/s3/error_map.hpp"
#include "storage/s3/response_text.hpp"
#include "storage/s3/sigv4_request.hpp"
#include "text_error.hpp"
#include "url/url_encoding.hpp"

namespace mirelo::storage::s3 {

namespace {

using namespace std::chrono_literals;

// What a credential endpoint said when it refused. Never holds the endpoint's body as such:
// only the status and, for STS, its error code and message.
using CredentialSourceError = TextError<"CredentialSourceError">;

// 401 and 403 map to PermissionDenied, any other status to Unexpected; e.g. status 403 with detail
// "AccessDenied x" gives "HTTP status 403: " followed by the printable form of the detail.
StorageError source_failed(std::string_view source, const HttpResponse& response, std::string detail = {}) {
    const ErrorKind kind = response.status == 403 || response.status == 401 ? ErrorKind::PermissionDenied
                                                                            : ErrorKind::Unexpected;
    std::string text = "HTTP status " + std::to_string(response.status);
    if (!detail.empty()) text += ": " + printable_response_text(detail);
    return StorageError(kind, "loading credentials from " + std::string(source) + " failed")
        .with_source(std::make_shared<CredentialSourceError>(std::move(text)));
}

// A success answer whose body passed the limit is refused unread.
StorageError source_oversized(std::string_view source) {
    return StorageError(ErrorKind::Unexpected, "loading credentials from " + std::string(source) + " failed")
        .with_source(std::make_shared<CredentialSourceError>("the response body is larger than " +
                                                             std::to_string(k_max_parsed_body) + " bytes"));
}

// Temporary unless the client refused the answer itself, which asking again would not change.
StorageError source_unreachable(std::string_view source, const TransportError& error) {
    StorageError failed =
        StorageError(ErrorKind::Unexpected, "loading credentials from " + std::string(source) + " failed")
            .with_source(std::make_shared<TransportError>(error));
    if (error.permanent()) return failed;
    return std::move(failed).temporary();
}

StorageError source_malformed(std::string_view source) {
    return StorageError(ErrorKind::Unexpected,
                        "the response of " + std::string(source) + " holds no credentials");
}

// The reader's failure names keys (in display form: they are the endpoint's bytes) and
// positions only, never a value.
StorageError source_malformed(std::string_view source, const JsonError& error) {
    return source_malformed(source).with_source(std::make_shared<JsonError>(error));
}

// An answer's key pair, refused when a part holds a control character: the parts are named
// by their fields in the answer and the source, never shown.
MaybeCredentials checked_answer(Credentials credentials, const std::array<std::string_view, 3>& fields,
                                std::string_view source) {
    // fields and the " from source" suffix only label the error message; on success the
    // credentials passed in are returned unchanged.
    auto checked =
        refuse_control_characters(credentials, ErrorKind::Unexpected, fields, " from " + std::string(source));
    if (!checked) return std::unexpected(std::move(checked.error()));
    return credentials;
}

// The token without trailing line breaks and blanks; ConfigInvalid when the file cannot be read,
// is far too long to hold one, or holds a control character within.
Result<std::string> read_token_file(const std::string& path, std::string_view what) {
    // read_credential_file gives its own error, an empty optional for a file it cannot read, or
    // the text; the empty case is reported here as ConfigInvalid.
    auto text = read_credential_file(path, what);
    if (!text) return std::unexpected(std::move(text.error()));
    if (!*text) {
        return std::unexpected(StorageError(ErrorKind::ConfigInvalid,
                                            std::string(what) + " cannot be read: " + display_text(path)));
    }
    std::string token = std::move(**text);
    // Only LF, CR and space at the end are dropped; whatever remains, a trailing tab included,
    // goes through the control-character check next.
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r' || token.back() == ' '))
        token.pop_back();
    auto checked = refuse_control_characters(token, ErrorKind::ConfigInvalid,
                                             std::string(what) + " " + display_text(path));
    if (!checked) return std::unexpected(std::move(checked.error()));
    return token;
}

std::string trim_trailing_slash(std::string text) {
    while (text.ends_with('/')) text.pop_back();
    return text;
}

// Order: the configured name, then AWS_ROLE_SESSION_NAME, then "mirelo-cli-" followed by the
// current Unix time in whole seconds.
std::string session_name(const S3Config& config, const Environment& env) {
    if (config.role_session_name) return *config.role_session_name;
    if (auto name = non_empty(env, "AWS_ROLE_SESSION_NAME")) return *name;
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return "mirelo-cli-" + std::to_string(now.count());
}

// One STS action as a form POST; signed when `signer` is given (AssumeRole), unsigned for
// AssumeRoleWithWebIdentity, whose token is its own proof. Secrets travel in the body only.
MaybeCredentials call_sts(const S3Config& config, const Environment& env, HttpClient& http,
                          const QueryList& form, const Credentials* signer) {
    // The form's first pair must be Action; its value names the source and the XML result element,
    // and both callers put it first.
    const std::string_view action = form.front().second;
    const std::string source = "STS " + std::string(action);
    auto endpoint = sts_endpoint(config, env);
    if (!endpoint) return std::unexpected(endpoint.error());

    // canonical_query turns the form into the body; the query string stays empty, so the token and
    // other form values stay out of the URL.
    const HttpRequest request = sigv4_request(
        {.method = "POST",
         .scheme = endpoint->scheme,
         .authority = endpoint->authority,
         .encoded_path = endpoint->base_path + "/",
         .encoded_query = {},
         .headers = {{"content-type", "application/x-www-form-urlencoded"}},
         .body = canonical_query(form)},
        {signer, config.region, "sts", std::chrono::system_clock::now()}, PayloadDigest::SignedOnly);
    auto response = http.send(request);
    if (!response) return std::unexpected(source_unreachable(source, response.error()));

    // Only a 200 with a cut body is refused as oversized; an error answer goes on to be parsed for
    // its code and message.
    if (response->status == 200 && response->body_cut) return std::unexpected(source_oversized(source));
    pugi::xml_document document;
    // The parse result is kept and checked after the status, so an unparsable error body still
    // yields an error with the status alone.
    const bool parsed = document.load_buffer(response->body.data(), response->body.size());
    if (response->status != 200) {
        std::string detail;
        if (parsed) {
            const pugi::xml_node error = document.child("ErrorResponse").child("Error");
            // Detail is the Code, a space and the Message under ErrorResponse/Error; pugixml gives
            // empty text for a missing node.
            detail = std::string(error.child_value("Code")) + " " + error.child_value("Message");
        }
        return std::unexpected(source_failed(source, *response, detail));
    }
    // The path is root/<Action>Result/Credentials, e.g. AssumeRoleResult/Credentials; any missing
    // node leaves empty values, caught just below.
    const pugi::xml_node credentials =
        document.first_child().child((std::string(action) + "Result").c_str()).child("Credentials");
    Credentials out{credentials.child_value("AccessKeyId"), credentials.child_value("SecretAccessKey"),
                    std::string(credentials.child_value("SessionToken"))};
    // A document that failed to parse also lands here; a missing session token is not an error.
    if (!parsed || out.access_key_id.empty() || out.secret_access_key.empty()) {
        return std::unexpected(source_malformed(source));
    }
    // An empty SessionToken element counts as no token at all.
    if (out.session_token->empty()) out.session_token.reset();
    return checked_answer(std::move(out), {"AccessKeyId", "SecretAccessKey", "SessionToken"}, source);
}

// The status is checked before the cut flag, so a refusing endpoint is reported by its status even
// when its body was cut.
MaybeCredentials from_json(std::string_view source, const HttpResponse& response) {
    if (response.status != 200) return std::unexpected(source_failed(source, response));
    if (response.body_cut) return std::unexpected(source_oversized(source));
    const auto fields = read_json_string_members(response.body);
    if (!fields) return std::unexpected(source_malformed(source, fields.error()));
    const auto id = fields->find("AccessKeyId");
    const auto secret = fields->find("SecretAccessKey");
    // The key id and secret must both be present and non-empty; Token is optional, and an empty
    // one counts as absent.
    if (id == fields->end() || secret == fields->end() || id->second.empty() || secret->second.empty()) {
        return std::unexpected(source_malformed(source));
    }
    Credentials out{id->second, secret->second, std::nullopt};
    if (const auto token = fields->find("Token"); token != fields->end() && !token->second.empty()) {
        out.session_token = token->second;
    }
    return checked_answer(std::move(out), {"AccessKeyId", "SecretAccessKey", "Token"}, source);
}

bool is_ipv4_loopback(std::string_view host) {
    if (!host.starts_with("127.")) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

// The host of an http(s) URL without port or brackets; nothing when it has user information.
std::optional<std::string> url_host(std::string_view rest) {
    // The authority ends at the first '/', '?' or '#'; e.g. "[::1]:8080/creds" gives "::1" and
    // "host:80/x" gives "host".
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        return std::string(authority.substr(1, close - 1));
    }
    return std::string(authority.substr(0, authority.find(':')));
}

// Plain http may only reach this machine or the container services' link-local addresses:
// anywhere else the authorization token and the credentials would cross the network unprotected.
bool plain_http_allowed(std::string_view name) {
    // Compared in lower case, so "LOCALHOST" passes; an IPv6 host arrives without brackets, as
    // url_host returns it.
    const std::string host = url::ascii_lowercase(name);
    return host == "localhost" || is_ipv4_loopback(host) || host == "::1" || host == "169.254.170.2" ||
           host == "169.254.170.23" || host == "fd00:ec2::23";
}

}  // namespace

Result<Endpoint> sts_endpoint(const S3Config& config, const Environment& env) {
    for (const char* name : {"AWS_ENDPOINT_URL_STS", "AWS_STS_ENDPOINT"}) {
        if (auto url = non_empty(env, name)) return parse_endpoint(*url, name);
    }
    return parse_endpoint("https://sts." + config.region + ".amazonaws.com", "the region");
}

MaybeCredentials web_identity_credentials(const S3Config& config, const Environment& env, HttpClient& http) {
    const auto token_file = non_empty(env, "AWS_WEB_IDENTITY_TOKEN_FILE");
    auto role = config.role_arn ? config.role_arn : non_empty(env, "AWS_ROLE_ARN");
    // Both the token file and a role ARN (configured, else AWS_ROLE_ARN) are needed; with either
    // missing this source does not apply and gives nullopt.
    if (!token_file || !role) return std::nullopt;
    const auto token = read_token_file(*token_file, "the web identity token file");
    if (!token) return std::unexpected(token.error());
    // The token travels only in the form body, and call_sts gets no signer, so the request goes
    // unsigned.
    const QueryList form{{"Action", "AssumeRoleWithWebIdentity"},
                         {"Version", "2011-06-15"},
                         {"RoleArn", *role},
                         {"RoleSessionName", session_name(config, env)},
                         {"WebIdentityToken", *token}};
    return call_sts(config, env, http, form, nullptr);
}

MaybeCredentials assume_role(const S3Config& config, const Environment& env, HttpClient& http,
                             const Credentials& base) {
    // config.role_arn is dereferenced unchecked, so this must only be called when a role ARN is
    // configured.
    QueryList form{{"Action", "AssumeRole"},
                   {"Version", "2011-06-15"},
                   {"RoleArn", *config.role_arn},
                   {"RoleSessionName", session_name(config, env)}};
    // ExternalId is added only when configured; base is the key pair that signs the request.
    if (config.external_id) form.emplace_back("ExternalId", *config.external_id);
    return call_sts(config, env, http, form, &base);
}

MaybeCredentials container_credentials(const Environment& env, HttpClient& http) {
    constexpr std::string_view k_source = "the container credentials endpoint";
    std::string url;
    if (auto relative = non_empty(env, "AWS_CONTAINER_CREDENTIALS_RELATIVE_URI")) {
        url = "http://169.254.170.2" + (relative->starts_with('/') ? *relative : "/" + *relative);
    } else if (auto full = non_empty(env, "AWS_CONTAINER_CREDENTIALS_FULL_URI")) {
        std::optional<std::string> host;
        if (full->starts_with("https://")) {
            host = url_host(std::string_view(*full).substr(8));
        } else if (full->starts_with("http://")) {
            host = url_host(std::string_view(*full).substr(7));
            // Plain http to any other host is refused the same way as an unreadable host.
            if (host && !plain_http_allowed(*host)) host.reset();
        }
        if (!host) {
            return std::unexpected(StorageError(
                ErrorKind::ConfigInvalid,
                "AWS_CONTAINER_CREDENTIALS_FULL_URI must use https, or plain http to a loopback address or "
                "169.254.170.2, 169.254.170.23 or fd00:ec2::23"));
        }
        // The full URI is used as given, port and path included.
        url = *full;
    } else {
        return std::nullopt;
    }

    HttpRequest request;
    request.method = "GET";
    request.url = url;
    // The endpoint is reached directly, with a 2 s connect limit and a 5 s limit on the whole
    // exchange.
    request.bypass_proxy = true;
    request.connect_timeout = 2s;
    request.total_timeout = 5s;
    std::optional<std::string> token;
    // The token file takes precedence over the variable; either is refused when it holds a control
    // character, since it becomes a header value.
    if (auto file = non_empty(env, "AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE")) {
        auto read = read_token_file(*file, "the container authorization token file");
        if (!read) return std::unexpected(std::move(read.error()));
        token = std::move(*read);
    } else if ((token = non_empty(env, "AWS_CONTAINER_AUTHORIZATION_TOKEN"))) {
        auto checked =
            refuse_control_characters(*token, ErrorKind::ConfigInvalid, "AWS_CONTAINER_AUTHORIZATION_TOKEN");
        if (!checked) return std::unexpected(std::move(checked.error()));
    }
    if (token) request.headers.emplace_back("Authorization", *token);
    auto response = http.send(request);
    // An unreachable container endpoint is an error here, unlike the metadata service, whose
    // failed token request ends with nullopt.
    if (!response) return std::unexpected(source_unreachable(k_source, response.error()));
    return from_json(k_source, *response);
}

MaybeCredentials instance_metadata_credentials(const S3Config& config, const Environment& env,
                                               HttpClient& http) {
    constexpr std::string_view k_source = "the instance metadata service";
    // Turned off by the config flag or by AWS_EC2_METADATA_DISABLED equal to "true" in any case;
    // any other value leaves it on.
    if (config.disable_ec2_metadata) return std::nullopt;
    if (auto disabled = non_empty(env, "AWS_EC2_METADATA_DISABLED")) {
        if (url::ascii_lowercase(*disabled) == "true") return std::nullopt;
    }
    const std::string base = trim_trailing_slash(
        non_empty(env, "AWS_EC2_METADATA_SERVICE_ENDPOINT").value_or("http://169.254.169.254"));

    // Every call goes directly, with a 1 s connect and 2 s total limit; base and http are captured
    // by reference.
    auto call = [&](std::string method, std::string path, HeaderList headers) {
        HttpRequest request;
        request.method = std::move(method);
        request.url = base + path;
        request.headers = std::move(headers);
        request.bypass_proxy = true;
        request.connect_timeout = 1s;
        request.total_timeout = 2s;
        return http.send(request);
    };
    // No service to ask (not on an instance) is not an error: the chain just ends empty.
    auto token = call("PUT", "/latest/api/token", {{"X-aws-ec2-metadata-token-ttl-seconds", "21600"}});
    // A non-200 answer also ends the chain quietly, like no answer at all; the request asks for a
    // token lasting 21600 s, six hours.
    if (!token || token->status != 200) return std::nullopt;
    // A cut token, unlike a failed request, is an error, because the service did answer.
    if (token->body_cut) return std::unexpected(source_oversized(k_source));
    auto token_checked = refuse_control_characters(token->body, ErrorKind::Unexpected,
                                                   "the API token from " + std::string(k_source));
    if (!token_checked) return std::unexpected(std::move(token_checked.error()));
    // The token body is sent untrimmed, exactly as it came, in the header of both requests that
    // follow.
    const HeaderList auth{{"X-aws-ec2-metadata-token", token->body}};

    constexpr std::string_view k_roles = "/latest/meta-data/iam/security-credentials/";
    auto roles = call("GET", std::string(k_roles), auth);
    if (!roles || roles->status != 200) return std::nullopt;
    if (roles->body_cut) return std::unexpected(source_oversized(k_source));
    // The first line of the listing names the role; an empty listing ends the chain with nullopt.
    const std::string role = roles->body.substr(0, roles->body.find('\n'));
    if (role.empty()) return std::nullopt;
    // The role name becomes part of the next request's target.
    auto role_checked =
        refuse_control_characters(role, ErrorKind::Unexpected, "the role name from " + std::string(k_source));
    if (!role_checked) return std::unexpected(std::move(role_checked.error()));

    auto credentials = call("GET", std::string(k_roles) + role, auth);
    // From here a transport failure is an error, since the service has already answered twice.
    if (!credentials) return std::unexpected(source_unreachable(k_source, credentials.error()));
    return from_json(k_source, *credentials);
}

}  // namespace mirelo::storage::s3
