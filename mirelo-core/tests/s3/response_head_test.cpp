// The response head reader, fed lines exactly as curl's header callback hands them over.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/s3/response_head.hpp"

namespace mirelo::storage::s3 {
namespace {

// What the reader made of the lines: one mark a line ('.' a line, 'i' the end of an interim head,
// 'F' the end of the final head), then the status and the announced length, or the refusal.
std::string read_head(const std::vector<std::string>& lines) {
    // A fresh reader for each list of lines, so the marks, status and length come only from these
    // lines.
    ResponseHead head;
    std::string marks;
    for (const auto& line : lines) {
        // take() hands back either a step or a refusal. The loop stops at the first refusal, so
        // the marks before the '!' count the lines that were accepted.
        const auto step = head.take(line);
        // A refusal returns at once and leaves out the status and length. For example, ".."
        // followed by the refusal means the third line was refused.
        if (!step) return marks + "! " + step.error().text();
        switch (*step) {
            case ResponseHead::Step::Line: marks += '.'; break;
            case ResponseHead::Step::InterimEnd: marks += 'i'; break;
            case ResponseHead::Step::FinalEnd: marks += 'F'; break;
        }
    }
    // The length is read only after every line has been taken. It is empty when the final head
    // announced none, and it is printed as "none".
    const auto length = head.content_length();
    return marks + " status " + std::to_string(head.status()) + " length " +
           (length ? std::to_string(*length) : "none");
}

// Every malformed length gives this same text. In the cases it follows the marks of the accepted
// lines, and those marks show which line was refused.
const std::string k_malformed = "! the response's Content-Length is not a decimal number of bytes";

// The refusal of a bad length lands on the line that ends the final head, not on the length line.
// For example, status, "Content-Length: 131abc", blank gives "..", so the blank line was refused.
// An interim head's length is never checked.
TEST(S3ResponseHeadTest, StepsStatusAndLength) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string expected;
    };
    // A line that starts with CR ends a head, whatever follows it. A CR inside a line ends
    // nothing, so "5\rX-A: b" becomes one bad length value. A status line inside a head is a plain
    // field, and lines after the final head change nothing.
    const Case cases[] = {
        {"a plain head",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 131\r\n", "ETag: \"e\"\r\n", "\r\n"},
         "...F status 200 length 131"},
        {"no length", {"HTTP/1.1 404 Not Found\r\n", "\r\n"}, ".F status 404 length none"},
        {"blanks around the length",
         {"HTTP/1.1 200 OK\r\n", "content-length: \t131 \r\n", "\r\n"},
         "..F status 200 length 131"},
        {"an interim head first",
         {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 206 Partial\r\n", "Content-Length: 5\r\n", "\r\n"},
         ".i..F status 206 length 5"},
        {"an interim head's length says nothing of the final one",
         {"HTTP/1.1 103 Early\r\n", "Content-Length: 1x\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"},
         "..i.F status 200 length none"},
        {"trailing text in the length",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 131abc\r\n", "\r\n"},
         ".." + k_malformed},
        {"a sign in the length",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: +131\r\n", "\r\n"},
         ".." + k_malformed},
        {"two numbers in the length",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 131 131\r\n", "\r\n"},
         ".." + k_malformed},
        {"bare LF lines", {"HTTP/1.1 200 OK\n", "Content-Length: 131\n", "\n"}, "..F status 200 length 131"},
        {"bare LF, trailing text in the length",
         {"HTTP/1.1 200 OK\n", "Content-Length: 131abc\n", "\n"},
         ".." + k_malformed},
        {"bare LF, a sign in the length",
         {"HTTP/1.1 200 OK\n", "Content-Length: +131\n", "\n"},
         ".." + k_malformed},
        {"bare LF, two numbers in the length",
         {"HTTP/1.1 200 OK\n", "Content-Length: 131 131\n", "\n"},
         ".." + k_malformed},
        {"mixed line ends",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 5\n", "\r\n"},
         "..F status 200 length 5"},
        {"a bare LF interim head",
         {"HTTP/1.1 100 Continue\n", "\n", "HTTP/1.1 200 OK\n", "Content-Length: 2x\n", "\n"},
         ".i.." + k_malformed},
        {"a line beginning with CR ends the head",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n", "\rjunk\n"},
         "..F status 200 length 5"},
        {"a line beginning with CR ends the head, trailing text in the length",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 131abc\r\n", "\r \n"},
         ".." + k_malformed},
        {"a line beginning with CR ends an interim head",
         {"HTTP/1.1 100 Continue\r\n", "\r\r\n", "HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n", "\r\n"},
         ".i..F status 200 length 5"},
        {"a CR inside a line ends nothing",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 5\rX-A: b\r\n", "\r\n"},
         ".." + k_malformed},
        {"a false status line before the length",
         {"HTTP/1.1 200 OK\r\n", "HTTP/1.1 100 Fake: x\r\n", "Content-Length: 131abc\r\n", "\r\n"},
         "..." + k_malformed},
        {"a false status line after the length",
         {"HTTP/1.1 200 OK\n", "Content-Length: 131abc\n", "HTTP/1.1 100 Fake: x\n", "\n"},
         "..." + k_malformed},
        {"a false status line keeps the status",
         {"HTTP/1.1 404 Not Found\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"},
         "..F status 404 length none"},
        {"trailers change neither status nor length",
         {"HTTP/1.1 200 OK\r\n", "Transfer-Encoding: chunked\r\n", "\r\n", "Content-Length: 1x\r\n",
          "HTTP/1.1 500 Oops\r\n", "\r\n"},
         "..F... status 200 length none"},
        {"a length repeated",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 131\r\n", "Content-Length: 131\r\n", "\r\n"},
         "...F status 200 length 131"},
        {"two lengths that differ",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 131\r\n", "Content-Length: 3\r\n", "\r\n"},
         "..." + k_malformed},
        {"a length repeated with trailing text",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 131\r\n", "Content-Length: 131x\r\n", "\r\n"},
         "..." + k_malformed},
    };
    for (const Case& c : cases) {
        // Names the failing case in the test output, because every case shares one EXPECT.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_head(c.lines), c.expected);
    }
}

// headers() keeps only fields of the final head. Names are lower-cased and values are trimmed of
// spaces and tabs. A line is split at its first colon, so "HTTP/1.1 100 Fake: x" becomes the name
// "http/1.1 100 fake". A line with no colon is skipped.
TEST(S3ResponseHeadTest, TheFieldsAreTheFinalHeadsOnly) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        HeaderList expected;
    };
    const Case cases[] = {
        {"names in lower case, values trimmed",
         {"HTTP/1.1 200 OK\r\n", "ETag: \t\"e\" \r\n", "X-Amz-Id:\r\n", "\r\n"},
         {{"etag", "\"e\""}, {"x-amz-id", ""}}},
        {"bare LF lines", {"HTTP/1.1 200 OK\n", "ETag: \"e\"\n", "\n"}, {{"etag", "\"e\""}}},
        {"an interim head's fields are dropped",
         {"HTTP/1.1 103 Early\r\n", "Link: </a>\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "ETag: e\r\n", "\r\n"},
         {{"etag", "e"}}},
        {"a false status line is a field and drops none",
         {"HTTP/1.1 200 OK\r\n", "ETag: e\r\n", "HTTP/1.1 100 Fake: x\r\n", "\r\n"},
         {{"etag", "e"}, {"http/1.1 100 fake", "x"}}},
        {"a line without a colon is skipped", {"HTTP/1.1 200 OK\r\n", "junk\r\n", "\r\n"}, {}},
        {"trailers are not kept",
         {"HTTP/1.1 200 OK\r\n", "ETag: e\r\n", "\r\n", "X-Checksum: c\r\n", "\r\n"},
         {{"etag", "e"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResponseHead head;
        // Every line here must be accepted. The ASSERT returns from the whole test, so a refused
        // line also skips the cases after it.
        for (const auto& line : c.lines) ASSERT_TRUE(head.take(line).has_value());
        // The last blank line of each case ends the final head. Any trailers come after that point
        // and leave the fields unchanged.
        EXPECT_TRUE(head.final_head_ended());
        EXPECT_EQ(head.headers(), c.expected);
    }
}

// The lines, then those of `cycle` again and again until the bytes pass k_max_header_section.
std::vector<std::string> past_the_bound(std::vector<std::string> lines,
                                        const std::vector<std::string>& cycle) {
    // The starting lines count toward the bound too.
    std::size_t bytes = 0;
    for (const auto& line : lines) bytes += line.size();
    // The loop runs while the total is still within the bound, so it stops after the first line
    // that takes the total past it. `cycle` must not be empty, because i is taken modulo its size.
    for (std::size_t i = 0; bytes <= k_max_header_section; ++i) {
        lines.push_back(cycle[i % cycle.size()]);
        bytes += lines.back().size();
    }
    return lines;
}

// Interim heads and trailers count toward the byte bound as well as the final head. Without this,
// an endless run of 100 Continue heads or trailer lines would never be refused.
TEST(S3ResponseHeadTest, EveryHeaderLineCountsAgainstTheSectionBound) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        bool refused;
    };
    const std::string status = "HTTP/1.1 200 OK\r\n";
    // With the status line, exactly the bound.
    const std::string filling = "X-A: " + std::string(k_max_header_section - status.size() - 7, 'a') + "\r\n";
    const std::string interim = "HTTP/1.1 100 Continue\r\n";
    const std::string chunked = "Transfer-Encoding: chunked\r\n";
    // The head of exactly the bound is never ended, and it is still not refused. In the second
    // case the 2-byte blank line that would end the head is the line that passes the bound, so the
    // end line is counted too.
    const Case cases[] = {
        {"a head of exactly the bound", {status, filling}, false},
        {"one byte more", {status, filling, "\r\n"}, true},
        {"interim heads without end", past_the_bound({}, {interim, "\r\n"}), true},
        {"trailers without end", past_the_bound({status, chunked, "\r\n"}, {"X-T: t\r\n"}), true},
    };
    const std::string too_long = "! the response's header section is longer than 307200 bytes";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string read = read_head(c.lines);
        // On failure, the message prints the read from its first character that is not a mark,
        // which is the status part or the refusal.
        EXPECT_EQ(read.ends_with(too_long), c.refused) << read.substr(read.find_first_not_of(".iF"));
        // Refused at the line that passed the bound, not before.
        if (c.refused) {
            // The read holds one mark for each accepted line. So lines.size() - 1 marks followed
            // by the refusal means every line but the last was accepted.
            EXPECT_EQ(read.size(), c.lines.size() - 1 + too_long.size());
        }
    }
}

}  // namespace
}  // namespace mirelo::storage::s3
