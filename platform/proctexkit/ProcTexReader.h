#pragma once
// Bounds-checked little-endian reading and writing of the kit's package and blob forms.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace proctexkit
{
inline uint32_t FromLittle(uint32_t v)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap32(v);
#else
    return v;
#endif
}

class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : m_Data(data), m_Size(data != nullptr ? size : 0) {}
    size_t Position() const { return m_Pos; }
    size_t Remaining() const { return m_Size - m_Pos; }
    // Whether count records of at least minBytes each can still follow.
    bool Fits(uint64_t count, uint64_t minBytes) const { return count * minBytes <= Remaining(); }
    bool Bytes(void* out, size_t n)
    {
        if (n > Remaining())
            return false;
        if (n != 0)
            std::memcpy(out, m_Data + m_Pos, n);
        m_Pos += n;
        return true;
    }
    bool U8(uint8_t& v) { return Bytes(&v, 1); }
    bool U32(uint32_t& v)
    {
        if (!Bytes(&v, 4))
            return false;
        v = FromLittle(v);
        return true;
    }
    bool I32(int32_t& v)
    {
        uint32_t u = 0;
        if (!U32(u))
            return false;
        std::memcpy(&v, &u, 4);
        return true;
    }
    bool U64(uint64_t& v)
    {
        uint32_t lo = 0, hi = 0;
        if (!U32(lo) || !U32(hi))
            return false;
        v = (uint64_t(hi) << 32) | lo;
        return true;
    }
    bool F32(float& v)
    {
        uint32_t u = 0;
        if (!U32(u))
            return false;
        std::memcpy(&v, &u, 4);
        return true;
    }
    bool String(std::string& s, uint32_t maxBytes)
    {
        uint32_t n = 0;
        if (!U32(n) || n > maxBytes || n > Remaining())
            return false;
        s.assign(reinterpret_cast<const char*>(m_Data + m_Pos), n);
        m_Pos += n;
        return true;
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Pos = 0;
};

class Writer
{
public:
    explicit Writer(std::vector<uint8_t>& out) : m_Out(out) {}
    // Grown, then copied into: a range insert at the end of a just-cleared vector is flagged by
    // GCC 12 at -O3 (a false -Warray-bounds on the inlined move of the old contents).
    void Bytes(const void* p, size_t n)
    {
        if (n == 0)
            return;
        const size_t at = m_Out.size();
        m_Out.resize(at + n);
        std::memcpy(m_Out.data() + at, p, n);
    }
    void U8(uint8_t v) { m_Out.push_back(v); }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_Out.push_back(uint8_t(v >> (8 * i)));
    }
    void U64(uint64_t v)
    {
        U32(uint32_t(v));
        U32(uint32_t(v >> 32));
    }
    void F32(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        U32(u);
    }
    void String(const std::string& s)
    {
        U32(static_cast<uint32_t>(s.size()));
        Bytes(s.data(), s.size());
    }

private:
    std::vector<uint8_t>& m_Out;
};
} // namespace proctexkit
