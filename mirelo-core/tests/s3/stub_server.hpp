// A stand-in HTTP server on 127.0.0.1 for the S3 service's tests: one thread answering each
// request with a canned response from a handler, keeping connections open between requests.
#pragma once

#include <atomic>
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
