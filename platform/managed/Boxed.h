#pragma once
// Equality and hashing as the core library's default comparer does them (Object.Equals and
// GetHashCode, by value for boxes and strings), shared by the collections.
#include <cstdint>
#include <cstring>
#include <type_traits>
#include "platform/managed/Object.h"

namespace managed
{
// Null-safe Object.Equals(a, b).
bool ObjectEquals(const Object* a, const Object* b);
// 0 for null, the object's GetHashCode otherwise.
int32_t ObjectHash(const Object* o);

// The primitives' GetHashCode as the core library computes it.
inline int32_t PrimitiveHash(bool v) { return v ? 1 : 0; }
inline int32_t PrimitiveHash(char16_t v) { return int32_t(uint32_t(v) | (uint32_t(v) << 16)); }
inline int32_t PrimitiveHash(int8_t v) { return int32_t(v) ^ int32_t(uint32_t(int32_t(v)) << 8); }
inline int32_t PrimitiveHash(uint8_t v) { return int32_t(v); }
inline int32_t PrimitiveHash(int16_t v) { return int32_t(uint32_t(uint16_t(v)) | (uint32_t(int32_t(v)) << 16)); }
inline int32_t PrimitiveHash(uint16_t v) { return int32_t(v); }
inline int32_t PrimitiveHash(int32_t v) { return v; }
inline int32_t PrimitiveHash(uint32_t v) { return int32_t(v); }
inline int32_t PrimitiveHash(int64_t v) { return int32_t(uint32_t(uint64_t(v))) ^ int32_t(uint64_t(v) >> 32); }
inline int32_t PrimitiveHash(uint64_t v) { return int32_t(uint32_t(v)) ^ int32_t(v >> 32); }
inline int32_t PrimitiveHash(long long v) { return PrimitiveHash(int64_t(v)); }
inline int32_t PrimitiveHash(unsigned long long v) { return PrimitiveHash(uint64_t(v)); }
inline int32_t PrimitiveHash(float v)
{
    if (v == 0)
        return 0; // +0 and -0 are equal
    int32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}
inline int32_t PrimitiveHash(double v)
{
    if (v == 0)
        return 0;
    int64_t bits;
    std::memcpy(&bits, &v, 8);
    return int32_t(bits) ^ int32_t(bits >> 32);
}
// Floats: NaN equals NaN, +0 equals -0 (Single.Equals / Double.Equals).
template <typename T>
inline bool PrimitiveEquals(T a, T b)
{
    if constexpr (std::is_floating_point_v<T>)
        return a == b || (a != a && b != b);
    else
        return a == b;
}
} // namespace managed
