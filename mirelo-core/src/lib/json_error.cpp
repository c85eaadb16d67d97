/*
 * Formats a JSON failure as a sentence with line and column, or as a debug form with them.
 */
#include <mirelo/json.hpp>

namespace mirelo {

std::string JsonError::text() const {
    return m_what + " at line " + std::to_string(m_line) + " column " + std::to_string(m_column);
}

std::string JsonError::debug() const {
    return "Error(\"" + m_what + "\", line: " + std::to_string(m_line) +
           ", column: " + std::to_string(m_column) + ")";
}

}  // namespace mirelo
