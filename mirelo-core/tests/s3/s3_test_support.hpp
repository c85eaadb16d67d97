// Shared pieces of the S3 service's tests: an environment that can reach nothing but the
// loopback stand-ins, and (from the storage tests) a way to run one asynchronous operation to
// its end.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "storage/s3/environment.hpp"
#include "support/storage_run.hpp"

namespace mirelo::testing {

inline constexpr const char* k_secret = "wJalrXUtnFEMI-test-secret-never-shown";

// No metadata service, no shared files, no home; a key pair in the environment unless
// `extra` replaces or removes it (an empty value removes the variable).
inline storage::s3::Environment isolated_environment(
    std::map<std::string, std::string, std::less<>> extra = {}, bool with_keys = true) {
    std::map<std::string, std::string, std::less<>> vars{
        {"AWS_EC2_METADATA_DISABLED", "true"},
        {"AWS_CONFIG_FILE", "/nonexistent/mirelo/config"},
        {"AWS_SHARED_CREDENTIALS_FILE", "/nonexistent/mirelo/credentials"},
    };
    if (with_keys) {
        vars["AWS_ACCESS_KEY_ID"] = "AKIDTEST";
        vars["AWS_SECRET_ACCESS_KEY"] = k_secret;
    }
    for (auto& [name, value] : extra) {
        if (value.empty())
            vars.erase(name);
        else
            vars[name] = value;
    }
    return storage::s3::fixed_environment(std::move(vars));
}

}  // namespace mirelo::testing
