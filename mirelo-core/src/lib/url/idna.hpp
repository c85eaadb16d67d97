// Domain to ASCII through libidn2, loaded on the first domain that needs it: runs that never
// meet one, every local room among them, map neither it nor the libunistring under it.
#pragma once

#include <expected>
#include <string>

#include "url/url_error.hpp"

namespace mirelo::url {

// The soname of the libidn2 whose interface this code was built against.
inline constexpr const char* k_idn2_soname = "libidn2.so.0";

class Idna {
public:
    // Loads the library named `soname`. IdnaUnavailable, with the dynamic loader's text as
    // cause, when it does not load or lacks the calls used here. A loaded library stays loaded.
    static std::expected<Idna, UrlError> load(const char* soname);

    // Non-transitional UTS 46 processing without the STD3 rules. IdnaError when refused.
    std::expected<std::string, UrlError> to_ascii(const std::string& domain) const;

private:
    using ToAscii = int (*)(const char* input, char** output, int flags);
    using Free = void (*)(void* pointer);

    Idna(ToAscii convert, Free release) : m_to_ascii(convert), m_free(release) {}

    ToAscii m_to_ascii;
    Free m_free;
};

// The process's libidn2, loaded by k_idn2_soname on the first call; a failure to load it is
// kept and given to later calls too.
const std::expected<Idna, UrlError>& process_idna();

}  // namespace mirelo::url
