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

std::optional<std::string_view> first_value(const HeaderList& headers, std::string_view lower_name) {
    for (const auto& [name, value] : headers) {
        if (name == lower_name) return value;
    }
    return std::nullopt;
}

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
        true);
}

// The announced length must be a plain number: a store that says "12abc" or "-1" is not read
// as if it had said 12, and its body framing cannot be trusted either.
TransportError malformed_content_length() {
    return TransportError("the response's Content-Length is not a decimal number of bytes", true);
}

std::expected<ResponseHead::Step, TransportError> ResponseHead::take(std::string_view line) {
    m_bytes += line.size();
    if (m_bytes > k_max_header_section) return std::unexpected(header_section_too_long());
    // A new status line (after an interim 100 response) starts a new set of headers.
    if (line.starts_with("HTTP/")) {
        m_headers.clear();
        m_status = status_of(line);
    } else if (line == "\r\n") {
        // An interim head's fields say nothing of the final response.
        if (m_status < 200) return Step::InterimEnd;
        const auto length = first_value(m_headers, "content-length");
        if (!length) return Step::FinalEnd;
        m_content_length = parse_content_length(*length);
        if (!m_content_length) return std::unexpected(malformed_content_length());
        return Step::FinalEnd;
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        m_headers.emplace_back(url::ascii_lowercase(trim(line.substr(0, colon))),
                               std::string(trim(line.substr(colon + 1))));
    }
    return Step::Line;
}

}  // namespace mirelo::storage::s3
