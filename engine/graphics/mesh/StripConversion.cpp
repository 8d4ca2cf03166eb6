#include "engine/graphics/mesh/StripConversion.h"

#include "engine/graphics/mesh/TriangleStripper.h"

int CountStripTriangles(const uint16_t* v, int n)
{
    int count = 0;
    for (int k = 0; k + 2 < n; ++k)
        if (v[k] != v[k + 1] && v[k] != v[k + 2] && v[k + 1] != v[k + 2])
            ++count;
    return count;
}

void ConvertStripToTriangleList(const uint16_t* indices, int n, dynamic_array<uint16_t>& out)
{
    const size_t before = out.size();
    out.resize_initialized(before + 3 * size_t(CountStripTriangles(indices, n)), 0);
    WriteStripTriangles(indices, n, out.data() + before);
}

void ConvertStripToTriangleList32(const uint16_t* indices, int n, dynamic_array<int32_t>& out)
{
    const size_t before = out.size();
    out.resize_initialized(before + 3 * size_t(CountStripTriangles(indices, n)), 0);
    WriteStripTriangles(indices, n, out.data() + before);
}

bool TrianglesToSingleStrip(const int32_t* indices, int n, dynamic_array<int32_t>& out)
{
    out.clear();
    if (n <= 0 || indices == nullptr)
        return false;
    TriangleStripper stripper;
    if (!stripper.Init(uint32_t(n / 3), nullptr, reinterpret_cast<const uint32_t*>(indices)))
        return false;
    StripResult result;
    if (!stripper.Compute(result) || result.stripCount != 1)
        return false;
    const uint32_t length = result.stripLengths[0];
    out.reserve(length);
    out.assign(reinterpret_cast<const int32_t*>(result.indices), reinterpret_cast<const int32_t*>(result.indices) + length);
    return true;
}
