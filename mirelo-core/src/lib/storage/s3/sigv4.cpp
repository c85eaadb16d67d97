/*
 * Builds the AWS Signature Version 4 headers for a request. canonical_request joins the method,
 * the encoded path and query, the canonical header lines, the signed names and the payload digest.
 * sign_v4 first adds x-amz-date and any session token to a copy of the headers, so that
 * canonicalizing covers them. It then hashes the canonical request into the string to sign,
 * derives the key through a chain of HMACs and returns its added headers, with authorization last.
 */
#include "storage/s3/sigv4.hpp"

#include <algorithm>
#include <ctime>

#include <mirelo/hex.hpp>

#include "storage/s3/crypto.hpp"
#include "url/url_encoding.hpp"

namespace mirelo::storage::s3 {

namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

// Header values are signed with surrounding blanks removed and inner runs of blanks folded.
std::string fold_blanks(std::string_view value) {
    std::string out;
    // A blank is written only just before the next non-blank, and only once something is already
    // out, so leading and trailing blanks vanish and any inner run becomes one space: "  a   b  "
    // gives "a b".
    bool pending_blank = false;
    for (char c : value) {
        if (c == ' ' || c == '\t') {
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank) out += ' ';
        pending_blank = false;
        out += c;
    }
    return out;
}

struct CanonicalHeaders {
    std::string lines;         // "name:value\n" each
    std::string signed_names;  // "a;b;c"
};

// Names are lowercased and the sort is stable and compares names alone, so headers sharing a name
// keep their given order: X-A: 1 then x-a: 2 sign as "x-a:1,2".
CanonicalHeaders canonical_headers(const HeaderList& headers) {
    std::vector<std::pair<std::string, std::string>> sorted;
    sorted.reserve(headers.size());
    for (const auto& [name, value] : headers)
        sorted.emplace_back(url::ascii_lowercase(name), fold_blanks(value));
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    CanonicalHeaders out;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // Repeated names sign as one line with the values joined by commas.
        if (i > 0 && sorted[i].first == sorted[i - 1].first) {
            // Drops the previous line's newline so that this value continues the same line;
            // signed_names already holds the name once.
            out.lines.pop_back();
            out.lines += "," + sorted[i].second + "\n";
            continue;
        }
        out.lines += sorted[i].first + ":" + sorted[i].second + "\n";
        if (!out.signed_names.empty()) out.signed_names += ';';
        out.signed_names += sorted[i].first;
    }
    return out;
}

}  // namespace

// Works byte by byte, so each byte of a multibyte UTF-8 character becomes its own %XY: "a b/c"
// without keep_slash gives "a%20b%2Fc".
std::string uri_encode(std::string_view text, bool keep_slash) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c) || (keep_slash && c == '/')) {
            out += ch;
        } else {
            out += '%';
            append_hex_byte(out, c, k_hex_upper);
        }
    }
    return out;
}

std::string encode_path(std::string_view path) { return uri_encode(path, true); }

std::string canonical_query(const QueryList& query) {
    std::vector<std::pair<std::string, std::string>> encoded;
    encoded.reserve(query.size());
    for (const auto& [key, value] : query)
        encoded.emplace_back(uri_encode(key, false), uri_encode(value, false));
    // The sort runs after encoding, so the order is that of the encoded bytes. Pairs compare by
    // key, then by value, and duplicate keys stay in the list. An empty list gives an empty
    // string.
    std::sort(encoded.begin(), encoded.end());
    std::string out;
    for (const auto& [key, value] : encoded) {
        if (!out.empty()) out += '&';
        out += key + "=" + value;
    }
    return out;
}

std::string amz_date(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    // gmtime_r gives UTC whatever the process's time zone is; the 16-character result fits the
    // buffer.
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &tm);
    return buffer;
}

std::string canonical_request(const SignableRequest& request) {
    const CanonicalHeaders headers = canonical_headers(request.headers);
    // headers.lines already ends in a newline, so an empty line separates the header block from
    // the signed names.
    return request.method + "\n" + request.encoded_path + "\n" + request.encoded_query + "\n" +
           headers.lines + "\n" + headers.signed_names + "\n" + request.payload_sha256_hex;
}

HeaderList sign_v4(const SignableRequest& request, const Credentials& credentials, std::string_view region,
                   std::string_view service, std::chrono::system_clock::time_point when) {
    const std::string date_time = amz_date(when);
    const std::string date = date_time.substr(0, 8);

    HeaderList added;
    added.emplace_back("x-amz-date", date_time);
    if (credentials.session_token) added.emplace_back("x-amz-security-token", *credentials.session_token);

    // A copy, so the caller's request stays as given; the added headers join it before
    // canonicalizing, so they are signed too.
    SignableRequest full = request;
    full.headers.insert(full.headers.end(), added.begin(), added.end());
    const std::string canonical = canonical_request(full);
    // Computed from the same list canonical_request just used, so the names in authorization match
    // the ones that were signed.
    const std::string signed_names = canonical_headers(full.headers).signed_names;

    const std::string scope = date + "/" + std::string(region) + "/" + std::string(service) + "/aws4_request";
    const std::string string_to_sign =
        "AWS4-HMAC-SHA256\n" + date_time + "\n" + scope + "\n" + hex(sha256(canonical));

    // Each HMAC is keyed by the previous result, in the order date, region, service,
    // "aws4_request".
    std::string key = hmac_sha256("AWS4" + credentials.secret_access_key, date);
    key = hmac_sha256(key, region);
    key = hmac_sha256(key, service);
    key = hmac_sha256(key, "aws4_request");
    const std::string signature = hex(hmac_sha256(key, string_to_sign));

    // Appended after the signature is computed, so authorization itself is not signed; the result
    // holds x-amz-date, then any token, then authorization.
    added.emplace_back("authorization", "AWS4-HMAC-SHA256 Credential=" + credentials.access_key_id + "/" +
                                            scope + ", SignedHeaders=" + signed_names +
                                            ", Signature=" + signature);
    return added;
}

}  // namespace mirelo::storage::s3
