// The store's refusals and transport failures as storage errors: kind and status from the
// HTTP status, overridden by the S3 error code of the response when it names one we know.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <mirelo/storage/error.hpp>

#include "storage/s3/http.hpp"

namespace mirelo::storage::s3 {

// An S3 error response document (<Error><Code/><Message/><Resource/><RequestId/></Error>).
struct S3ErrorResponse {
    std::string code;
    std::string message;
    std::string resource;
    std::string request_id;

    // S3Error { code: "…", message: "…", resource: "…", request_id: "…" }
    std::string text() const;
};

// The parsed document, or nothing when the body is not an S3 error document. A body cut at its
// limit (`cut`) is read as far as it goes, so that the code, which comes first, still counts.
std::optional<S3ErrorResponse> parse_error_response(std::string_view body, bool cut = false);

// The storage error for a response whose status is not a success. Its message is the parsed
// error document, else the raw body, either one made printable (printable_response_text);
// empty when the body is (as for every HEAD).
StorageError error_from_response(const HttpResponse& response);

// The same for a listing, except a 404 without an S3 error document: an endpoint that is not an
// S3 store (a web server, a proxy) would otherwise pass for an empty room. Unexpected, permanent.
StorageError listing_error_from_response(const HttpResponse& response);

// Unexpected, with the transport error as the source: temporary, "sending the request failed",
// for curl's own failure; permanent for the client's refusal, "the request was not sent" for a
// request and "the response was refused" for the answer to one.
StorageError error_from_transport(const TransportError& error);

}  // namespace mirelo::storage::s3
