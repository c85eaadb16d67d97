/*
 * Parses an absolute URL into a Url with a byte-by-byte state machine. preprocess trims the input,
 * then Parser steps through scheme, authority, host, port, path, query and fragment states,
 * collecting text in a shared buffer that each state clears when it hands that text over. A state
 * steps the pointer back to have a character read again, and the run loop advances it after each
 * step, so the last state also sees one end-of-input step. There is no base URL, so input without
 * a scheme fails; hosts go through parse_host, and a port equal to the scheme's default is
 * dropped.
 */
#include "url/url.hpp"

#include <cstddef>
#include <limits>

#include "url/url_encoding.hpp"

namespace mirelo::url {

namespace {

enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    PathOrAuthority,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// c() otherwise returns 0..255, so -1 never collides with a byte.
constexpr int k_eof = -1;

// Special schemes other than "file" have a default port.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "ftp") return 21;
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return std::nullopt;
}

// That makes six special schemes: file, ftp, http, https, ws and wss.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "file" || default_port(scheme).has_value();
}

// Matches "C:" and "c|" alike; the normalized form below accepts only ':'.
bool is_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
    return is_windows_drive_letter(text) && text[1] == ':';
}

// Compared lowercased, so "%2E" counts as a dot as well.
bool is_single_dot_segment(std::string_view segment) {
    return segment == "." || ascii_lowercase(segment) == "%2e";
}

bool is_double_dot_segment(std::string_view segment) {
    const auto lower = ascii_lowercase(segment);
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// Leading and trailing C0 controls and blanks go, and so do tabs and newlines anywhere.
std::string preprocess(std::string_view input) {
    // Covers NUL through space; other controls inside the text are kept.
    const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
    std::string out;
    out.reserve(input.size());
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    }
    return out;
}

std::unexpected<UrlError> failure(UrlError::Kind kind, std::string check) {
    return std::unexpected(UrlError(kind, std::move(check)));
}

// One run of the state machine over the preprocessed input, byte by byte: every decision is
// taken on ASCII characters, and the bytes of other characters are only ever copied or
// percent-encoded, which is what encoding their code points would give.
class Parser {
public:
    explicit Parser(std::string input) : m_input(std::move(input)) {}

    // Each step runs the current state on m_pointer and then advances by one, so a state that
    // steps back makes the next state read the same byte. The step at m_pointer == size() reads
    // k_eof, and the loop stops after it.
    std::expected<Url, UrlError> run() {
        for (;;) {
            if (auto step = run_state(); !step) return std::unexpected(step.error());
            if (m_pointer >= size()) break;
            ++m_pointer;
        }
        return std::move(m_url);
    }

private:
    using Step = std::expected<void, UrlError>;

    // Signed, so that comparisons with m_pointer work while it is -1.
    std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(m_input.size()); }
    // Gives k_eof outside the input, including at -1 after a restart and at size().
    int c() const {
        return m_pointer >= 0 && m_pointer < size()
                   ? static_cast<unsigned char>(m_input[static_cast<std::size_t>(m_pointer)])
                   : k_eof;
    }
    // The text after the current character, empty at or past the end.
    std::string_view remaining() const {
        const auto start = m_pointer + 1;
        if (start >= size()) return {};
        return std::string_view(m_input).substr(static_cast<std::size_t>(start));
    }
    bool special() const { return is_special_scheme(m_url.scheme); }
    // The end of an authority, host or port: EOF, '/', '?', '#', and '\' in special URLs.
    bool ends_authority() const {
        const int ch = c();
        return ch == k_eof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\');
    }
    bool is_path_separator() const { return c() == '/' || (special() && c() == '\\'); }
    void append_to_buffer() { m_buffer.push_back(static_cast<char>(c())); }
    // Runs the next state on the current character again.
    void reconsume_in(State next) {
        m_state = next;
        --m_pointer;
    }
    // emplace makes a present but empty query, so a bare '?' still counts as a query;
    // start_fragment does the same for a fragment.
    void start_query() {
        m_url.query.emplace();
        m_state = State::Query;
    }
    void start_fragment() {
        m_url.fragment.emplace();
        m_state = State::Fragment;
    }

    Step run_state() {
        switch (m_state) {
            case State::SchemeStart: return scheme_start();
            case State::Scheme: return scheme();
            case State::NoScheme:
                // Reached only for input without a scheme, which always fails here.
                return failure(UrlError::Kind::RelativeUrlWithoutBase, "missing-scheme-non-relative-URL");
            case State::SpecialAuthoritySlashes: return special_authority_slashes();
            case State::SpecialAuthorityIgnoreSlashes: return special_authority_ignore_slashes();
            case State::PathOrAuthority: return path_or_authority();
            case State::Authority: return authority();
            case State::Host: return host();
            case State::Port: return port();
            case State::File: return file();
            case State::FileSlash: return file_slash();
            case State::FileHost: return file_host();
            case State::PathStart: return path_start();
            case State::Path: return path();
            case State::OpaquePath: return opaque_path();
            case State::Query: return query();
            case State::Fragment: return fragment();
        }
        return {};
    }

    Step scheme_start() {
        if (c() != k_eof && is_ascii_alpha(static_cast<char>(c()))) {
            m_buffer.push_back(ascii_lower(static_cast<char>(c())));
            m_state = State::Scheme;
        } else {
            reconsume_in(State::NoScheme);
        }
        return {};
    }

    Step scheme() {
        const int ch = c();
        if (ch != k_eof && (is_ascii_alpha(static_cast<char>(ch)) || is_ascii_digit(static_cast<char>(ch)) ||
                            ch == '+' || ch == '-' || ch == '.')) {
            m_buffer.push_back(ascii_lower(static_cast<char>(ch)));
        } else if (ch == ':') {
            m_url.scheme = std::move(m_buffer);
            m_buffer.clear();
            if (m_url.scheme == "file") {
                m_state = State::File;
            } else if (special()) {
                m_state = State::SpecialAuthoritySlashes;
            } else if (remaining().starts_with('/')) {
                m_state = State::PathOrAuthority;
                ++m_pointer;
            } else {
                // Any other non-special scheme, as in "mailto:a@b", takes the rest as an opaque
                // path.
                m_url.opaque_path.emplace();
                m_state = State::OpaquePath;
            }
        } else {
            // Not a scheme after all: start over without one.
            m_buffer.clear();
            m_state = State::NoScheme;
            // Set to -1 so the loop's increment restarts at 0, where NoScheme then fails.
            m_pointer = -1;
        }
        return {};
    }

    Step special_authority_slashes() {
        m_state = State::SpecialAuthorityIgnoreSlashes;
        // Skips the second '/' of "//"; otherwise the pointer steps back so the next state rereads
        // this character, and "http:h" still reaches the authority.
        if (c() == '/' && remaining().starts_with('/')) {
            ++m_pointer;
        } else {
            --m_pointer;
        }
        return {};
    }

    Step special_authority_ignore_slashes() {
        if (c() != '/' && c() != '\\') {
            reconsume_in(State::Authority);
        }
        return {};
    }

    Step path_or_authority() {
        if (c() == '/') {
            m_state = State::Authority;
        } else {
            reconsume_in(State::Path);
        }
        return {};
    }

    Step authority() {
        if (c() == '@') {
            // A second '@' means the earlier one belongs to the userinfo, so %40 is prepended
            // before this text is encoded.
            if (m_at_sign_seen) m_buffer.insert(0, "%40");
            m_at_sign_seen = true;
            for (char byte : m_buffer) {
                // Only the first ':' overall splits username from password; later colons are
                // encoded into the password.
                if (byte == ':' && !m_password_token_seen) {
                    m_password_token_seen = true;
                    continue;
                }
                auto& target = m_password_token_seen ? m_url.password : m_url.username;
                append_percent_encoded(target, static_cast<unsigned char>(byte), EncodeSet::Userinfo);
            }
            m_buffer.clear();
        } else if (ends_authority()) {
            if (m_at_sign_seen && m_buffer.empty()) return failure(UrlError::Kind::EmptyHost, "host-missing");
            m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
            m_buffer.clear();
            m_state = State::Host;
        } else {
            append_to_buffer();
        }
        return {};
    }

    Step set_host_from_buffer(State next) {
        // Non-special schemes pass true; if parsing fails the state is left as it was and the
        // error ends the parse.
        auto parsed = parse_host(m_buffer, !special());
        if (!parsed) return std::unexpected(parsed.error());
        m_url.host = std::move(*parsed);
        m_buffer.clear();
        m_state = next;
        return {};
    }

    Step host() {
        if (c() == ':' && !m_inside_brackets) {
            if (m_buffer.empty()) return failure(UrlError::Kind::EmptyHost, "host-missing");
            return set_host_from_buffer(State::Port);
        }
        if (ends_authority()) {
            // Steps back so that PathStart reads the terminator itself.
            --m_pointer;
            // Special schemes need a host; non-special ones may end with an empty buffer.
            if (special() && m_buffer.empty()) return failure(UrlError::Kind::EmptyHost, "host-missing");
            return set_host_from_buffer(State::PathStart);
        }
        if (c() == '[') m_inside_brackets = true;
        if (c() == ']') m_inside_brackets = false;
        append_to_buffer();
        return {};
    }

    Step port() {
        if (c() != k_eof && is_ascii_digit(static_cast<char>(c()))) {
            append_to_buffer();
            return {};
        }
        if (!ends_authority()) return failure(UrlError::Kind::InvalidPort, "port-invalid");
        if (!m_buffer.empty()) {
            std::uint32_t value = 0;
            for (char digit : m_buffer) {
                value = value * 10 + static_cast<std::uint32_t>(digit - '0');
                // Checked after every digit, so a long run of digits cannot overflow the 32-bit
                // value: "65536" fails on its last digit.
                if (value > std::numeric_limits<std::uint16_t>::max()) {
                    return failure(UrlError::Kind::InvalidPort, "port-out-of-range");
                }
            }
            const auto number = static_cast<std::uint16_t>(value);
            if (default_port(m_url.scheme) == number) {
                m_url.port.reset();
            } else {
                m_url.port = number;
            }
            m_buffer.clear();
        }
        reconsume_in(State::PathStart);
        return {};
    }

    Step file() {
        m_url.scheme = "file";
        // The host starts out empty, so "file:x", which never reaches FileHost, keeps an empty
        // host.
        m_url.host = url::Host{url::Host::Kind::Empty, {}};
        if (c() == '/' || c() == '\\') {
            m_state = State::FileSlash;
        } else {
            reconsume_in(State::Path);
        }
        return {};
    }

    Step file_slash() {
        if (c() == '/' || c() == '\\') {
            m_state = State::FileHost;
        } else {
            reconsume_in(State::Path);
        }
        return {};
    }

    Step file_host() {
        const int ch = c();
        if (!(ch == k_eof || ch == '/' || ch == '\\' || ch == '?' || ch == '#')) {
            append_to_buffer();
            return {};
        }
        // Steps back so that the next state reads the terminator.
        --m_pointer;
        if (is_windows_drive_letter(m_buffer)) {
            // "file://C:/x": the drive letter is the path's first segment, not a host; the
            // buffer is kept for the path state.
            m_state = State::Path;
        } else if (m_buffer.empty()) {
            m_url.host = url::Host{url::Host::Kind::Empty, {}};
            m_state = State::PathStart;
        } else {
            if (auto step = set_host_from_buffer(State::PathStart); !step) return step;
            if (m_url.host->serialized == "localhost") m_url.host = url::Host{url::Host::Kind::Empty, {}};
        }
        return {};
    }

    Step path_start() {
        // A special path always starts with a separator; a separator here is consumed, and any
        // other character is read again as the first path byte.
        if (special()) {
            m_state = State::Path;
            if (c() != '/' && c() != '\\') --m_pointer;
        } else if (c() == '?') {
            start_query();
        } else if (c() == '#') {
            start_fragment();
        } else if (c() != k_eof) {
            m_state = State::Path;
            if (c() != '/') --m_pointer;
        }
        return {};
    }

    void shorten_path() {
        auto& segments = m_url.path;
        if (m_url.scheme == "file" && segments.size() == 1 &&
            is_normalized_windows_drive_letter(segments[0])) {
            return;
        }
        if (!segments.empty()) segments.pop_back();
    }

    Step path() {
        const int ch = c();
        const bool separator = is_path_separator();
        if (!(ch == k_eof || separator || ch == '?' || ch == '#')) {
            // Every other byte goes through the path encode set, each byte of a non-ASCII
            // character separately.
            append_percent_encoded(m_buffer, static_cast<unsigned char>(ch), EncodeSet::Path);
            return {};
        }
        // With "/a/b/.." at the end, the path [a, b] becomes [a] and then [a, ""], which
        // serializes as "/a/"; a following separator, as in "/a/../c", adds no empty segment.
        if (is_double_dot_segment(m_buffer)) {
            shorten_path();
            if (!separator) m_url.path.emplace_back();
        } else if (is_single_dot_segment(m_buffer)) {
            if (!separator) m_url.path.emplace_back();
        } else {
            if (m_url.scheme == "file" && m_url.path.empty() && is_windows_drive_letter(m_buffer)) {
                m_buffer[1] = ':';
            }
            // A trailing slash leaves an empty buffer that is pushed here, so "/a/" keeps an empty
            // last segment.
            m_url.path.push_back(m_buffer);
        }
        m_buffer.clear();
        if (ch == '?') {
            start_query();
        } else if (ch == '#') {
            start_fragment();
        }
        return {};
    }

    Step opaque_path() {
        if (c() == '?') {
            start_query();
        } else if (c() == '#') {
            start_fragment();
        } else if (c() != k_eof) {
            // Only C0 controls and the bytes of that encode set are escaped; '?' and '#' still
            // split the opaque path.
            append_percent_encoded(*m_url.opaque_path, static_cast<unsigned char>(c()), EncodeSet::C0Control);
        }
        return {};
    }

    Step query() {
        if (c() == '#' || c() == k_eof) {
            // The raw bytes are collected first and encoded in one pass, with the set chosen by
            // whether the scheme is special.
            const auto set = special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
            *m_url.query += percent_encode(m_buffer, set);
            m_buffer.clear();
            if (c() == '#') {
                start_fragment();
            }
        } else {
            append_to_buffer();
        }
        return {};
    }

    Step fragment() {
        if (c() != k_eof) {
            // Each byte is encoded as it arrives; a fragment runs to the end of the input.
            append_percent_encoded(*m_url.fragment, static_cast<unsigned char>(c()), EncodeSet::Fragment);
        }
        return {};
    }

    std::string m_input;
    // Signed because reconsuming and restarting move it to -1.
    std::ptrdiff_t m_pointer = 0;
    State m_state = State::SchemeStart;
    std::string m_buffer;
    // Persists across the whole authority, so each further '@' knows an earlier one was seen.
    bool m_at_sign_seen = false;
    bool m_inside_brackets = false;
    bool m_password_token_seen = false;
    Url m_url;
};

}  // namespace

// An opaque path is returned as is; otherwise each segment gets a leading '/', so [a, ""] gives
// "/a/" and an empty list gives "".
std::string Url::serialized_path() const {
    if (opaque_path) return *opaque_path;
    std::string out;
    for (const auto& segment : path) {
        out.push_back('/');
        out += segment;
    }
    return out;
}

std::expected<Url, UrlError> parse_url(std::string_view input) {
    // Inputs past 4 GB are refused outright rather than parsed.
    if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
        return failure(UrlError::Kind::Overflow, "input-too-long");
    }
    return Parser(preprocess(input)).run();
}

}  // namespace mirelo::url
