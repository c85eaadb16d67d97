// The S3 service: message files as objects under a key prefix, reached by signed requests
// (PutObject with If-None-Match, ListObjectsV2, HEAD, ranged GET) over one reused connection.
#pragma once

#include <memory>

#include <mirelo/storage/operator.hpp>

#include "storage/s3/config.hpp"
#include "storage/s3/credential_chain.hpp"
#include "storage/s3/error_map.hpp"
#include "storage/s3/http.hpp"

namespace mirelo::storage::s3 {

class S3Service final : public Service {
public:
    S3Service(S3Config config, Environment env, LowSpeedLimit low_speed = k_low_speed_limit);

    std::string_view name() const override { return "s3"; }
    asio::awaitable<Result<void>> write_if_absent(const std::string& path, std::string bytes) override;
    asio::awaitable<Result<Listing>> list(const std::string& path) override;
    asio::awaitable<Result<std::uint64_t>> stat(const std::string& path) override;
    asio::awaitable<Result<std::string>> read(const std::string& path, std::uint64_t size) override;

    const S3Config& config() const { return m_config; }

private:
    // One signed request for an object key ("" for the bucket itself), its success body read
    // within `limit`. Statuses other than 2xx come back as the storage error that `refused` maps.
    Result<HttpResponse> send(std::string method, const std::string& key, const QueryList& query,
                              HeaderList headers, std::string body, BodyLimit limit = {},
                              StorageError (*refused)(const HttpResponse&) = error_from_response);

    Result<void> write_blocking(const std::string& path, std::string bytes);
    Result<Listing> list_blocking(const std::string& path);
    Result<std::uint64_t> stat_blocking(const std::string& path);
    Result<std::string> read_blocking(const std::string& path, std::uint64_t size);

    S3Config m_config;
    std::unique_ptr<HttpClient> m_http;
    std::unique_ptr<CredentialLoader> m_credentials;
};

}  // namespace mirelo::storage::s3
