#include "storage/s3/http.hpp"

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include <mirelo/display_text.hpp>
#include <mirelo/panic.hpp>

#include "storage/s3/config.hpp"
#include "url/url_encoding.hpp"
namespace mirelo::storage::s3 {

namespace {

// One request's answer as it arrives, and the limits it is held to.
struct Transfer {
    const int* socket;
    HttpResponse* response;
    BodyLimit success_limit;
    bool has_body;  // not a HEAD request
    ResponseHead head = {};
    bool cut = false;
    // The client's refusal of the response, which stopped the transfer.
    std::optional<TransportError> refused = std::nullopt;

    std::uint64_t limit() const {
        return is_success(head.status()) ? success_limit.bytes : k_max_parsed_body;
    }
};

// Some stores write a response's head and body separately with Nagle's algorithm on, so the
// body waits for our acknowledgement of the head, which the kernel delays by up to 40 ms.
// Asking for a quick acknowledgement once the head is in sends it at once.
void acknowledge_now(int socket) {
    if (socket < 0) return;
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// Keep the connection's socket at hand for acknowledge_now (curl tells of it only here).
int on_socket_open(void* user, curl_socket_t socket, curlsocktype) {
    *static_cast<int*>(user) = socket;
    return CURL_SOCKOPT_OK;
}

int on_socket_close(void* user, curl_socket_t socket) {
    auto& known = *static_cast<int*>(user);
    if (known == socket) known = -1;
    return ::close(socket);
}

// curl's own limit on one header line: a line of CURL_MAX_HTTP_HEADER bytes, its line break
// included, is already refused.
TransportError header_line_too_long() {
    return TransportError(
        "the response has a header line of " + std::to_string(CURL_MAX_HTTP_HEADER) + " bytes or more",
        TransportError::Kind::ResponseRefused);
}

// A line break in a header would end it and start one nobody wrote; curl cuts a NUL short.
std::optional<TransportError> unsafe_header(const HeaderList& headers) {
    constexpr std::string_view k_unsafe{"\r\n\0", 3};
    for (const auto& [name, value] : headers) {
        const bool in_name = name.find_first_of(k_unsafe) != std::string::npos;
        if (in_name || value.find_first_of(k_unsafe) != std::string::npos) {
            return TransportError("the request header " + display_text(name) +
                                      " holds CR, LF or NUL in its " + (in_name ? "name" : "value"),
                                  TransportError::Kind::RequestRefused);
        }
    }
    return std::nullopt;
}

// An announced body above the limit of one to parse is refused before it comes.
bool announced_too_long(const Transfer& transfer, std::uint64_t announced) {
    return transfer.has_body && is_success(transfer.head.status()) &&
           transfer.success_limit.refuse_long_announcement && announced > transfer.limit();
}

// Stops the transfer (curl ends it when the callback takes fewer bytes than it was given).
std::size_t refuse(Transfer& transfer, TransportError error) {
    transfer.refused = std::move(error);
    return 0;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    const auto step = transfer.head.take(line);
    if (!step) return refuse(transfer, step.error());
    if (*step == ResponseHead::Step::Line) return line.size();
    acknowledge_now(*transfer.socket);
    if (*step == ResponseHead::Step::FinalEnd) {
        if (const auto announced = transfer.head.content_length();
            announced && announced_too_long(transfer, *announced)) {
            transfer.cut = true;
            return 0;  // stops the transfer
        }
    }
    return line.size();
}

// Keeps the body up to one byte past its limit, then stops the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string& body = transfer.response->body;
    const std::size_t arrived = size * count;
    // Never negative: the body stops growing once it has passed the limit.
    const std::uint64_t room = transfer.limit() - body.size();
    if (arrived <= room) {
        body.append(data, arrived);
        return arrived;
    }
    body.append(data, static_cast<std::size_t>(room) + 1);
    transfer.cut = true;
    return 0;
}

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) panic("libcurl could not be initialised");
    });
}

// curl quotes a proxy setting it cannot use whole, user information and all.
std::string without_proxy_password(std::string message, const std::string& proxy) {
    if (proxy.find('@') == std::string::npos) return message;
    const std::string masked = masked_endpoint(proxy);
    for (auto at = message.find(proxy); at != std::string::npos; at = message.find(proxy, at + masked.size()))
        message.replace(at, proxy.size(), masked);
    return message;
}

// Frees a header list when the request ends, however it ends.
struct SlistGuard {
    curl_slist* list = nullptr;
    ~SlistGuard() { curl_slist_free_all(list); }
};

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view lower_name) const {
    for (const auto& [name, value] : headers) {
        if (name == lower_name) return value;
    }
    return std::nullopt;
}

ProxySettings proxy_settings(std::string_view scheme, const Environment& env) {
    if (env("REQUEST_METHOD")) return {};
    auto first_of = [&](std::initializer_list<std::string_view> names) -> std::string {
        for (const auto name : names) {
            if (auto value = non_empty(env, name)) return *value;
        }
        return {};
    };
    ProxySettings out;
    out.proxy = scheme == "https" ? first_of({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
                                  : first_of({"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"});
    out.no_proxy = first_of({"no_proxy", "NO_PROXY"});
    return out;
}

HttpClient::HttpClient(Environment env, LowSpeedLimit low_speed)
    : m_env(std::move(env)), m_low_speed(low_speed) {
    init_curl_once();
    m_curl = curl_easy_init();
    if (m_curl == nullptr) panic("libcurl could not create a handle");
}

HttpClient::~HttpClient() { curl_easy_cleanup(m_curl); }

std::expected<HttpResponse, TransportError> HttpClient::send(const HttpRequest& request) {
    if (auto unsafe = unsafe_header(request.headers)) return std::unexpected(std::move(*unsafe));
    std::lock_guard lock(m_mutex);
    CURL* curl = m_curl;
    // Reset forgets the options of the previous request but keeps its open connection.
    curl_easy_reset(curl);

    HttpResponse response;
    char error_buffer[CURL_ERROR_SIZE] = {};
    SlistGuard headers;
    for (const auto& [name, value] : request.headers) {
        headers.list = curl_slist_append(headers.list, (name + ": " + value).c_str());
    }
    // No "Expect: 100-continue" round trip, and no form content type on bodies.
    headers.list = curl_slist_append(headers.list, "Expect:");
    if (!request.body.empty() || request.method == "PUT" || request.method == "POST") {
        bool has_type = false;
        for (const auto& [name, value] : request.headers)
            has_type = has_type || url::ascii_lowercase(name) == "content-type";
        if (!has_type)
            headers.list = curl_slist_append(headers.list, "Content-Type: application/octet-stream");
    }

    const std::string scheme = request.url.substr(0, request.url.find(':'));
    const ProxySettings proxy = request.bypass_proxy ? ProxySettings{} : proxy_settings(scheme, m_env);

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    // An explicit proxy (even "", meaning none) keeps curl from reading the variables itself.
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
    // A proxy's answer to CONNECT is a head of its own, which the head reader would take for the
    // store's final head.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, m_low_speed.bytes_per_second);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_low_speed.time.count()));
    Transfer transfer{&m_socket, &response, request.body_limit, request.method != "HEAD"};
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, on_socket_open);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, &m_socket);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, on_socket_close);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &m_socket);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);

    if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode code = curl_easy_perform(curl);
    if (transfer.refused) return std::unexpected(std::move(*transfer.refused));
    response.headers = transfer.head.take_headers();
    if (transfer.cut) {
        response.status = transfer.head.status();
        response.body_cut = true;
        return response;
    }
    if (code != CURLE_OK) {
        // curl applies its own cap on a plain head (the same figure), counting each line after
        // on_header has, so this only guards against a curl that counts first; and it refuses
        // an empty or negative Content-Length itself, before on_header sees the line.
        long header_size = 0;
        curl_easy_getinfo(curl, CURLINFO_HEADER_SIZE, &header_size);
        if (header_size > static_cast<long>(k_max_header_section))
            return std::unexpected(header_section_too_long());
        // curl refuses a header line past its own limit as if memory had run out, before
        // on_header sees the line: while the final head is unfinished, that is the store's doing
        // and would be again.
        if (code == CURLE_OUT_OF_MEMORY && !transfer.head.final_head_ended())
            return std::unexpected(header_line_too_long());
        if (code == CURLE_WEIRD_SERVER_REPLY &&
            std::string_view(error_buffer).starts_with("Invalid Content-Length"))
            return std::unexpected(malformed_content_length());
        std::string message = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
        return std::unexpected(TransportError(without_proxy_password(std::move(message), proxy.proxy)));
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace mirelo::storage::s3
