#pragma once
// 128-bit identifier of builds, scenes and assets: four 32-bit words (serialized as four words).
#include <cstdint>

namespace core
{
struct StringStorageDefault;
template <typename T, typename Storage>
class basic_string;
typedef basic_string<char, StringStorageDefault> string;
} // namespace core

struct GUID
{
    uint32_t data[4];

    GUID() : data{0, 0, 0, 0} {}
    GUID(uint32_t a, uint32_t b, uint32_t c, uint32_t d) : data{a, b, c, d} {}

    bool IsValid() const { return (data[0] | data[1] | data[2] | data[3]) != 0; }

    friend bool operator==(const GUID& l, const GUID& r)
    {
        return l.data[0] == r.data[0] && l.data[1] == r.data[1] && l.data[2] == r.data[2] && l.data[3] == r.data[3];
    }
    friend bool operator!=(const GUID& l, const GUID& r) { return !(l == r); }
    friend bool operator<(const GUID& l, const GUID& r)
    {
        for (int i = 0; i < 4; ++i)
            if (l.data[i] != r.data[i])
                return l.data[i] < r.data[i];
        return false;
    }
};

// 32 lowercase hexadecimal digits: for each word in order, 8 digits from the least significant
// nibble to the most significant (0x12345678 gives "87654321"); an all-zero id prints 32 zeros.
core::string GUIDToString(const GUID& guid);
// The same text into 32 characters, no terminator.
void GUIDToChars(const GUID& guid, char* out32);
