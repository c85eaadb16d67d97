// What the dynamic loader said when it refused a library that the program loads on demand.
#pragma once

#include <memory>
#include <string>

#include <mirelo/error.hpp>

namespace mirelo {

class LoaderError final : public ChainedError {
public:
    explicit LoaderError(std::string text) : m_text(std::move(text)) {}
    std::string text() const override { return m_text; }
    std::string debug() const override { return "LoaderError(" + m_text + ")"; }

private:
    std::string m_text;
};

// The dynamic loader's text for its last failure on this thread (dlerror).
std::shared_ptr<const LoaderError> last_loader_error();

}  // namespace mirelo
