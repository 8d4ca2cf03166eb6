#pragma once
// QuarnEngine.AudioSource's members that the wrapper lists cannot call as they stand: the
// analysis calls answer a new array of the asked length (scripts have no float array of their own
// to fill), and the spatializer and ambisonic reads write their value through a pointer.
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class Array;
}

namespace VelmoraLua
{
struct AudioSourceBind
{
    // A new array of `numSamples` floats filled by the source's output (or spectrum) read; a
    // negative length raises the runtime's overflow error as a managed array of it would.
    static managed::Ref<managed::Array> GetOutputData(managed::Object* source, int32_t numSamples, int32_t channel);
    static managed::Ref<managed::Array> GetSpectrumData(managed::Object* source, int32_t numSamples, int32_t channel,
                                                        int32_t window);
    static bool GetSpatializerFloat(managed::Object* source, int32_t index, float& value);
    static bool GetAmbisonicDecoderFloat(managed::Object* source, int32_t index, float& value);
};
} // namespace VelmoraLua
