// The program's name, version and about text, as the command tree shows them.
#pragma once

namespace mirelo::cli {

inline constexpr const char* k_program_name = "mirelo-cli";
inline constexpr const char* k_version = MIRELO_VERSION;
inline constexpr const char* k_about = "A local temporary agent room conversation log";

}  // namespace mirelo::cli
