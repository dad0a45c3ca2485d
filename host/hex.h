// Bytes as hexadecimal text, two digits a byte in memory order: IDs, states
// and samples in messages and in the files a host writes.
#pragma once

#include <cstddef>
#include <string>

namespace vhost {

inline std::string hex(const void* bytes, size_t n = 16, bool upper = false)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        unsigned b = static_cast<const unsigned char*>(bytes)[i];
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

} // namespace vhost
