/*
 * The debug text shows the access key id, while the secret and any token print as <redacted>.
 */
#include "storage/s3/credentials.hpp"

namespace mirelo::storage::s3 {

std::string Credentials::debug() const {
    return "Credentials { access_key_id: \"" + access_key_id +
           "\", secret_access_key: <redacted>, session_token: " + (session_token ? "<redacted>" : "None") +
           " }";
}

}  // namespace mirelo::storage::s3
