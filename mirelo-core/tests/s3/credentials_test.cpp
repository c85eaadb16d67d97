#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "s3/s3_test_support.hpp"
#include "s3/stub_server.hpp"
#include "storage/s3/credential_chain.hpp"
#include "storage/s3/credential_file.hpp"
#include "support/temp_dir.hpp"

namespace mirelo::storage::s3 {
namespace {

using testing::StubRequest;
using testing::StubResponse;
using testing::StubServer;
using Vars = std::map<std::string, std::string, std::less<>>;

std::string sts_xml(const std::string& action, const std::string& key,
                    const std::string& token = "sts-token") {
    return "<" + action + "Response><" + action + "Result><Credentials><AccessKeyId>" + key +
           "</AccessKeyId><SecretAccessKey>" + testing::k_secret + "</SecretAccessKey><SessionToken>" +
           token + "</SessionToken></Credentials></" + action + "Result></" + action + "Response>";
}

// `token` as it stands in the JSON text.
std::string credentials_json(const std::string& key, const std::string& token = "tok\\u0041") {
    return "{\"Code\":\"Success\",\"Expiration\":\"2030-01-01T00:00:00Z\",\"AccessKeyId\":\"" + key +
           "\",\"SecretAccessKey\":\"" + testing::k_secret + "\",\"Token\":\"" + token +
           "\",\"Nested\":{\"a\":[1]}}";
}

// Every HTTP source of the chain at once, on loopback.
StubResponse answer(const StubRequest& r) {
    if (r.method == "POST" && r.body.find("Action=AssumeRoleWithWebIdentity") != std::string::npos) {
        if (r.body.find("WebIdentityToken=hostile-token") != std::string::npos) {
            return {400,
                    "<ErrorResponse><Error><Code>Bad</Code><Message>x\x1b[2Jy\x07</Message></Error></"
                    "ErrorResponse>"};
        }
        if (r.body.find("WebIdentityToken=crlf-answer") != std::string::npos) {
            return {200, sts_xml("AssumeRoleWithWebIdentity", "WEBKEY", "sts&#13;&#10;X-Injected: yes")};
        }
        if (r.body.find("WebIdentityToken=web-token") == std::string::npos) return {400};
        return {200, sts_xml("AssumeRoleWithWebIdentity", "WEBKEY")};
    }
    if (r.method == "POST" && r.body.find("Action=AssumeRole") != std::string::npos) {
        if (r.header("authorization").find("Credential=AKIDTEST/") == std::string::npos) return {403};
        if (r.body.find("ExternalId=bad-answer") != std::string::npos) {
            return {200, sts_xml("AssumeRole", "ROLEKEY", "sts&#10;X-Injected: yes")};
        }
        if (r.body.find("ExternalId=ext") == std::string::npos) return {400};
        return {200, sts_xml("AssumeRole", "ROLEKEY")};
    }
    if (r.path() == "/container/creds") {
        if (r.header("authorization") != "container-token") return {401};
        return {200, credentials_json("CONTAINERKEY")};
    }
    if (r.path() == "/container/broken") return {500, credentials_json("LEAKED")};
    if (r.path() == "/container/bad-key") return {200, credentials_json("AK\\u0000X-Injected: yes")};
    if (r.path() == "/container/huge" || r.path() == "/container/endless") {
        StubResponse huge{200, credentials_json("HUGEKEY")};
        huge.filler = 2ull * 1024 * 1024 * 1024;
        huge.no_length = r.path() == "/container/endless";
        return huge;
    }
    // The instance metadata service at the root, and under /bad-token, /bad-role and
    // /bad-credentials with that part of its answers holding a line break.
    std::string path = r.path();
    std::string bad;
    if (path.starts_with("/bad-")) {
        bad = path.substr(5, path.find('/', 1) - 5);
        path.erase(0, path.find('/', 1));
    }
    if (r.method == "PUT" && path == "/latest/api/token")
        return {200, bad == "token" ? "imds\r\nX-Injected: yes" : "imds-token"};
    if (r.header("x-aws-ec2-metadata-token") != "imds-token") return {401};
    if (path == "/latest/meta-data/iam/security-credentials/")
        return {200, bad == "role" ? "the-role\rX-Injected: yes\n" : "the-role\n"};
    if (path == "/latest/meta-data/iam/security-credentials/the-role")
        return {200,
                credentials_json("IMDSKEY", bad == "credentials" ? "a\\r\\nX-Injected: yes" : "tok\\u0041")};
    return {404};
}

class CredentialChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        write("credentials", "[default]\naws_access_key_id = FILEKEY\naws_secret_access_key = " +
                                 std::string(testing::k_secret) + "\n");
        write("config", "[profile dev]\naws_access_key_id=CONFIGKEY\naws_secret_access_key=" +
                            std::string(testing::k_secret) + "\naws_session_token=" + std::string(3000, 's') +
                            "\n");
        write("web-token", "web-token\n");
        write("container-token", "container-token");
        write("hostile-token", "hostile-token");
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(m_dir / name) << text; }
    std::string path(const std::string& name) const { return m_dir / name; }

    MaybeCredentials load(Vars env, std::map<std::string, std::string> options = {}) {
        RoomUri uri{"s3", "bucket", std::nullopt, {{"region", "us-east-1"}}};
        for (auto& [k, v] : options) uri.options[k] = v;
        env.try_emplace("AWS_ENDPOINT_URL_STS", m_server.url());
        const Environment environment = testing::isolated_environment(std::move(env), false);
        auto config = parse_s3_config(uri, environment);
        EXPECT_TRUE(config.has_value());
        HttpClient http(environment);
        return CredentialLoader(*config, environment, http).get();
    }

    mirelo::testing::TempDir m_dir;
    StubServer m_server{answer};
};

TEST_F(CredentialChainTest, EachSourceInItsPlace) {
    struct Case {
        const char* name;
        Vars env;
        std::map<std::string, std::string> options;
        std::optional<std::string> key;  // nothing: anonymous
        std::optional<std::string> token = std::nullopt;
    };
    const std::string url = m_server.url();
    const Vars keys{{"AWS_ACCESS_KEY_ID", "AKIDTEST"},
                    {"AWS_SECRET_ACCESS_KEY", testing::k_secret},
                    {"AWS_SESSION_TOKEN", "env-token"}};
    const Vars files{{"AWS_SHARED_CREDENTIALS_FILE", path("credentials")},
                     {"AWS_CONFIG_FILE", path("config")}};
    auto with = [](Vars a, const Vars& b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"options first",
         with(keys, files),
         {{"access_key_id", "OPTKEY"}, {"secret_access_key", "s"}, {"session_token", "opt-token"}},
         "OPTKEY",
         "opt-token"},
        {"environment before files", with(keys, files), {}, "AKIDTEST", "env-token"},
        {"credentials file, default profile", files, {}, "FILEKEY"},
        {"config file, named profile",
         with(files, {{"AWS_PROFILE", "dev"}}),
         {},
         "CONFIGKEY",
         std::string(3000, 's')},
        {"files skipped by disable_config_load",
         files,
         {{"disable_config_load", "true"}, {"allow_anonymous", "true"}},
         std::nullopt},
        {"web identity",
         {{"AWS_WEB_IDENTITY_TOKEN_FILE", path("web-token")}, {"AWS_ROLE_ARN", "arn:aws:iam::1:role/r"}},
         {},
         "WEBKEY",
         "sts-token"},
        {"web identity with the role_arn option",
         {{"AWS_WEB_IDENTITY_TOKEN_FILE", path("web-token")}},
         {{"role_arn", "arn:aws:iam::1:role/r"}},
         "WEBKEY",
         "sts-token"},
        {"container full uri on loopback with token file",
         {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", url + "/container/creds"},
          {"AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE", path("container-token")}},
         {},
         "CONTAINERKEY",
         "tokA"},
        {"container token from the variable",
         {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", url + "/container/creds"},
          {"AWS_CONTAINER_AUTHORIZATION_TOKEN", "container-token"}},
         {},
         "CONTAINERKEY",
         "tokA"},
        {"instance metadata",
         {{"AWS_EC2_METADATA_DISABLED", ""}, {"AWS_EC2_METADATA_SERVICE_ENDPOINT", url + "/"}},
         {},
         "IMDSKEY",
         "tokA"},
        {"instance metadata disabled by option",
         {{"AWS_EC2_METADATA_DISABLED", ""}, {"AWS_EC2_METADATA_SERVICE_ENDPOINT", url}},
         {{"disable_ec2_metadata", "true"}, {"allow_anonymous", "true"}},
         std::nullopt},
        {"role_arn assumed with what was found",
         keys,
         {{"role_arn", "arn:aws:iam::1:role/r"}, {"external_id", "ext"}},
         "ROLEKEY",
         "sts-token"},
        {"skip_signature loads nothing", keys, {{"skip_signature", "true"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = load(c.env, c.options);
        ASSERT_TRUE(found.has_value()) << found.error().text();
        ASSERT_EQ(found->has_value(), c.key.has_value());
        if (!c.key) continue;
        EXPECT_EQ((*found)->access_key_id, *c.key);
        EXPECT_EQ((*found)->session_token, c.token);
        EXPECT_EQ((*found)->debug().find(testing::k_secret), std::string::npos);
    }
}

TEST_F(CredentialChainTest, FailuresNameTheSourceButNoSecret) {
    struct Case {
        const char* name;
        Vars env;
        std::string text;
    };
    const std::string url = m_server.url();
    const Case cases[] = {
        {"nothing found",
         {},
         "ConfigInvalid (permanent) at  => no credentials found; set access_key_id and secret_access_key, "
         "AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY, a shared credentials profile, or "
         "allow_anonymous=true"},
        {"plain http container uri off this machine",
         {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", "http://192.0.2.1/creds"},
          {"AWS_CONTAINER_AUTHORIZATION_TOKEN", "container-token"}},
         "ConfigInvalid (permanent) at  => AWS_CONTAINER_CREDENTIALS_FULL_URI must use https, or plain http "
         "to a "
         "loopback address or 169.254.170.2, 169.254.170.23 or fd00:ec2::23"},
        {"container endpoint refusing the token",
         {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", url + "/container/creds"},
          {"AWS_CONTAINER_AUTHORIZATION_TOKEN", "wrong"}},
         "PermissionDenied (permanent) at  => loading credentials from the container credentials endpoint "
         "failed, "
         "source: HTTP status 401"},
        {"container endpoint failing with credentials in its body",
         {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", url + "/container/broken"}},
         "Unexpected (permanent) at  => loading credentials from the container credentials endpoint failed, "
         "source: "
         "HTTP status 500"},
        {"web identity refused",
         {{"AWS_WEB_IDENTITY_TOKEN_FILE", path("container-token")},
          {"AWS_ROLE_ARN", "arn:aws:iam::1:role/r"}},
         "Unexpected (permanent) at  => loading credentials from STS AssumeRoleWithWebIdentity failed, "
         "source: "
         "HTTP status 400"},
        {"web identity refused with control bytes in the message",
         {{"AWS_WEB_IDENTITY_TOKEN_FILE", path("hostile-token")}, {"AWS_ROLE_ARN", "arn:aws:iam::1:role/r"}},
         "Unexpected (permanent) at  => loading credentials from STS AssumeRoleWithWebIdentity failed, "
         "source: HTTP status 400: Bad x\\x1b[2Jy\\x07"},
        {"container endpoint announcing 2 GiB",
         {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", url + "/container/huge"}},
         "Unexpected (permanent) at  => loading credentials from the container credentials endpoint failed, "
         "source: the response body is larger than 16777216 bytes"},
        {"container endpoint running on without a length",
         {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", url + "/container/endless"}},
         "Unexpected (permanent) at  => loading credentials from the container credentials endpoint failed, "
         "source: the response body is larger than 16777216 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = load(c.env);
        ASSERT_FALSE(found.has_value());
        EXPECT_EQ(found.error().text(), c.text);
        EXPECT_EQ(found.error().debug().find(testing::k_secret), std::string::npos);
    }
    for (const auto& request : m_server.requests()) {
        EXPECT_TRUE(request.header("authorization").empty() || request.path().starts_with("/container/"))
            << "the container token went to " << request.target;
    }
}

// Credentials holding a control character are refused before any request carries them, on
// every road: ConfigInvalid from the environment and files, Unexpected from an endpoint's or
// STS's answer. The message names the variable, the file's key or the answer's field, never
// the value.
TEST_F(CredentialChainTest, ControlCharactersInCredentialsAreRefusedOnEveryRoad) {
    write("bad-credentials",
          "[default]\naws_access_key_id = FILEKEY\naws_secret_access_key = s\n"
          "aws_session_token = abc\rX-Injected: yes\n");
    write("bad-config",
          "[profile dev]\naws_access_key_id = AK\x01X-Injected: yes\naws_secret_access_key = s\n");
    write("bad-container-token", "container\rX-Injected: yes\n");
    write("bad-web-token", "web\x1bX-Injected: yes");
    write("crlf-answer", "crlf-answer");
    struct Case {
        const char* name;
        Vars env;
        std::map<std::string, std::string> options;
        std::string text;
    };
    const std::string url = m_server.url();
    const std::string refused = " holds a control character";
    const std::string config_invalid = "ConfigInvalid (permanent) at  => ";
    const std::string unexpected = "Unexpected (permanent) at  => ";
    const std::string builder = "ConfigInvalid (permanent) at Builder::build, context: { service: s3 } => ";
    const Vars web_identity{{"AWS_WEB_IDENTITY_TOKEN_FILE", path("web-token")},
                            {"AWS_ROLE_ARN", "arn:aws:iam::1:role/r"}};
    auto with = [](Vars a, const Vars& b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"AWS_ACCESS_KEY_ID",
         {{"AWS_ACCESS_KEY_ID", "AK\nX-Injected: yes"}, {"AWS_SECRET_ACCESS_KEY", testing::k_secret}},
         {},
         config_invalid + "AWS_ACCESS_KEY_ID" + refused},
        {"AWS_SECRET_ACCESS_KEY",
         {{"AWS_ACCESS_KEY_ID", "AK"}, {"AWS_SECRET_ACCESS_KEY", std::string("s\0X-Injected: yes", 17)}},
         {},
         config_invalid + "AWS_SECRET_ACCESS_KEY" + refused},
        {"AWS_SESSION_TOKEN",
         {{"AWS_ACCESS_KEY_ID", "AK"},
          {"AWS_SECRET_ACCESS_KEY", testing::k_secret},
          {"AWS_SESSION_TOKEN", "abc\r\nX-Injected: yes"}},
         {},
         config_invalid + "AWS_SESSION_TOKEN" + refused},
        {"shared credentials file",
         {{"AWS_SHARED_CREDENTIALS_FILE", path("bad-credentials")}},
         {},
         config_invalid + "aws_session_token in [default] of the shared credentials file " +
             path("bad-credentials") + refused},
        {"shared config file",
         {{"AWS_CONFIG_FILE", path("bad-config")}, {"AWS_PROFILE", "dev"}},
         {},
         config_invalid + "aws_access_key_id in [profile dev] of the shared config file " +
             path("bad-config") + refused},
        {"container token variable",
         {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", url + "/container/creds"},
          {"AWS_CONTAINER_AUTHORIZATION_TOKEN", "container-token\nX-Injected: yes"}},
         {},
         config_invalid + "AWS_CONTAINER_AUTHORIZATION_TOKEN" + refused},
        {"container token file",
         {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", url + "/container/creds"},
          {"AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE", path("bad-container-token")}},
         {},
         config_invalid + "the container authorization token file " + path("bad-container-token") + refused},
        {"web identity token file",
         {{"AWS_WEB_IDENTITY_TOKEN_FILE", path("bad-web-token")}, {"AWS_ROLE_ARN", "arn:aws:iam::1:role/r"}},
         {},
         config_invalid + "the web identity token file " + path("bad-web-token") + refused},
        {"STS endpoint variable",
         with(web_identity, {{"AWS_ENDPOINT_URL_STS", "http://127.0.0.1:1\r\nX-Injected: yes"}}),
         {},
         builder + "AWS_ENDPOINT_URL_STS" + refused},
        {"container answer",
         {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", url + "/container/bad-key"}},
         {},
         unexpected + "AccessKeyId from the container credentials endpoint" + refused},
        {"web identity answer",
         {{"AWS_WEB_IDENTITY_TOKEN_FILE", path("crlf-answer")}, {"AWS_ROLE_ARN", "arn:aws:iam::1:role/r"}},
         {},
         unexpected + "SessionToken from STS AssumeRoleWithWebIdentity" + refused},
        {"assumed role answer",
         {{"AWS_ACCESS_KEY_ID", "AKIDTEST"}, {"AWS_SECRET_ACCESS_KEY", testing::k_secret}},
         {{"role_arn", "arn:aws:iam::1:role/r"}, {"external_id", "bad-answer"}},
         unexpected + "SessionToken from STS AssumeRole" + refused},
        {"instance metadata token",
         {{"AWS_EC2_METADATA_DISABLED", ""}, {"AWS_EC2_METADATA_SERVICE_ENDPOINT", url + "/bad-token"}},
         {},
         unexpected + "the API token from the instance metadata service" + refused},
        {"instance metadata role name",
         {{"AWS_EC2_METADATA_DISABLED", ""}, {"AWS_EC2_METADATA_SERVICE_ENDPOINT", url + "/bad-role"}},
         {},
         unexpected + "the role name from the instance metadata service" + refused},
        {"instance metadata credentials",
         {{"AWS_EC2_METADATA_DISABLED", ""}, {"AWS_EC2_METADATA_SERVICE_ENDPOINT", url + "/bad-credentials"}},
         {},
         unexpected + "Token from the instance metadata service" + refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t sent = m_server.requests().size();
        const auto found = load(c.env, c.options);
        ASSERT_FALSE(found.has_value()) << "the credentials were taken";
        EXPECT_EQ(found.error().text(), c.text);
        EXPECT_EQ(found.error().debug().find("X-Injected"), std::string::npos);
        EXPECT_EQ(found.error().debug().find(testing::k_secret), std::string::npos);
        // A value refused as configuration stops the chain before it asks anyone.
        if (c.text.starts_with("ConfigInvalid")) {
            EXPECT_EQ(m_server.requests().size(), sent);
        }
    }
    for (const auto& request : m_server.requests()) {
        SCOPED_TRACE(request.target);
        EXPECT_EQ(request.header("x-injected"), "");
        EXPECT_EQ(request.target.find("X-Injected"), std::string::npos);
        EXPECT_EQ(request.body.find("X-Injected"), std::string::npos);
    }
}

// The STS endpoint is read as the store's is: user information refused, and masked in the message.
TEST_F(CredentialChainTest, StsEndpointRefusalMasksUserInformation) {
    Vars env{{"AWS_WEB_IDENTITY_TOKEN_FILE", path("web-token")},
             {"AWS_ROLE_ARN", "arn:aws:iam::1:role/r"},
             {"AWS_ENDPOINT_URL_STS", "http://u:PASSWORD@127.0.0.1:1"}};
    const auto found = load(env);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().text(),
              "ConfigInvalid (permanent) at Builder::build, context: { service: s3 } => "
              "endpoint has no valid host: http://***@127.0.0.1:1");
    EXPECT_TRUE(m_server.requests().empty());
}

// Whatever a variable points at, reading the credential files ends: a device without end, a
// FIFO nobody writes to. A pipe that is being written (a shell's process substitution) still
// works, and a file refused for its length is named without its content.
TEST_F(CredentialChainTest, CredentialFilesAreReadWithinBounds) {
    const std::string secret_line = "aws_secret_access_key = " + std::string(testing::k_secret) + "\n";
    const std::string config = "[profile dev]\naws_access_key_id = CONFIGKEY\n" + secret_line + "# ";
    write("config-limit", config + std::string(k_max_credential_file - config.size(), '-'));
    write("config-over", config + std::string(k_max_credential_file - config.size() + 1, '-'));
    const std::string fifo = path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // A writer that takes its time, as a shell's process substitution may.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string text = "[default]\naws_access_key_id = PIPEKEY\n" + secret_line;
        EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(ends[1]);
    });
    const std::string pipe_path = "/proc/self/fd/" + std::to_string(ends[0]);

    struct Case {
        const char* name;
        Vars env;
        std::string outcome;  // the key found, or the error's text
    };
    const std::string larger = " is larger than 1048576 bytes: ";
    const Case cases[] = {
        {"a device without end as the credentials file",
         {{"AWS_SHARED_CREDENTIALS_FILE", "/dev/zero"}},
         "ConfigInvalid (permanent) at  => the shared credentials file" + larger + "/dev/zero"},
        {"a config file one byte over the limit",
         {{"AWS_CONFIG_FILE", path("config-over")}, {"AWS_PROFILE", "dev"}},
         "ConfigInvalid (permanent) at  => the shared config file" + larger + path("config-over")},
        {"a config file right at the limit",
         {{"AWS_CONFIG_FILE", path("config-limit")}, {"AWS_PROFILE", "dev"}},
         "CONFIGKEY"},
        {"a device without end as the web identity token",
         {{"AWS_WEB_IDENTITY_TOKEN_FILE", "/dev/zero"}, {"AWS_ROLE_ARN", "arn:aws:iam::1:role/r"}},
         "ConfigInvalid (permanent) at  => the web identity token file" + larger + "/dev/zero"},
        {"a device without end as the container token",
         {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", m_server.url() + "/container/creds"},
          {"AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE", "/dev/zero"}},
         "ConfigInvalid (permanent) at  => the container authorization token file" + larger + "/dev/zero"},
        {"a FIFO without a writer is passed over",
         {{"AWS_SHARED_CREDENTIALS_FILE", fifo}, {"AWS_CONFIG_FILE", path("config")}, {"AWS_PROFILE", "dev"}},
         "CONFIGKEY"},
        {"a pipe with a writer is read to its end", {{"AWS_SHARED_CREDENTIALS_FILE", pipe_path}}, "PIPEKEY"},
        {"a missing file is passed over",
         {{"AWS_SHARED_CREDENTIALS_FILE", path("absent")},
          {"AWS_CONFIG_FILE", path("config")},
          {"AWS_PROFILE", "dev"}},
         "CONFIGKEY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto loading = std::async(std::launch::async, [&] { return load(c.env); });
        if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Hung on the FIFO: a writer that comes and goes lets the read end.
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << "the read did not end";
        }
        const auto found = loading.get();
        const std::string outcome =
            found ? (*found ? (*found)->access_key_id : "anonymous") : found.error().text();
        EXPECT_EQ(outcome, c.outcome);
        if (!found) {
            EXPECT_EQ(found.error().debug().find(testing::k_secret), std::string::npos);
        }
    }
    writer.join();
    ::close(ends[0]);
}

}  // namespace
}  // namespace mirelo::storage::s3
