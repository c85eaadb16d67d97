// The program's name and version, as the version line and help screens show them.
#pragma once

namespace mirelo::cli {

inline constexpr const char* k_program_name = "mirelo-cli";
inline constexpr const char* k_version = MIRELO_VERSION;
inline constexpr const char* k_about = "A local temporary agent room conversation log";

// "mirelo-cli 0.2.0\n"
const char* version_line();

}  // namespace mirelo::cli
