#include <mirelo/storage/s3.hpp>

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

#include <mirelo/io_error.hpp>

#include "loader_error.hpp"
#include "storage/s3_loader.hpp"
#include "text_error.hpp"

namespace mirelo::storage {

namespace {

StorageError load_failure(std::shared_ptr<const ChainedError> source) {
    return StorageError(ErrorKind::Unexpected, "failed to load the S3 service")
        .with_source(std::move(source));
}

StorageError loader_failure() { return load_failure(last_loader_error()); }

}  // namespace

Result<std::string> s3_module_path() {
    std::string exe(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", exe.data(), exe.size());
    if (length < 0)
        return std::unexpected(load_failure(std::make_shared<IoError>(IoError::from_errno(errno))));
    exe.resize(static_cast<std::size_t>(length));
    return exe.substr(0, exe.rfind('/') + 1) + MIRELO_S3_MODULE;
}

Result<s3::Opener> load_s3_module(const std::string& path) {
    // RTLD_NOW: a symbol that neither the module nor the executable defines fails the load
    // here, as an error, instead of ending the process at its first call.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return std::unexpected(loader_failure());
    void* entry = ::dlsym(handle, s3::k_module_entry);
    if (entry == nullptr) return std::unexpected(loader_failure());
    return reinterpret_cast<s3::Opener (*)()>(entry)();
}

Result<Operator> open_s3(const RoomUri& uri) {
    // Loaded on the first S3 room; a failure is kept and given to later rooms as well.
    static const Result<s3::Opener> opener = []() -> Result<s3::Opener> {
        auto path = s3_module_path();
        if (!path) return std::unexpected(std::move(path.error()));
        return load_s3_module(*path);
    }();
    if (!opener) return std::unexpected(opener.error());
    return (*opener)(uri);
}

}  // namespace mirelo::storage
