/*
 * Answers the stub server's requests as an in-memory S3 bucket, then rewrites the honest answer
 * when a fault is set. Each request goes through answer, which decodes the path and sends it to
 * list (ListObjectsV2 on the bucket itself) or to object (PUT, HEAD or GET on a key); misbehave
 * then sees the honest response. The objects, the fault, the token size and the FreshTokens
 * counter are shared by the test thread and the server thread, and are touched only under the one
 * mutex. Continuation tokens are "after:" followed by the last name of the previous page.
 */
#include "s3/stub_bucket.hpp"

#include <charconv>
#include <set>
#include <sstream>
#include <utility>

#include <pugixml.hpp>

#include "url/url_encoding.hpp"

namespace mirelo::testing {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view k_bucket = "bucket";
constexpr std::uint64_t k_gib = 1024ull * 1024 * 1024;

StubResponse error_document(int status, std::string_view code, std::string_view message) {
    return {status, s3_error_xml(code, message), {{"Content-Type", "application/xml"}}};
}

// The first pair with that name wins. An absent key gives an empty string, so "prefix=" and no
// prefix at all list the same.
std::string query_value(const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view key) {
    for (const auto& [name, value] : pairs) {
        if (name == key) return value;
    }
    return {};
}

// "bytes=FIRST-LAST" as the pair, or nothing when the header is absent or of another form.
std::optional<std::pair<std::uint64_t, std::uint64_t>> byte_range(std::string_view header) {
    // Example: "bytes=5-100" becomes (5, 100), while "bytes=9-3" fails the last < first check.
    if (!header.starts_with("bytes=")) return std::nullopt;
    header.remove_prefix(6);
    const auto dash = header.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    const auto a = std::from_chars(header.data(), header.data() + dash, first);
    const auto b = std::from_chars(header.data() + dash + 1, header.data() + header.size(), last);
    if (a.ec != std::errc{} || b.ec != std::errc{} || last < first) return std::nullopt;
    return std::pair{first, last};
}

}  // namespace

// Every request reaches answer on the server's own thread, not on the caller's.
StubBucket::StubBucket(std::size_t page_size)
    : m_page_size(page_size), m_server([this](const StubRequest& request) { return answer(request); }) {}

void StubBucket::set_fault(StubFault fault) {
    std::lock_guard lock(m_mutex);
    m_fault = fault;
}

void StubBucket::set_token_size(std::size_t size) {
    std::lock_guard lock(m_mutex);
    m_token_size = size;
}

void StubBucket::put(const std::string& key, std::string bytes) {
    std::lock_guard lock(m_mutex);
    m_objects[key] = std::move(bytes);
}

StubResponse StubBucket::answer(const StubRequest& request) {
    // Decoding before the split means "/bucket/a%2Fb" names the key "a/b".
    const std::string path = url::percent_decode(request.path());
    const std::string bucket_path = "/" + std::string(k_bucket);
    // The lock is held through misbehave too, which reads m_fault and increments m_tokens_given.
    std::lock_guard lock(m_mutex);
    StubResponse honest;
    // Only a GET of the bare bucket path is a listing; any other method there falls through to
    // NoSuchBucket.
    if (path == bucket_path && request.method == "GET") {
        honest = list(request.query());
    } else if (path.starts_with(bucket_path + "/")) {
        honest = object(request, path.substr(bucket_path.size() + 1));
    } else {
        honest = error_document(404, "NoSuchBucket", "The specified bucket does not exist");
    }
    return misbehave(request, std::move(honest));
}

StubResponse StubBucket::misbehave(const StubRequest& request, StubResponse honest) const {
    // A listing is recognized from the query alone, whatever the path or method, so a GET with
    // list-type=2 is not counted as a get.
    const bool listing = request.query().find("list-type=2") != std::string::npos;
    const bool get = request.method == "GET" && !listing;
    StubResponse out = std::move(honest);
    switch (m_fault) {
        case StubFault::None: break;
        case StubFault::RepeatedToken:
            if (listing) {
                out = {200,
                       "<ListBucketResult><IsTruncated>true</IsTruncated>"
                       "<NextContinuationToken>again</NextContinuationToken></ListBucketResult>"};
            }
            break;
        case StubFault::HugeListing:
        case StubFault::HugeUnannouncedListing:
            if (listing) {
                // The announced length is body plus filler, 18 bytes + 2 GiB, unless no_length
                // drops it.
                out = {200, "<ListBucketResult>"};
                out.filler = 2 * k_gib;
                out.no_length = m_fault == StubFault::HugeUnannouncedListing;
            }
            break;
        case StubFault::HugeNotFound:
            if (get) {
                out = {404, "<html>"};
                out.filler = 20 * 1024 * 1024;
            }
            break;
        case StubFault::LongerThanAnnounced:
            // Only successful GETs are lengthened, and their Content-Length counts the filler, so
            // it disagrees with what HEAD reported for the key.
            if (get && out.status / 100 == 2) out.filler = 2 * k_gib;
            break;
        case StubFault::Drip:
            if (get) out.pause = 100ms;
            break;
        case StubFault::RawControlBytes:
            // This applies only to statuses of 300 and up, so successes stay honest.
            if (out.status >= 300) out.body = "denied\x1b[2J\r\x07 by the proxy\n";
            break;
        case StubFault::ControlBytesInDocument:
            if (out.status >= 300) out.body = s3_error_xml("AccessDenied", "denied\x1b[2J\x07");
            break;
        case StubFault::PlainNotFound:
            // This replaces every answer, successes included, along with any Content-Length a HEAD
            // answer carried.
            out = {404, "<html><body><h1>404 Not Found</h1></body></html>", {{"Content-Type", "text/html"}}};
            break;
        case StubFault::FreshTokens:
            if (listing) {
                // Example: with token size 16, the third listing gets 15 't' followed by "3". Once
                // the count has more digits than the size, the token is the count alone.
                const std::string count = std::to_string(++m_tokens_given);
                std::string token(m_token_size > count.size() ? m_token_size - count.size() : 0, 't');
                out = {200, "<ListBucketResult><IsTruncated>true</IsTruncated><NextContinuationToken>" +
                                token + count + "</NextContinuationToken></ListBucketResult>"};
            }
            break;
    }
    return out;
}

StubResponse StubBucket::list(const std::string& query) {
    const auto pairs = url::parse_form_urlencoded(query);
    const std::string prefix = query_value(pairs, "prefix");
    const std::string delimiter = query_value(pairs, "delimiter");
    const std::string token = query_value(pairs, "continuation-token");

    // Names in key order: keys, and common prefixes for keys with the delimiter past the prefix.
    std::set<std::pair<std::string, bool>> names;
    for (const auto& [key, bytes] : m_objects) {
        if (!key.starts_with(prefix)) continue;
        // The delimiter is searched only past the prefix. With prefix "a/" and delimiter "/",
        // "a/b/c" rolls up to "a/b/" and "a/x" stays a key.
        const auto cut = delimiter.empty() ? std::string::npos : key.find(delimiter, prefix.size());
        if (cut == std::string::npos) {
            // The set merges keys that share a rolled-up prefix into one entry, and the bool keeps
            // a key and a prefix of the same text apart.
            names.emplace(key, false);
        } else {
            names.emplace(key.substr(0, cut + delimiter.size()), true);
        }
    }
    auto at = names.begin();
    if (!token.empty()) {
        // A token this bucket did not make is refused with 400, not ignored.
        if (!token.starts_with("after:")) return error_document(400, "InvalidArgument", "bad token");
        const std::string after = token.substr(6);
        while (at != names.end() && at->first <= after) ++at;
    }

    pugi::xml_document document;
    pugi::xml_node result = document.append_child("ListBucketResult");
    result.append_child("Name").text().set(std::string(k_bucket).c_str());
    result.append_child("Prefix").text().set(prefix.c_str());
    std::size_t count = 0;
    std::string last;
    for (; at != names.end() && count < m_page_size; ++at, ++count) {
        const auto& [name, is_prefix] = *at;
        if (is_prefix) {
            result.append_child("CommonPrefixes").append_child("Prefix").text().set(name.c_str());
        } else {
            pugi::xml_node item = result.append_child("Contents");
            item.append_child("Key").text().set(name.c_str());
            item.append_child("Size").text().set(std::to_string(m_objects.at(name).size()).c_str());
        }
        last = name;
    }
    // Names remained after the page filled, and the token makes the next page resume strictly
    // after the last name sent.
    const bool truncated = at != names.end();
    result.append_child("KeyCount").text().set(std::to_string(count).c_str());
    result.append_child("IsTruncated").text().set(truncated ? "true" : "false");
    if (truncated) result.append_child("NextContinuationToken").text().set(("after:" + last).c_str());
    std::ostringstream xml;
    document.save(xml, "", pugi::format_raw);
    return {200, xml.str(), {{"Content-Type", "application/xml"}}};
}

StubResponse StubBucket::object(const StubRequest& request, const std::string& key) {
    const auto found = m_objects.find(key);
    if (request.method == "PUT") {
        // "If-None-Match: *" refuses only when the key exists; any other value, or none,
        // overwrites the object.
        if (found != m_objects.end() && request.header("if-none-match") == "*") {
            return error_document(412, "PreconditionFailed",
                                  "At least one of the pre-conditions you specified did not hold");
        }
        m_objects[key] = request.body;
        return {200};
    }
    if (found == m_objects.end()) {
        // HEAD answers carry no body, so no error document either.
        if (request.method == "HEAD") return {404};
        return error_document(404, "NoSuchKey", "The specified key does not exist.");
    }
    const std::string& bytes = found->second;
    // The server announces this length even though the body is empty.
    if (request.method == "HEAD") return {200, "", {{"Content-Length", std::to_string(bytes.size())}}};
    // This covers other methods only on an existing key; on a missing key they already got
    // NoSuchKey.
    if (request.method != "GET") return error_document(405, "MethodNotAllowed", "not allowed");
    const std::string range_header = request.header("range");
    if (range_header.empty()) return {200, bytes};
    const auto range = byte_range(range_header);
    // A range that does not parse, or one that starts at or past the end, is unsatisfiable.
    if (!range || range->first >= bytes.size()) {
        return error_document(416, "InvalidRange", "The requested range is not satisfiable");
    }
    // Example: for a 10-byte object, "bytes=5-100" clamps the end to 9 and returns bytes 5..9 with
    // 206.
    const std::uint64_t last = std::min<std::uint64_t>(range->second, bytes.size() - 1);
    return {206, bytes.substr(range->first, last - range->first + 1)};
}

}  // namespace mirelo::testing
