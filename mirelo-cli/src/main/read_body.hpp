// Reading the body sources of `say` in their order and joining them into the body.
#pragma once

#include <expected>
#include <span>
#include <string>

#include <asio/awaitable.hpp>

#include <mirelo/body.hpp>

#include "generic_error.hpp"

namespace mirelo::cli {

// Text as is, each file whole, standard input to its end, one source at a time; then the
// chunks joined. The first failure stops the reading and is returned unchanged; a body that
// would be larger than k_max_record_size fails with IoError::body_too_large() as soon as the
// sources read pass it.
asio::awaitable<std::expected<std::string, GenericError>> read_body(std::span<const MessageBodyInput> inputs);

}  // namespace mirelo::cli
