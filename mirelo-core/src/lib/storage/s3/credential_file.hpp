// Reading the files that credentials come from (the shared credentials and config files, the
// web identity and container token files): whatever a variable points at, the read ends.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <mirelo/storage/operator.hpp>

namespace mirelo::storage::s3 {

// Far above any real credentials file, config file or token (kilobytes), so that only a path
// to something endless, such as /dev/zero, is refused.
inline constexpr std::size_t k_max_credential_file = 1024 * 1024;

// The file's bytes, or nothing when it cannot be opened or read (a missing file is simply
// absent). ConfigInvalid, naming `what` and the path but nothing of the content, when it holds
// more than k_max_credential_file bytes. A FIFO without a writer reads as empty at once; a pipe
// with a writer (a shell's process substitution) is read to its end.
Result<std::optional<std::string>> read_credential_file(const std::string& path, std::string_view what);

}  // namespace mirelo::storage::s3
