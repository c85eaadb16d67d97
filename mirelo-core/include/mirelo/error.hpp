// The core's one error type, MireloError, and the small interface every error of this
// program shares so the front end can walk a chain of causes without knowing the types.
#pragma once

#include <memory>
#include <string>
#include <variant>

namespace mirelo {

// An error that can be shown to a user and may have been caused by another error.
// Errors are values: implementations are copyable or movable and own everything they show.
class ChainedError {
public:
    virtual ~ChainedError() = default;
    // The display form: one text, never including the cause's own text.
    virtual std::string text() const = 0;
    // The developer form, for logs and test failures; never shown in the report.
    virtual std::string debug() const = 0;
    // The error behind this one, or nullptr. Owned by this error.
    virtual const ChainedError* cause() const { return nullptr; }

protected:
    ChainedError() = default;
    ChainedError(const ChainedError&) = default;
    ChainedError& operator=(const ChainedError&) = default;
    ChainedError(ChainedError&&) = default;
    ChainedError& operator=(ChainedError&&) = default;
};

namespace storage {
class StorageError;
}
class JsonError;

// The core's refusals of bad input, and the two wrappers of lower layers' errors.
class MireloError final : public ChainedError {
public:
    struct EmptySpeaker {};
    struct UnsafeSpeaker {};
    // The value as the caller gave it; the text shows it in display form.
    struct InvalidMessageId {
        std::string value;
    };
    struct MissingMessageBody {};
    struct DuplicateStdinBody {};
    struct Storage {
        std::shared_ptr<const storage::StorageError> error;
    };
    struct Json {
        std::shared_ptr<const JsonError> error;
    };
    using Variant = std::variant<EmptySpeaker, UnsafeSpeaker, InvalidMessageId, MissingMessageBody,
                                 DuplicateStdinBody, Storage, Json>;

    MireloError(Variant v) : m_variant(std::move(v)) {}  // NOLINT: implicit by design
    // Conversions of lower layers' errors, wrapping them unchanged.
    MireloError(storage::StorageError e);  // NOLINT
    MireloError(JsonError e);              // NOLINT

    static MireloError empty_speaker() { return {EmptySpeaker{}}; }
    static MireloError unsafe_speaker() { return {UnsafeSpeaker{}}; }
    static MireloError invalid_message_id(std::string value) { return {InvalidMessageId{std::move(value)}}; }
    static MireloError missing_message_body() { return {MissingMessageBody{}}; }
    static MireloError duplicate_stdin_body() { return {DuplicateStdinBody{}}; }

    const Variant& variant() const { return m_variant; }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(m_variant);
    }
    // The wrapped storage error, or nullptr for every other variant.
    const storage::StorageError* storage_error() const;

    std::string text() const override;
    std::string debug() const override;
    const ChainedError* cause() const override;

private:
    Variant m_variant;
};

// Fixed name of the storage layer, part of every storage failure users see.
inline constexpr const char* k_storage_layer_name = "Storage";

}  // namespace mirelo
