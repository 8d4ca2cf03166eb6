// The internal calls of QuarnEngine.AudioSource: each turns the managed object into the native
// source (raising NullReferenceException when there is none) and runs the source's operation
// with the checks and messages scripts get.
#include <cmath>
#include <cstring>
#include <string>
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/bindings/AudioScriptingClasses.h"
#include "engine/core/log/Log.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace audiosourcebindings_detail
{
typedef managed::Object MObj;

::AudioSource* Native(MObj* self)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(self));
    return native != nullptr && native->Is<::AudioSource>() ? static_cast<::AudioSource*>(native) : nullptr;
}

::AudioSource& Self(MObj* self)
{
    ::AudioSource* source = Native(self);
    if (source == nullptr)
        ScriptingRaiseNullReferenceForMissingObject();
    return *source;
}

MObj* Wrap(Object* object)
{
    return object != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(object)) : nullptr;
}

// The native object behind a managed argument, or null (null or destroyed).
Object* NativeOf(MObj* object)
{
    return object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
}

// A NaN takes the lower bound.
float Clamp(float v, float lo, float hi)
{
    return !(v >= lo) ? lo : (v > hi ? hi : v);
}

// First key's value (0 for an empty curve).
float FirstValue(const AnimationCurve& curve)
{
    return curve.GetKeyCount() > 0 ? curve.GetKey(0).value : 0.0f;
}

void SetSingleKey(AnimationCurve& curve, float value)
{
    Keyframe key(0.0f, value);
    curve.Assign(&key, &key + 1);
}

bool SameCurve(const AnimationCurve& a, const AnimationCurve& b)
{
    if (a.GetKeyCount() != b.GetKeyCount() || a.m_PreInfinity != b.m_PreInfinity ||
        a.m_PostInfinity != b.m_PostInfinity || a.m_RotationOrder != b.m_RotationOrder)
        return false;
    for (int i = 0; i < a.GetKeyCount(); ++i)
    {
        const Keyframe& x = a.GetKey(i);
        const Keyframe& y = b.GetKey(i);
        if (x.time != y.time || x.value != y.value || x.inSlope != y.inSlope || x.outSlope != y.outSlope)
            return false;
    }
    return true;
}

::AnimationCurve* NativeCurve(MObj* curve)
{
    const QuarnEngine::AnimationCurve* wrapper = ScriptingObjectAs<QuarnEngine::AnimationCurve>(curve);
    return wrapper != nullptr ? static_cast<::AnimationCurve*>(wrapper->m_Ptr) : nullptr;
}

#define QUARN_SOURCE_VALUE(NAME, TYPE, GET, SET)                                                                      \
    TYPE Get_##NAME(MObj* self) { return TYPE(Self(self).GET); }                                                      \
    void Set_##NAME(MObj* self, TYPE value) { Self(self).SET; }
QUARN_SOURCE_VALUE(volume, float, GetVolume(), SetVolume(value))
QUARN_SOURCE_VALUE(time, float, GetTime(), SetTime(value))
QUARN_SOURCE_VALUE(timeSamples, int32_t, GetTimeSamples(), SetTimeSamples(uint32_t(value)))
QUARN_SOURCE_VALUE(loop, bool, GetLoop(), SetLoop(value))
QUARN_SOURCE_VALUE(ignoreListenerVolume, bool, GetIgnoreListenerVolume(), SetIgnoreListenerVolume(value))
QUARN_SOURCE_VALUE(playOnAwake, bool, GetPlayOnAwake(), SetPlayOnAwake(value))
QUARN_SOURCE_VALUE(ignoreListenerPause, bool, GetIgnoreListenerPause(), SetIgnoreListenerPause(value))
QUARN_SOURCE_VALUE(velocityUpdateMode, int32_t, GetVelocityUpdateMode(), SetVelocityUpdateMode(value))
QUARN_SOURCE_VALUE(panStereo, float, GetStereoPan(), SetStereoPan(value))
QUARN_SOURCE_VALUE(spatialize, bool, GetSpatialize(), SetSpatialize(value))
QUARN_SOURCE_VALUE(spatializePostEffects, bool, GetSpatializePostEffects(), SetSpatializePostEffects(value))
QUARN_SOURCE_VALUE(bypassEffects, bool, GetBypassEffects(), SetBypassEffects(value))
QUARN_SOURCE_VALUE(bypassListenerEffects, bool, GetBypassListenerEffects(), SetBypassListenerEffects(value))
QUARN_SOURCE_VALUE(bypassReverbZones, bool, GetBypassReverbZones(), SetBypassReverbZones(value))
QUARN_SOURCE_VALUE(dopplerLevel, float, GetDopplerLevel(), SetDopplerLevel(value))
QUARN_SOURCE_VALUE(priority, int32_t, GetPriority(), SetPriority(value))
QUARN_SOURCE_VALUE(mute, bool, GetMute(), SetMute(value))
QUARN_SOURCE_VALUE(minDistance, float, GetMinDistance(), SetMinDistance(value))
QUARN_SOURCE_VALUE(maxDistance, float, GetMaxDistance(), SetMaxDistance(value))
QUARN_SOURCE_VALUE(rolloffMode, int32_t, GetRolloffMode(), SetRolloffMode(value))
#undef QUARN_SOURCE_VALUE

float Get_pitch(MObj* self)
{
    return Self(self).GetPitch();
}

void Set_pitch(MObj* self, float value)
{
    // Logged before the object check, with id 0 when the native source is gone.
    ::AudioSource* native = Native(self);
    int32_t id = native != nullptr ? native->GetInstanceID() : 0;
    if (std::isinf(value))
    {
        WriteLogEntry("Attempt to set pitch to infinite value from script ignored!", 0, __FILE__, __LINE__,
                      kLogModeWarning, id);
        return;
    }
    if (std::isnan(value))
    {
        WriteLogEntry("Attempt to set pitch to NaN value from script ignored!", 0, __FILE__, __LINE__,
                      kLogModeWarning, id);
        return;
    }
    Self(self).SetPitch(value);
}

MObj* Get_clip(MObj* self)
{
    return Wrap(Self(self).GetAudioClip());
}

void Set_clip(MObj* self, MObj* clip)
{
    ::AudioSource& source = Self(self);
    Object* native = NativeOf(clip);
    source.SetAudioClip(native != nullptr && native->Is<::AudioClip>() ? static_cast<::AudioClip*>(native) : nullptr);
}

MObj* Get_outputAudioMixerGroup(MObj* self)
{
    int32_t id = Self(self).GetOutputMixerGroupID();
    return id != 0 ? static_cast<MObj*>(InstanceIDToScriptingObject(id)) : nullptr;
}

void Set_outputAudioMixerGroup(MObj* self, MObj* group)
{
    ::AudioSource& source = Self(self);
    Object* native = NativeOf(group);
    source.SetOutputMixerGroupID(native != nullptr ? native->GetInstanceID() : 0);
}

float Get_spatialBlend(MObj* self)
{
    return FirstValue(Self(self).m_PanLevelCustomCurve);
}

void Set_spatialBlend(MObj* self, float value)
{
    SetSingleKey(Self(self).m_PanLevelCustomCurve, Clamp(value, 0.0f, 1.0f));
}

float Get_reverbZoneMix(MObj* self)
{
    return FirstValue(Self(self).m_ReverbZoneMixCustomCurve);
}

void Set_reverbZoneMix(MObj* self, float value)
{
    SetSingleKey(Self(self).m_ReverbZoneMixCustomCurve, Clamp(value, 0.0f, 1.1f));
}

float Get_spread(MObj* self)
{
    return FirstValue(Self(self).m_SpreadCustomCurve) * 360.0f;
}

void Set_spread(MObj* self, float value)
{
    SetSingleKey(Self(self).m_SpreadCustomCurve, Clamp(value, 0.0f, 360.0f) / 360.0f);
}

bool Get_isPlaying(MObj* self)
{
    return Self(self).IsPlaying();
}

bool Get_isVirtual(MObj* self)
{
    return Self(self).IsVirtual();
}

void Play(MObj* self, uint64_t delay)
{
    if (delay != 0)
    {
        ::AudioSource* native = Native(self);
        WriteLogEntry("Delayed playback via the optional argument of Play is deprecated. Use PlayDelayed instead!", 0,
                      __FILE__, __LINE__, kLogModeWarning, native != nullptr ? native->GetInstanceID() : 0);
    }
    Self(self).Play(-double(delay) / 44100.0);
}

void PlayDelayed(MObj* self, float delay)
{
    Self(self).Play(delay < 0.0f ? 0.0 : -double(delay));
}

void PlayScheduled(MObj* self, double time)
{
    // NaN schedules at once like a negative time.
    Self(self).Play(time > 0.0 ? time : 0.0);
}

void SetScheduledStartTime(MObj* self, double time)
{
    Self(self).SetScheduledStartTime(time);
}

void SetScheduledEndTime(MObj* self, double time)
{
    Self(self).SetScheduledEndTime(time);
}

void Stop(MObj* self)
{
    Self(self).Stop(true);
}

void Pause(MObj* self)
{
    Self(self).Pause();
}

void UnPause(MObj* self)
{
    Self(self).UnPause();
}

void PlayOneShot(MObj* self, MObj* clip, float volumeScale)
{
    ::AudioSource& source = Self(self);
    Object* native = NativeOf(clip);
    if (native == nullptr || !native->Is<::AudioClip>())
        return;
    source.PlayOneShot(static_cast<::AudioClip*>(native), volumeScale);
}

void SetCustomCurve(MObj* self, int32_t type, MObj* curve)
{
    ::AudioSource& source = Self(self);
    ::AnimationCurve* given = NativeCurve(curve);
    if (given == nullptr || given->GetKeyCount() == 0)
    {
        WriteLogEntry("AudioSource.SetCustomCurve must be passed an AnimationCurve with at least 1 element.", 0,
                      __FILE__, __LINE__, kLogModeError, source.GetInstanceID());
        return;
    }
    ::AnimationCurve* stored = source.GetCurve(type);
    if (stored == nullptr)
    {
        WriteLogEntry("Unknown AudioSourceCurveType passed to AudioSource.SetCustomCurve.", 0, __FILE__, __LINE__,
                      kLogModeError, source.GetInstanceID());
        return;
    }
    if (SameCurve(*given, *stored))
        return;
    stored->m_Curve.assign(given->m_Curve.begin(), given->m_Curve.end());
    stored->m_PreInfinity = given->m_PreInfinity;
    stored->m_PostInfinity = given->m_PostInfinity;
    stored->m_RotationOrder = given->m_RotationOrder;
    // The last key moves to time 1; a last key at 0 leaves non-finite times (a one-key curve
    // is read by its value alone).
    float factor = 1.0f / stored->GetKey(stored->GetKeyCount() - 1).time;
    for (int i = 0; i < stored->GetKeyCount(); ++i)
    {
        Keyframe& k = stored->GetKey(i);
        k.time *= factor;
        k.inSlope /= factor;
        k.outSlope /= factor;
    }
    stored->InvalidateCache();
    if (type == 0)
        source.IncreaseChangeCounter();
}

MObj* GetCustomCurve(MObj* self, int32_t type)
{
    ::AudioSource& source = Self(self);
    ::AnimationCurve* stored = source.GetCurve(type);
    if (stored == nullptr)
    {
        WriteLogEntry("Unknown AudioSourceCurveType passed to AudioSource.GetCustomCurve.", 0, __FILE__, __LINE__,
                      kLogModeError, source.GetInstanceID());
        return nullptr;
    }
    managed::Ref<QuarnEngine::AnimationCurve> result = managed::New<QuarnEngine::AnimationCurve>();
    ::AnimationCurve* curve = static_cast<::AnimationCurve*>(result->m_Ptr);
    if (curve != nullptr)
    {
        curve->Assign(stored->m_Curve.begin(), stored->m_Curve.end());
        curve->m_PreInfinity = 2;
        curve->m_PostInfinity = 2;
        curve->m_RotationOrder = 4;
        curve->InvalidateCache();
    }
    return managed::KeepLocal(result);
}

void GetOutputDataHelper(MObj* self, ScriptingArrayPtr samples, int32_t channel)
{
    ::AudioSource& source = Self(self);
    if (samples == nullptr)
        managed::ThrowNullReference();
    int32_t n = int32_t(ScriptingArrayLength(samples));
    if (n > 0)
        source.GetOutputData(static_cast<float*>(ScriptingArrayElementAddress(samples, 0, sizeof(float))), n, channel);
}

void GetSpectrumDataHelper(MObj* self, ScriptingArrayPtr samples, int32_t channel, int32_t window)
{
    ::AudioSource& source = Self(self);
    if (samples == nullptr)
        managed::ThrowNullReference();
    int32_t n = int32_t(ScriptingArrayLength(samples));
    if (n > 0)
        source.GetSpectrumData(static_cast<float*>(ScriptingArrayElementAddress(samples, 0, sizeof(float))), n, channel,
                               window);
}

bool SetSpatializerFloat(MObj* self, int32_t index, float value)
{
    return Self(self).SetSpatializerFloat(index, value);
}

bool GetSpatializerFloat(MObj* self, int32_t index, float* value)
{
    return Self(self).GetSpatializerFloat(index, value);
}

bool SetAmbisonicDecoderFloat(MObj* self, int32_t index, float value)
{
    return Self(self).SetAmbisonicDecoderFloat(index, value);
}

bool GetAmbisonicDecoderFloat(MObj* self, int32_t index, float* value)
{
    return Self(self).GetAmbisonicDecoderFloat(index, value);
}
// The call table is keyed by class and member name; a call's full name with its signature
// resolves to the same entry.
template <typename R, typename... A>
void RegisterSourceCall(const char* fullName, R (*function)(A...))
{
    std::string name(fullName, std::strcspn(fullName, "("));
    RegisterTypedInternalCall(name.c_str(), function);
}
} // namespace audiosourcebindings_detail

void RegisterAudioClipManagedMembers(managed::Image& image, managed::Class* clipClass);

namespace QuarnEngine
{
void RegisterAudioScriptingClasses(managed::Image& image)
{
    static bool registered = false;
    if (registered && AudioSource::StaticClass() != nullptr)
        return;
    registered = true;
    managed::Class* behaviour = RegisterBehaviourClass();
    managed::Class* audioBehaviour =
        managed::ClassBuilder<AudioBehaviour>(image, "QuarnEngine", "AudioBehaviour").Parent(behaviour).Get();
    managed::ClassBuilder<AudioSource>(image, "QuarnEngine", "AudioSource").Parent(audioBehaviour);
    managed::ClassBuilder<AudioListener>(image, "QuarnEngine", "AudioListener").Parent(audioBehaviour);
    managed::Class* clip =
        managed::ClassBuilder<AudioClip>(image, "QuarnEngine", "AudioClip").Parent(RegisterObjectClass()).Get();
    RegisterAudioClipManagedMembers(image, clip);
    managed::Class* object = RegisterObjectClass();
    managed::ClassBuilder<Audio::AudioMixer>(image, "QuarnEngine.Audio", "AudioMixer").Parent(object);
    managed::ClassBuilder<Audio::AudioMixerGroup>(image, "QuarnEngine.Audio", "AudioMixerGroup").Parent(object);
    managed::ClassBuilder<Audio::AudioMixerSnapshot>(image, "QuarnEngine.Audio", "AudioMixerSnapshot").Parent(object);
}
} // namespace QuarnEngine

void RegisterAudioScriptingCalls()
{
    namespace d = audiosourcebindings_detail;
    static bool assemblyHooked = false;
    if (!assemblyHooked)
    {
        assemblyHooked = true;
        managed::AddAssemblyRegistration("QuarnEngine.dll", &QuarnEngine::RegisterAudioScriptingClasses);
    }
    RegisterAudioClipScriptingCalls();
    RegisterAudioMixerScriptingCalls();
#define QUARN_REGISTER_SOURCE_VALUE(NAME, TYPE)                                                                       \
    d::RegisterSourceCall("QuarnEngine.AudioSource::get_" #NAME "()", &d::Get_##NAME);                            \
    d::RegisterSourceCall("QuarnEngine.AudioSource::set_" #NAME "(" TYPE ")", &d::Set_##NAME);
    QUARN_REGISTER_SOURCE_VALUE(volume, "System.Single")
    QUARN_REGISTER_SOURCE_VALUE(pitch, "System.Single")
    QUARN_REGISTER_SOURCE_VALUE(time, "System.Single")
    QUARN_REGISTER_SOURCE_VALUE(timeSamples, "System.Int32")
    QUARN_REGISTER_SOURCE_VALUE(clip, "QuarnEngine.AudioClip")
    QUARN_REGISTER_SOURCE_VALUE(outputAudioMixerGroup, "QuarnEngine.Audio.AudioMixerGroup")
    QUARN_REGISTER_SOURCE_VALUE(loop, "System.Boolean")
    QUARN_REGISTER_SOURCE_VALUE(ignoreListenerVolume, "System.Boolean")
    QUARN_REGISTER_SOURCE_VALUE(playOnAwake, "System.Boolean")
    QUARN_REGISTER_SOURCE_VALUE(ignoreListenerPause, "System.Boolean")
    QUARN_REGISTER_SOURCE_VALUE(velocityUpdateMode, "QuarnEngine.AudioVelocityUpdateMode")
    QUARN_REGISTER_SOURCE_VALUE(panStereo, "System.Single")
    QUARN_REGISTER_SOURCE_VALUE(spatialBlend, "System.Single")
    QUARN_REGISTER_SOURCE_VALUE(spatialize, "System.Boolean")
    QUARN_REGISTER_SOURCE_VALUE(spatializePostEffects, "System.Boolean")
    QUARN_REGISTER_SOURCE_VALUE(reverbZoneMix, "System.Single")
    QUARN_REGISTER_SOURCE_VALUE(bypassEffects, "System.Boolean")
    QUARN_REGISTER_SOURCE_VALUE(bypassListenerEffects, "System.Boolean")
    QUARN_REGISTER_SOURCE_VALUE(bypassReverbZones, "System.Boolean")
    QUARN_REGISTER_SOURCE_VALUE(dopplerLevel, "System.Single")
    QUARN_REGISTER_SOURCE_VALUE(spread, "System.Single")
    QUARN_REGISTER_SOURCE_VALUE(priority, "System.Int32")
    QUARN_REGISTER_SOURCE_VALUE(mute, "System.Boolean")
    QUARN_REGISTER_SOURCE_VALUE(minDistance, "System.Single")
    QUARN_REGISTER_SOURCE_VALUE(maxDistance, "System.Single")
    QUARN_REGISTER_SOURCE_VALUE(rolloffMode, "QuarnEngine.AudioRolloffMode")
#undef QUARN_REGISTER_SOURCE_VALUE
    d::RegisterSourceCall("QuarnEngine.AudioSource::get_isPlaying()", &d::Get_isPlaying);
    d::RegisterSourceCall("QuarnEngine.AudioSource::get_isVirtual()", &d::Get_isVirtual);
    d::RegisterSourceCall("QuarnEngine.AudioSource::Play(System.UInt64)", &d::Play);
    d::RegisterSourceCall("QuarnEngine.AudioSource::PlayDelayed(System.Single)", &d::PlayDelayed);
    d::RegisterSourceCall("QuarnEngine.AudioSource::PlayScheduled(System.Double)", &d::PlayScheduled);
    d::RegisterSourceCall("QuarnEngine.AudioSource::SetScheduledStartTime(System.Double)",
                              &d::SetScheduledStartTime);
    d::RegisterSourceCall("QuarnEngine.AudioSource::SetScheduledEndTime(System.Double)", &d::SetScheduledEndTime);
    d::RegisterSourceCall("QuarnEngine.AudioSource::Stop()", &d::Stop);
    d::RegisterSourceCall("QuarnEngine.AudioSource::INTERNAL_CALL_Pause(QuarnEngine.AudioSource)", &d::Pause);
    d::RegisterSourceCall("QuarnEngine.AudioSource::INTERNAL_CALL_UnPause(QuarnEngine.AudioSource)", &d::UnPause);
    d::RegisterSourceCall("QuarnEngine.AudioSource::PlayOneShot(QuarnEngine.AudioClip,System.Single)",
                              &d::PlayOneShot);
    d::RegisterSourceCall(
        "QuarnEngine.AudioSource::SetCustomCurve(QuarnEngine.AudioSourceCurveType,QuarnEngine.AnimationCurve)",
        &d::SetCustomCurve);
    d::RegisterSourceCall("QuarnEngine.AudioSource::GetCustomCurve(QuarnEngine.AudioSourceCurveType)",
                              &d::GetCustomCurve);
    d::RegisterSourceCall("QuarnEngine.AudioSource::GetOutputDataHelper(System.Single[],System.Int32)",
                              &d::GetOutputDataHelper);
    d::RegisterSourceCall(
        "QuarnEngine.AudioSource::GetSpectrumDataHelper(System.Single[],System.Int32,QuarnEngine.FFTWindow)",
        &d::GetSpectrumDataHelper);
    d::RegisterSourceCall("QuarnEngine.AudioSource::SetSpatializerFloat(System.Int32,System.Single)",
                              &d::SetSpatializerFloat);
    d::RegisterSourceCall("QuarnEngine.AudioSource::GetSpatializerFloat(System.Int32,System.Single&)",
                              &d::GetSpatializerFloat);
    d::RegisterSourceCall("QuarnEngine.AudioSource::SetAmbisonicDecoderFloat(System.Int32,System.Single)",
                              &d::SetAmbisonicDecoderFloat);
    d::RegisterSourceCall("QuarnEngine.AudioSource::GetAmbisonicDecoderFloat(System.Int32,System.Single&)",
                              &d::GetAmbisonicDecoderFloat);
}
