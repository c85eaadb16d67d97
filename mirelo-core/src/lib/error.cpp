/*
 * Renders a MireloError in two forms: a message for users and a developer form with quoted values.
 * Storage and JSON errors sit behind shared pointers to const, so copies of a MireloError share
 * one wrapped error. storage_error and cause take that error back out of the variant. text names
 * only the failing layer for them, while cause hands the wrapped error on as a ChainedError.
 */
#include <mirelo/error.hpp>

#include <mirelo/display_text.hpp>
#include <mirelo/hex.hpp>
#include <mirelo/json.hpp>
#include <mirelo/storage/error.hpp>

namespace mirelo {

namespace {

// Merges the lambdas below into one visitor, so std::visit calls the one taking the held
// alternative. The deduction guide lets it be built from lambdas without naming their types.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The developer form of a text: between double quotes, the quote and the backslash escaped with
// a backslash, line feed, carriage return and tab as \n, \r and \t, other controls as \u{hex}.
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    out += "\\u{";
                    if (byte >= 0x10) out += k_hex_lower[byte >> 4];
                    out += k_hex_lower[byte & 0xf];
                    out += '}';
                } else {
                    // Bytes from 0x80 up are copied unchanged, so multibyte UTF-8 passes through
                    // whole.
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace

// The error moves into a shared const object, so copying a MireloError copies only a pointer.
MireloError::MireloError(storage::StorageError e)
    : m_variant(Storage{std::make_shared<const storage::StorageError>(std::move(e))}) {}

MireloError::MireloError(JsonError e) : m_variant(Json{std::make_shared<const JsonError>(std::move(e))}) {}

// Null for every alternative but a storage error, including a JSON one.
const storage::StorageError* MireloError::storage_error() const {
    const auto* s = std::get_if<Storage>(&m_variant);
    return s != nullptr ? s->error.get() : nullptr;
}

std::string MireloError::text() const {
    return std::visit(
        Overloaded{
            [](const EmptySpeaker&) -> std::string { return "speaker must not be empty"; },
            [](const UnsafeSpeaker&) -> std::string {
                return "speaker must contain at least one path-safe character: A-Z, a-z, 0-9, '_' or '-'";
            },
            [](const InvalidMessageId& e) { return "message id must be a UUIDv7: " + display_text(e.value); },
            [](const MissingMessageBody&) -> std::string {
                return "message body is required; pass positional text, --body/-b, --file/-f, or --stdin";
            },
            [](const DuplicateStdinBody&) -> std::string { return "message body can read stdin only once"; },
            [](const Storage&) { return std::string(k_storage_layer_name) + " operation failed"; },
            [](const Json&) -> std::string { return "JSON operation failed"; },
        },
        m_variant);
}

std::string MireloError::debug() const {
    return std::visit(
        Overloaded{
            [](const EmptySpeaker&) -> std::string { return "EmptySpeaker"; },
            [](const UnsafeSpeaker&) -> std::string { return "UnsafeSpeaker"; },
            [](const InvalidMessageId& e) { return "InvalidMessageId(" + debug_quoted(e.value) + ")"; },
            [](const MissingMessageBody&) -> std::string { return "MissingMessageBody"; },
            [](const DuplicateStdinBody&) -> std::string { return "DuplicateStdinBody"; },
            [](const Storage& e) { return "Storage(" + e.error->debug() + ")"; },
            [](const Json& e) { return "Json(" + e.error->debug() + ")"; },
        },
        m_variant);
}

// Only the two wrapped alternatives have a cause; all others end the chain.
const ChainedError* MireloError::cause() const {
    if (const auto* s = std::get_if<Storage>(&m_variant)) return s->error.get();
    if (const auto* j = std::get_if<Json>(&m_variant)) return j->error.get();
    return nullptr;
}

}  // namespace mirelo
