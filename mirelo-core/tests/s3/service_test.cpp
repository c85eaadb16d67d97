/*
 * Drives S3Service against a local stub HTTP server that records each request and answers from a
 * handler lambda. Each test builds a service from a room URI, runs one asynchronous operation to
 * its end with run(), and then checks two things. It checks the recorded requests for method,
 * target, headers and body, and the returned error for kind, status and message. The cases cover
 * the conditional PUT and its object headers, refusal of header-breaking values before any
 * request, paged listing and IsTruncated parsing, ranged reads, error kinds, an unreachable
 * endpoint and unsigned requests.
 */
#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include <mirelo/storage/uri.hpp>

#include "s3/s3_test_support.hpp"
#include "s3/stub_server.hpp"
#include "storage/s3/crypto.hpp"
#include "storage/s3/service.hpp"

namespace mirelo::storage::s3 {
namespace {

using testing::isolated_environment;
using testing::run;
using testing::StubRequest;
using testing::StubResponse;
using testing::StubServer;

// Builds a path-style room "room" in "bucket" pointing at `endpoint`. Entries in `options` are
// written into the same map, so they can also replace region or endpoint. The keys come from the
// isolated environment, and that environment is passed to the service as well.
std::unique_ptr<S3Service> make_service(const std::string& endpoint,
                                        std::map<std::string, std::string> options = {}) {
    RoomUri uri{"s3", "bucket", "room", {{"region", "us-east-1"}, {"endpoint", endpoint}}};
    for (auto& [key, value] : options) uri.options[key] = value;
    const Environment env = isolated_environment();
    auto config = parse_s3_config(uri, env);
    EXPECT_TRUE(config.has_value()) << config.error().text();
    // The service gets the same environment that the config was parsed against.
    return std::make_unique<S3Service>(std::move(*config), env);
}

TEST(S3ServiceTest, WriteIsASignedConditionalPut) {
    StubServer server([](const StubRequest& r) {
        // Only this key is refused with a 412, so the first write succeeds and the second fails.
        if (r.path() == "/bucket/room/taken.json") {
            return StubResponse{
                412, testing::s3_error_xml("PreconditionFailed",
                                           "At least one of the pre-conditions you specified did not hold")};
        }
        return StubResponse{200, ""};
    });
    auto service = make_service(server.url());

    // The space in the name goes out as %20 in the target.
    ASSERT_TRUE(run(service->write_if_absent("0190 a.alice.json", "{\"version\":1}")).has_value());
    const auto failed = run(service->write_if_absent("taken.json", "x"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const StubRequest& put = requests[0];
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.target, "/bucket/room/0190%20a.alice.json");
    EXPECT_EQ(put.header("if-none-match"), "*");
    EXPECT_EQ(put.body, "{\"version\":1}");
    // The payload digest is the hex SHA-256 of the body itself, not an unsigned-payload marker.
    EXPECT_EQ(put.header("x-amz-content-sha256"), hex(sha256("{\"version\":1}")));
    EXPECT_TRUE(put.header("authorization").starts_with("AWS4-HMAC-SHA256 Credential=AKIDTEST/"));
    // The signed header names are lower-cased and sorted, and the conditional header is among
    // them.
    EXPECT_NE(
        put.header("authorization").find("SignedHeaders=host;if-none-match;x-amz-content-sha256;x-amz-date"),
        std::string::npos);

    ASSERT_FALSE(failed.has_value());
    // A 412 maps to ConditionNotMatch. It is Permanent, so a retry cannot succeed.
    EXPECT_EQ(failed.error().kind(), ErrorKind::ConditionNotMatch);
    EXPECT_EQ(failed.error().status(), ErrorStatus::Permanent);
    // The message renders the fields of the parsed error document in this struct-like form.
    EXPECT_EQ(
        failed.error().message(),
        "S3Error { code: \"PreconditionFailed\", message: \"At least one of the pre-conditions you specified "
        "did not hold\", resource: \"/bucket/room\", request_id: \"req-1\" }");
    // A 412 with an error body does not cost the connection.
    EXPECT_EQ(server.connections(), 1) << "the second request should reuse the first connection";
}

TEST(S3ServiceTest, WriteCarriesTheConfiguredObjectHeaders) {
    StubServer server([](const StubRequest&) { return StubResponse{200, ""}; });
    // Each option maps to one request header, checked below. The checksum algorithm option makes
    // the service compute and send the checksum itself.
    auto service = make_service(server.url(), {{"default_storage_class", "STANDARD_IA"},
                                               {"server_side_encryption", "AES256"},
                                               {"default_acl", "private"},
                                               {"checksum_algorithm", "crc32c"}});
    ASSERT_TRUE(run(service->write_if_absent("m.json", "hello world")).has_value());
    const StubRequest put = server.requests().at(0);
    EXPECT_EQ(put.header("x-amz-storage-class"), "STANDARD_IA");
    EXPECT_EQ(put.header("x-amz-server-side-encryption"), "AES256");
    EXPECT_EQ(put.header("x-amz-acl"), "private");
    // The four checksum bytes travel base64-encoded.
    EXPECT_EQ(put.header("x-amz-checksum-crc32c"), "yZRlqg==");  // CRC-32C of "hello world"
}

// A value that would start a header of its own is refused before the store sees any request:
// from the room's options at opening, from the environment or a credential endpoint at the
// first operation. Opening through the registry is what the program does.
TEST(S3ServiceTest, AValueWithALineBreakSendsNoRequest) {
    // Answers /container with credentials whose Token breaks into a second header. Any other path
    // gets an empty 200, which the test never expects to be reached.
    StubServer server([](const StubRequest& r) {
        if (r.path() == "/container")
            return StubResponse{
                200, R"({"AccessKeyId":"AK","SecretAccessKey":"s","Token":"t\r\nX-Injected: yes"})"};
        return StubResponse{200, ""};
    });
    // The URI decoding turns %0D%0A into CR LF, and that is what opening refuses.
    const std::string injected = "STANDARD%0D%0AX-Injected:%20yes";
    const auto opened = open_uri("s3://bucket/room?region=us-east-1&endpoint=" + server.url() +
                                 "&access_key_id=k&secret_access_key=s&default_storage_class=" + injected);
    ASSERT_FALSE(opened.has_value());
    // A bad option is refused at opening as ConfigInvalid, before any operation exists.
    EXPECT_EQ(opened.error().kind(), ErrorKind::ConfigInvalid);
    EXPECT_NE(opened.error().text().find("the default_storage_class option holds a control character"),
              std::string::npos)
        << opened.error().text();

    struct Case {
        const char* name;
        std::map<std::string, std::string, std::less<>> env;  // an empty value removes a variable
        ErrorKind kind;
        std::string source;
    };
    const Case cases[] = {
        {"session token from the environment",
         {{"AWS_SESSION_TOKEN", "abc\r\nX-Injected: yes"}},
         ErrorKind::ConfigInvalid,
         "AWS_SESSION_TOKEN"},
        {"session token from the container endpoint",
         {{"AWS_ACCESS_KEY_ID", ""},
          {"AWS_SECRET_ACCESS_KEY", ""},
          {"AWS_CONTAINER_CREDENTIALS_FULL_URI", server.url() + "/container"}},
         ErrorKind::Unexpected,
         "Token from the container credentials endpoint"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Environment env = isolated_environment(c.env);
        auto config = parse_s3_config(
            RoomUri{"s3", "bucket", "room", {{"region", "us-east-1"}, {"endpoint", server.url()}}}, env);
        ASSERT_TRUE(config.has_value()) << config.error().text();
        S3Service service(std::move(*config), env);
        // The refusal comes at the first operation, when the credentials are resolved.
        const auto written = run(service.write_if_absent("m.json", "hi"));
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().kind(), c.kind);
        // The message names where the value came from and never the value.
        EXPECT_EQ(written.error().message(), c.source + " holds a control character");
        // Not even the debug text echoes the injected header.
        EXPECT_EQ(written.error().debug().find("X-Injected"), std::string::npos);
    }
    // The credential fetch is the only request that may reach the server, so no S3 request went
    // out in any case.
    for (const auto& request : server.requests()) EXPECT_EQ(request.path(), "/container");
}

TEST(S3ServiceTest, ListFollowsContinuationTokensToTheEnd) {
    StubServer server([](const StubRequest& r) {
        // The first page is told apart from later ones by whether a continuation-token is present.
        if (r.query().find("continuation-token") == std::string::npos) {
            return StubResponse{200,
                                "<ListBucketResult><IsTruncated>true</IsTruncated>"
                                "<NextContinuationToken>t/1+=</NextContinuationToken>"
                                "<Contents><Key>room/</Key></Contents>"
                                "<Contents><Key>room/a.alice.json</Key><Size>3</Size></Contents>"
                                "</ListBucketResult>"};
        }
        return StubResponse{200,
                            "<ListBucketResult><IsTruncated>false</IsTruncated>"
                            "<Contents><Key>room/b &amp; c.bob.json</Key></Contents>"
                            "<CommonPrefixes><Prefix>room/sub/</Prefix></CommonPrefixes>"
                            "</ListBucketResult>"};
    });
    auto service = make_service(server.url());

    // Entries are relative to the room's prefix. XML entities such as &amp; are decoded, and
    // common prefixes become Dir entries.
    const auto entries = run(service->list("/"));

    ASSERT_TRUE(entries.has_value()) << entries.error().text();
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].path, "a.alice.json");
    EXPECT_EQ((*entries)[0].mode, EntryMode::File);
    EXPECT_EQ((*entries)[1].path, "b & c.bob.json");
    EXPECT_EQ((*entries)[2].path, "sub/");
    EXPECT_EQ((*entries)[2].mode, EntryMode::Dir);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Query parameters are sorted by name, and their values are percent-encoded with '/' as %2F.
    EXPECT_EQ(requests[0].target, "/bucket?delimiter=%2F&list-type=2&prefix=room%2F");
    EXPECT_EQ(requests[1].target,
              "/bucket?continuation-token=t%2F1%2B%3D&delimiter=%2F&list-type=2&prefix=room%2F");
    EXPECT_EQ(server.connections(), 1);
}

// A truncated page with no token is refused as Unexpected. Without the refusal, the listing would
// loop or return a partial result as if complete.
TEST(S3ServiceTest, ListRefusesATruncatedPageWithoutToken) {
    StubServer server([](const StubRequest&) {
        return StubResponse{200, "<ListBucketResult><IsTruncated>true</IsTruncated></ListBucketResult>"};
    });
    const auto entries = run(make_service(server.url())->list("/"));
    ASSERT_FALSE(entries.has_value());
    EXPECT_EQ(entries.error().kind(), ErrorKind::Unexpected);
}

// Only an xs:boolean is read: any other text could report a partial listing as complete.
TEST(S3ServiceTest, ListReadsIsTruncatedAsAnXmlBoolean) {
    struct Case {
        const char* name;
        std::optional<std::string> is_truncated;  // the element's text; nothing: no element
        // Expected page count; 0 means the listing fails after its first request.
        std::size_t pages;                        // requested; 0: the listing fails
    };
    const Case cases[] = {
        {"true", "true", 2},
        {"one", "1", 2},
        {"true in XML white space", " \t\r\ntrue\n ", 2},
        {"false", "false", 1},
        {"zero", "0", 1},
        {"zero in XML white space", "\t0 ", 1},
        {"no element", std::nullopt, 1},
        {"capitalised", "True", 0},
        {"yes", "yes", 0},
        {"two", "2", 0},
        {"empty", "", 0},
        {"white space only", " ", 0},
        {"a no-break space is not XML white space", "\u00a0true", 0},
        {"trailing text", "truex", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // c is captured by reference, which holds because the server lives only for this
        // iteration.
        StubServer server([&c](const StubRequest& r) {
            if (r.query().find("continuation-token") == std::string::npos) {
                const std::string flag =
                    c.is_truncated ? "<IsTruncated>" + *c.is_truncated + "</IsTruncated>" : std::string();
                return StubResponse{200,
                                    "<ListBucketResult>" + flag +
                                        "<NextContinuationToken>t2</NextContinuationToken>"
                                        "<Contents><Key>room/a.json</Key></Contents></ListBucketResult>"};
            }
            return StubResponse{200,
                                "<ListBucketResult><IsTruncated>false</IsTruncated>"
                                "<Contents><Key>room/b.json</Key></Contents></ListBucketResult>"};
        });
        const auto entries = run(make_service(server.url())->list("/"));
        // The first page is always requested, so a failing case still shows exactly one request.
        EXPECT_EQ(server.requests().size(), std::max<std::size_t>(c.pages, 1));
        if (c.pages == 0) {
            ASSERT_FALSE(entries.has_value());
            EXPECT_EQ(entries.error().kind(), ErrorKind::Unexpected);
            EXPECT_EQ(entries.error().status(), ErrorStatus::Permanent);
            EXPECT_EQ(entries.error().message(),
                      "the listing response's IsTruncated is not true, false, 1 or 0");
        } else {
            ASSERT_TRUE(entries.has_value()) << entries.error().text();
            EXPECT_EQ(entries->size(), c.pages);
        }
    }
}

TEST(S3ServiceTest, ReadAsksForExactlyTheAnnouncedRange) {
    StubServer server([](const StubRequest& r) {
        if (r.path() == "/bucket/room/empty.json") {
            // Content-Length 0 is sent only for HEAD, so the later GET of this key gets no length
            // header.
            return StubResponse{200, "",
                                r.method == "HEAD" ? HeaderList{{"Content-Length", "0"}} : HeaderList{}};
        }
        if (r.method == "HEAD") return StubResponse{200, "", {{"Content-Length", "5"}}};
        // Any other GET is answered with 206 and the five bytes.
        return StubResponse{206, "hello"};
    });
    auto service = make_service(server.url());

    // value() throws on an error, which fails the test.
    EXPECT_EQ(run(service->stat("m.json")).value(), 5u);
    EXPECT_EQ(run(service->read("m.json", 5)).value(), "hello");
    EXPECT_EQ(run(service->stat("empty.json")).value(), 0u);
    EXPECT_EQ(run(service->read("empty.json", 0)).value(), "");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "HEAD");
    // The range end is inclusive: a size of 5 gives bytes=0-4.
    EXPECT_EQ(requests[1].header("range"), "bytes=0-4");
    EXPECT_EQ(requests[3].method, "GET");
    // A size of 0 has no last byte to name, so the GET goes out with no range.
    EXPECT_EQ(requests[3].header("range"), "") << "an empty object is read without a range";
}

TEST(S3ServiceTest, ReadAndStatErrorsTakeTheKindOfTheRefusal) {
    StubServer server([](const StubRequest& r) {
        // HEAD gets a bare 404 with no body, and every GET gets a 416.
        if (r.method == "HEAD") return StubResponse{404, ""};
        return StubResponse{416,
                            testing::s3_error_xml("InvalidRange", "The requested range is not satisfiable")};
    });
    auto service = make_service(server.url());

    const auto missing = run(service->stat("gone.json"));
    ASSERT_FALSE(missing.has_value());
    // A bare 404 with no error body still maps to NotFound.
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);

    const auto range = run(service->read("m.json", 10));
    ASSERT_FALSE(range.has_value());
    EXPECT_EQ(range.error().kind(), ErrorKind::RangeNotSatisfied);
    // The error context stays empty.
    EXPECT_TRUE(range.error().context().empty()) << "the handle names the range, once";
}

TEST(S3ServiceTest, UnreachableStoreIsATemporaryErrorWithCurlsText) {
    int port = 0;
    {
        // The server is destroyed when this block ends, so its port is left with nothing
        // listening.
        StubServer closed([](const StubRequest&) { return StubResponse{}; });
        // The port is the text after the last ':' of the URL.
        port = std::stoi(closed.url().substr(closed.url().rfind(':') + 1));
    }
    auto service = make_service("http://127.0.0.1:" + std::to_string(port));
    const auto result = run(service->list("/"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::Unexpected);
    // A refused connection is Temporary, unlike the Permanent refusals from the store.
    EXPECT_EQ(result.error().status(), ErrorStatus::Temporary);
    ASSERT_NE(result.error().source(), nullptr);
    // The source keeps curl's own error text.
    EXPECT_NE(result.error().text().find("source: Failed to connect to 127.0.0.1"), std::string::npos)
        << result.error().text();
}

TEST(S3ServiceTest, UnsignedRequestsWhenSkippingSignature) {
    StubServer server([](const StubRequest&) { return StubResponse{200, "<ListBucketResult/>"}; });
    // With skip_signature, the request goes out with no authorization header.
    auto service = make_service(server.url(), {{"skip_signature", "true"}});
    ASSERT_TRUE(run(service->list("/")).has_value());
    EXPECT_EQ(server.requests().at(0).header("authorization"), "");
}

}  // namespace
}  // namespace mirelo::storage::s3
