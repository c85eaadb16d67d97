// The 16-byte message id (a version-7 UUID). Ids order by their bytes from the first,
// which is creation-time order.
#pragma once

#include <array>
#include <compare>
#include <cstdint>

namespace mirelo {

struct MessageId {
    std::array<std::uint8_t, 16> bytes{};

    friend constexpr auto operator<=>(const MessageId&, const MessageId&) = default;
    friend constexpr bool operator==(const MessageId&, const MessageId&) = default;

    constexpr unsigned version() const { return static_cast<unsigned>(bytes[6] >> 4); }
};

}  // namespace mirelo
