#pragma once
// QuarnEngine.Random: the managed front of the native random generator. Everything but the
// integer range overload is an internal call.
#include <cstdint>

namespace managed
{
class Image;
}

namespace QuarnEngine
{
struct Random
{
    static void InitState(int32_t seed);
    static float Range(float min, float max);
    // Upper bound excluded; forwarded unchanged to the native RandomRangeInt.
    static int32_t Range(int32_t min, int32_t max);
    static int32_t RandomRangeInt(int32_t min, int32_t max);
    static float get_value();
};

void RegisterRandom(managed::Image& image);
} // namespace QuarnEngine
