#include "lua/bind/AudioSourceBind.h"

#include "platform/managed/Runtime.h"

#include <string>

namespace audiosourcebind_detail
{
// An analysis reads a frame's worth of samples (a spectrum at most 8192); sixteen million (over
// five minutes of 48 kHz) is far past any, and a count over it is a script's mistake, refused
// before the engine's fatal out-of-memory path.
constexpr int32_t kMaxSamples = 1 << 24;
managed::Ref<managed::Array> FloatArray(int32_t length, const char* member)
{
    if (length < 0)
        managed::RaiseException("System", "OverflowException", "Arithmetic operation resulted in an overflow.");
    if (length > kMaxSamples)
    {
        const std::string message = std::string("AudioSource.") + member + " numSamples " + std::to_string(length) +
                                    " is over the most it reads (16777216).";
        managed::RaiseException("System", "ArgumentOutOfRangeException", message.c_str());
    }
    return managed::Array::New(managed::Corlib().single, uint64_t(length));
}
} // namespace audiosourcebind_detail

namespace VelmoraLua
{
managed::Ref<managed::Array> AudioSourceBind::GetOutputData(managed::Object* source, int32_t numSamples, int32_t channel)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::Array*, int32_t)> call(
        "QuarnEngine.AudioSource::GetOutputDataHelper");
    managed::Ref<managed::Array> samples = audiosourcebind_detail::FloatArray(numSamples, "GetOutputData");
    call(source, samples.Get(), channel);
    return samples;
}

managed::Ref<managed::Array> AudioSourceBind::GetSpectrumData(managed::Object* source, int32_t numSamples,
                                                             int32_t channel, int32_t window)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::Array*, int32_t, int32_t)> call(
        "QuarnEngine.AudioSource::GetSpectrumDataHelper");
    managed::Ref<managed::Array> samples = audiosourcebind_detail::FloatArray(numSamples, "GetSpectrumData");
    call(source, samples.Get(), channel, window);
    return samples;
}

bool AudioSourceBind::GetSpatializerFloat(managed::Object* source, int32_t index, float& value)
{
    static managed::InternalCall<bool (*)(managed::Object*, int32_t, float*)> call(
        "QuarnEngine.AudioSource::GetSpatializerFloat");
    return call(source, index, &value);
}

bool AudioSourceBind::GetAmbisonicDecoderFloat(managed::Object* source, int32_t index, float& value)
{
    static managed::InternalCall<bool (*)(managed::Object*, int32_t, float*)> call(
        "QuarnEngine.AudioSource::GetAmbisonicDecoderFloat");
    return call(source, index, &value);
}
} // namespace VelmoraLua
