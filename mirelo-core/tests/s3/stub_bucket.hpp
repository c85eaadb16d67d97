// A small S3 bucket kept in memory behind the loopback stub server, for the storage contract
// suite and for the S3 service's hardening: PutObject with If-None-Match: *, HEAD, ranged GET
// and ListObjectsV2 pages, any of which can be made to misbehave the way a hostile or
// mistaken endpoint does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "s3/stub_server.hpp"

namespace mirelo::testing {

// How the bucket misbehaves, once set; every other request is answered as S3 would.
enum class StubFault {
    None,
    RepeatedToken,           // each listing page is truncated and names the same continuation token
    HugeListing,             // a listing answer of 2 GiB, with its Content-Length
    HugeUnannouncedListing,  // a listing answer that runs on without a Content-Length
    HugeNotFound,            // GET of a missing object: 404 with a 20 MiB body
    LongerThanAnnounced,     // GET sends 2 GiB whatever HEAD announced
    Drip,                    // GET answers two bytes at a time, 100 ms apart
    RawControlBytes,         // every refusal's body is raw text with ESC, CR and BEL in it
    ControlBytesInDocument,  // every refusal is an S3 error document whose message holds ESC and BEL
    PlainNotFound,           // every request: a web server's HTML 404 page
    FreshTokens,             // each listing page is empty and truncated, with a token never given before
};

class StubBucket {
public:
    // The bucket is named "bucket"; a listing page holds at most `page_size` keys and prefixes.
    explicit StubBucket(std::size_t page_size = 1000);

    std::string url() const { return m_server.url(); }
    void set_fault(StubFault fault);
    void put(const std::string& key, std::string bytes);
    std::vector<StubRequest> requests() const { return m_server.requests(); }
    // The length of the tokens FreshTokens gives (16 bytes unless set).
    void set_token_size(std::size_t size);

private:
    StubResponse answer(const StubRequest& request);
    StubResponse misbehave(const StubRequest& request, StubResponse honest) const;
    StubResponse list(const std::string& query);
    StubResponse object(const StubRequest& request, const std::string& key);

    std::size_t m_page_size;
    mutable std::mutex m_mutex;
    StubFault m_fault = StubFault::None;
    std::map<std::string, std::string> m_objects;
    std::size_t m_token_size = 16;
    mutable std::uint64_t m_tokens_given = 0;  // what makes each FreshTokens token new
    StubServer m_server;                       // last: it answers from the members above
};

}  // namespace mirelo::testing
