#pragma once
// Decimal texts of small numbers from tables made once (the same string object every time),
// so the logger's time fields cost no allocation.
#include <cstdint>
#include "platform/managed/Runtime.h"

namespace VelmoraLua
{
struct NumberStrings
{
    // 0..99 as exactly two digits ("07"); any other n as its plain decimal text, a new string.
    static managed::Ref<managed::String> TwoDigits(int32_t n);
    // 0..99 from the tables; any other n (negative included) as a new string.
    static managed::Ref<managed::String> Text(int32_t n);
};
} // namespace VelmoraLua
