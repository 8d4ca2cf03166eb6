#pragma once
// The stored form of float animation curves, one transfer for every class that stores a curve:
// "m_Curve" (a vector of "Keyframe": time, value, inSlope, outSlope), aligned, then the two
// wrap modes and the rotation order. A read invalidates the curve's evaluation cache.
#include "engine/core/math/AnimationCurve.h"
#include "engine/object/serialize/SerializeTraits.h"

template <>
struct SerializeTraits<Keyframe>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static const char* GetTypeString() { return "Keyframe"; }
    template <typename TransferFunction>
    static void Transfer(Keyframe& data, TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(data.time, "time");
        transfer.Transfer(data.value, "value");
        transfer.Transfer(data.inSlope, "inSlope");
        transfer.Transfer(data.outSlope, "outSlope");
    }
};

template <>
struct SerializeTraits<AnimationCurve>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static const char* GetTypeString() { return "AnimationCurve"; }
    template <typename TransferFunction>
    static void Transfer(AnimationCurve& data, TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(data.m_Curve, "m_Curve");
        transfer.Align();
        transfer.Transfer(data.m_PreInfinity, "m_PreInfinity");
        transfer.Transfer(data.m_PostInfinity, "m_PostInfinity");
        transfer.Transfer(data.m_RotationOrder, "m_RotationOrder");
        if (transfer.IsReading())
            data.InvalidateCache();
    }
};
