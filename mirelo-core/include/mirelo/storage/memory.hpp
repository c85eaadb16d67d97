// The in-memory service: a fresh, empty object store per handle, gone with the handle.
#pragma once

#include <optional>
#include <string>

#include <mirelo/storage/operator.hpp>

namespace mirelo::storage {

Operator open_memory(std::optional<std::string> root = std::nullopt);

}  // namespace mirelo::storage
