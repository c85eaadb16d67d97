// Any input either fails to read cleanly or reads as a Message whose compact text reads back
// as the same Message and is rewritten to the same bytes.
#include <mirelo/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto read = mirelo::read_message_json(input);
    if (!read) {
        // A failure always points into the input or just past its end.
        if (read.error().line() == 0 || read.error().column() == 0 || read.error().column() > size + 1)
            std::abort();
        return 0;
    }
    const auto json = mirelo::message_to_json(*read);
    if (!json) std::abort();
    const auto again = mirelo::read_message_json(*json);
    if (!again || *again != *read) std::abort();
    const auto rewritten = mirelo::message_to_json(*again);
    if (!rewritten || *rewritten != *json) std::abort();
    return 0;
}
