#include "storage/s3/response_head.hpp"

#include <charconv>
#include <string>

#include "url/url_encoding.hpp"

namespace mirelo::storage::s3 {

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// The status code of a status line ("HTTP/1.1 404 Not Found"), 0 when there is none.
long status_of(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    long status = 0;
    std::from_chars(line.data() + space + 1, line.data() + line.size(), status);
    return status;
}

// The line that ends a head, as curl decides it: curl ends a line at its LF, and takes any line
// that begins with CR or LF for the end of the head, whatever follows the CR on it. Reading only
// "\r\n" and "\n" as the end would leave the final head unchecked while curl reads the body.
bool ends_head(std::string_view line) { return line.starts_with('\r') || line.starts_with('\n'); }

}  // namespace

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    // from_chars alone would take "12abc" as 12 and "+12" as nothing, but never "-1" for an
    // unsigned type; the first and last checks leave digits only.
    if (value.empty() || value.front() < '0' || value.front() > '9') return std::nullopt;
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    return length;
}

TransportError header_section_too_long() {
    return TransportError(
        "the response's header section is longer than " + std::to_string(k_max_header_section) + " bytes",
        TransportError::Kind::ResponseRefused);
}

// The announced length must be a plain number: a store that says "12abc" or "-1" is not read
// as if it had said 12, and its body framing cannot be trusted either.
TransportError malformed_content_length() {
    return TransportError("the response's Content-Length is not a decimal number of bytes",
                          TransportError::Kind::ResponseRefused);
}

std::expected<ResponseHead::Step, TransportError> ResponseHead::take(std::string_view line) {
    m_bytes += line.size();
    if (m_bytes > k_max_header_section) return std::unexpected(header_section_too_long());
    switch (m_place) {
        case Place::HeadStart:
            // Only here is a line the status line: one inside a head that looks like one is a
            // field like any other, and cannot wipe out what the head has said so far.
            m_status = status_of(line);
            m_headers.clear();  // an interim head's fields say nothing of the final response
            m_place = Place::InHead;
            return Step::Line;
        case Place::InHead:
            if (ends_head(line)) return end_head();
            if (const auto colon = line.find(':'); colon != std::string_view::npos) {
                m_headers.emplace_back(url::ascii_lowercase(trim(line.substr(0, colon))),
                                       std::string(trim(line.substr(colon + 1))));
            }
            return Step::Line;
        case Place::Trailers:
            // A trailer may not change what the head said of the body: counted, never kept.
            break;
    }
    return Step::Line;
}

std::expected<ResponseHead::Step, TransportError> ResponseHead::end_head() {
    if (m_status < 200) {
        m_place = Place::HeadStart;
        return Step::InterimEnd;
    }
    m_place = Place::Trailers;
    // Repeats of one length are allowed; differing ones are refused, as curl would frame the body
    // by the last while a HEAD answer would be read by the first.
    for (const auto& [name, value] : m_headers) {
        if (name != "content-length") continue;
        const auto length = parse_content_length(value);
        if (!length || (m_content_length && *m_content_length != *length))
            return std::unexpected(malformed_content_length());
        m_content_length = length;
    }
    return Step::FinalEnd;
}

}  // namespace mirelo::storage::s3
