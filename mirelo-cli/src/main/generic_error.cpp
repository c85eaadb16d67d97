/*
 * Wraps an error, recording a short trace that skips this constructor's frame when the settings
 * enable it.
 */
#include "generic_error.hpp"

#include "runtime/backtrace.hpp"
#include "runtime/settings.hpp"

namespace mirelo::cli {

GenericError::GenericError(std::shared_ptr<const ChainedError> error) : m_error(std::move(error)) {
    if (error_backtrace_setting()) m_backtrace = capture_backtrace(TraceDetail::Short, 1);
}

}  // namespace mirelo::cli
