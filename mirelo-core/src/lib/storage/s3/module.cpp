// The S3 module's entry: everything behind it reaches libcurl, libcrypto and pugixml, which
// the program therefore maps only when a room is an S3 one.
#include "storage/s3/module.hpp"

#include <memory>

#include "storage/s3/service.hpp"

namespace mirelo::storage::s3 {

namespace {

Result<Operator> open_service(const RoomUri& uri) {
    const Environment env = process_environment();
    auto config = parse_s3_config(uri, env);
    if (!config) return std::unexpected(config.error());
    return Operator(std::make_shared<S3Service>(std::move(*config), env));
}

}  // namespace

}  // namespace mirelo::storage::s3

extern "C" mirelo::storage::s3::Opener mirelo_s3_opener() { return &mirelo::storage::s3::open_service; }
