#include "storage/s3/service.hpp"

#include <charconv>
#include <set>

#include <pugixml.hpp>

#include <mirelo/io_error.hpp>
#include <mirelo/task.hpp>

#include "storage/s3/crypto.hpp"

namespace mirelo::storage::s3 {

namespace {

// Runs a blocking step of an operation on the pool for blocking work.
template <class F, class R = std::invoke_result_t<F&>>
asio::awaitable<R> on_pool(F f) {
    auto joined = co_await spawn_blocking(std::move(f));
    if (!joined) {
        co_return std::unexpected(
            StorageError(ErrorKind::Unexpected, "background task failed")
                .with_source(std::make_shared<IoError>(joined.error() == JoinError::Cancelled
                                                           ? IoError::task_cancelled()
                                                           : IoError::task_panicked())));
    }
    co_return std::move(*joined);
}

}  // namespace

S3Service::S3Service(S3Config config, Environment env, LowSpeedLimit low_speed)
    : m_config(std::move(config)),
      m_http(std::make_unique<HttpClient>(env, low_speed)),
      m_credentials(std::make_unique<CredentialLoader>(m_config, env, *m_http)) {}

Result<HttpResponse> S3Service::send(std::string method, const std::string& key, const QueryList& query,
                                     HeaderList headers, std::string body, BodyLimit limit,
                                     StorageError (*refused)(const HttpResponse&)) {
    auto credentials = m_credentials->get();
    if (!credentials) return std::unexpected(credentials.error());

    const Endpoint& endpoint = m_config.endpoint;
    std::string authority = endpoint.authority;
    std::string path = endpoint.base_path + "/";
    if (m_config.enable_virtual_host_style) {
        authority = m_config.bucket + "." + authority;
    } else {
        path += m_config.bucket;
        if (!key.empty()) path += "/";
    }
    path += key;

    SignableRequest signable{std::move(method), encode_path(path), canonical_query(query), std::move(headers),
                             hex(sha256(body))};
    signable.headers.emplace_back("host", authority);
    signable.headers.emplace_back("x-amz-content-sha256", signable.payload_sha256_hex);

    HttpRequest request;
    request.url = endpoint.scheme + "://" + authority + signable.encoded_path;
    if (!signable.encoded_query.empty()) request.url += "?" + signable.encoded_query;
    request.headers = signable.headers;
    if (*credentials) {
        for (auto& header :
             sign_v4(signable, **credentials, m_config.region, "s3", std::chrono::system_clock::now())) {
            request.headers.push_back(std::move(header));
        }
    }
    request.method = std::move(signable.method);
    request.body = std::move(body);
    request.body_limit = limit;

    auto response = m_http->send(request);
    if (!response) return std::unexpected(error_from_transport(response.error()));
    if (!is_success(response->status)) return std::unexpected(refused(*response));
    return std::move(*response);
}

Result<void> S3Service::write_blocking(const std::string& path, std::string bytes) {
    HeaderList headers{{"if-none-match", "*"}};
    auto add = [&](const char* name, const std::optional<std::string>& value) {
        if (value) headers.emplace_back(name, *value);
    };
    add("x-amz-storage-class", m_config.default_storage_class);
    add("x-amz-server-side-encryption", m_config.server_side_encryption);
    add("x-amz-server-side-encryption-aws-kms-key-id", m_config.server_side_encryption_aws_kms_key_id);
    add("x-amz-acl", m_config.default_acl);
    if (m_config.checksum_algorithm) headers.emplace_back("x-amz-checksum-crc32c", base64(crc32c(bytes)));

    auto response = send("PUT", m_config.prefix + path, {}, std::move(headers), std::move(bytes));
    if (!response) return std::unexpected(response.error());
    return {};
}

Result<Listing> S3Service::list_blocking(const std::string& path) {
    const std::string prefix = m_config.prefix + (path == "/" ? "" : path);
    Listing entries;
    std::optional<std::string> token;
    // A store that hands out a token again would be listed forever.
    std::set<std::string> tokens_seen;
    auto failure = [&](std::string message) {
        return std::unexpected(StorageError(ErrorKind::Unexpected, std::move(message))
                                   .with_context("listed", std::to_string(entries.size())));
    };
    // A key under the root prefix, as a path relative to the root.
    auto relative = [&](std::string_view key) { return key.substr(m_config.prefix.size()); };
    do {
        QueryList query{{"list-type", "2"}, {"prefix", prefix}, {"delimiter", "/"}};
        if (token) query.emplace_back("continuation-token", *token);
        auto response = send("GET", "", query, {}, "", {}, listing_error_from_response);
        if (!response) return std::unexpected(response.error());
        if (response->body_cut) {
            return failure("the listing response is larger than " + std::to_string(k_max_parsed_body) +
                           " bytes");
        }

        pugi::xml_document document;
        const pugi::xml_node result = document.load_buffer(response->body.data(), response->body.size())
                                          ? document.child("ListBucketResult")
                                          : pugi::xml_node();
        if (!result) return failure("the listing response is not a ListBucketResult");
        for (const pugi::xml_node item : result.children("Contents")) {
            const std::string_view key = item.child_value("Key");
            // The prefix's own marker object is the directory being listed, not an entry in it.
            if (key.size() <= prefix.size() || !key.starts_with(m_config.prefix)) continue;
            entries.add(relative(key), key.ends_with('/') ? EntryMode::Dir : EntryMode::File);
        }
        for (const pugi::xml_node item : result.children("CommonPrefixes")) {
            const std::string_view key = item.child_value("Prefix");
            if (key.size() <= prefix.size() || !key.starts_with(m_config.prefix)) continue;
            entries.add(relative(key), EntryMode::Dir);
        }
        token.reset();
        if (std::string_view(result.child_value("IsTruncated")) == "true") {
            token = result.child_value("NextContinuationToken");
            if (token->empty()) return failure("the listing is truncated but names no continuation token");
            if (!tokens_seen.insert(*token).second) {
                return failure("the listing repeated a continuation token it had already given");
            }
        }
    } while (token);
    return entries;
}

Result<std::uint64_t> S3Service::stat_blocking(const std::string& path) {
    auto response = send("HEAD", m_config.prefix + path, {}, {}, "");
    if (!response) return std::unexpected(response.error());
    // The client has refused a malformed length already; only a missing one is left.
    const auto length = response->header("content-length");
    const auto size = length ? parse_content_length(*length) : std::nullopt;
    if (!size)
        return std::unexpected(StorageError(ErrorKind::Unexpected, "the response names no content length"));
    return *size;
}

Result<std::string> S3Service::read_blocking(const std::string& path, std::uint64_t size) {
    // An empty object has no byte range to ask for. The handle names the range on failure.
    HeaderList headers;
    if (size > 0) headers.emplace_back("range", "bytes=0-" + std::to_string(size - 1));
    // Whatever the store sends past the size is not kept: the handle sees one byte too many.
    auto response = send("GET", m_config.prefix + path, {}, std::move(headers), "", {size, false});
    if (!response) return std::unexpected(response.error());
    return std::move(response->body);
}

// Each job is a named local: g++ 12 destroys a temporary that lives across a co_await in
// the same full expression twice.
asio::awaitable<Result<void>> S3Service::write_if_absent(const std::string& path, std::string bytes) {
    auto job = [this, path, bytes = std::move(bytes)]() mutable {
        return write_blocking(path, std::move(bytes));
    };
    co_return co_await on_pool(std::move(job));
}

asio::awaitable<Result<Listing>> S3Service::list(const std::string& path) {
    auto job = [this, path] { return list_blocking(path); };
    co_return co_await on_pool(std::move(job));
}

asio::awaitable<Result<std::uint64_t>> S3Service::stat(const std::string& path) {
    auto job = [this, path] { return stat_blocking(path); };
    co_return co_await on_pool(std::move(job));
}

asio::awaitable<Result<std::string>> S3Service::read(const std::string& path, std::uint64_t size) {
    auto job = [this, path, size] { return read_blocking(path, size); };
    co_return co_await on_pool(std::move(job));
}

}  // namespace mirelo::storage::s3
