// The one error value the main task returns: any error of the core, of input and output or of
// the JSON layer, kept unchanged with its chain of causes, plus a stack trace when asked for.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <mirelo/error.hpp>

namespace mirelo::cli {

class GenericError {
public:
    // Takes the error over unchanged; captures a stack trace of this point when the
    // environment's stack-trace settings ask for one.
    explicit GenericError(std::shared_ptr<const ChainedError> error);

    template <class E>
    static GenericError from(E error) {
        return GenericError(std::make_shared<const E>(std::move(error)));
    }

    const ChainedError& error() const { return *m_error; }
    const std::optional<std::string>& backtrace() const { return m_backtrace; }

private:
    std::shared_ptr<const ChainedError> m_error;
    std::optional<std::string> m_backtrace;
};

}  // namespace mirelo::cli
