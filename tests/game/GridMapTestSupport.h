#pragma once
// Grid maps for tests and benchmarks: cells compressed with the LZMA SDK's encoder (5-byte
// properties header, raw stream, end marker unless asked otherwise) and base64-encoded.
#include <lzma/LzmaEnc.h>
#include <cstdint>
#include <new>
#include <string>
#include <vector>
#include "engine/core/utility/Base64.h"

namespace gridmap_test
{
inline void* EncoderAlloc(void*, size_t size)
{
    return ::operator new(size);
}
inline void EncoderFree(void*, void* p)
{
    ::operator delete(p);
}

inline std::vector<uint8_t> Compress(const std::vector<uint8_t>& cells, bool endMark = true)
{
    ISzAlloc alloc = {EncoderAlloc, EncoderFree};
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.dictSize = 1 << 20;
    std::vector<uint8_t> out(cells.size() + cells.size() / 2 + 1024);
    SizeT destLen = out.size() - LZMA_PROPS_SIZE;
    SizeT propsSize = LZMA_PROPS_SIZE;
    const SRes res = LzmaEncode(out.data() + LZMA_PROPS_SIZE, &destLen, cells.data(), cells.size(), &props, out.data(),
                                &propsSize, endMark ? 1 : 0, nullptr, &alloc, &alloc);
    if (res != SZ_OK)
        return {};
    out.resize(destLen + LZMA_PROPS_SIZE);
    return out;
}

inline std::string Base64(const std::vector<uint8_t>& bytes)
{
    std::string text(Base64EncodedLength(bytes.size()), '\0');
    Base64Encode(bytes.data(), bytes.size(), text.data());
    return text;
}

// A map drawn as rows: '#' kind 0, '.' kind 1, a digit that kind.
struct Map
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> cells;

    Map(int32_t w, int32_t h, uint8_t fill) : width(w), height(h), cells(size_t(w) * size_t(h), fill) {}
    explicit Map(const std::vector<std::string>& rows)
        : width(int32_t(rows.empty() ? 0 : rows[0].size())), height(int32_t(rows.size()))
    {
        for (const std::string& row : rows)
            for (char c : row)
                cells.push_back(c == '#' ? 0 : c == '.' ? 1 : uint8_t(c - '0'));
    }
    void Set(int32_t x, int32_t y, uint8_t kind) { cells[size_t(x) + size_t(y) * size_t(width)] = kind; }
    std::string Text() const { return Base64(Compress(cells)); }
};
} // namespace gridmap_test
