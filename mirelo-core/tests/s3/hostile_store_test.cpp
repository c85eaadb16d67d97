// The S3 service against a store that misbehaves, as a hostile room member or a mistyped
// endpoint would make it: every case ends in bounded time and memory with an error that says
// what happened and carries no raw bytes of the server.
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "s3/s3_test_support.hpp"
#include "s3/stub_bucket.hpp"
#include "storage/s3/service.hpp"
#include "storage/s3/transport_error.hpp"

namespace mirelo::storage::s3 {
namespace {

using namespace std::chrono_literals;
using testing::StubBucket;
using testing::StubFault;
using testing::StubRequest;
using testing::StubResponse;
using testing::StubServer;

enum class Action { List, Read, Write };

// The handle over the service, as say and hear use it. The low-speed limit's time is cut to
// one second so that a dripping server is given up quickly.
Operator open_room(const std::string& endpoint, ListingLimits limits = {}) {
    const RoomUri uri{"s3", "bucket", "room", {{"region", "us-east-1"}, {"endpoint", endpoint}}};
    const Environment env = testing::isolated_environment();
    auto config = parse_s3_config(uri, env);
    EXPECT_TRUE(config.has_value()) << config.error().text();
    return Operator(std::make_shared<S3Service>(std::move(*config), env, LowSpeedLimit{1024, 1s}, limits));
}
Operator open_room(const StubBucket& bucket, ListingLimits limits = {}) {
    return open_room(bucket.url(), limits);
}

StorageError failure(const Operator& op, Action action, const std::string& path) {
    switch (action) {
        case Action::List: return testing::run(op.list("")).error();
        case Action::Read: return testing::run(op.read(path)).error();
        case Action::Write: return testing::run(op.write_if_absent(path, "new")).error();
    }
    return StorageError(ErrorKind::Unexpected, "no action");
}

TEST(S3HostileStoreTest, EachMisbehaviourEndsInAPlainError) {
    struct Case {
        const char* name;
        StubFault fault;
        Action action;
        std::string path;
        std::string text;
    };
    const std::string object(100, 'm');
    const std::string listed =
        "Unexpected (permanent) at list, context: { service: s3, path: /, listed: 0 } => ";
    const Case cases[] = {
        {"a continuation token given again", StubFault::RepeatedToken, Action::List, "",
         listed + "the listing repeated a continuation token it had already given"},
        {"a listing announcing 2 GiB", StubFault::HugeListing, Action::List, "",
         listed + "the listing response is larger than 16777216 bytes"},
        {"a listing running on without a length", StubFault::HugeUnannouncedListing, Action::List, "",
         listed + "the listing response is larger than 16777216 bytes"},
        {"a listing answered by a plain web server", StubFault::PlainNotFound, Action::List, "",
         "Unexpected (permanent) at list, context: { service: s3, path: / } => the endpoint did not answer "
         "as "
         "an S3 store: HTTP status 404 without an S3 error document"},
        {"a HEAD answered by a plain web server", StubFault::PlainNotFound, Action::Read, "m.json",
         "NotFound (permanent) at stat, context: { service: s3, path: m.json }"},
        {"a missing object: HEAD 404 with no body", StubFault::None, Action::Read, "gone.json",
         "NotFound (permanent) at stat, context: { service: s3, path: gone.json }"},
        {"a GET 404 with a huge body", StubFault::HugeNotFound, Action::Read, "m.json",
         "NotFound (permanent) at read, context: { service: s3, path: m.json, range: 0-99 } => <html>" +
             std::string(4090, 'x') + " [cut: at least 16777217 bytes in all]"},
        {"a GET sending more than HEAD announced", StubFault::LongerThanAnnounced, Action::Read, "m.json",
         "Unexpected (permanent) at read, context: { service: s3, path: m.json, range: 0-99, expect: 100, "
         "actual: 101 } => reader got too much data"},
        {"a GET that drips", StubFault::Drip, Action::Read, "m.json",
         "Unexpected (temporary) at read, context: { service: s3, path: m.json, range: 0-99 } => sending the "
         "request failed, source: Operation too slow. Less than 1024 bytes/sec transferred the last 1 "
         "seconds"},
        {"raw control bytes in a refusal", StubFault::RawControlBytes, Action::Write, "m.json",
         "ConditionNotMatch (permanent) at write, context: { service: s3, path: m.json } => "
         "denied\\x1b[2J\\x0d\\x07 by the proxy\n"},
        {"control bytes in an error document", StubFault::ControlBytesInDocument, Action::Write, "m.json",
         "ConditionNotMatch (permanent) at write, context: { service: s3, path: m.json } => S3Error { code: "
         "\"AccessDenied\", message: \"denied\\x1b[2J\\x07\", resource: \"/bucket/room\", request_id: "
         "\"req-1\" }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StubBucket bucket;
        bucket.put("room/m.json", object);
        bucket.set_fault(c.fault);
        const Operator op = open_room(bucket);
        EXPECT_EQ(failure(op, c.action, c.path).text(), c.text);
    }
}

TEST(S3HostileStoreTest, ARepeatedTokenEndsTheListingAtOnce) {
    StubBucket bucket;
    bucket.set_fault(StubFault::RepeatedToken);
    ASSERT_FALSE(testing::run(open_room(bucket).list("")).has_value());
    EXPECT_EQ(bucket.requests().size(), 2u);
}

TEST(S3HostileStoreTest, PagesWithFreshTokensAreFollowedToTheEnd) {
    StubBucket bucket(1);
    for (const char* key : {"room/a.json", "room/b.json", "room/c.json", "room/d/e.json"})
        bucket.put(key, "x");
    const auto listed = testing::run(open_room(bucket).list(""));
    ASSERT_TRUE(listed.has_value()) << listed.error().text();
    EXPECT_EQ(listed->size(), 4u);
    EXPECT_EQ(bucket.requests().size(), 4u);
}

TEST(S3HostileStoreTest, EndlessFreshTokensOnEmptyPagesEndAtThePageBound) {
    StubBucket bucket;
    bucket.set_fault(StubFault::FreshTokens);
    const auto listed = testing::run(open_room(bucket, {.pages = 50}).list(""));
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().text(),
              "Unexpected (permanent) at list, context: { service: s3, path: /, listed: 0 } => the listing "
              "passed the limit of 50 pages");
    EXPECT_EQ(bucket.requests().size(), 50u);
}

TEST(S3HostileStoreTest, AContinuationTokenLongerThanTheLimitEndsTheListing) {
    struct Case {
        const char* name;
        std::size_t token_size;
        std::size_t requests;
        std::string text;
    };
    const std::string listed =
        "Unexpected (permanent) at list, context: { service: s3, path: /, listed: 0 } => ";
    const Case cases[] = {
        {"a token of the limit's length is followed", k_max_continuation_token, 3,
         listed + "the listing passed the limit of 3 pages"},
        {"a token one byte longer is not", k_max_continuation_token + 1, 1,
         listed + "the listing gave a continuation token longer than the limit of 4096 bytes"},
        {"a token of 60 KB", 60'000, 1,
         listed + "the listing gave a continuation token longer than the limit of 4096 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StubBucket bucket;
        bucket.set_fault(StubFault::FreshTokens);
        bucket.set_token_size(c.token_size);
        const auto result = testing::run(open_room(bucket, {.pages = 3}).list(""));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text(), c.text);
        EXPECT_EQ(bucket.requests().size(), c.requests);
    }
}

// Five entries of six bytes each ("a.json", ..., "sub.d/"), two to a page: the bound counts each
// path's bytes and its entry, over pages and over both keys and common prefixes.
TEST(S3HostileStoreTest, AListingKeepsNoMorePathBytesThanTheLimit) {
    struct Case {
        const char* name;
        std::size_t entries_in_limit;
        std::size_t extra_bytes;
        std::string text;  // empty: the listing succeeds
    };
    const std::size_t each = 6 + sizeof(Entry);
    const Case cases[] = {
        {"the limit holds them all", 5, 0, ""},
        {"one byte short of the last entry", 4, each - 1,
         "Unexpected (permanent) at list, context: { service: s3, path: /, listed: 4 } => the listing passed "
         "the limit of " +
             std::to_string(5 * each - 1) + " bytes of paths"},
        {"room for two entries only", 2, 0,
         "Unexpected (permanent) at list, context: { service: s3, path: /, listed: 2 } => the listing passed "
         "the limit of " +
             std::to_string(2 * each) + " bytes of paths"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StubBucket bucket(2);
        for (const char* key :
             {"room/a.json", "room/b.json", "room/c.json", "room/sub.d/e.json", "room/f.json"})
            bucket.put(key, "x");
        const auto listed = testing::run(
            open_room(bucket, {.path_bytes = c.entries_in_limit * each + c.extra_bytes}).list(""));
        if (c.text.empty()) {
            ASSERT_TRUE(listed.has_value()) << listed.error().text();
            EXPECT_EQ(listed->size(), 5u);
        } else {
            ASSERT_FALSE(listed.has_value());
            EXPECT_EQ(listed.error().text(), c.text);
        }
    }
}

// A response whose header lines never end, as the answer to one method; every other request is
// a five-byte object.
StubResponse endless_head(const StubRequest& request, const std::string& method, StubResponse endless) {
    if (request.method == method) return endless;
    if (request.method == "HEAD") return StubResponse(200, "", {{"Content-Length", "5"}});
    return StubResponse(200, "hello");
}

StubResponse raw(std::string head, std::string repeated) {
    StubResponse response;
    response.raw = std::move(head);
    response.raw_repeated = std::move(repeated);
    return response;
}

TEST(S3HostileStoreTest, AHeaderSectionWithoutEndIsRefusedAtTheBound) {
    struct Case {
        const char* name;
        std::string method;
        StubResponse endless;
        Action action;
        std::string text;
    };
    const std::string chunked = "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n";
    const std::string trailer = "X-Trailer: " + std::string(100, 't') + "\r\n";
    const std::string too_long =
        "the response was refused, source: the response's header section is longer than 307200 bytes";
    const std::string at_read =
        "Unexpected (permanent) at read, context: { service: s3, path: m.json, range: 0-4 } => ";
    const Case cases[] = {
        {"trailers without end on the GET of a record", "GET",
         raw("HTTP/1.1 206 Partial\r\n" + chunked, trailer), Action::Read, at_read + too_long},
        {"trailers without end on the answer to a PUT", "PUT", raw("HTTP/1.1 200 OK\r\n" + chunked, trailer),
         Action::Write,
         "Unexpected (permanent) at write, context: { service: s3, path: m.json } => " + too_long},
        {"trailers without end on a listing page", "GET", raw("HTTP/1.1 200 OK\r\n" + chunked, trailer),
         Action::List, "Unexpected (permanent) at list, context: { service: s3, path: / } => " + too_long},
        {"interim responses without end", "HEAD",
         raw("HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 100 Continue\r\nX-A: b\r\n\r\n"), Action::Read,
         "Unexpected (permanent) at stat, context: { service: s3, path: m.json } => " + too_long},
        {"plain header lines without end", "GET", raw("HTTP/1.1 200 OK\r\n", trailer), Action::Read,
         at_read + too_long},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StubServer server([&](const StubRequest& r) { return endless_head(r, c.method, c.endless); });
        const StorageError error = failure(open_room(server.url()), c.action, "m.json");
        EXPECT_EQ(error.text(), c.text);
        const auto* source = dynamic_cast<const TransportError*>(error.source());
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->kind(), TransportError::Kind::ResponseRefused);
    }
}

TEST(S3HostileStoreTest, AContentLengthIsDigitsOnly) {
    struct Case {
        const char* name;
        std::string value;
        bool valid;
    };
    const Case cases[] = {
        {"digits", "12", true},
        {"blanks around, as the field allows", " 12\t", true},
        {"trailing text", "12abc", false},
        {"a minus sign", "-1", false},
        {"a plus sign", "+12", false},
        {"a blank inside", "1 2", false},
        {"past 2^64 - 1", "99999999999999999999999", false},
        {"empty", "", false},
    };
    const std::string object(12, 'm');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StubServer server([&](const StubRequest& r) {
            if (r.method == "HEAD") return StubResponse(200, "", {{"Content-Length", c.value}});
            return StubResponse(206, object);
        });
        const auto read = testing::run(open_room(server.url()).read("m.json"));
        if (c.valid) {
            ASSERT_TRUE(read.has_value()) << read.error().text();
            EXPECT_EQ(*read, object);
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(
                read.error().text(),
                "Unexpected (permanent) at stat, context: { service: s3, path: m.json } => the response was "
                "refused, source: the response's Content-Length is not a decimal number of bytes");
        }
    }
}

TEST(S3HostileStoreTest, AMalformedContentLengthFailsAnyAnswer) {
    StubServer server([](const StubRequest& r) {
        if (r.method == "HEAD") return StubResponse(200, "", {{"Content-Length", "12"}});
        return StubResponse(200, std::string(12, 'x'), {{"Content-Length", "12abc"}});
    });
    const Operator op = open_room(server.url());
    const std::string text =
        " => the response was refused, source: the response's Content-Length is not a decimal number of "
        "bytes";
    EXPECT_EQ(failure(op, Action::List, "").text(),
              "Unexpected (permanent) at list, context: { service: s3, path: / }" + text);
    EXPECT_EQ(failure(op, Action::Read, "m.json").text(),
              "Unexpected (permanent) at read, context: { service: s3, path: m.json, range: 0-11 }" + text);
}

// The answer to the HEAD of a record, as a hostile store writes it byte by byte; the GET after it
// is a plain five-byte answer unless the case gives its own.
TEST(S3HostileStoreTest, AHeadIsReadStrictlyHoweverItsLinesEnd) {
    struct Case {
        const char* name;
        std::string head;
        std::string text;  // empty: the record is read
        std::string get = {};
    };
    const std::string refused_at_stat =
        "Unexpected (permanent) at stat, context: { service: s3, path: m.json } => the response was refused, "
        "source: ";
    const std::string not_a_number = "the response's Content-Length is not a decimal number of bytes";
    const std::string malformed = refused_at_stat + not_a_number;
    const std::string line_too_long =
        refused_at_stat + "the response has a header line of 102400 bytes or more";
    const std::string ok = "HTTP/1.1 200 OK";
    const Case cases[] = {
        {"bare LF, trailing text in the length", ok + "\nContent-Length: 131abc\n\n", malformed},
        {"bare LF, a sign in the length", ok + "\nContent-Length: +131\n\n", malformed},
        {"bare LF, two numbers in the length", ok + "\nContent-Length: 131 131\n\n", malformed},
        {"a false status line before the length",
         ok + "\r\nHTTP/1.1 100 Fake: x\r\nContent-Length: 131abc\r\n\r\n", malformed},
        {"a false status line, bare LF", ok + "\nHTTP/1.1 100 Fake: x\nContent-Length: 131abc\n\n",
         malformed},
        {"two lengths that differ", ok + "\r\nContent-Length: 131\r\nContent-Length: 3\r\n\r\n", malformed},
        {"a length repeated", ok + "\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", ""},
        {"a well-formed bare LF head, and a bare LF GET", ok + "\nContent-Length: 5\n\n", "",
         "HTTP/1.1 206 Partial Content\nContent-Length: 5\n\nhello"},
        {"a bare LF GET with trailing text in its length", ok + "\nContent-Length: 5\n\n",
         "Unexpected (permanent) at read, context: { service: s3, path: m.json, range: 0-4 } => the response "
         "was refused, source: " +
             not_a_number,
         "HTTP/1.1 206 Partial Content\nContent-Length: 5abc\n\nhello"},
        {"an interim head, bare LF", "HTTP/1.1 100 Continue\n\n" + ok + "\nContent-Length: 5\n\n", ""},
        {"a header line of 90,000 bytes",
         ok + "\r\nX-Long: " + std::string(90'000, 'a') + "\r\nContent-Length: 5\r\n\r\n", ""},
        {"a header line one byte short of curl's limit",
         ok + "\r\nX-Long: " + std::string(102'400 - 11, 'a') + "\r\nContent-Length: 5\r\n\r\n", ""},
        {"a header line of curl's limit",
         ok + "\r\nX-Long: " + std::string(102'400 - 10, 'a') + "\r\nContent-Length: 5\r\n\r\n",
         line_too_long},
        {"a header line of 110,000 bytes",
         ok + "\r\nX-Long: " + std::string(110'000, 'a') + "\r\nContent-Length: 5\r\n\r\n", line_too_long},
        {"a header line of 110,000 bytes, bare LF",
         ok + "\nX-Long: " + std::string(110'000, 'a') + "\nContent-Length: 5\n\n", line_too_long},
        {"an interim head's line of 110,000 bytes",
         "HTTP/1.1 100 Continue\r\nX-Long: " + std::string(110'000, 'a') + "\r\n\r\n" + ok +
             "\r\nContent-Length: 5\r\n\r\n",
         line_too_long},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StubServer server([&](const StubRequest& r) {
            if (r.method == "HEAD") return raw(c.head, "");
            if (!c.get.empty()) return raw(c.get, "");
            return StubResponse(206, "hello");
        });
        const auto read = testing::run(open_room(server.url()).read("m.json"));
        if (c.text.empty()) {
            ASSERT_TRUE(read.has_value()) << read.error().text();
            EXPECT_EQ(*read, "hello");
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().text(), c.text);
        }
    }
}

}  // namespace
}  // namespace mirelo::storage::s3
