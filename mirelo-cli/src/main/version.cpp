/*
 * Pastes the version macro between literals to form the printed version line.
 */
#include "version.hpp"

namespace mirelo::cli {

const char* version_line() { return "mirelo-cli " MIRELO_VERSION "\n"; }

}  // namespace mirelo::cli
