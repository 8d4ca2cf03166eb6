#include "engine/object/serialize/AnimationCurveTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace curvetransfer_detail
{
const uint32_t kCurveFieldFlags = 1;     // the four fields of a keyed curve
const uint32_t kValueNodeFlags = 0x200000; // vector and quaternion value nodes

// Stored views of the value types: the same floats, the node names and flags of a curve key.
struct StoredVector3
{
    float x, y, z;
    static const char* GetTypeString() { return "Vector3f"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kValueNodeFlags);
        TRANSFER(x);
        TRANSFER(y);
        TRANSFER(z);
    }
};
struct StoredQuaternion
{
    float x, y, z, w;
    static const char* GetTypeString() { return "Quaternionf"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kValueNodeFlags);
        TRANSFER(x);
        TRANSFER(y);
        TRANSFER(z);
        TRANSFER(w);
    }
};
static_assert(sizeof(StoredVector3) == sizeof(Vector3f), "same floats");
static_assert(sizeof(StoredQuaternion) == sizeof(Quaternionf), "same floats");

template <typename TransferFunction>
void TransferKeyValue(TransferFunction& transfer, float& value, const char* name)
{
    transfer.Transfer(value, name);
}
template <typename TransferFunction>
void TransferKeyValue(TransferFunction& transfer, Vector3f& value, const char* name)
{
    transfer.Transfer(*reinterpret_cast<StoredVector3*>(&value), name);
}
template <typename TransferFunction>
void TransferKeyValue(TransferFunction& transfer, Quaternionf& value, const char* name)
{
    transfer.Transfer(*reinterpret_cast<StoredQuaternion*>(&value), name);
}
} // namespace curvetransfer_detail

template <typename T>
template <typename TransferFunction>
void SerializeTraits<KeyframeT<T>>::Transfer(KeyframeT<T>& data, TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(data.time, "time");
    curvetransfer_detail::TransferKeyValue(transfer, data.value, "value");
    curvetransfer_detail::TransferKeyValue(transfer, data.inSlope, "inSlope");
    curvetransfer_detail::TransferKeyValue(transfer, data.outSlope, "outSlope");
}

template <typename T>
template <typename TransferFunction>
void SerializeTraits<AnimationCurveT<T>>::Transfer(AnimationCurveT<T>& data, TransferFunction& transfer)
{
    using curvetransfer_detail::kCurveFieldFlags;
    // A curve holds no object reference.
    if (transfer.IsRemapPPtrTransfer())
        return;
    transfer.SetVersion(2);
    transfer.Transfer(data.m_Curve, "m_Curve", kCurveFieldFlags);
    transfer.Align();
    transfer.Transfer(data.m_PreInfinity, "m_PreInfinity", kCurveFieldFlags);
    transfer.Transfer(data.m_PostInfinity, "m_PostInfinity", kCurveFieldFlags);
    transfer.Transfer(data.m_RotationOrder, "m_RotationOrder", kCurveFieldFlags);
    // The caches describe the keys that were there before; the keys are outside data.
    if (transfer.IsReading())
        data.RepairStoredKeys();
}

#define QUARN_INSTANTIATE_CURVE_TRANSFER(TYPE, KIND)                                                                   \
    template void SerializeTraits<KeyframeT<TYPE>>::Transfer(KeyframeT<TYPE>&, KIND&);                                 \
    template void SerializeTraits<AnimationCurveT<TYPE>>::Transfer(AnimationCurveT<TYPE>&, KIND&);
#define QUARN_INSTANTIATE_CURVE_TRANSFERS(TYPE)                                                                        \
    QUARN_INSTANTIATE_CURVE_TRANSFER(TYPE, BinaryWriteTransfer)                                                        \
    QUARN_INSTANTIATE_CURVE_TRANSFER(TYPE, BinaryReadTransfer)                                                         \
    QUARN_INSTANTIATE_CURVE_TRANSFER(TYPE, SwappedBinaryReadTransfer)                                                  \
    QUARN_INSTANTIATE_CURVE_TRANSFER(TYPE, PPtrRemapTransfer)                                                          \
    QUARN_INSTANTIATE_CURVE_TRANSFER(TYPE, TypeTreeBuildTransfer)                                                      \
    QUARN_INSTANTIATE_CURVE_TRANSFER(TYPE, TypeTreeReadTransfer)

QUARN_INSTANTIATE_CURVE_TRANSFERS(float)
QUARN_INSTANTIATE_CURVE_TRANSFERS(Vector3f)
QUARN_INSTANTIATE_CURVE_TRANSFERS(Quaternionf)
#undef QUARN_INSTANTIATE_CURVE_TRANSFERS
#undef QUARN_INSTANTIATE_CURVE_TRANSFER
