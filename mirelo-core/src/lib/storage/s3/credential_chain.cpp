/*
 * Finds the key pair that signs requests. profile_credentials tries the shared credentials file,
 * then the shared config file. CredentialLoader::get holds one mutex over find and keeps the first
 * successful outcome, anonymous included. find walks the sources in a fixed order, stops at the
 * first that yields a pair, and only then may assume role_arn with it. Any source's error ends the
 * walk instead of falling through to the next source.
 */
#include "storage/s3/credential_chain.hpp"

#include <mirelo/display_text.hpp>

#include "storage/s3/control_characters.hpp"
#include "storage/s3/credential_file.hpp"
#include "storage/s3/ini.hpp"

namespace mirelo::storage::s3 {

namespace {

// A non-empty variable wins, with "~/" expanded only when HOME is set: "~/c" with HOME "/h" gives
// "/h/c". Otherwise the path is $HOME/.aws/<name>, or nothing without HOME, and then the file is
// skipped.
std::optional<std::string> shared_file(const Environment& env, std::string_view variable,
                                       std::string_view name) {
    const auto home = non_empty(env, "HOME");
    if (auto path = non_empty(env, variable)) {
        if (path->starts_with("~/") && home) return *home + path->substr(1);
        return path;
    }
    if (!home) return std::nullopt;
    return *home + "/.aws/" + std::string(name);
}

// The profile's key pair from one shared file (`file` names it and its path), if it holds one.
MaybeCredentials from_section(const IniSections& sections, const std::string& name, std::string_view file) {
    const auto section = sections.find(name);
    if (section == sections.end()) return std::nullopt;
    const auto& keys = section->second;
    const auto id = keys.find("aws_access_key_id");
    const auto secret = keys.find("aws_secret_access_key");
    // A missing or empty id or secret is no error: the profile holds no pair here and the search
    // goes on.
    if (id == keys.end() || secret == keys.end() || id->second.empty() || secret->second.empty())
        return std::nullopt;
    Credentials out{id->second, secret->second, std::nullopt};
    if (const auto token = keys.find("aws_session_token"); token != keys.end() && !token->second.empty()) {
        out.session_token = token->second;
    }
    auto checked = refuse_control_characters(
        out, ErrorKind::ConfigInvalid, {"aws_access_key_id", "aws_secret_access_key", "aws_session_token"},
        " in [" + display_text(name) + "] of " + std::string(file));
    if (!checked) return std::unexpected(std::move(checked.error()));
    return out;
}

}  // namespace

MaybeCredentials profile_credentials(const Environment& env) {
    std::string profile = "default";
    if (auto name = non_empty(env, "AWS_PROFILE")) profile = *name;

    if (auto path = shared_file(env, "AWS_SHARED_CREDENTIALS_FILE", "credentials")) {
        const std::string file = "the shared credentials file";
        auto text = read_credential_file(*path, file);
        if (!text) return std::unexpected(std::move(text.error()));
        if (*text) {
            auto found = from_section(parse_ini(**text), profile, file + " " + display_text(*path));
            // An error or a pair ends the search, and an empty result falls through to the config
            // file. A file that cannot be opened yields no text and is skipped.
            if (!found || *found) return found;
        }
    }
    if (auto path = shared_file(env, "AWS_CONFIG_FILE", "config")) {
        const std::string file = "the shared config file";
        auto text = read_credential_file(*path, file);
        if (!text) return std::unexpected(std::move(text.error()));
        if (*text) {
            const IniSections sections = parse_ini(**text);
            const std::string where = file + " " + display_text(*path);
            // Config sections read "profile <name>"; only the default profile also tries a bare
            // [default] section afterwards.
            auto found = from_section(sections, "profile " + profile, where);
            if (!found || *found) return found;
            if (profile == "default") return from_section(sections, "default", where);
        }
    }
    return std::nullopt;
}

CredentialLoader::CredentialLoader(S3Config config, Environment env, HttpClient& http)
    : m_config(std::move(config)), m_env(std::move(env)), m_http(http) {}

MaybeCredentials CredentialLoader::get() {
    // The lock is held across the whole lookup, network sources included, so concurrent first
    // callers wait instead of racing.
    std::lock_guard lock(m_mutex);
    // The outer level says whether a lookup has succeeded; the inner one may be empty, for
    // unsigned requests. Errors are not kept, so the next call looks again.
    if (m_cached) return *m_cached;
    auto found = find();
    if (found) m_cached = *found;
    return found;
}

MaybeCredentials CredentialLoader::find() {
    if (m_config.skip_signature) return std::nullopt;

    std::optional<Credentials> base;
    bool role_assumed = false;
    if (m_config.access_key_id || m_config.secret_access_key) {
        // Half a pair in the options is an error, not a reason to look further.
        if (!m_config.access_key_id || !m_config.secret_access_key) {
            return std::unexpected(StorageError(
                ErrorKind::ConfigInvalid, "access_key_id and secret_access_key must be given together"));
        }
        base = Credentials{*m_config.access_key_id, *m_config.secret_access_key, m_config.session_token};
    }
    if (!base) {
        auto id = non_empty(m_env, "AWS_ACCESS_KEY_ID");
        auto secret = non_empty(m_env, "AWS_SECRET_ACCESS_KEY");
        // Both must be non-empty; a lone AWS_SESSION_TOKEN is ignored.
        if (id && secret) {
            base = Credentials{*id, *secret, non_empty(m_env, "AWS_SESSION_TOKEN")};
            auto checked = refuse_control_characters(
                *base, ErrorKind::ConfigInvalid,
                {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN"}, "");
            if (!checked) return std::unexpected(std::move(checked.error()));
        }
    }
    // disable_config_load skips only the shared files; the remote sources still run.
    if (!base && !m_config.disable_config_load) {
        auto found = profile_credentials(m_env);
        if (!found) return found;
        base = std::move(*found);
    }

    using Source = MaybeCredentials (*)(const S3Config&, const Environment&, HttpClient&);
    // The captureless lambda converts to Source, adapting container_credentials, which takes no
    // config.
    const Source remote_sources[] = {
        web_identity_credentials,
        [](const S3Config&, const Environment& env, HttpClient& http) {
            return container_credentials(env, http);
        },
        instance_metadata_credentials,
    };
    // The loop runs only while no pair is found; an error from any source returns at once.
    for (std::size_t i = 0; i < std::size(remote_sources) && !base; ++i) {
        auto found = remote_sources[i](m_config, m_env, m_http);
        if (!found) return found;
        base = std::move(*found);
        // Only a pair from web identity, at index 0, has taken the role already.
        role_assumed = i == 0 && base.has_value();
    }

    if (!base) {
        if (m_config.allow_anonymous) return std::nullopt;
        return std::unexpected(StorageError(
            ErrorKind::ConfigInvalid,
            "no credentials found; set access_key_id and secret_access_key, AWS_ACCESS_KEY_ID and "
            "AWS_SECRET_ACCESS_KEY, a shared credentials profile, or allow_anonymous=true"));
    }
    // A pair from AWS_ACCESS_KEY_ID with role_arn set goes through assume_role; a web identity
    // pair is returned as it is.
    if (m_config.role_arn && !role_assumed) return assume_role(m_config, m_env, m_http, *base);
    return base;
}

}  // namespace mirelo::storage::s3
