#include "engine/scripting/api/Random.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
void Random::InitState(int32_t seed)
{
    static managed::InternalCall<void (*)(int32_t)> call("QuarnEngine.Random::InitState(System.Int32)");
    call(seed);
}

float Random::Range(float min, float max)
{
    static managed::InternalCall<float (*)(float, float)> call(
        "QuarnEngine.Random::Range(System.Single,System.Single)");
    return call(min, max);
}

int32_t Random::RandomRangeInt(int32_t min, int32_t max)
{
    static managed::InternalCall<int32_t (*)(int32_t, int32_t)> call(
        "QuarnEngine.Random::RandomRangeInt(System.Int32,System.Int32)");
    return call(min, max);
}

int32_t Random::Range(int32_t min, int32_t max) { return RandomRangeInt(min, max); }

float Random::get_value()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.Random::get_value()");
    return call();
}

void RegisterRandom(managed::Image& image)
{
    managed::Class* c = MakeStaticClass(image, "QuarnEngine", "Random");
    managed::AddMethod(c, "InitState", &Random::InitState);
    managed::AddMethod(c, "Range", static_cast<float (*)(float, float)>(&Random::Range));
    managed::AddMethod(c, "Range", static_cast<int32_t (*)(int32_t, int32_t)>(&Random::Range));
    managed::AddMethod(c, "get_value", &Random::get_value);
}
} // namespace QuarnEngine
