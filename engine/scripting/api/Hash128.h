#pragma once
// QuarnEngine.Hash128 (the native engine's 128-bit hash as four words), the gyroscope holder
// that Input caches, the human-bone record with its native form (texts as native strings for
// the duration of a call) and the skeleton-bone record.
#include <cstdint>
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
struct Hash128
{
    uint32_t m_u32_0;
    uint32_t m_u32_1;
    uint32_t m_u32_2;
    uint32_t m_u32_3;

    Hash128() = default;
    constexpr Hash128(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
        : m_u32_0(w0), m_u32_1(w1), m_u32_2(w2), m_u32_3(w3)
    {
    }

    bool get_isValid() const { return (m_u32_0 | m_u32_1 | m_u32_2 | m_u32_3) != 0; }
    // The engine's 32 lowercase hex digits (each word's lowest byte first).
    managed::Ref<managed::String> ToString() const;
    bool Equals(const managed::Object* other) const;
    static bool Equal(const Hash128& a, const Hash128& b);
    static bool NotEqual(const Hash128& a, const Hash128& b) { return !Equal(a, b); }
    int32_t GetHashCode() const;
};

// The holder of one gyroscope by its index.
class GyroscopeHandle : public managed::Object
{
    MANAGED_OBJECT(GyroscopeHandle)
public:
    explicit GyroscopeHandle(int32_t index = 0) : m_GyroIndex(index) {}
    int32_t m_GyroIndex;
};

struct HumanBone
{
    managed::Ref<managed::String> m_BoneName;
    managed::Ref<managed::String> m_HumanName;
    // Filled and read by native animation code; copied unchanged.
    uint8_t limit[48];

    managed::Ref<managed::String> get_boneName() const { return m_BoneName; }
    void set_boneName(managed::String* v) { m_BoneName = v; }
    managed::Ref<managed::String> get_humanName() const { return m_HumanName; }
    void set_humanName(managed::String* v) { m_HumanName = v; }
};

// The native form: the texts as NUL-terminated UTF-8 (null for a null text).
struct HumanBoneNative
{
    char* boneName;
    char* humanName;
    uint8_t limit[48];
};

// A bone of a skeleton description as scripts hold it: its name and its local position, rotation
// and scale. The animation module's class cache resolves the class; no native code reads it yet.
struct SkeletonBone
{
    managed::Ref<managed::String> name;
    Vector3 position;
    Quaternion rotation;
    Vector3 scale;
};

// Converts a managed record for one native call and releases the converted texts when it ends.
class HumanBoneNativeScope
{
public:
    explicit HumanBoneNativeScope(const HumanBone& bone);
    ~HumanBoneNativeScope();
    HumanBoneNativeScope(const HumanBoneNativeScope&) = delete;
    HumanBoneNativeScope& operator=(const HumanBoneNativeScope&) = delete;
    const HumanBoneNative& Get() const { return m_Native; }
    HumanBoneNative* GetAddress() { return &m_Native; }

private:
    HumanBoneNative m_Native;
};

// The conversion back: the texts become managed strings, the block is copied.
HumanBone HumanBoneFromNative(const HumanBoneNative& native);

void RegisterHash128(managed::Image& image);
// GyroscopeHandle, HumanBone and SkeletonBone.
void RegisterGyroscopeAndBones(managed::Image& image);
} // namespace QuarnEngine
