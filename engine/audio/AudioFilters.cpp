#include "engine/audio/AudioFilters.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include "engine/audio/AudioReverbZone.h"
#include "engine/audio/AudioSource.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/AnimationCurveTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "platform/audiokit/fmod.h"

namespace audiofilters_detail
{
const uint32_t kFieldFlag4 = 4;
const float kLowPassDefaultLevel = 0.22727273f;

// Lower bound first, then the upper; a NaN is out of range and takes the lower bound.
float ClampField(float v, float low, float high)
{
    if (std::isnan(v) || v < low)
        v = low;
    return v < high ? v : high;
}

void Push(FMOD::DSP* dsp, int index, float value)
{
    if (dsp != nullptr)
        dsp->setParameter(index, value);
}

template <class T>
Object* Produce(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) T(label);
}

template <class T>
void Register(Type& type)
{
    ClassImplementation implementation;
    implementation.factory = Produce<T>;
    implementation.size = int32_t(sizeof(T));
    SetClassImplementation(type, implementation);
}

// The game object's low-pass filter for the source's and listener's distance cutoff.
const AnimationCurve* LowPassCurveHook(GameObject& gameObject, FMOD::DSP** dsp)
{
    AudioLowPassFilter* filter = gameObject.QueryComponent<AudioLowPassFilter>();
    if (filter == nullptr)
        return nullptr;
    if (dsp != nullptr)
        *dsp = filter->GetDSP();
    return &filter->lowpassLevelCustomCurve;
}
} // namespace audiofilters_detail

float LowPassCutoffFromLevel(float value)
{
    if (std::isnan(value) || value < 0.0f)
        return 10.0f;
    return 10.0f + 21990.0f * (value < 1.0f ? value : 1.0f);
}

// ---- chorus

AudioChorusFilter::AudioChorusFilter(MemLabelId label) : AudioFilter(label)
{
    m_Type = FMOD_DSP_TYPE_CHORUS;
    m_DryMix = m_WetMix1 = m_WetMix2 = m_WetMix3 = 0.5f;
    m_Delay = 40.0f;
    m_Rate = 0.8f;
    m_Depth = 0.03f;
}

void AudioChorusFilter::Reset()
{
    AudioFilter::Reset();
    m_DryMix = m_WetMix1 = m_WetMix2 = m_WetMix3 = 0.5f;
    m_Delay = 40.0f;
    m_Rate = 0.8f;
    m_Depth = 0.03f;
}

void AudioChorusFilter::CheckConsistency()
{
    using audiofilters_detail::ClampField;
    AudioFilter::CheckConsistency();
    m_DryMix = ClampField(m_DryMix, 0.0f, 1.0f);
    m_WetMix1 = ClampField(m_WetMix1, 0.0f, 1.0f);
    m_WetMix2 = ClampField(m_WetMix2, 0.0f, 1.0f);
    m_WetMix3 = ClampField(m_WetMix3, 0.0f, 1.0f);
    m_Delay = ClampField(m_Delay, 0.1f, 100.0f);
    m_Rate = ClampField(m_Rate, 0.0f, 20.0f);
    m_Depth = ClampField(m_Depth, 0.0f, 1.0f);
}

void AudioChorusFilter::Update()
{
    using audiofilters_detail::Push;
    if (m_DSP == nullptr)
        return;
    const float values[7] = {m_DryMix, m_WetMix1, m_WetMix2, m_WetMix3, m_Delay, m_Rate, m_Depth};
    for (int i = 0; i < 7; ++i)
        Push(m_DSP, i, values[i]);
}

template <class TransferFunction>
void AudioChorusFilter::TransferFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_DryMix, "m_DryMix");
    transfer.Transfer(m_WetMix1, "m_WetMix1");
    transfer.Transfer(m_WetMix2, "m_WetMix2");
    transfer.Transfer(m_WetMix3, "m_WetMix3");
    transfer.Transfer(m_Delay, "m_Delay");
    transfer.Transfer(m_Rate, "m_Rate");
    transfer.Transfer(m_Depth, "m_Depth");
}

// ---- distortion

AudioDistortionFilter::AudioDistortionFilter(MemLabelId label) : AudioFilter(label)
{
    m_Type = FMOD_DSP_TYPE_DISTORTION;
    m_DistortionLevel = 0.5f;
}

void AudioDistortionFilter::Reset()
{
    AudioFilter::Reset();
    m_DistortionLevel = 0.5f;
}

void AudioDistortionFilter::CheckConsistency()
{
    AudioFilter::CheckConsistency();
    m_DistortionLevel = audiofilters_detail::ClampField(m_DistortionLevel, 0.0f, 1.0f);
}

void AudioDistortionFilter::Update()
{
    audiofilters_detail::Push(m_DSP, 0, m_DistortionLevel);
}

template <class TransferFunction>
void AudioDistortionFilter::TransferFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_DistortionLevel, "m_DistortionLevel", audiofilters_detail::kFieldFlag4);
}

// ---- echo

AudioEchoFilter::AudioEchoFilter(MemLabelId label) : AudioFilter(label)
{
    m_Type = FMOD_DSP_TYPE_ECHO;
    m_Delay = 500;
    m_DecayRatio = 0.5f;
    m_DryMix = 1.0f;
    m_WetMix = 1.0f;
}

void AudioEchoFilter::Reset()
{
    AudioFilter::Reset();
    m_Delay = 500;
    m_DecayRatio = 0.5f;
    m_DryMix = 1.0f;
    m_WetMix = 1.0f;
}

void AudioEchoFilter::CheckConsistency()
{
    using audiofilters_detail::ClampField;
    AudioFilter::CheckConsistency();
    m_Delay = m_Delay < 10u ? 10u : (m_Delay > 5000u ? 5000u : m_Delay);
    m_DecayRatio = ClampField(m_DecayRatio, 0.0f, 1.0f);
    m_WetMix = ClampField(m_WetMix, 0.0f, 1.0f);
    m_DryMix = ClampField(m_DryMix, 0.0f, 1.0f);
}

void AudioEchoFilter::Update()
{
    using audiofilters_detail::Push;
    if (m_DSP == nullptr)
        return;
    Push(m_DSP, FMOD_DSP_ECHO_DELAY, float(m_Delay));
    Push(m_DSP, FMOD_DSP_ECHO_DECAYRATIO, m_DecayRatio);
    Push(m_DSP, FMOD_DSP_ECHO_DRYMIX, m_DryMix);
    Push(m_DSP, FMOD_DSP_ECHO_WETMIX, m_WetMix);
}

template <class TransferFunction>
void AudioEchoFilter::TransferFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_Delay, "m_Delay");
    transfer.Transfer(m_DecayRatio, "m_DecayRatio");
    transfer.Transfer(m_WetMix, "m_WetMix");
    transfer.Transfer(m_DryMix, "m_DryMix");
}

// ---- high-pass

AudioHighPassFilter::AudioHighPassFilter(MemLabelId label) : AudioFilter(label)
{
    m_Type = FMOD_DSP_TYPE_HIGHPASS;
    m_CutoffFrequency = 5000.0f;
    m_HighpassResonanceQ = 1.0f;
}

void AudioHighPassFilter::Reset()
{
    AudioFilter::Reset();
    m_CutoffFrequency = 5000.0f;
    m_HighpassResonanceQ = 1.0f;
}

void AudioHighPassFilter::CheckConsistency()
{
    using audiofilters_detail::ClampField;
    AudioFilter::CheckConsistency();
    m_CutoffFrequency = ClampField(m_CutoffFrequency, 10.0f, 22000.0f);
    m_HighpassResonanceQ = ClampField(m_HighpassResonanceQ, 1.0f, 10.0f);
}

void AudioHighPassFilter::Update()
{
    using audiofilters_detail::Push;
    if (m_DSP == nullptr)
        return;
    Push(m_DSP, FMOD_DSP_HIGHPASS_CUTOFF, m_CutoffFrequency);
    Push(m_DSP, FMOD_DSP_HIGHPASS_RESONANCE, m_HighpassResonanceQ);
}

template <class TransferFunction>
void AudioHighPassFilter::TransferFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_CutoffFrequency, "m_CutoffFrequency", audiofilters_detail::kFieldFlag4);
    transfer.Transfer(m_HighpassResonanceQ, "m_HighpassResonanceQ", audiofilters_detail::kFieldFlag4);
}

// ---- low-pass

AudioLowPassFilter::AudioLowPassFilter(MemLabelId label) : AudioFilter(label)
{
    m_Type = FMOD_DSP_TYPE_LOWPASS;
    lowpassLevelCustomCurve.m_PreInfinity = 2;
    lowpassLevelCustomCurve.m_PostInfinity = 2;
    Keyframe key(0.0f, audiofilters_detail::kLowPassDefaultLevel);
    lowpassLevelCustomCurve.Assign(&key, &key + 1);
    m_LowpassResonanceQ = 1.0f;
    m_NeedsNormalization = false;
}

void AudioLowPassFilter::Reset()
{
    AudioFilter::Reset();
    m_LowpassResonanceQ = 1.0f;
    m_NeedsNormalization = false;
    lowpassLevelCustomCurve.m_Curve.clear();
    lowpassLevelCustomCurve.InvalidateCache();
    CheckConsistency();
}

void AudioLowPassFilter::CheckConsistency()
{
    AudioFilter::CheckConsistency();
    m_LowpassResonanceQ = audiofilters_detail::ClampField(m_LowpassResonanceQ, 1.0f, 10.0f);
    // Keys that could not be evaluated are dropped and the rest put in time order before the
    // empty check, so that a stored curve always evaluates.
    lowpassLevelCustomCurve.DropNonFiniteKeys();
    std::stable_sort(lowpassLevelCustomCurve.m_Curve.begin(), lowpassLevelCustomCurve.m_Curve.end(),
                     [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    for (int i = 0; i < lowpassLevelCustomCurve.GetKeyCount(); ++i)
    {
        Keyframe& k = lowpassLevelCustomCurve.GetKey(i);
        if (std::isnan(k.inSlope))
            k.inSlope = 0.0f;
        if (std::isnan(k.outSlope))
            k.outSlope = 0.0f;
    }
    if (lowpassLevelCustomCurve.GetKeyCount() == 0)
    {
        Keyframe key(0.0f, audiofilters_detail::kLowPassDefaultLevel);
        lowpassLevelCustomCurve.Assign(&key, &key + 1);
    }
    lowpassLevelCustomCurve.InvalidateCache();
}

void AudioLowPassFilter::Update()
{
    audiofilters_detail::Push(m_DSP, FMOD_DSP_LOWPASS_RESONANCE, m_LowpassResonanceQ);
}

void AudioLowPassFilter::PostLoad(int mode)
{
    AudioFilter::PostLoad(mode);
    if (!m_NeedsNormalization || GetGameObjectPtr() == nullptr)
        return;
    AudioSource* source = GetGameObject().QueryComponent<AudioSource>();
    if (source == nullptr)
        return;
    const float maxDistance = source->GetMaxDistance();
    // A source of no extent gives no scale to rescale by.
    if (!(maxDistance > 0.0f) || !std::isfinite(maxDistance))
        return;
    const float factor = 1.0f / maxDistance;
    for (int i = 0; i < lowpassLevelCustomCurve.GetKeyCount(); ++i)
    {
        Keyframe& k = lowpassLevelCustomCurve.GetKey(i);
        k.time *= factor;
        k.inSlope /= factor;
        k.outSlope /= factor;
    }
    lowpassLevelCustomCurve.InvalidateCache();
    // Once only: a second wake-up of the same data must not rescale it again.
    m_NeedsNormalization = false;
}

template <class TransferFunction>
void AudioLowPassFilter::TransferFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.SetVersion(3);
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
    {
        if (transfer.IsVersionAtMost(2))
            m_NeedsNormalization = true;
    }
    transfer.Transfer(lowpassLevelCustomCurve, "lowpassLevelCustomCurve");
    transfer.Transfer(m_LowpassResonanceQ, "m_LowpassResonanceQ", audiofilters_detail::kFieldFlag4);
}

// ---- reverb

AudioReverbFilter::AudioReverbFilter(MemLabelId label) : AudioFilter(label)
{
    m_Type = FMOD_DSP_TYPE_SFXREVERB;
    m_DryLevel = 0.0f;
    m_Room = 0.0f;
    m_RoomHF = 0.0f;
    m_DecayTime = 1.0f;
    m_DecayHFRatio = 0.5f;
    m_ReflectionsLevel = -10000.0f;
    m_ReflectionsDelay = 0.0f;
    m_ReverbLevel = 0.0f;
    m_ReverbDelay = 0.04f;
    m_Diffusion = 100.0f;
    m_Density = 100.0f;
    m_HFReference = 5000.0f;
    m_RoomLF = 0.0f;
    m_LFReference = 250.0f;
    m_ReverbPreset = 27;
}

void AudioReverbFilter::Reset()
{
    AudioFilter::Reset();
    m_DryLevel = 0.0f;
    m_Room = 0.0f;
    m_RoomHF = 0.0f;
    m_DecayTime = 1.0f;
    m_DecayHFRatio = 0.5f;
    m_ReflectionsLevel = -10000.0f;
    m_ReflectionsDelay = 0.0f;
    m_ReverbLevel = 0.0f;
    m_ReverbDelay = 0.04f;
    m_Diffusion = 100.0f;
    m_Density = 100.0f;
    m_HFReference = 5000.0f;
    m_RoomLF = 0.0f;
    m_LFReference = 250.0f;
    m_ReverbPreset = 27;
}

void AudioReverbFilter::CheckConsistency()
{
    using audiofilters_detail::ClampField;
    AudioFilter::CheckConsistency();
    m_DryLevel = ClampField(m_DryLevel, -10000.0f, 0.0f);
    m_Room = ClampField(m_Room, -10000.0f, 0.0f);
    m_RoomHF = ClampField(m_RoomHF, -10000.0f, 0.0f);
    m_DecayTime = ClampField(m_DecayTime, 0.1f, 20.0f);
    m_DecayHFRatio = ClampField(m_DecayHFRatio, 0.1f, 2.0f);
    m_ReflectionsLevel = ClampField(m_ReflectionsLevel, -10000.0f, 1000.0f);
    // No range of its own; a NaN would reach the unit unchecked, so it becomes 0.
    if (std::isnan(m_ReflectionsDelay))
        m_ReflectionsDelay = 0.0f;
    m_ReverbLevel = ClampField(m_ReverbLevel, -10000.0f, 2000.0f);
    m_ReverbDelay = ClampField(m_ReverbDelay, 0.0f, 0.1f);
    m_Diffusion = ClampField(m_Diffusion, 0.0f, 100.0f);
    m_Density = ClampField(m_Density, 0.0f, 100.0f);
    m_HFReference = ClampField(m_HFReference, 20.0f, 20000.0f);
    m_RoomLF = ClampField(m_RoomLF, -10000.0f, 0.0f);
    m_LFReference = ClampField(m_LFReference, 20.0f, 10000.0f);
}

void AudioReverbFilter::ApplyPreset()
{
    // Only 0-26 select a row: a negative stored preset keeps the fields as 27 does.
    const FMOD_REVERB_PROPERTIES* row = GetReverbPresetRow(m_ReverbPreset);
    if (row == nullptr)
        return;
    m_Room = float(row->Room);
    m_RoomHF = float(row->RoomHF);
    m_RoomLF = float(row->RoomLF);
    m_ReflectionsLevel = float(row->Reflections);
    m_ReverbLevel = float(row->Reverb);
    m_DecayTime = row->DecayTime;
    m_DecayHFRatio = row->DecayHFRatio;
    m_ReverbDelay = row->ReverbDelay;
    m_HFReference = row->HFReference;
    m_LFReference = row->LFReference;
    m_Diffusion = row->Diffusion;
    m_Density = row->Density;
}

void AudioReverbFilter::Update()
{
    ApplyPreset();
    if (m_DSP == nullptr)
        return;
    const float values[14] = {m_DryLevel,    m_Room,        m_RoomHF,    m_DecayTime,   m_DecayHFRatio,
                              m_ReflectionsLevel, m_ReflectionsDelay, m_ReverbLevel, m_ReverbDelay, m_Diffusion,
                              m_Density,     m_HFReference, m_RoomLF,    m_LFReference};
    for (int i = 0; i < 14; ++i)
        audiofilters_detail::Push(m_DSP, i, values[i]);
}

template <class TransferFunction>
void AudioReverbFilter::TransferFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_DryLevel, "m_DryLevel");
    transfer.Transfer(m_Room, "m_Room");
    transfer.Transfer(m_RoomHF, "m_RoomHF");
    transfer.Transfer(m_DecayTime, "m_DecayTime");
    transfer.Transfer(m_DecayHFRatio, "m_DecayHFRatio");
    transfer.Transfer(m_ReflectionsLevel, "m_ReflectionsLevel");
    transfer.Transfer(m_ReverbLevel, "m_ReverbLevel");
    transfer.Transfer(m_ReverbDelay, "m_ReverbDelay");
    transfer.Transfer(m_Diffusion, "m_Diffusion");
    transfer.Transfer(m_Density, "m_Density");
    transfer.Transfer(m_HFReference, "m_HFReference");
    transfer.Transfer(m_RoomLF, "m_RoomLF");
    transfer.Transfer(m_LFReference, "m_LFReference");
    transfer.Transfer(m_ReflectionsDelay, "m_ReflectionsDelay");
    transfer.Transfer(m_ReverbPreset, "m_ReverbPreset", audiofilters_detail::kFieldFlag4);
}

// ---- the common parts

AudioChorusFilter::~AudioChorusFilter() = default;
const Type* AudioChorusFilter::GetTypeRecord() const
{
    return &TypeStorage::AudioChorusFilter;
}
const Type* AudioChorusFilter::GetTypeStatic()
{
    return &TypeStorage::AudioChorusFilter;
}
void AudioChorusFilter::Transfer(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioChorusFilter::Transfer(BinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioChorusFilter::Transfer(PPtrRemapTransfer& transfer)
{
    // No references beyond the behaviour's.
    Behaviour::Transfer(transfer);
}
void AudioChorusFilter::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioChorusFilter::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioChorusFilter::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferFields(transfer);
}

AudioDistortionFilter::~AudioDistortionFilter() = default;
const Type* AudioDistortionFilter::GetTypeRecord() const
{
    return &TypeStorage::AudioDistortionFilter;
}
const Type* AudioDistortionFilter::GetTypeStatic()
{
    return &TypeStorage::AudioDistortionFilter;
}
void AudioDistortionFilter::Transfer(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioDistortionFilter::Transfer(BinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioDistortionFilter::Transfer(PPtrRemapTransfer& transfer)
{
    // No references beyond the behaviour's.
    Behaviour::Transfer(transfer);
}
void AudioDistortionFilter::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioDistortionFilter::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioDistortionFilter::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferFields(transfer);
}

AudioEchoFilter::~AudioEchoFilter() = default;
const Type* AudioEchoFilter::GetTypeRecord() const
{
    return &TypeStorage::AudioEchoFilter;
}
const Type* AudioEchoFilter::GetTypeStatic()
{
    return &TypeStorage::AudioEchoFilter;
}
void AudioEchoFilter::Transfer(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioEchoFilter::Transfer(BinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioEchoFilter::Transfer(PPtrRemapTransfer& transfer)
{
    // No references beyond the behaviour's.
    Behaviour::Transfer(transfer);
}
void AudioEchoFilter::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioEchoFilter::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioEchoFilter::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferFields(transfer);
}

AudioHighPassFilter::~AudioHighPassFilter() = default;
const Type* AudioHighPassFilter::GetTypeRecord() const
{
    return &TypeStorage::AudioHighPassFilter;
}
const Type* AudioHighPassFilter::GetTypeStatic()
{
    return &TypeStorage::AudioHighPassFilter;
}
void AudioHighPassFilter::Transfer(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioHighPassFilter::Transfer(BinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioHighPassFilter::Transfer(PPtrRemapTransfer& transfer)
{
    // No references beyond the behaviour's.
    Behaviour::Transfer(transfer);
}
void AudioHighPassFilter::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioHighPassFilter::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioHighPassFilter::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferFields(transfer);
}

AudioLowPassFilter::~AudioLowPassFilter() = default;
const Type* AudioLowPassFilter::GetTypeRecord() const
{
    return &TypeStorage::AudioLowPassFilter;
}
const Type* AudioLowPassFilter::GetTypeStatic()
{
    return &TypeStorage::AudioLowPassFilter;
}
void AudioLowPassFilter::Transfer(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioLowPassFilter::Transfer(BinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioLowPassFilter::Transfer(PPtrRemapTransfer& transfer)
{
    // No references beyond the behaviour's.
    Behaviour::Transfer(transfer);
}
void AudioLowPassFilter::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioLowPassFilter::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioLowPassFilter::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferFields(transfer);
}

AudioReverbFilter::~AudioReverbFilter() = default;
const Type* AudioReverbFilter::GetTypeRecord() const
{
    return &TypeStorage::AudioReverbFilter;
}
const Type* AudioReverbFilter::GetTypeStatic()
{
    return &TypeStorage::AudioReverbFilter;
}
void AudioReverbFilter::Transfer(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioReverbFilter::Transfer(BinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioReverbFilter::Transfer(PPtrRemapTransfer& transfer)
{
    // No references beyond the behaviour's.
    Behaviour::Transfer(transfer);
}
void AudioReverbFilter::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioReverbFilter::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioReverbFilter::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferFields(transfer);
}

void RegisterBuiltinAudioFilterClasses()
{
    audiofilters_detail::Register<AudioChorusFilter>(TypeStorage::AudioChorusFilter);
    audiofilters_detail::Register<AudioDistortionFilter>(TypeStorage::AudioDistortionFilter);
    audiofilters_detail::Register<AudioEchoFilter>(TypeStorage::AudioEchoFilter);
    audiofilters_detail::Register<AudioHighPassFilter>(TypeStorage::AudioHighPassFilter);
    audiofilters_detail::Register<AudioLowPassFilter>(TypeStorage::AudioLowPassFilter);
    audiofilters_detail::Register<AudioReverbFilter>(TypeStorage::AudioReverbFilter);
    GetAudioSourceMixerHooks().lowPassCurve = audiofilters_detail::LowPassCurveHook;
}
