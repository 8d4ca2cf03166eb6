#include "engine/core/math/HalfFloat.h"

uint32_t FloatToHalfTable[256];

void BuildFloatToHalfTable()
{
    for (int E = 0; E < 256; ++E)
    {
        const int e = E - 127;
        uint32_t base, shift;
        if (e <= -26)
        {
            base = 0;
            shift = 24;
        }
        else if (e <= -15)
        {
            base = 1u << (e + 25);
            shift = static_cast<uint32_t>(-2 - e);
        }
        else if (e <= 15)
        {
            base = static_cast<uint32_t>(e + 15) * 2048u;
            shift = 12;
        }
        else
        {
            base = 0xF800u;
            shift = E == 255 ? 12 : 24;
        }
        FloatToHalfTable[E] = base | (shift << 16);
    }
}

namespace
{
// The table is in place before main; any user of the table links this initializer in.
struct FloatToHalfTableInitializer
{
    FloatToHalfTableInitializer() { BuildFloatToHalfTable(); }
} s_FloatToHalfTableInitializer;
} // namespace
