#include "storage/s3/service.hpp"

#include <optional>
#include <set>
#include <string_view>

#include <pugixml.hpp>

#include <mirelo/io_error.hpp>
#include <mirelo/task.hpp>

#include "storage/s3/crypto.hpp"
#include "storage/s3/sigv4_request.hpp"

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

// An xs:boolean: "true", "false", "1" or "0" once the XML white space around it is trimmed;
// nothing for any other text, which an empty element is too.
std::optional<bool> xml_boolean(std::string_view text) {
    constexpr std::string_view white_space = " \t\r\n";
    const auto first = text.find_first_not_of(white_space);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(white_space) - first + 1);
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    return std::nullopt;
}

}  // namespace

S3Service::S3Service(S3Config config, Environment env, LowSpeedLimit low_speed, ListingLimits listing_limits)
    : m_config(std::move(config)),
      m_listing_limits(listing_limits),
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

    const Credentials* signing = *credentials ? &**credentials : nullptr;
    HttpRequest request = sigv4_request({.method = std::move(method),
                                         .scheme = endpoint.scheme,
                                         .authority = authority,
                                         .encoded_path = encode_path(path),
                                         .encoded_query = canonical_query(query),
                                         .headers = std::move(headers),
                                         .body = std::move(body)},
                                        {signing, m_config.region, "s3", std::chrono::system_clock::now()},
                                        PayloadDigest::EveryRequest);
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
    const ListingLimits& limits = m_listing_limits;
    Listing entries;
    std::optional<std::string> token;
    // A store that hands out a token again would be listed forever. A digest stands for each
    // token: SHA-256 makes a collision between two tokens of one listing out of the question.
    std::set<std::string> token_digests;
    auto failure = [&](std::string message) {
        return std::unexpected(StorageError(ErrorKind::Unexpected, std::move(message))
                                   .with_context("listed", std::to_string(entries.size())));
    };
    // Adds a key under the root prefix, as a path relative to the root; false when the listing
    // would hold more than its bound while adding it.
    auto add = [&](std::string_view key, EntryMode mode) {
        const std::string_view relative = key.substr(m_config.prefix.size());
        if (entries.bytes_held_adding(relative) > limits.held_bytes) return false;
        entries.add(relative, mode);
        return true;
    };
    auto too_many_bytes = [&] {
        return failure("the listing passed the limit of " + std::to_string(limits.held_bytes) +
                       " bytes held in memory");
    };
    for (std::size_t pages = 1;; ++pages) {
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
            if (!add(key, key.ends_with('/') ? EntryMode::Dir : EntryMode::File)) return too_many_bytes();
        }
        for (const pugi::xml_node item : result.children("CommonPrefixes")) {
            const std::string_view key = item.child_value("Prefix");
            if (key.size() <= prefix.size() || !key.starts_with(m_config.prefix)) continue;
            if (!add(key, EntryMode::Dir)) return too_many_bytes();
        }

        // An absent element means the listing is complete.
        const pugi::xml_node truncated_node = result.child("IsTruncated");
        const auto truncated =
            truncated_node ? xml_boolean(truncated_node.child_value()) : std::optional(false);
        if (!truncated) return failure("the listing response's IsTruncated is not true, false, 1 or 0");
        if (!*truncated) return entries;

        token = result.child_value("NextContinuationToken");
        if (token->empty()) return failure("the listing is truncated but names no continuation token");
        if (token->size() > limits.token_bytes) {
            return failure("the listing gave a continuation token longer than the limit of " +
                           std::to_string(limits.token_bytes) + " bytes");
        }
        if (!token_digests.insert(sha256(*token)).second) {
            return failure("the listing repeated a continuation token it had already given");
        }
        if (pages >= limits.pages) {
            return failure("the listing passed the limit of " + std::to_string(limits.pages) + " pages");
        }
    }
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
