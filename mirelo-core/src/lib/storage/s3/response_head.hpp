// A response's head read line by line as curl's header callback hands the lines over: the
// status line, the header fields, the end of a head, the bound on every header line of the
// response, and the announced Content-Length. It knows nothing of curl or of the body.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "storage/s3/sigv4.hpp"
#include "storage/s3/transport_error.hpp"

namespace mirelo::storage::s3 {

// Every header line of one response counts against this: interim (1xx) heads, the final head and
// the trailers after a chunked body. It is curl's own cap on a plain head, which curl does not
// apply to trailers; a store that sends more is refused instead of being read for ever.
inline constexpr std::uint64_t k_max_header_section = 300 * 1024;

// The value of a Content-Length field, its optional white space already trimmed: decimal digits
// only, at most 2^64 - 1. Nothing for anything else (a sign, a blank inside, trailing text, an
// empty value, a number too large).
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// The response's refusal for header lines past k_max_header_section.
TransportError header_section_too_long();

// The response's refusal for a Content-Length that is not a plain number, or for two that differ.
TransportError malformed_content_length();

class ResponseHead {
public:
    // What one line did.
    enum class Step {
        Line,        // a status line, a header field, or a line of neither kind
        InterimEnd,  // the end of an interim (1xx) head: another head follows
        FinalEnd,    // the end of the final head: the body follows
    };

    // Takes one line as curl hands it over, line break (CR LF or a bare LF) included. A line that
    // begins with CR or LF ends a head, as it does for curl. The first line of each head is its
    // status line; lines after the final head are trailers, counted but
    // not kept. Fails, permanently, when the response's header lines pass k_max_header_section,
    // and at the end of the final head when a Content-Length is not a plain number or two differ.
    std::expected<Step, TransportError> take(std::string_view line);

    // True once the final head has ended.
    bool final_head_ended() const { return m_place == Place::Trailers; }
    // The status of the head read last, 0 before any status line.
    long status() const { return m_status; }
    // The fields of the head read last, names in lower case, in arrival order; never a trailer's.
    const HeaderList& headers() const { return m_headers; }
    HeaderList take_headers() { return std::move(m_headers); }
    // The final head's Content-Length, once that head has ended; nothing when it has none.
    std::optional<std::uint64_t> content_length() const { return m_content_length; }

private:
    enum class Place { HeadStart, InHead, Trailers };

    std::expected<Step, TransportError> end_head();

    Place m_place = Place::HeadStart;
    long m_status = 0;
    HeaderList m_headers;
    std::optional<std::uint64_t> m_content_length;
    // Bytes of every header line so far, never reset: a server that sends interim heads or
    // trailers without end is held to the same bound as one long head.
    std::uint64_t m_bytes = 0;
};

}  // namespace mirelo::storage::s3
