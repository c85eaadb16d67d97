// The S3 service's HTTP client's failures: a request that got no usable HTTP response.
#pragma once

#include <string>
#include <utility>

#include <mirelo/error.hpp>

namespace mirelo::storage::s3 {

// curl's own description of what failed, which retrying may mend, or the client's permanent
// refusal of a request it will not send or of a response it will not read.
class TransportError final : public ChainedError {
public:
    explicit TransportError(std::string text, bool permanent = false)
        : m_text(std::move(text)), m_permanent(permanent) {}
    std::string text() const override { return m_text; }
    std::string debug() const override { return "TransportError(\"" + m_text + "\")"; }
    // True when the same request would fail the same way again.
    bool permanent() const { return m_permanent; }

private:
    std::string m_text;
    bool m_permanent;
};

}  // namespace mirelo::storage::s3
