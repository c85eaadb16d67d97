// The S3 service's HTTP client's failures: a request that got no usable HTTP response.
#pragma once

#include <string>
#include <utility>

#include <mirelo/display_text.hpp>
#include <mirelo/error.hpp>

namespace mirelo::storage::s3 {

class TransportError final : public ChainedError {
public:
    enum class Kind {
        Failed,           // curl's own description of what failed, which retrying may mend
        RequestRefused,   // the client would not send the request, so nothing was sent
        ResponseRefused,  // the client would not read the response the request got
    };

    explicit TransportError(std::string text, Kind kind = Kind::Failed)
        : m_text(std::move(text)), m_kind(kind) {}
    // curl's descriptions name hosts and echo what the peer sent.
    std::string text() const override { return display_text(m_text); }
    std::string debug() const override { return "TransportError(\"" + m_text + "\")"; }
    Kind kind() const { return m_kind; }
    // True when the same request would fail the same way again: either refusal.
    bool permanent() const { return m_kind != Kind::Failed; }

private:
    std::string m_text;
    Kind m_kind;
};

}  // namespace mirelo::storage::s3
