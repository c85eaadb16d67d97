// Answers of a hostile store and of hostile credential endpoints, sent byte by byte, whose
// words reach an error: every text of the error's chain shows them in display form.
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "s3/s3_test_support.hpp"
#include "s3/stub_server.hpp"
#include "storage/s3/remote_credentials.hpp"
#include "storage/s3/service.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal_hazard.hpp"

namespace mirelo::storage::s3 {
namespace {

using testing::StubRequest;
using testing::StubResponse;
using testing::StubServer;

enum class Peer { Container, InstanceMetadata, Sts, Store };

// An answer sent exactly as written, head and all.
StubResponse raw_answer(std::string_view status_line, std::string_view body) {
    StubResponse response;
    response.raw = std::string(status_line) + "\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\nConnection: close\r\n\r\n" + std::string(body);
    return response;
}

// The instance metadata service gives a token and a role name, then `answer` for the role's
// credentials; every other peer gives `answer` to everything.
StubServer::Handler peer_handler(Peer peer, StubResponse answer) {
    return [peer, answer](const StubRequest& r) -> StubResponse {
        if (peer == Peer::InstanceMetadata && r.method == "PUT") return {200, "imds-token"};
        if (peer == Peer::InstanceMetadata && r.path().ends_with("/security-credentials/"))
            return {200, "r\n"};
        return answer;
    };
}

// What asking the peer behind `url` ends with, as the operation that reaches it would fail.
StorageError failure(Peer peer, const std::string& url, const std::string& path) {
    mirelo::testing::TempDir dir;
    const std::string token_file = dir / "token";
    std::ofstream(token_file) << "web-token";
    const Environment env = testing::isolated_environment(
        {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", url + "/creds"},
         {"AWS_EC2_METADATA_DISABLED", peer == Peer::InstanceMetadata ? "" : "true"},
         {"AWS_EC2_METADATA_SERVICE_ENDPOINT", url},
         {"AWS_ENDPOINT_URL_STS", url},
         {"AWS_WEB_IDENTITY_TOKEN_FILE", token_file},
         {"AWS_ROLE_ARN", "arn:aws:iam::1:role/r"}},
        peer == Peer::Store);
    const RoomUri uri{"s3", "bucket", "room", {{"region", "us-east-1"}, {"endpoint", url}}};
    auto config = parse_s3_config(uri, env);
    EXPECT_TRUE(config.has_value());
    HttpClient http(env);
    MaybeCredentials found;
    switch (peer) {
        case Peer::Container: found = container_credentials(env, http); break;
        case Peer::InstanceMetadata: found = instance_metadata_credentials(*config, env, http); break;
        case Peer::Sts: found = web_identity_credentials(*config, env, http); break;
        case Peer::Store: {
            // A listing's refusal is read whole; a HEAD's has no body, only the path asked for.
            const Operator op(std::make_shared<S3Service>(std::move(*config), env));
            if (path.empty()) {
                auto listed = testing::run(op.list(""));
                if (listed) return StorageError(ErrorKind::Unexpected, "the listing succeeded");
                return std::move(listed.error());
            }
            auto read = testing::run(op.read(path));
            if (read) return StorageError(ErrorKind::Unexpected, "the read succeeded");
            return std::move(read.error());
        }
    }
    if (found) return StorageError(ErrorKind::Unexpected, "credentials were taken");
    return std::move(found.error());
}

TEST(OutsideTextTest, PeersWordsInErrorsAreShownInDisplayForm) {
    struct Case {
        const char* name;
        Peer peer;
        StubResponse answer;
        std::string path;   // of the object read from the store; empty: the room is listed
        std::string shown;  // what the error's texts hold of the peer's words
    };
    const std::string screen_clear =
        R"({"\u001b[2J\u001b]0;pwned\u0007":"a","\u001b[2J\u001b]0;pwned\u0007":"b"})";
    const std::string duplicate = "duplicate field `\\x1b[2J\\x1b]0;pwned\\x07` at line 1 column 38";
    const Case cases[] = {
        {"container: escaped controls in a repeated key", Peer::Container,
         raw_answer("HTTP/1.1 200 OK", screen_clear), "", duplicate},
        {"container: raw U+009B in a repeated key", Peer::Container,
         raw_answer("HTTP/1.1 200 OK", "{\"\xc2\x9b[1m\":\"a\",\"\xc2\x9b[1m\":\"b\"}"), "",
         "duplicate field `\\x9b[1m` at line 1"},
        {"container: escaped U+009B in a repeated key", Peer::Container,
         raw_answer("HTTP/1.1 200 OK", R"({"\u009b[1m":"a","\u009b[1m":"b"})"), "",
         "duplicate field `\\x9b[1m` at line 1"},
        {"instance metadata: escaped controls in a repeated key", Peer::InstanceMetadata,
         raw_answer("HTTP/1.1 200 OK", screen_clear), "", duplicate},
        {"STS: C1 and C0 controls in an error document", Peer::Sts,
         raw_answer("HTTP/1.1 400 Bad Request",
                    "<ErrorResponse><Error><Code>\xc2\x9b"
                    "31m</Code><Message>x\x1b]0;t\x07</Message></Error></ErrorResponse>"),
         "", "HTTP status 400: \\x9b31m x\\x1b]0;t\\x07"},
        {"store: a raw body with C1, C0 and a lone 8-bit CSI", Peer::Store,
         raw_answer("HTTP/1.1 500 Internal Server Error",
                    "\xc2\x9b"
                    "2J\x1b]0;t\x07\x9b"
                    "2J"),
         "",
         "\\x9b2J\\x1b]0;t\\x07\xef\xbf\xbd"
         "2J"},
        {"store: stray bytes in an error document", Peer::Store,
         raw_answer("HTTP/1.1 403 Forbidden",
                    "<Error><Code>AccessDenied</Code><Message>\x9b[2J\xc2\x85</Message></Error>"),
         "", "message: \"\xef\xbf\xbd[2J\\x85\""},
        {"store: a listed name with controls in the path", Peer::Store, StubResponse(404),
         "\x1b]0;t\x07.json", "path: \\x1b]0;t\\x07.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StubServer server(peer_handler(c.peer, c.answer));
        const StorageError error = failure(c.peer, server.url(), c.path);
        EXPECT_EQ(mirelo::testing::terminal_hazard(error), "");
        std::string texts;
        for (const ChainedError* e = &error; e != nullptr; e = e->cause()) texts += e->text() + "\n";
        EXPECT_NE(texts.find(c.shown), std::string::npos) << texts;
    }
}

}  // namespace
}  // namespace mirelo::storage::s3
