// The S3 service against a store that misbehaves, as a hostile room member or a mistyped
// endpoint would make it: every case ends in bounded time and memory with an error that says
// what happened and carries no raw bytes of the server.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "s3/s3_test_support.hpp"
#include "s3/stub_bucket.hpp"
#include "storage/s3/service.hpp"
#include "storage/s3/transport_error.hpp"
#include "support/storage_fork.hpp"

namespace mirelo::storage::s3 {
namespace {

using namespace std::chrono_literals;
using testing::StubBucket;
using testing::StubFault;
using testing::StubRequest;
using testing::StubResponse;
using testing::StubServer;

// Selects what failure() runs: a listing of the room's root, a read of one path, or a
// write_if_absent of the three bytes "new".
enum class Action { List, Read, Write };

// The handle over the service, as say and hear use it. The low-speed limit's time is cut to
// one second so that a dripping server is given up quickly.
Operator open_room(const std::string& endpoint, ListingLimits limits = {}) {
    // Region and endpoint come from the URI's parameters, so any stub URL can stand in for the
    // store.
    const RoomUri uri{"s3", "bucket", "room", {{"region", "us-east-1"}, {"endpoint", endpoint}}};
    const Environment env = testing::isolated_environment();
    auto config = parse_s3_config(uri, env);
    EXPECT_TRUE(config.has_value()) << config.error().text();
    // The 1024 bytes per second and one second given here reappear in the Drip row's message as
    // the transfer floor.
    return Operator(std::make_shared<S3Service>(std::move(*config), env, LowSpeedLimit{1024, 1s}, limits));
}
Operator open_room(const StubBucket& bucket, ListingLimits limits = {}) {
    return open_room(bucket.url(), limits);
}

// Runs the action to completion and returns its error; every caller expects the action to fail.
// The last return covers only a value outside the three enumerators.
StorageError failure(const Operator& op, Action action, const std::string& path) {
    switch (action) {
        case Action::List: return testing::run(op.list("")).error();
        case Action::Read: return testing::run(op.read(path)).error();
        case Action::Write: return testing::run(op.write_if_absent(path, "new")).error();
    }
    return StorageError(ErrorKind::Unexpected, "no action");
}

// Each row puts one 100-byte object at room/m.json, sets one StubFault, and compares the whole
// error text, context included. A HEAD 404 ends the read at stat as NotFound with no message. In
// the huge GET 404, "<html>" plus 4090 x's fills the 4096-byte cap, and the note counts 16777217
// bytes, one past the 16777216 the listing rows name as the response bound. Control bytes come out
// escaped, while a line feed is kept.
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
        // A new bucket for each row, so no fault or request log carries over.
        StubBucket bucket;
        bucket.put("room/m.json", object);
        bucket.set_fault(c.fault);
        const Operator op = open_room(bucket);
        EXPECT_EQ(failure(op, c.action, c.path).text(), c.text);
    }
}

// Two requests only: the first page gives a token, the second repeats it, and the listing stops
// without asking a third time.
TEST(S3HostileStoreTest, ARepeatedTokenEndsTheListingAtOnce) {
    StubBucket bucket;
    bucket.set_fault(StubFault::RepeatedToken);
    ASSERT_FALSE(testing::run(open_room(bucket).list("")).has_value());
    EXPECT_EQ(bucket.requests().size(), 2u);
}

TEST(S3HostileStoreTest, PagesWithFreshTokensAreFollowedToTheEnd) {
    // One key per page, so four entries take four requests, each page carrying a new token.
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
    // The stub's pages are empty and never end, so only the 50-page bound stops the listing, after
    // exactly 50 requests.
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
    // The messages put k_max_continuation_token at 4096 bytes. A token of exactly that length is
    // followed until the 3-page bound stops the listing after 3 requests. One byte longer is
    // refused on the first page, before any second request.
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

// The most bytes a listing of the first `count` paths has held, as it counts them.
std::size_t peak_held(const std::vector<std::string>& paths, std::size_t count) {
    Listing listing;
    std::size_t peak = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The value bytes_held_adding gives for a path is read before add() takes it in. The
        // maximum over the first count paths is therefore a bound that all of them fit within.
        peak = std::max(peak, listing.bytes_held_adding(paths[i]));
        listing.add(paths[i], EntryMode::File);
    }
    return peak;
}

// Forty names of each length under "room/", some of them common prefixes, five to a page where
// the token (the last key) stays within its bound: the
// listing stops at the first entry that would take it past its bound while it is added, over
// pages, keys and prefixes alike, whether the entry array's growth or a new block passes it.
TEST(S3HostileStoreTest, AListingHoldsNoMoreThanItsBound) {
    struct Case {
        const char* name;
        std::size_t length;  // of each path, under the prefix
        std::size_t per_page;
        // The bound is computed from the row's own paths, so it follows the listing's real
        // allocation sizes rather than a fixed number.
        std::size_t (*limit)(const std::vector<std::string>& paths);  // from the peaks of its paths
        std::size_t listed;                                           // 40: the listing succeeds
    };
    const auto all = [](const std::vector<std::string>& paths) { return peak_held(paths, paths.size()); };
    // peak_held(paths, 17) - 1 is one byte below the peak reached while adding the 17th path, so
    // the listing fails on it with 16 listed. The same pattern gives 2 listed at the third path
    // and 39 at the fortieth.
    const Case cases[] = {
        {"short names, the limit holds them all", 6, 5, all, 40},
        {"short names, the entry array's growth passes the limit", 6, 5,
         [](const std::vector<std::string>& paths) { return peak_held(paths, 17) - 1; }, 16},
        {"names of half a block and a byte, the third block passes the limit", 8193, 40,
         [](const std::vector<std::string>& paths) { return peak_held(paths, 3) - 1; }, 2},
        {"names longer than a block", 20'000, 40, all, 40},
        {"names longer than a block, one byte short", 20'000, 40,
         [](const std::vector<std::string>& paths) { return peak_held(paths, 40) - 1; }, 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StubBucket bucket(c.per_page);
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < 40; ++i) {
            // Each path is exactly c.length bytes: three digits from 100 + i (100 to 139),
            // c.length - 4 n's, and one last character. For length 6, i = 0 gives "100nn/", a
            // prefix over room/100nn/inner.json, and i = 1 gives the key "101nnx".
            std::string path = std::to_string(100 + i) + std::string(c.length - 4, 'n');
            path += i % 4 == 0 ? "/" : "x";
            bucket.put("room/" + (i % 4 == 0 ? path + "inner.json" : path), "x");
            paths.push_back(std::move(path));
        }
        const std::size_t limit = c.limit(paths);
        // held_bytes is the only listing limit set here, so the byte bound alone decides where the
        // listing stops.
        const auto listed = testing::run(open_room(bucket, {.held_bytes = limit}).list(""));
        if (c.listed == paths.size()) {
            ASSERT_TRUE(listed.has_value()) << listed.error().text();
            EXPECT_EQ(listed->size(), paths.size());
            // A listing that succeeds must also end holding no more than the bound.
            EXPECT_LE(listed->bytes_held(), limit);
        } else {
            ASSERT_FALSE(listed.has_value());
            EXPECT_EQ(listed.error().text(),
                      "Unexpected (permanent) at list, context: { service: s3, path: /, listed: " +
                          std::to_string(c.listed) + " } => the listing passed the limit of " +
                          std::to_string(limit) + " bytes held in memory");
        }
    }
}

// The resident memory a process's run of `body` grows to, above what it held when it began.
std::size_t peak_growth_kib(const std::function<void()>& body) {
    // Reads a kB field from /proc/self/status. stoul skips the blanks after the field name and
    // stops at the unit; 0 is returned when the field is absent.
    const auto status_kib = [](std::string_view field) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with(field)) return std::stoul(line.substr(field.size()));
        }
        return 0UL;
    };
    // Memory freed before the run is handed back, and the high-water mark starts again here.
    ::malloc_trim(0);
    // Writing 5 to clear_refs resets VmHWM to the current resident size, so the peak read
    // afterwards belongs to this run.
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::size_t before = status_kib("VmRSS:");
    body();
    // The peak after the run minus the resident size before it is the growth, in KiB.
    return status_kib("VmHWM:") - before;
}

// A store that lists without end, on pages of `per_page` keys of `length` bytes under "room/"
// with a fresh token each: a listing of it can only end at a bound.
testing::StubServer::Handler endless_pages(std::size_t length, std::size_t per_page) {
    // Every page lists the same per_page keys; only the token changes.
    std::string keys;
    for (std::size_t i = 0; i < per_page; ++i)
        keys += "<Contents><Key>room/" + std::string(length, 'k') + "</Key></Contents>";
    // The counter is shared by every copy of the handler, so the tokens run t1, t2 and on, and
    // none repeats.
    auto tokens = std::make_shared<std::atomic<int>>(0);
    return [keys = std::move(keys), tokens](const StubRequest&) {
        return StubResponse(200, "<ListBucketResult><IsTruncated>true</IsTruncated><NextContinuationToken>t" +
                                     std::to_string(++*tokens) + "</NextContinuationToken>" + keys +
                                     "</ListBucketResult>");
    };
}

// A listing refused at its bound has taken little more memory than the bound, whatever the
// length of the names: one-byte names once took the entry array's doubling (and its old array)
// beyond it, and names of half a block and a byte a block of twice their size each.
TEST(S3HostileStoreTest, AListingRefusedAtItsBoundTookNoMoreMemoryThanIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators hold freed memory back, so the peak is not the listing's";
#endif
    struct Case {
        const char* name;
        std::size_t length;
        std::size_t per_page;
    };
    const Case cases[] = {
        {"one-byte names", 1, 10'000},
        {"names of half a block and a byte", 8193, 100},
    };
    // 64 MiB, the 67108864 bytes named in the expected message.
    constexpr std::size_t limit = std::size_t{64} << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StubServer server(endless_pages(c.length, c.per_page));
        // The result comes back as one string: the error text, a newline, then the growth in KiB,
        // which the rfind below splits.
        const std::string out = testing::in_child([&] {
            std::string text;
            const std::size_t growth = peak_growth_kib([&] {
                const auto listed = testing::run(open_room(server.url(), {.held_bytes = limit}).list(""));
                text = listed ? "listed" : listed.error().text();
            });
            return text + "\n" + std::to_string(growth);
        });
        const auto newline = out.rfind('\n');
        ASSERT_NE(newline, std::string::npos) << out;
        EXPECT_TRUE(
            out.substr(0, newline).ends_with("the listing passed the limit of 67108864 bytes held in memory"))
            << out;
        // A quarter more for a page's answer, its parsed document and the client.
        EXPECT_LT(std::stoul(out.substr(newline + 1)), (limit + limit / 4) / 1024) << "KiB";
    }
}

// A response whose header lines never end, as the answer to one method; every other request is
// a five-byte object.
StubResponse endless_head(const StubRequest& request, const std::string& method, StubResponse endless) {
    // Only the chosen method gets the endless answer. Otherwise a HEAD announces 5 bytes, so a
    // read asks for range 0-4, and other requests get "hello".
    if (request.method == method) return endless;
    if (request.method == "HEAD") return StubResponse(200, "", {{"Content-Length", "5"}});
    return StubResponse(200, "hello");
}

// head is sent as given, followed by repeated, which the cases use to make a header section that
// never ends.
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
    // A chunked body whose last chunk, 0, is followed by trailer lines and never by the blank line
    // that would end them.
    const std::string chunked = "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n";
    const std::string trailer = "X-Trailer: " + std::string(100, 't') + "\r\n";
    // 307200 bytes bounds a whole header section; the rows show it applying to trailers, to
    // interim heads and to plain header lines alike.
    const std::string too_long =
        "the response was refused, source: the response's header section is longer than 307200 bytes";
    const std::string at_read =
        "Unexpected (permanent) at read, context: { service: s3, path: m.json, range: 0-4 } => ";
    // The interim row sends 100 Continue heads one after another, so the final head never arrives.
    // In every row the source is a TransportError of kind ResponseRefused.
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

// Only ASCII digits, with optional blanks around them, are accepted. A sign, an inner blank,
// trailing text, an empty value or a number past 2^64 - 1 refuses the HEAD at stat, before any
// GET.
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
            // The GET always returns the 12-byte object, so each valid length of 12 reads it
            // whole.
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

// The HEAD is well-formed, so the read reaches its GET for range 0-11. There, as on the listing's
// GET, the malformed length on a 200 answer refuses the response.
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
        // Left empty, the GET is a plain 206 answer of "hello".
        std::string get = {};
    };
    const std::string refused_at_stat =
        "Unexpected (permanent) at stat, context: { service: s3, path: m.json } => the response was refused, "
        "source: ";
    const std::string not_a_number = "the response's Content-Length is not a decimal number of bytes";
    const std::string malformed = refused_at_stat + not_a_number;
    // "X-Long: " is 8 bytes, so a value of 102400 - 10 bytes plus CRLF makes a line of exactly
    // 102400 bytes, which is refused. A value of 102400 - 11 makes 102399 bytes, which is read.
    const std::string line_too_long =
        refused_at_stat + "the response has a header line of 102400 bytes or more";
    const std::string ok = "HTTP/1.1 200 OK";
    // Two Content-Length fields that differ are refused, while the same value repeated is read. A
    // false status line inside a head does not hide the length that follows it.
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
        // curl ends a head at any line that begins with CR, whatever follows it on the line.
        {"a head ended by CR and a blank", ok + "\r\nContent-Length: 131abc\r\n\r \n", malformed},
        {"a head ended by CR and text", ok + "\nContent-Length: +131\n\rjunk\n", malformed},
        {"a head ended by two CRs", ok + "\r\nContent-Length: 131 131\r\n\r\r\n", malformed},
        {"a well-formed head ended by CR and text", ok + "\r\nContent-Length: 5\r\n\rjunk\n", ""},
        {"a GET ended by CR and text, trailing text in its length", ok + "\r\nContent-Length: 5\r\n\r\n",
         "Unexpected (permanent) at read, context: { service: s3, path: m.json, range: 0-4 } => the response "
         "was refused, source: " +
             not_a_number,
         "HTTP/1.1 206 Partial Content\r\nContent-Length: 5abc\r\n\rjunk\nhello"},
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
        // Each HEAD gets the row's bytes as they stand; the GET gets the row's own bytes when
        // given.
        StubServer server([&](const StubRequest& r) {
            if (r.method == "HEAD") return raw(c.head, "");
            if (!c.get.empty()) return raw(c.get, "");
            return StubResponse(206, "hello");
        });
        const auto read = testing::run(open_room(server.url()).read("m.json"));
        // An empty expected text means success, and the read must return exactly the five bytes.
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
