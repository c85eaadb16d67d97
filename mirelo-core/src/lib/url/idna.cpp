/*
 * Loads libidn2 at run time and converts domains to ASCII through the two functions it looks up
 * there. process_idna loads it once per process and hands the same result to every caller, the
 * load failure included.
 */
#include "url/idna.hpp"

#include <dlfcn.h>
#include <idn2.h>

#include <type_traits>

#include "loader_error.hpp"

namespace mirelo::url {

namespace {

std::unexpected<UrlError> unavailable() {
    return std::unexpected(
        UrlError(UrlError::Kind::IdnaUnavailable, "load-libidn2").with_source(last_loader_error()));
}

}  // namespace

std::expected<Idna, UrlError> Idna::load(const char* soname) {
    // Checked against the header, so that a change of the library's interface fails the build.
    static_assert(std::is_same_v<ToAscii, decltype(&idn2_to_ascii_8z)>);
    static_assert(std::is_same_v<Free, decltype(&idn2_free)>);
    // RTLD_NOW resolves all symbols at load, so a library whose dependencies are missing fails
    // here rather than on a later call.
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return unavailable();
    void* to_ascii = ::dlsym(library, "idn2_to_ascii_8z");
    // idn2_free is looked up only once the converter has been found; if either lookup fails, the
    // same IdnaUnavailable results.
    void* free = to_ascii != nullptr ? ::dlsym(library, "idn2_free") : nullptr;
    if (free == nullptr) return unavailable();
    return Idna(reinterpret_cast<ToAscii>(to_ascii), reinterpret_cast<Free>(free));
}

std::expected<std::string, UrlError> Idna::to_ascii(const std::string& domain) const {
    char* output = nullptr;
    const int status = m_to_ascii(domain.c_str(), &output, IDN2_NONTRANSITIONAL);
    // The text is copied before m_free releases the library's buffer; a failed call leaves it
    // empty.
    std::string result = status == IDN2_OK && output != nullptr ? output : "";
    m_free(output);
    if (status != IDN2_OK) return std::unexpected(UrlError(UrlError::Kind::IdnaError, "domain-to-ASCII"));
    return result;
}

const std::expected<Idna, UrlError>& process_idna() {
    // A function-local static is initialized once, even when the first calls come concurrently, so
    // a failed load is not retried.
    static const std::expected<Idna, UrlError> idna = Idna::load(k_idn2_soname);
    return idna;
}

}  // namespace mirelo::url
