// Checks for the fixed-size text arrays of the records a host hands in: what
// was written, and that nothing beyond it was.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/hex.h"

namespace testhost {

template <typename T>
void fillBytes(T& record, uint8_t byte = 0xFF)
{
    std::memset(static_cast<void*>(&record), byte, sizeof record);
}

inline std::string utf8(const char16_t* s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n && s[i]; ++i)
        out += s[i] < 0x80 ? static_cast<char>(s[i]) : '?';
    return out;
}

// An 8-bit text written with its terminator and nothing after it: the rest of
// the array still holds `fill`.
template <size_t N>
::testing::AssertionResult text8Then(const char (&field)[N], const char* text, uint8_t fill = 0xFF)
{
    size_t len = std::strlen(text);
    if (len + 1 > N)
        return ::testing::AssertionFailure() << "expected text longer than the field";
    if (std::memcmp(field, text, len + 1) != 0)
        return ::testing::AssertionFailure()
               << "text is \"" << std::string(field, strnlen(field, N)) << "\", expected \"" << text << "\"";
    for (size_t i = len + 1; i < N; ++i)
        if (static_cast<uint8_t>(field[i]) != fill)
            return ::testing::AssertionFailure() << "byte " << i << " after the terminator changed to "
                                                 << static_cast<int>(static_cast<uint8_t>(field[i]));
    return ::testing::AssertionSuccess();
}

// A UTF-16 text followed by zero units to the end of the array.
template <size_t N>
::testing::AssertionResult textWZeroFilled(const char16_t (&field)[N], const char16_t* text)
{
    size_t len = std::char_traits<char16_t>::length(text);
    if (len + 1 > N)
        return ::testing::AssertionFailure() << "expected text longer than the field";
    for (size_t i = 0; i < len; ++i)
        if (field[i] != text[i])
            return ::testing::AssertionFailure()
                   << "text is \"" << utf8(field, N) << "\", expected \"" << utf8(text, len) << "\"";
    for (size_t i = len; i < N; ++i)
        if (field[i] != 0)
            return ::testing::AssertionFailure() << "unit " << i << " is " << static_cast<int>(field[i]) << ", not 0";
    return ::testing::AssertionSuccess();
}

template <typename T>
::testing::AssertionResult allBytes(const T& record, uint8_t byte = 0xFF)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    for (size_t i = 0; i < sizeof record; ++i)
        if (p[i] != byte)
            return ::testing::AssertionFailure() << "byte " << i << " changed to " << static_cast<int>(p[i]);
    return ::testing::AssertionSuccess();
}

inline std::string hex16(const void* p) { return vhost::hex(p, 16); }

} // namespace testhost
