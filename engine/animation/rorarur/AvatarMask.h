#pragma once
// Which parts of a character a layer animates: thirteen humanoid body parts, each on or off, and
// transforms by path with a weight. Layer mixers turn it into a human pose mask and a skeleton
// mask.
#include <cstdint>
#include "engine/animation/kinemo/HumanPoseMask.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/object/NamedObject.h"
#include "engine/player/services/ObjectUserList.h"

namespace kinemo
{
namespace skeleton
{
struct SkeletonMask;
}
namespace memory
{
class Allocator;
}
} // namespace kinemo

struct TransformMaskElement
{
    core::string m_Path;
    float m_Weight = 0.0f;
    static constexpr uint64_t kMinimumStreamSize = 8;
    static const char* GetTypeString() { return "TransformMaskElement"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Path);
        TRANSFER(m_Weight);
    }
};

class AvatarMask : public NamedObject
{
public:
    static const uint32_t kBodyPartCount = 13;

    explicit AvatarMask(MemLabelId label);
    ~AvatarMask() override;

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    // Body parts missing from a shorter stored list count as on.
    kinemo::HumanPoseMask ToHumanPoseMask() const;
    // Null without elements.
    kinemo::skeleton::SkeletonMask* ToSkeletonMask(kinemo::memory::Allocator& allocator) const;

    dynamic_array<TransformMaskElement>& GetElements() { return m_Elements; }
    dynamic_array<uint32_t>& GetMask() { return m_Mask; }
    ObjectUserList& GetUsers() { return m_Users; }

    static void RegisterFieldRenames();

private:
    template <typename TransferFunction>
    void TransferImpl(TransferFunction& transfer);

    dynamic_array<TransformMaskElement> m_Elements;
    dynamic_array<uint32_t> m_Mask;
    ObjectUserList m_Users;
};
