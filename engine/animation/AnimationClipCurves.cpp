#include "engine/animation/AnimationClipCurves.h"
#include <cmath>
#include "engine/core/log/Log.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/AnimationCurveTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace clipcurves_detail
{
// "Type*": the class id of a registry record, 4 bytes.
struct StoredClassID
{
    int32_t id = -1;
};
// "PPtr<ManagedScript>": a script object reference, an instance id in memory.
struct StoredScriptReference
{
    int32_t instanceID = 0;
};
} // namespace clipcurves_detail

template <>
struct SerializeTraits<clipcurves_detail::StoredClassID>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static const char* GetTypeString() { return "Type*"; }
    template <typename TransferFunction>
    static void Transfer(clipcurves_detail::StoredClassID& data, TransferFunction& transfer)
    {
        transfer.TransferBasicData(data.id);
    }
};

template <>
struct SerializeTraits<clipcurves_detail::StoredScriptReference>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static const char* GetTypeString() { return "PPtr<ManagedScript>"; }
    template <typename TransferFunction>
    static void Transfer(clipcurves_detail::StoredScriptReference& data, TransferFunction& transfer)
    {
        transfer.TransferPPtr(data.instanceID);
    }
};

const Type* ClassTypeFromStoredID(int32_t classID)
{
    if (classID == -1)
        return nullptr;
    TypeRegistry* registry = GetTypeRegistry();
    if (registry == nullptr)
        return nullptr;
    const Type* type = registry->FindTypeByClassID(classID);
    return type != nullptr ? type : registry->FindOrCreateTypeByClassID(classID);
}

int32_t StoredIDFromClassType(const Type* type)
{
    return type != nullptr ? type->GetPersistentTypeID() : -1;
}

namespace clipcurves_detail
{
template <typename TransferFunction>
void TransferClassType(TransferFunction& transfer, const Type*& type, const char* name)
{
    StoredClassID stored;
    stored.id = StoredIDFromClassType(type);
    transfer.Transfer(stored, name);
    if (transfer.IsReading() && transfer.DidReadLastProperty())
        type = ClassTypeFromStoredID(stored.id);
}

template <typename TransferFunction>
void TransferScript(TransferFunction& transfer, int32_t& script, const char* name)
{
    StoredScriptReference stored;
    stored.instanceID = script;
    transfer.Transfer(stored, name);
    script = stored.instanceID;
}
} // namespace clipcurves_detail

template <typename TransferFunction>
void QuaternionCurve::Transfer(TransferFunction& transfer)
{
    TRANSFER(curve);
    TRANSFER(path);
}

template <typename TransferFunction>
void Vector3Curve::Transfer(TransferFunction& transfer)
{
    TRANSFER(curve);
    TRANSFER(path);
}

template <typename TransferFunction>
void FloatCurve::Transfer(TransferFunction& transfer)
{
    TRANSFER(curve);
    TRANSFER(attribute);
    TRANSFER(path);
    clipcurves_detail::TransferClassType(transfer, classID, "classID");
    clipcurves_detail::TransferScript(transfer, script, "script");
}

template <typename TransferFunction>
void PPtrKeyframe::Transfer(TransferFunction& transfer)
{
    TRANSFER(time);
    TRANSFER(value);
}

template <typename TransferFunction>
void PPtrCurve::Transfer(TransferFunction& transfer)
{
    TRANSFER(curve);
    transfer.Align();
    TRANSFER(attribute);
    TRANSFER(path);
    clipcurves_detail::TransferClassType(transfer, classID, "classID");
    clipcurves_detail::TransferScript(transfer, script, "script");
}

template <typename TransferFunction>
void CompressedAnimationCurve::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Path);
    TRANSFER(m_Times);
    TRANSFER(m_Values);
    TRANSFER(m_Slopes);
    TRANSFER(m_PreInfinity);
    TRANSFER(m_PostInfinity);
}

INSTANTIATE_TEMPLATE_TRANSFER(QuaternionCurve)
INSTANTIATE_TEMPLATE_TRANSFER(Vector3Curve)
INSTANTIATE_TEMPLATE_TRANSFER(FloatCurve)
INSTANTIATE_TEMPLATE_TRANSFER(PPtrKeyframe)
INSTANTIATE_TEMPLATE_TRANSFER(PPtrCurve)
INSTANTIATE_TEMPLATE_TRANSFER(CompressedAnimationCurve)

void CompressQuaternionCurve(const QuaternionCurve& source, CompressedAnimationCurve& out)
{
    const AnimationCurveQuat& curve = source.curve;
    const int keys = curve.GetKeyCount();
    out.m_Path = source.path;
    float earliest = 0.0f;
    for (int i = 0; i < keys; ++i)
        earliest = curve.GetKey(i).time < earliest ? curve.GetKey(i).time : earliest;
    dynamic_array<uint32_t> times(kMemTempAlloc);
    dynamic_array<Quaternionf> values(kMemTempAlloc);
    times.reserve(size_t(keys));
    values.reserve(size_t(keys));
    uint32_t previous = 0;
    bool anyNaN = false;
    for (int i = 0; i < keys; ++i)
    {
        const KeyframeT<Quaternionf>& key = curve.GetKey(i);
        // Hundredths of a second from the earliest key, truncated to an unsigned integer.
        const float hundredths = (key.time - earliest) * 100.0f;
        const uint32_t q = hundredths >= 0.0f && hundredths < 4294967040.0f ? uint32_t(hundredths) : 0u;
        times.push_back(q - previous);
        previous = q;
        values.push_back(key.value);
        for (int c = 0; c < 4; ++c)
            anyNaN = anyNaN || std::isnan(key.inSlope[c]);
    }
    out.m_Times.PackInts(times.data(), int(times.size()));
    out.m_Values.PackQuaternions(values.data(), int(values.size()));
    // In-slopes alone unless some in-slope is unusable: then the out-slopes follow them.
    dynamic_array<float> slopes(kMemTempAlloc);
    slopes.reserve(size_t(keys) * (anyNaN ? 8 : 4));
    for (int i = 0; i < keys; ++i)
        for (int c = 0; c < 4; ++c)
            slopes.push_back(curve.GetKey(i).inSlope[c]);
    if (anyNaN)
        for (int i = 0; i < keys; ++i)
            for (int c = 0; c < 4; ++c)
                slopes.push_back(curve.GetKey(i).outSlope[c]);
    out.m_Slopes.PackFloats(slopes.data(), 1, 4, int(slopes.size()), 6, false);
    out.m_PreInfinity = curve.m_PreInfinity;
    out.m_PostInfinity = curve.m_PostInfinity;
}

bool DecompressQuaternionCurve(const CompressedAnimationCurve& source, QuaternionCurve& out)
{
    const uint32_t keys = source.m_Times.m_NumItems;
    const uint64_t slopeItems = source.m_Slopes.m_NumItems;
    if (keys > PackedBitVector::kMaxItems || !source.m_Times.HoldsValues(0, keys))
        return false;
    if (source.m_Values.m_NumItems != keys || uint64_t(source.m_Values.m_Data.size()) != uint64_t(keys) * 4)
        return false;
    if ((slopeItems != 4ull * keys && slopeItems != 8ull * keys) || !source.m_Slopes.HoldsValues(0, slopeItems))
        return false;
    dynamic_array<uint32_t> times(kMemTempAlloc);
    dynamic_array<Quaternionf> values(kMemTempAlloc);
    dynamic_array<float> slopes(kMemTempAlloc);
    times.resize_uninitialized(keys);
    values.resize_uninitialized(keys);
    slopes.resize_uninitialized(size_t(slopeItems));
    if (keys != 0 && (!source.m_Times.UnpackInts(times.data()) || !source.m_Values.UnpackQuaternions(values.data()) ||
                      !source.m_Slopes.UnpackFloats(slopes.data(), 1, 4, 0, -1)))
        return false;
    const bool separateOut = slopeItems == 8ull * keys;
    dynamic_array<KeyframeT<Quaternionf>> frames(kMemTempAlloc);
    frames.resize_uninitialized(keys);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < keys; ++i)
    {
        sum += times[i];
        KeyframeT<Quaternionf>& key = frames[i];
        key.time = float(sum) * 0.01f;
        key.value = values[i];
        for (int c = 0; c < 4; ++c)
        {
            key.inSlope[c] = slopes[4 * i + c];
            key.outSlope[c] = separateOut ? slopes[4 * size_t(keys) + 4 * i + c] : key.inSlope[c];
        }
    }
    out.curve.Assign(frames.begin(), frames.end());
    out.curve.m_PreInfinity = source.m_PreInfinity;
    out.curve.m_PostInfinity = source.m_PostInfinity;
    out.curve.InvalidateCache();
    out.path = source.m_Path;
    return true;
}
