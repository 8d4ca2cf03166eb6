#pragma once
// What an avatar asset keeps of its constant: the blob, the allocator that holds it and the
// stored byte size, with the transfer of the pair ("m_AvatarSize", "m_Avatar"). After a read the
// constant is validated: one whose indices leave their skeletons is dropped with an error (the
// avatar then has no constant); one whose human is incomplete loses the human with a warning
// and is used as a generic avatar.
#include <cstdint>
#include "engine/animation/kinemo/ChainedAllocator.h"

namespace kinemo
{
struct AvatarConstant;

class AvatarConstantStore
{
public:
    static constexpr size_t kAvatarBlockSize = 16 * 1024;
    // A stored blob size is trusted for one reservation only up to this many blob bytes per
    // byte of stored data left.
    static constexpr uint64_t kBlobBytesPerStoredByte = 16;

    explicit AvatarConstantStore(MemLabelId label);
    AvatarConstantStore(const AvatarConstantStore&) = delete;
    AvatarConstantStore& operator=(const AvatarConstantStore&) = delete;

    AvatarConstant* GetConstant() const { return m_Avatar; }
    // The constant passed validation with its human.
    bool IsHuman() const { return m_Avatar != nullptr && m_IsHuman; }
    uint32_t GetAvatarSize() const { return m_AvatarSize; }
    void SetAvatarSize(uint32_t size) { m_AvatarSize = size; }
    memory::ChainedAllocator& GetAllocator() { return m_Allocator; }
    void Clear();
    // Authoring: replaces the constant by a copy of `source` in this store's allocator.
    bool CopyConstant(const AvatarConstant& source);

    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer, const char* avatarName, int32_t instanceID);

private:
    void AcceptReadConstant(const char* avatarName, int32_t instanceID);

    memory::ChainedAllocator m_Allocator;
    uint32_t m_AvatarSize;
    AvatarConstant* m_Avatar;
    bool m_IsHuman;
};

} // namespace kinemo
