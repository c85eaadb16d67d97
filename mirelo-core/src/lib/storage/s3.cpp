#include <mirelo/storage/s3.hpp>

#include <memory>

#include "storage/s3/service.hpp"

namespace mirelo::storage {

Result<Operator> open_s3(const RoomUri& uri) {
    const s3::Environment env = s3::process_environment();
    auto config = s3::parse_s3_config(uri, env);
    if (!config) return std::unexpected(config.error());
    return Operator(std::make_shared<s3::S3Service>(std::move(*config), env));
}

}  // namespace mirelo::storage
