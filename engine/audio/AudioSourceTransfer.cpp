// The stored form of audio sources (version 4), their defaults, the consistency repair and the
// conversions of older stored versions.
#include <cmath>
#include <cstring>
#include <type_traits>
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/object/serialize/AnimationCurveTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace audiosourcetransfer_detail
{
const int kSourceVersion = 4;

// Clamped into [lo, hi]; a NaN becomes the fallback.
float Repair(float v, float lo, float hi, float fallback)
{
    if (std::isnan(v))
        return fallback;
    return v < lo ? lo : (v > hi ? hi : v);
}

void SetKeys(AnimationCurve& curve, const Keyframe* begin, const Keyframe* end)
{
    curve.Assign(begin, end);
}

// Non-finite keys dropped and the rest ordered by time, so evaluation stays defined.
void SanitizeKeys(AnimationCurve& curve)
{
    curve.DropNonFiniteKeys();
    for (int i = 1; i < curve.GetKeyCount(); ++i)
    {
        for (int j = i; j > 0 && curve.GetKey(j - 1).time > curve.GetKey(j).time; --j)
        {
            Keyframe k = curve.GetKey(j);
            curve.GetKey(j) = curve.GetKey(j - 1);
            curve.GetKey(j - 1) = k;
        }
    }
    for (int i = 0; i < curve.GetKeyCount(); ++i)
    {
        Keyframe& k = curve.GetKey(i);
        if (std::isnan(k.inSlope))
            k.inSlope = 0.0f;
        if (std::isnan(k.outSlope))
            k.outSlope = 0.0f;
    }
    curve.InvalidateCache();
}

void RepairSingleKey(AnimationCurve& curve, float emptyValue, float lo, float hi)
{
    if (curve.GetKeyCount() == 0)
    {
        Keyframe key(0.0f, emptyValue);
        SetKeys(curve, &key, &key + 1);
    }
    else if (curve.GetKeyCount() == 1)
    {
        float& v = curve.GetKey(0).value;
        v = Repair(v, lo, hi, lo);
        curve.InvalidateCache();
    }
}

void RescaleTime(AnimationCurve& curve, float factor)
{
    for (int i = 0; i < curve.GetKeyCount(); ++i)
    {
        Keyframe& k = curve.GetKey(i);
        k.time *= factor;
        k.inSlope /= factor;
        k.outSlope /= factor;
    }
    curve.InvalidateCache();
}
} // namespace audiosourcetransfer_detail

template <class TransferFunction>
void AudioSource::TransferFields(TransferFunction& transfer)
{
    AudioBehaviour::Transfer(transfer);
    transfer.SetVersion(audiosourcetransfer_detail::kSourceVersion);
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
    {
        if (!transfer.IsCurrentVersion())
            m_NeedsLegacyUpgrade = true;
        if (transfer.IsVersion(1))
        {
            ReadLegacyVersion1(transfer);
            return;
        }
    }
    transfer.Transfer(m_OutputMixerGroup, "OutputAudioMixerGroup");
    transfer.Transfer(m_AudioClip, "m_audioClip");
    transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake");
    transfer.Align();
    transfer.Transfer(m_Volume, "m_Volume");
    transfer.Transfer(m_Pitch, "m_Pitch");
    transfer.Transfer(m_Loop, "Loop");
    transfer.Transfer(m_Mute, "Mute");
    transfer.Transfer(m_Spatialize, "Spatialize");
    transfer.Transfer(m_SpatializePostEffects, "SpatializePostEffects");
    transfer.Align();
    transfer.Transfer(m_Priority, "Priority");
    transfer.Transfer(m_DopplerLevel, "DopplerLevel");
    transfer.Transfer(m_MinDistance, "MinDistance");
    transfer.Transfer(m_MaxDistance, "MaxDistance");
    transfer.Transfer(m_Pan2D, "Pan2D");
    transfer.Transfer(m_RolloffMode, "rolloffMode");
    transfer.Transfer(m_BypassEffects, "BypassEffects");
    transfer.Transfer(m_BypassListenerEffects, "BypassListenerEffects");
    transfer.Transfer(m_BypassReverbZones, "BypassReverbZones");
    transfer.Align();
    transfer.Transfer(m_RolloffCustomCurve, "rolloffCustomCurve");
    transfer.Transfer(m_PanLevelCustomCurve, "panLevelCustomCurve");
    transfer.Transfer(m_SpreadCustomCurve, "spreadCustomCurve");
    transfer.Transfer(m_ReverbZoneMixCustomCurve, "reverbZoneMixCustomCurve");
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
        if (transfer.IsVersion(2))
            RescaleVersion2Curves();
}

void AudioSource::ReadLegacyVersion1(TypeTreeReadTransfer& transfer)
{
    // Missing legacy fields read as a full-range volume and a rolloff factor of 1.
    float minVolume = 0.0f, maxVolume = 1.0f, rolloffFactor = 1.0f;
    transfer.Transfer(m_AudioClip, "m_audioClip");
    transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake");
    transfer.Transfer(m_Volume, "m_Volume");
    transfer.Transfer(m_Pitch, "m_Pitch");
    transfer.Transfer(minVolume, "m_MinVolume");
    transfer.Transfer(maxVolume, "m_MaxVolume");
    transfer.Transfer(rolloffFactor, "m_RolloffFactor");
    transfer.Transfer(m_Loop, "Loop");
    const float V = m_Volume, R = rolloffFactor, D = m_MaxDistance;
    auto g = [&](float x) {
        float denominator = (x - 1.0f) * R + 1.0f;
        float v = V * (denominator > 0.0f ? 1.0f / denominator : 1.0f);
        v = std::min(v, maxVolume);
        return std::max(v, minVolume);
    };
    m_RolloffCustomCurve.m_Curve.clear();
    m_RolloffCustomCurve.m_Curve.push_back(Keyframe(0.0f, g(0.0f)));
    if (D > 0.1f)
    {
        // Bounded: a huge or infinite distance stops at the float range.
        for (float x = 0.1f; x < D && std::isfinite(x); x *= 2.0f)
        {
            Keyframe key(x, g(x));
            float step = x / 10.0f;
            key.inSlope = (g(x) - g(x - step)) / step;
            key.outSlope = (g(x + step) - g(x)) / step;
            m_RolloffCustomCurve.m_Curve.push_back(key);
        }
    }
    if (std::isfinite(D))
        m_RolloffCustomCurve.m_Curve.push_back(Keyframe(D, g(D)));
    m_RolloffCustomCurve.InvalidateCache();
    m_RolloffMode = 2;
}

void AudioSource::RescaleVersion2Curves()
{
    // A zero or unusable distance would scale the keys to infinity: they stay as stored.
    if (!(m_MaxDistance > 0.0f) || !std::isfinite(m_MaxDistance))
        return;
    float factor = 1.0f / m_MaxDistance;
    audiosourcetransfer_detail::RescaleTime(m_RolloffCustomCurve, factor);
    audiosourcetransfer_detail::RescaleTime(m_PanLevelCustomCurve, factor);
    audiosourcetransfer_detail::RescaleTime(m_SpreadCustomCurve, factor);
}

void AudioSource::Transfer(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioSource::Transfer(BinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioSource::Transfer(PPtrRemapTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioSource::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioSource::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void AudioSource::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferFields(transfer);
}

void AudioSource::Reset()
{
    AudioBehaviour::Reset();
    SetDefaults();
    m_RolloffCustomCurve.m_Curve.clear();
    m_PanLevelCustomCurve.m_Curve.clear();
    m_SpreadCustomCurve.m_Curve.clear();
    m_ReverbZoneMixCustomCurve.m_Curve.clear();
    m_Cache = ParameterCache();
    CheckConsistency();
}

void AudioSource::CheckConsistency()
{
    using namespace audiosourcetransfer_detail;
    AudioBehaviour::CheckConsistency();
    m_Volume = Repair(m_Volume, 0.0f, 1.0f, 1.0f);
    m_Priority = std::min(std::max(m_Priority, 0), 256);
    m_Pitch = Repair(m_Pitch, -3.0f, 3.0f, 1.0f);
    m_DopplerLevel = Repair(m_DopplerLevel, 0.0f, 5.0f, 1.0f);
    m_Pan2D = Repair(m_Pan2D, -1.0f, 1.0f, 0.0f);
    if (std::isnan(m_MinDistance) || m_MinDistance < 0.0f)
        m_MinDistance = 0.0f;
    if (std::isnan(m_MaxDistance) || m_MaxDistance < m_MinDistance)
        m_MaxDistance = m_MinDistance + 0.000001f;
    SanitizeKeys(m_RolloffCustomCurve);
    SanitizeKeys(m_PanLevelCustomCurve);
    SanitizeKeys(m_SpreadCustomCurve);
    SanitizeKeys(m_ReverbZoneMixCustomCurve);
    if (m_RolloffCustomCurve.GetKeyCount() == 0)
    {
        Keyframe keys[2] = {Keyframe(0.0f, 1.0f), Keyframe(1.0f, 0.0f)};
        SetKeys(m_RolloffCustomCurve, keys, keys + 2);
    }
    else if (m_RolloffCustomCurve.GetKeyCount() == 1)
    {
        m_RolloffCustomCurve.GetKey(0).value = Repair(m_RolloffCustomCurve.GetKey(0).value, 0.0f, 1.0f, 1.0f);
        m_RolloffCustomCurve.InvalidateCache();
    }
    RepairSingleKey(m_PanLevelCustomCurve, 0.0f, 0.0f, 1.0f);
    RepairSingleKey(m_SpreadCustomCurve, 0.0f, 0.0f, 1.0f);
    RepairSingleKey(m_ReverbZoneMixCustomCurve, 1.0f, 0.0f, 1.1f);
    if (m_NeedsLegacyUpgrade)
    {
        AudioClip* clip = m_AudioClip.Dereference();
        if (clip != nullptr && m_PanLevelCustomCurve.GetKeyCount() == 1 && !clip->m_Legacy3D)
        {
            m_PanLevelCustomCurve.GetKey(0).value = 0.0f;
            m_PanLevelCustomCurve.InvalidateCache();
            if (m_ReverbZoneMixCustomCurve.GetKeyCount() >= 1)
            {
                m_ReverbZoneMixCustomCurve.GetKey(0).value = 0.0f;
                m_ReverbZoneMixCustomCurve.InvalidateCache();
            }
        }
    }
}
