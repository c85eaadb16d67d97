// The S3 service's HTTP client on libcurl: one easy handle, so one connection serves every
// request of a run; proxies from the environment; timeouts that turn an unreachable store
// into an error instead of a hang.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <mirelo/error.hpp>

#include "storage/s3/environment.hpp"
#include "storage/s3/response_head.hpp"
#include "storage/s3/sigv4.hpp"
#include "storage/s3/transport_error.hpp"

using CURL = void;

namespace mirelo::storage::s3 {

// A body that is parsed (a listing page, a credential answer, an error document) is read no
// further: far above a real 1,000-key listing page (under 1 MiB), far below what hurts a run.
inline constexpr std::uint64_t k_max_parsed_body = 16 * 1024 * 1024;

// How far a success body is read. Past `bytes`, the transfer stops and the response says so.
struct BodyLimit {
    std::uint64_t bytes = k_max_parsed_body;
    // True for a body that is parsed: an announced Content-Length above the limit stops the
    // transfer before the body. False for an object, whose reader reports how much came: it is
    // read until one byte past the limit has arrived.
    bool refuse_long_announcement = true;
};

// A transfer that moves fewer bytes a second than this for `time` is given up.
struct LowSpeedLimit {
    long bytes_per_second;
    std::chrono::seconds time;
};
// A message file or a listing page takes well under a second at this pace, so only a server
// that drips (or says nothing) is cut off; 30 s, as long as a silent server was always given.
inline constexpr LowSpeedLimit k_low_speed_limit{1024, std::chrono::seconds(30)};

struct HttpRequest {
    std::string method;  // GET, HEAD, PUT or POST
    std::string url;
    HeaderList headers;
    std::string body;
    // Metadata and container endpoints are reached directly, never through a proxy.
    bool bypass_proxy = false;
    std::chrono::milliseconds connect_timeout{10'000};
    // Zero: no limit on the whole exchange (the low-speed limit still ends a stalled one).
    std::chrono::milliseconds total_timeout{0};
    // For a success answer; an error answer's body is read up to k_max_parsed_body and no
    // further, its status kept.
    BodyLimit body_limit;
};

struct HttpResponse {
    long status = 0;
    HeaderList headers;  // names in lower case, in arrival order
    std::string body;
    // The transfer stopped once the body passed its limit: `body` holds what came by then
    // (one byte past the limit), or nothing when a Content-Length above it stopped the transfer.
    bool body_cut = false;

    // The first value of a header, by lower-case name.
    std::optional<std::string> header(std::string_view lower_name) const;
};

// A 2xx status: the request did what it asked.
inline bool is_success(long status) { return status >= 200 && status < 300; }

// Which proxy a request to a URL of this scheme takes: the proxy URL ("" for none) and the
// hosts that bypass it. None at all when REQUEST_METHOD is set (a CGI environment, where
// HTTP_PROXY may come from a request header).
struct ProxySettings {
    std::string proxy;
    std::string no_proxy;
    bool operator==(const ProxySettings&) const = default;
};
ProxySettings proxy_settings(std::string_view scheme, const Environment& env);

class HttpClient {
public:
    explicit HttpClient(Environment env, LowSpeedLimit low_speed = k_low_speed_limit);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The response, whatever its status, or the failure to get one. Blocking; one request at
    // a time (callers from several threads are serialised). Permanent failures: a header name or
    // value holding CR, LF or NUL (refused before anything is sent; the text names the header,
    // never its value), a response whose header lines pass k_max_header_section, one whose head
    // holds a line past curl's own per-line limit, and a final head whose Content-Length is not a
    // plain number or is given twice with different values.
    std::expected<HttpResponse, TransportError> send(const HttpRequest& request);

private:
    Environment m_env;
    LowSpeedLimit m_low_speed;
    std::mutex m_mutex;
    CURL* m_curl;
    int m_socket = -1;  // the open connection's socket, or -1
};

}  // namespace mirelo::storage::s3
