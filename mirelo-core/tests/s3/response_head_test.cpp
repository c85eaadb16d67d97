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
    ResponseHead head;
    std::string marks;
    for (const auto& line : lines) {
        const auto step = head.take(line);
        if (!step) return marks + "! " + step.error().text();
        switch (*step) {
            case ResponseHead::Step::Line: marks += '.'; break;
            case ResponseHead::Step::InterimEnd: marks += 'i'; break;
            case ResponseHead::Step::FinalEnd: marks += 'F'; break;
        }
    }
    const auto length = head.content_length();
    return marks + " status " + std::to_string(head.status()) + " length " +
           (length ? std::to_string(*length) : "none");
}

const std::string k_malformed = "! the response's Content-Length is not a decimal number of bytes";

TEST(S3ResponseHeadTest, StepsStatusAndLength) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string expected;
    };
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_head(c.lines), c.expected);
    }
}

// The lines, then those of `cycle` again and again until the bytes pass k_max_header_section.
std::vector<std::string> past_the_bound(std::vector<std::string> lines,
                                        const std::vector<std::string>& cycle) {
    std::size_t bytes = 0;
    for (const auto& line : lines) bytes += line.size();
    for (std::size_t i = 0; bytes <= k_max_header_section; ++i) {
        lines.push_back(cycle[i % cycle.size()]);
        bytes += lines.back().size();
    }
    return lines;
}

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
        EXPECT_EQ(read.ends_with(too_long), c.refused) << read.substr(read.find_first_not_of(".iF"));
        // Refused at the line that passed the bound, not before.
        if (c.refused) {
            EXPECT_EQ(read.size(), c.lines.size() - 1 + too_long.size());
        }
    }
}

}  // namespace
}  // namespace mirelo::storage::s3
