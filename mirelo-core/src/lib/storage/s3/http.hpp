// The S3 service's HTTP client on libcurl: one easy handle, so one connection serves every
// request of a run; proxies from the environment; timeouts that turn an unreachable store
// into an error instead of a hang.
#pragma once

#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <mirelo/error.hpp>

#include "storage/s3/environment.hpp"
#include "storage/s3/sigv4.hpp"
#include "text_error.hpp"

using CURL = void;

namespace mirelo::storage::s3 {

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
};

struct HttpResponse {
    long status = 0;
    HeaderList headers;  // names in lower case, in arrival order
    std::string body;

    // The first value of a header, by lower-case name.
    std::optional<std::string> header(std::string_view lower_name) const;
};

// A request that got no HTTP response: curl's own description of what failed.
using TransportError = TextError<"TransportError">;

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
    explicit HttpClient(Environment env);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The response, whatever its status, or the failure to get one. Blocking; one request at
    // a time (callers from several threads are serialised).
    std::expected<HttpResponse, TransportError> send(const HttpRequest& request);

private:
    Environment m_env;
    std::mutex m_mutex;
    CURL* m_curl;
    int m_socket = -1;  // the open connection's socket, or -1
};

}  // namespace mirelo::storage::s3
