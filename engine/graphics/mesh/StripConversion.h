#pragma once
// Index-buffer utilities shared by mesh code and other geometry: counting the real triangles
// of a strip, expanding a strip into a triangle list, and turning a list into one strip.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

// Positions k in 0..n-3 whose three indices are pairwise different (0 below 3 indices).
int CountStripTriangles(const uint16_t* indices, int n);
// Appends one triangle per such position: (v[k], v[k+1], v[k+2]) for even k, (v[k+1], v[k],
// v[k+2]) for odd k. The out list grows by 3 x CountStripTriangles.
void ConvertStripToTriangleList(const uint16_t* indices, int n, dynamic_array<uint16_t>& out);
void ConvertStripToTriangleList32(const uint16_t* indices, int n, dynamic_array<int32_t>& out);
// Writes the triangles of the strip into `out`, which has room for 3 x CountStripTriangles
// values; answers how many values were written. The one routine behind the two above and the
// mesh code's triangle extraction and triangle-list copies.
template <typename T> int WriteStripTriangles(const uint16_t* indices, int n, T* out);
// Out emptied; true with out holding exactly the single strip of the n / 3 triangles.
bool TrianglesToSingleStrip(const int32_t* indices, int n, dynamic_array<int32_t>& out);

template <typename T> int WriteStripTriangles(const uint16_t* v, int n, T* out)
{
    int written = 0;
    for (int k = 0; k + 2 < n; ++k)
    {
        const uint16_t a = v[k], b = v[k + 1], c = v[k + 2];
        if (a == b || a == c || b == c)
            continue;
        if ((k & 1) == 0)
        {
            out[written++] = T(a);
            out[written++] = T(b);
        }
        else
        {
            out[written++] = T(b);
            out[written++] = T(a);
        }
        out[written++] = T(c);
    }
    return written;
}
