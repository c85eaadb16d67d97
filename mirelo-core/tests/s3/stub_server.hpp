// A stand-in HTTP server on 127.0.0.1 for the S3 service's tests: one thread answering each
// request with a canned response from a handler, keeping connections open between requests.
// A response may also misbehave on purpose: run far past its body, drip, or end by closing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "storage/s3/sigv4.hpp"

namespace mirelo::testing {

struct StubRequest {
    std::string method;
    std::string target;               // path and query as sent
    storage::s3::HeaderList headers;  // names in lower case
    std::string body;

    std::string header(std::string_view lower_name) const;
    std::string path() const { return target.substr(0, target.find('?')); }
    std::string query() const;
};

struct StubResponse {
    StubResponse(int status_ = 200, std::string body_ = {}, storage::s3::HeaderList headers_ = {})
        : status(status_), body(std::move(body_)), headers(std::move(headers_)) {}
    int status;
    std::string body;
    storage::s3::HeaderList headers;  // a content-length here replaces the body's own (HEAD answers)
    // This many more bytes ('x') follow the body, made while they are sent, so a response can
    // run to gigabytes; the client is expected to stop reading first.
    std::uint64_t filler = 0;
    // Nonzero: the body goes out two bytes at a time with this pause between (a server that drips).
    std::chrono::milliseconds pause{0};
    // No Content-Length: the body ends when the server closes the connection.
    bool no_length = false;
    // Set: the answer is these bytes as they are, status line and all, in place of one made
    // from the fields above, for heads and trailers no well-formed response has.
    std::string raw;
    // After `raw`: these bytes again and again until the client hangs up.
    std::string raw_repeated;
};

class StubServer {
public:
    using Handler = std::function<StubResponse(const StubRequest&)>;
    explicit StubServer(Handler handler);
    ~StubServer();
    StubServer(const StubServer&) = delete;
    StubServer& operator=(const StubServer&) = delete;

    // "http://127.0.0.1:PORT"
    std::string url() const;
    std::vector<StubRequest> requests() const;
    int connections() const { return m_connections; }

private:
    void serve();
    void serve_connection(int fd);
    // False when the client has gone or the server is stopping.
    bool send_all(int fd, std::string_view bytes);
    bool send_body(int fd, const StubResponse& response);
    bool send_raw(int fd, const StubResponse& response);

    Handler m_handler;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::vector<StubRequest> m_requests;
    std::thread m_thread;
};

// An S3 error document.
std::string s3_error_xml(std::string_view code, std::string_view message);

}  // namespace mirelo::testing
