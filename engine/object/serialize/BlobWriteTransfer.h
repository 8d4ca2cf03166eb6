#pragma once
// Builds a relocatable blob: structures refer to each other by self-relative offsets, so the
// blob works in place at any address. Can target another offset width and byte order, and can
// fold a newly written sub-block into an identical earlier one.
#include <cstdint>
#include <type_traits>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/serialize/ByteSwap.h"
#include "engine/object/serialize/TransferBase.h"

struct BlobOffsetRecord
{
    static constexpr uint64_t kNoTarget = 0xfffff;
    uint64_t fieldPosition;
    uint64_t target;
    uint64_t blobSize;
};

class BlobWriteTransfer : public TransferBase
{
public:
    BlobWriteTransfer(dynamic_array<uint8_t>& blob, uint32_t options, int32_t targetPlatform);

    bool IsWriting() const { return true; }
    void SetReduceCopy(bool enabled) { m_ReduceCopy = enabled; }
    bool HasWideOffsets() const { return m_WideOffsets; }

    void Push(size_t size, const void* source, size_t alignment);
    void Pop();
    void WriteOffset(bool hasTarget, BlobOffsetRecord* record, size_t alignment);
    void ReduceCopy(const BlobOffsetRecord& record, size_t alignment);

    template <typename T>
    void Transfer(T& data, const char* /*name*/, uint32_t /*metaFlags*/ = 0)
    {
        if constexpr (std::is_arithmetic_v<T>)
            TransferBasicData(data);
        else
        {
            // A nested record sits at its alignment and fills its size, as in memory.
            AlignTo(alignof(T));
            data.Transfer(*this);
            AlignTo(alignof(T));
        }
    }
    template <typename T>
    void TransferBasicData(T& data)
    {
        static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8, "basic value");
        T value = data;
        if (m_Swap)
            SwapEndianBytes(value);
        WriteValue(&value, sizeof(T), &data);
    }
    void Align() {}
    // Moves the cursor of the open block to the next multiple of `alignment`: a field or an
    // array element aligned above the size of its first value starts where it sits in memory.
    void AlignTo(size_t alignment);

private:
    struct Context
    {
        uint64_t base;
        uint64_t cursor;
        const void* source;
        uint64_t size;
    };
    void WriteValue(const void* bytes, size_t size, const void* source);
    void StoreOffset(uint64_t fieldPosition, int64_t value);

    uint64_t m_Counters[2];
    dynamic_array<uint8_t>& m_Blob;
    int32_t m_TargetPlatform;
    bool m_LastOffsetHadTarget;
    bool m_ReduceCopy;
    bool m_WideOffsets;
    bool m_Swap;
    dynamic_array<Context> m_Contexts;
};
