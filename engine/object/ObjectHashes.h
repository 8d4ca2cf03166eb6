#pragma once
// The hash functions of the object model's tables: Robert Jenkins' 32-bit integer mix for
// instance ids and ClassIDs, 32-bit FNV-1a for class names.
#include <cstdint>
#include <cstring>

inline uint32_t JenkinsHash32(uint32_t a)
{
    a = (a + 0x7ed55d16u) + (a << 12);
    a = (a ^ 0xc761c23cu) ^ (a >> 19);
    a = (a + 0x165667b1u) + (a << 5);
    a = (a + 0xd3a2646cu) ^ (a << 9);
    a = (a + 0xfd7046c5u) + (a << 3);
    a = (a ^ 0xb55a4f09u) ^ (a >> 16);
    return a;
}

inline uint32_t FNV1aHash32(const char* text)
{
    uint32_t h = 0x811c9dc5u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
    {
        h ^= *p;
        h *= 16777619u;
    }
    return h;
}

struct IntegerJenkinsHash
{
    size_t operator()(int32_t key) const { return JenkinsHash32(static_cast<uint32_t>(key)); }
};

// Names are compared with strcmp; the null string is the table's empty key, so both
// functors accept it.
struct ClassNameHash
{
    size_t operator()(const char* name) const { return name != nullptr ? FNV1aHash32(name) : 0; }
};

struct ClassNameEqual
{
    bool operator()(const char* a, const char* b) const
    {
        if (a == nullptr || b == nullptr)
            return a == b;
        return std::strcmp(a, b) == 0;
    }
};
