/*
 * Runs a minimal HTTP/1.1 server on the loopback address in one background thread. The constructor
 * binds a port the system picks and starts serve, which accepts one connection at a time.
 * serve_connection reads requests off the socket, calls the handler, logs the request and writes
 * the answer, keeping the connection for the next request unless the response ends by closing it.
 * Each wait is a 50 ms poll that rechecks m_stop, so the destructor's join returns promptly even
 * mid-body. The request log is shared with test threads under m_mutex.
 */
#include "s3/stub_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

namespace mirelo::testing {

namespace {

std::string lower(std::string text) {
    for (char& c : text) {
        // Only ASCII letters change, which is all header names need to compare without regard to
        // case.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Waits for input, or for room to write, for a short while so that the stop flag is seen.
bool ready(int fd, short events) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, 50) > 0;
}
bool readable(int fd) { return ready(fd, POLLIN); }

}  // namespace

// Names are stored in lower case, so callers must pass a lower-case name. An absent header reads
// as empty.
std::string StubRequest::header(std::string_view lower_name) const {
    for (const auto& [name, value] : headers) {
        if (name == lower_name) return value;
    }
    return {};
}

std::string StubRequest::query() const {
    const auto mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

StubServer::StubServer(Handler handler) : m_handler(std::move(handler)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at zero, so the system picks a free one and getsockname reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("stub server could not listen");
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

StubServer::~StubServer() {
    // The flag is set before joining, because every serving loop and send_all poll it and return.
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
}

std::string StubServer::url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

std::vector<StubRequest> StubServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void StubServer::serve() {
    while (!m_stop) {
        if (!readable(m_listener)) continue;
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0) continue;
        // The head and the body go out in separate writes: without this the body would wait
        // for the client's delayed acknowledgement of the head.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // A connection is served to its end before the next accept, so a second client waits in
        // the backlog. The count shows whether clients reuse connections.
        ++m_connections;
        serve_connection(fd);
        ::close(fd);
    }
}

void StubServer::serve_connection(int fd) {
    // The buffer keeps bytes that arrive beyond the current request, so a pipelined next request
    // is not lost.
    std::string buffer;
    auto fill = [&]() {
        while (!m_stop) {
            if (!readable(fd)) continue;
            char chunk[4096];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        return false;
    };
    while (!m_stop) {
        std::size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) return;
        }
        StubRequest request;
        const std::string head = buffer.substr(0, end);
        // This drops the head and its blank line, leaving any body at the front of the buffer.
        buffer.erase(0, end + 4);
        std::size_t line_end = head.find("\r\n");
        const std::string first = head.substr(0, line_end);
        const auto space1 = first.find(' ');
        const auto space2 = first.find(' ', space1 + 1);
        request.method = first.substr(0, space1);
        request.target = first.substr(space1 + 1, space2 - space1 - 1);
        std::size_t content_length = 0;
        while (line_end != std::string::npos) {
            const std::size_t start = line_end + 2;
            line_end = head.find("\r\n", start);
            const std::string line =
                head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            request.headers.emplace_back(lower(line.substr(0, colon)), value);
            if (request.headers.back().first == "content-length") content_length = std::stoul(value);
        }
        while (buffer.size() < content_length) {
            if (!fill()) return;
        }
        request.body = buffer.substr(0, content_length);
        buffer.erase(0, content_length);

        // The request is logged only after the handler returns, so requests() called inside the
        // handler does not yet include it.
        const StubResponse response = m_handler(request);
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        if (!response.raw.empty()) {
            // A raw answer with nothing repeated leaves the connection open for another request.
            if (!send_raw(fd, response)) return;
            continue;
        }
        std::string out = "HTTP/1.1 " + std::to_string(response.status) + " Stub\r\n";
        bool has_length = false;
        for (const auto& [name, value] : response.headers) {
            // A Content-Length from the handler wins, as for HEAD. Otherwise it is computed: an
            // 18-byte body with 2 GiB of filler announces 2147483666.
            has_length = has_length || lower(name) == "content-length";
            out += name + ": " + value + "\r\n";
        }
        if (response.no_length) {
            // With no length given, closing the connection is the only way the body ends.
            out += "Connection: close\r\n";
        } else if (!has_length) {
            out += "Content-Length: " + std::to_string(response.body.size() + response.filler) + "\r\n";
        }
        out += "\r\n";
        if (!send_all(fd, out)) return;
        if (request.method != "HEAD" && !send_body(fd, response)) return;
        if (response.no_length) return;
    }
}

bool StubServer::send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        if (m_stop) return false;
        // A partial send resumes after the bytes already sent.
        if (!ready(fd, POLLOUT)) continue;
        // MSG_NOSIGNAL: a client that hung up mid-body ends this answer, not the test process.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool StubServer::send_body(int fd, const StubResponse& response) {
    if (response.pause.count() > 0) {
        // Example: a 5-byte body goes out as 2, 2 and 1 bytes, each followed by the pause.
        std::string all = response.body + std::string(response.filler, 'x');
        for (std::size_t at = 0; at < all.size(); at += 2) {
            if (!send_all(fd, std::string_view(all).substr(at, 2))) return false;
            std::this_thread::sleep_for(response.pause);
        }
        return true;
    }
    if (!send_all(fd, response.body)) return false;
    // Filler goes out in 64 KiB pieces, so 2 GiB is 32768 sends and never sits in memory.
    const std::string chunk(64 * 1024, 'x');
    for (std::uint64_t left = response.filler; left > 0;) {
        const std::size_t n = left < chunk.size() ? static_cast<std::size_t>(left) : chunk.size();
        if (!send_all(fd, std::string_view(chunk).substr(0, n))) return false;
        left -= n;
    }
    return true;
}

bool StubServer::send_raw(int fd, const StubResponse& response) {
    if (!send_all(fd, response.raw)) return false;
    // Returning here keeps an empty repeat from growing the block below forever.
    if (response.raw_repeated.empty()) return true;
    // Blocks of 64 KiB or more: a send per line would make the server, not the client, the slow side.
    std::string block;
    while (block.size() < 64 * 1024) block += response.raw_repeated;
    // A 10-byte line fills the block 6554 times (65540 bytes), and sending repeats until the
    // client hangs up or the server stops; false then closes the connection.
    while (send_all(fd, block)) {
    }
    return false;
}

std::string s3_error_xml(std::string_view code, std::string_view message) {
    // Resource and RequestId are the same whatever the request.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + std::string(code) +
           "</Code><Message>" + std::string(message) +
           "</Message><Resource>/bucket/room</Resource><RequestId>req-1</RequestId></Error>";
}

}  // namespace mirelo::testing
