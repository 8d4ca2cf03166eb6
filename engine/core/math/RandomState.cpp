#include "engine/core/math/RandomState.h"

#include <ctime>

namespace
{
RandomState s_GlobalRandomState;

struct GlobalRandomSeeder
{
    GlobalRandomSeeder() { SeedRandomState(s_GlobalRandomState, static_cast<uint32_t>(std::time(nullptr))); }
} s_GlobalRandomSeeder;
} // namespace

RandomState& GetGlobalRandomState()
{
    return s_GlobalRandomState;
}

void SeedRandomState(RandomState& state, uint32_t seed)
{
    state.x = seed;
    state.y = state.x * 1812433253u + 1u;
    state.z = state.y * 1812433253u + 1u;
    state.w = state.z * 1812433253u + 1u;
}

void SeedRandomState4(RandomState4& state, uint32_t seed)
{
    for (int i = 0; i < 4; ++i)
    {
        RandomState lane;
        SeedRandomState(lane, seed + 367u * static_cast<uint32_t>(i));
        state.x[i] = lane.x;
        state.y[i] = lane.y;
        state.z[i] = lane.z;
        state.w[i] = lane.w;
    }
}
