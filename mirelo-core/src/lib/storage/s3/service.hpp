// The S3 service: message files as objects under a key prefix, reached by signed requests
// (PutObject with If-None-Match, ListObjectsV2, HEAD, ranged GET) over one reused connection.
#pragma once

#include <cstddef>
#include <memory>

#include <mirelo/storage/operator.hpp>

#include "storage/s3/config.hpp"
#include "storage/s3/credential_chain.hpp"
#include "storage/s3/error_map.hpp"
#include "storage/s3/http.hpp"

namespace mirelo::storage::s3 {

// A store could otherwise go on listing for ever, with a fresh token on every page.
// At 1,000 keys a page, far beyond any room a sequential hear can serve.
inline constexpr std::size_t k_max_listing_pages = 100'000;
// What a listing may hold in memory. Some thirteen million names of fifty bytes, or eight
// million of a hundred, with their entries: far beyond a room a hear serves, well within what a
// run can hold.
inline constexpr std::size_t k_max_listing_bytes = std::size_t{1} << 30;
// A real token carries at most a key of 1,024 bytes and some state, encoded; 4 KiB holds that.
inline constexpr std::size_t k_max_continuation_token = 4096;

// How far one listing may go before it fails. The bytes are those the listing holds at its
// peak, as Listing counts them: blocks of paths whole and entry slots used or not, with the
// old entry array beside the new while it grows; so that no length of name makes a listing
// take more memory than its bound.
struct ListingLimits {
    std::size_t pages = k_max_listing_pages;
    std::size_t held_bytes = k_max_listing_bytes;
    std::size_t token_bytes = k_max_continuation_token;
};

class S3Service final : public TwoStepService {
public:
    S3Service(S3Config config, Environment env, LowSpeedLimit low_speed = k_low_speed_limit,
              ListingLimits listing_limits = {});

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
    ListingLimits m_listing_limits;
    std::unique_ptr<HttpClient> m_http;
    std::unique_ptr<CredentialLoader> m_credentials;
};

}  // namespace mirelo::storage::s3
