#include <mirelo/room.hpp>

#include <mirelo/storage/fs.hpp>
#include <mirelo/storage/uri.hpp>

namespace mirelo {

std::expected<storage::Operator, MireloError> build_room_operator(std::string_view room) {
    // Any "://" makes the text a URI, even inside what would otherwise be a file name.
    storage::Result<storage::Operator> op =
        room.find("://") != std::string_view::npos
            ? storage::open_uri(room)
            : storage::open_fs({.root = std::string(room), .atomic_write_dir = std::nullopt});
    if (!op) return std::unexpected(MireloError(std::move(op.error())));
    return std::move(*op);
}

}  // namespace mirelo
