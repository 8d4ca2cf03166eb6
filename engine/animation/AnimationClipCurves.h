#pragma once
// The curve records of a clip (rotations as quaternions, Euler angles, positions and scales per
// transform path, float properties, object-reference properties), the compressed form of a
// rotation curve, and their stored forms. Transfers are compiled in AnimationClipCurves.cpp.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/math/AnimationCurve.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/PackedBitVector.h"

class Type;

struct QuaternionCurve
{
    AnimationCurveQuat curve;
    core::string path;
    // The legacy player's cached hash of the curve's binding key; not stored, 0 until computed.
    uint32_t hash = 0;

    // Stored key count and path length at least.
    static constexpr uint64_t kMinimumStreamSize = 20;
    static const char* GetTypeString() { return "QuaternionCurve"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct Vector3Curve
{
    AnimationCurveVec3 curve;
    core::string path;
    uint32_t hash = 0;

    static constexpr uint64_t kMinimumStreamSize = 20;
    static const char* GetTypeString() { return "Vector3Curve"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct FloatCurve
{
    AnimationCurve curve;
    core::string attribute;
    core::string path;
    const Type* classID = nullptr; // animated component type; null for none
    int32_t script = 0;            // instance id of the script object
    uint32_t hash = 0;

    static constexpr uint64_t kMinimumStreamSize = 40;
    static const char* GetTypeString() { return "FloatCurve"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct PPtrKeyframe
{
    float time = 0.0f;
    PPtr<Object> value;

    static constexpr uint64_t kMinimumStreamSize = 16;
    static const char* GetTypeString() { return "PPtrKeyframe"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct PPtrCurve
{
    dynamic_array<PPtrKeyframe> curve = dynamic_array<PPtrKeyframe>(kMemDynamicArray);
    core::string attribute;
    core::string path;
    const Type* classID = nullptr;
    int32_t script = 0;

    static constexpr uint64_t kMinimumStreamSize = 40;
    static const char* GetTypeString() { return "PPtrCurve"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// A rotation curve as a compressed clip stores it: key times in hundredths of a second,
// quaternions in 32 bits, slopes quantised over their range.
struct CompressedAnimationCurve
{
    core::string m_Path;
    PackedIntVector m_Times;
    PackedQuatVector m_Values;
    PackedFloatVector m_Slopes;
    int32_t m_PreInfinity = 0;
    int32_t m_PostInfinity = 0;

    static constexpr uint64_t kMinimumStreamSize = 44;
    static const char* GetTypeString() { return "CompressedAnimationCurve"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

void CompressQuaternionCurve(const QuaternionCurve& source, CompressedAnimationCurve& out);
// False, and `out` untouched, when the packed streams do not hold what they announce: times
// or values shorter than their items, a bit size above 32, values that are not 4 bytes a key
// or slopes that are not 4 or 8 items a key.
bool DecompressQuaternionCurve(const CompressedAnimationCurve& source, QuaternionCurve& out);

// The registry record of a stored class id: null for -1, a placeholder record for an id the
// registry does not know.
const Type* ClassTypeFromStoredID(int32_t classID);
int32_t StoredIDFromClassType(const Type* type);
