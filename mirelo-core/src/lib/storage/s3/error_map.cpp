/*
 * Turns an HTTP failure into a StorageError. from_status gives a kind and whether the error is
 * temporary. When the body parses as an S3 error document, its code can override both, and the
 * document supplies the printable message. Listings add one case for 404, and transport failures
 * map by their own kind.
 */
#include "storage/s3/error_map.hpp"

#include <array>
#include <memory>
#include <utility>

#include <pugixml.hpp>

#include "storage/s3/response_text.hpp"

namespace mirelo::storage::s3 {

namespace {

struct Mapping {
    ErrorKind kind;
    bool temporary;
};

// Permanent unless the store may recover: 409, 429, 499 and the listed 5xx statuses are temporary,
// and any other status, such as 400, is a permanent Unexpected.
Mapping from_status(long status) {
    switch (status) {
        case 403: return {ErrorKind::PermissionDenied, false};
        case 404: return {ErrorKind::NotFound, false};
        case 304:
        case 412: return {ErrorKind::ConditionNotMatch, false};
        case 409: return {ErrorKind::ConditionNotMatch, true};
        case 429: return {ErrorKind::RateLimited, true};
        case 499:
        case 500:
        case 502:
        case 503:
        case 504: return {ErrorKind::Unexpected, true};
        default: return {ErrorKind::Unexpected, false};
    }
}

// A linear search; an unknown code gives nothing and the status mapping stands. A 503 with
// SlowDown becomes RateLimited, and a 404 with NoSuchBucket becomes ConfigInvalid instead of
// NotFound.
std::optional<Mapping> from_code(std::string_view code) {
    static constexpr std::array<std::pair<std::string_view, Mapping>, 12> k_codes{{
        {"SlowDown", {ErrorKind::RateLimited, true}},
        {"TooManyRequests", {ErrorKind::RateLimited, true}},
        {"ExceedBucketQPSLimit", {ErrorKind::RateLimited, true}},
        {"ExceedAccountQPSLimit", {ErrorKind::RateLimited, true}},
        {"ExceedBucketRateLimit", {ErrorKind::RateLimited, true}},
        {"ExceedAccountRateLimit", {ErrorKind::RateLimited, true}},
        {"InternalError", {ErrorKind::Unexpected, true}},
        {"RequestTimeout", {ErrorKind::Unexpected, true}},
        {"OperationAborted", {ErrorKind::Unexpected, true}},
        {"ServiceUnavailable", {ErrorKind::Unexpected, true}},
        {"NoSuchBucket", {ErrorKind::ConfigInvalid, false}},
        {"InvalidRange", {ErrorKind::RangeNotSatisfied, false}},
    }};
    for (const auto& [name, mapping] : k_codes) {
        if (name == code) return mapping;
    }
    return std::nullopt;
}

// Between double quotes, escaping only the quote, the backslash and the line feed: the whole
// text is made printable after.
std::string minimally_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Example: a"b followed by a line feed gives "a\"b\n".
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string S3ErrorResponse::text() const {
    return "S3Error { code: " + minimally_quoted(code) + ", message: " + minimally_quoted(message) +
           ", resource: " + minimally_quoted(resource) + ", request_id: " + minimally_quoted(request_id) +
           " }";
}

std::optional<S3ErrorResponse> parse_error_response(std::string_view body, bool cut) {
    pugi::xml_document document;
    // A failed parse leaves the document holding what came before the failure.
    if (!document.load_buffer(body.data(), body.size()) && !cut) return std::nullopt;
    const pugi::xml_node error = document.child("Error");
    // The root must be <Error> with a <Code>; a missing Message, Resource or RequestId reads as an
    // empty string.
    if (!error || !error.child("Code")) return std::nullopt;
    return S3ErrorResponse{error.child_value("Code"), error.child_value("Message"),
                           error.child_value("Resource"), error.child_value("RequestId")};
}

StorageError error_from_response(const HttpResponse& response) {
    Mapping mapping = from_status(response.status);
    std::string message;
    if (auto parsed = parse_error_response(response.body, response.body_cut)) {
        // Only the kind and whether the error is temporary come from the code; the message is the
        // whole parsed document as text, not the raw body.
        if (auto by_code = from_code(parsed->code)) mapping = *by_code;
        message = printable_response_text(parsed->text(), response.body_cut);
    } else {
        message = printable_response_text(response.body, response.body_cut);
    }
    StorageError error(mapping.kind, std::move(message));
    return mapping.temporary ? std::move(error).temporary() : error;
}

StorageError listing_error_from_response(const HttpResponse& response) {
    // An HTML 404 from a web server gets this error; a 404 holding an S3 document, such as
    // NoSuchBucket, still maps by its code.
    if (response.status == 404 && !parse_error_response(response.body, response.body_cut)) {
        return StorageError(ErrorKind::Unexpected,
                            "the endpoint did not answer as an S3 store: HTTP status 404 without an S3 "
                            "error document");
    }
    return error_from_response(response);
}

StorageError error_from_transport(const TransportError& error) {
    // The transport error is copied into a shared source, so the returned error owns it.
    auto source = std::make_shared<TransportError>(error);
    switch (error.kind()) {
        case TransportError::Kind::RequestRefused:
            return StorageError(ErrorKind::Unexpected, "the request was not sent")
                .with_source(std::move(source));
        case TransportError::Kind::ResponseRefused:
            // The request went out and was answered: only the answer was not read.
            return StorageError(ErrorKind::Unexpected, "the response was refused")
                .with_source(std::move(source));
        // Only Failed falls through to the temporary error; both refusals stay permanent.
        case TransportError::Kind::Failed: break;
    }
    return StorageError(ErrorKind::Unexpected, "sending the request failed")
        .temporary()
        .with_source(std::move(source));
}

}  // namespace mirelo::storage::s3
