/*
 * Builds the variable lookups: one over the real environment, one over a captured map, and a
 * filter that turns an empty value into none.
 */
#include "storage/s3/environment.hpp"

#include <cstdlib>

namespace mirelo::storage::s3 {

Environment process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        // The value is copied into a string at once instead of keeping getenv's pointer.
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

Environment fixed_environment(std::map<std::string, std::string, std::less<>> variables) {
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        // std::less<> lets find take the string_view without a temporary string.
        const auto it = variables.find(name);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    };
}

std::optional<std::string> non_empty(const Environment& env, std::string_view name) {
    auto value = env(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

}  // namespace mirelo::storage::s3
