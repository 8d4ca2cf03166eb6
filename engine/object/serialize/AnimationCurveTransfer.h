#pragma once
// The stored form of keyed curves: "AnimationCurve" (version 2) holding "m_Curve" (a vector of
// "Keyframe", version 2: time, value, in-slope, out-slope), "m_PreInfinity", "m_PostInfinity"
// and "m_RotationOrder". One transfer for every class that stores a curve, over float,
// Vector3f and Quaternionf values; the bodies are compiled once in AnimationCurveTransfer.cpp.
#include "engine/core/math/AnimationCurve.h"
#include "engine/object/serialize/SerializeTraits.h"

template <typename T>
struct SerializeTraits<KeyframeT<T>>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    // time plus three values.
    static constexpr uint64_t kMinimumStreamSize = 4 + 3 * 4 * uint64_t(CurveValueTraits<T>::kComponents);
    static const char* GetTypeString() { return "Keyframe"; }
    template <typename TransferFunction>
    static void Transfer(KeyframeT<T>& data, TransferFunction& transfer);
};

template <typename T>
struct SerializeTraits<AnimationCurveT<T>>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static constexpr uint64_t kMinimumStreamSize = 16;
    static const char* GetTypeString() { return "AnimationCurve"; }
    template <typename TransferFunction>
    static void Transfer(AnimationCurveT<T>& data, TransferFunction& transfer);
};
