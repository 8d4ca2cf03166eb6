#pragma once
// The six built-in filter components over the kit's units: their stored fields, the clamps of
// CheckConsistency and the parameter pushes. Whoever owns the chain (the listener, or a source
// on the same game object) places their units.
#include <cstdint>
#include "engine/audio/AudioFilter.h"
#include "engine/core/math/AnimationCurve.h"

// Chorus (kit unit type 12): a dry path and three modulated wet taps.
class AudioChorusFilter : public AudioFilter
{
public:
    explicit AudioChorusFilter(MemLabelId label);
    ~AudioChorusFilter() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Reset() override;
    void CheckConsistency() override;
    void Update() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    float m_DryMix;
    float m_WetMix1;
    float m_WetMix2;
    float m_WetMix3;
    float m_Delay;
    float m_Rate;
    float m_Depth;
};

// Distortion (kit unit type 8).
class AudioDistortionFilter : public AudioFilter
{
public:
    explicit AudioDistortionFilter(MemLabelId label);
    ~AudioDistortionFilter() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Reset() override;
    void CheckConsistency() override;
    void Update() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    float m_DistortionLevel;
};

// Echo (kit unit type 6): the delay in milliseconds is an integer, sent to the unit as a float.
class AudioEchoFilter : public AudioFilter
{
public:
    explicit AudioEchoFilter(MemLabelId label);
    ~AudioEchoFilter() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Reset() override;
    void CheckConsistency() override;
    void Update() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    uint32_t m_Delay;
    float m_DecayRatio;
    float m_DryMix;
    float m_WetMix;
};

// High-pass (kit unit type 5).
class AudioHighPassFilter : public AudioFilter
{
public:
    explicit AudioHighPassFilter(MemLabelId label);
    ~AudioHighPassFilter() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Reset() override;
    void CheckConsistency() override;
    void Update() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    float m_CutoffFrequency;
    float m_HighpassResonanceQ;
};

// Low-pass (kit unit type 3): only the resonance is pushed; the cutoff comes from the level curve
// through the chain's owner (the listener from its first key, a source at its normalised
// distance). Stored curves of version 2 and older are in distance units and are rescaled by the
// source's maximum distance after loading.
class AudioLowPassFilter : public AudioFilter
{
public:
    explicit AudioLowPassFilter(MemLabelId label);
    ~AudioLowPassFilter() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Reset() override;
    void CheckConsistency() override;
    void Update() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    void PostLoad(int mode) override;

    AnimationCurve lowpassLevelCustomCurve;
    float m_LowpassResonanceQ;
    bool m_NeedsNormalization;
};

// Reverb (kit unit type 17, EAX reverb): fourteen parameters in the unit's order; a preset of
// 0 to 26 overwrites the room values from the shared preset table before each push.
class AudioReverbFilter : public AudioFilter
{
public:
    explicit AudioReverbFilter(MemLabelId label);
    ~AudioReverbFilter() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Reset() override;
    void CheckConsistency() override;
    void Update() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    // Copies the preset row into the fields (presets outside 0-26 keep the fields).
    void ApplyPreset();

    float m_DryLevel;
    float m_Room;
    float m_RoomHF;
    float m_DecayTime;
    float m_DecayHFRatio;
    float m_ReflectionsLevel;
    float m_ReflectionsDelay;
    float m_ReverbLevel;
    float m_ReverbDelay;
    float m_Diffusion;
    float m_Density;
    float m_HFReference;
    float m_RoomLF;
    float m_LFReference;
    int32_t m_ReverbPreset;
};

// Registers the six classes and the source's low-pass curve hook.
void RegisterBuiltinAudioFilterClasses();
// The cutoff in Hz from a level-curve value: 10 + 21990 x value (at most 1; 10 below 0).
float LowPassCutoffFromLevel(float value);
