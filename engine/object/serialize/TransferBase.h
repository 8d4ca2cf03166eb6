#pragma once
// What every transfer kind shares: the options word and the version queries that only the
// type-tree reader answers from stored data.
#include <cstdint>
#include "engine/object/serialize/SerializeTraits.h"
#include "engine/object/serialize/TypeTree.h"

class TransferBase
{
public:
    explicit TransferBase(uint32_t options = 0) : m_Flags(options) {}

    uint32_t GetFlags() const { return m_Flags; }
    void SetFlags(uint32_t flags) { m_Flags = flags; }
    bool NeedsInstanceIDRemapping() const { return (m_Flags & kReadWriteFromSerializedFile) != 0; }
    bool ConvertEndianess() const { return (m_Flags & kSwapEndianess) != 0; }

    bool IsReading() const { return false; }
    bool IsWriting() const { return false; }
    bool IsRemapPPtrTransfer() const { return false; }
    bool IsTypeTreeTransfer() const { return false; }

    void SetVersion(int) {}
    bool IsCurrentVersion() const { return true; }
    bool IsVersion(int) const { return false; }
    bool IsVersionAtMost(int) const { return false; }
    bool DidReadLastProperty() const { return true; }

    // Caller-owned context for transfer functions that need more than the stream (the
    // animation core's blob records take their allocator from here).
    void* GetUserData() const { return m_UserData; }
    void SetUserData(void* userData) { m_UserData = userData; }

protected:
    uint32_t m_Flags;
    void* m_UserData = nullptr;
};
