#include "engine/object/serialize/BlobWriteTransfer.h"
#include <cstring>

namespace
{
uint64_t RoundUp(uint64_t value, uint64_t alignment)
{
    return alignment <= 1 ? value : (value + alignment - 1) & ~(alignment - 1);
}
} // namespace

BlobWriteTransfer::BlobWriteTransfer(dynamic_array<uint8_t>& blob, uint32_t options, int32_t targetPlatform)
    : TransferBase(options), m_Counters{0, 0}, m_Blob(blob), m_TargetPlatform(targetPlatform),
      m_LastOffsetHadTarget(false), m_ReduceCopy(false),
      m_WideOffsets(targetPlatform == 19 || targetPlatform == 24 || targetPlatform == 25 || targetPlatform == -2),
      m_Swap((options & kSwapEndianess) != 0), m_Contexts(kMemSerialization)
{
}

void BlobWriteTransfer::Push(size_t size, const void* source, size_t alignment)
{
    uint64_t position = RoundUp(m_Blob.size(), alignment);
    m_Contexts.push_back(Context{position, 0, source, size});
    m_Blob.resize_initialized(size_t(position + size), 0);
    m_LastOffsetHadTarget = false;
}

void BlobWriteTransfer::Pop()
{
    if (!m_Contexts.empty())
        m_Contexts.pop_back();
}

void BlobWriteTransfer::StoreOffset(uint64_t fieldPosition, int64_t value)
{
    size_t width = m_WideOffsets ? 8 : 4;
    if (m_Blob.size() < fieldPosition + width)
        m_Blob.resize_initialized(size_t(fieldPosition + width), 0);
    if (m_WideOffsets)
    {
        if (m_Swap)
            SwapEndianBytes(value);
        memcpy(m_Blob.data() + fieldPosition, &value, 8);
    }
    else
    {
        int32_t low = int32_t(value);
        if (m_Swap)
            SwapEndianBytes(low);
        memcpy(m_Blob.data() + fieldPosition, &low, 4);
    }
}

void BlobWriteTransfer::WriteOffset(bool hasTarget, BlobOffsetRecord* record, size_t alignment)
{
    if (m_Contexts.empty())
        return;
    Context& context = m_Contexts.back();
    uint64_t target = RoundUp(m_Blob.size(), alignment);
    // Offset slots sit at 8-aligned buffer positions whatever their width.
    uint64_t field = RoundUp(context.base + context.cursor, 8);
    context.cursor = field - context.base;
    StoreOffset(field, hasTarget ? int64_t(target - field) : 0);
    if (record != nullptr)
    {
        if (hasTarget)
            *record = BlobOffsetRecord{field, target, m_Blob.size()};
        else
            *record = BlobOffsetRecord{BlobOffsetRecord::kNoTarget, BlobOffsetRecord::kNoTarget,
                                       BlobOffsetRecord::kNoTarget};
    }
    context.cursor += m_WideOffsets ? 8 : 4;
    m_LastOffsetHadTarget = hasTarget;
}

void BlobWriteTransfer::ReduceCopy(const BlobOffsetRecord& record, size_t alignment)
{
    if (!m_ReduceCopy || record.target == BlobOffsetRecord::kNoTarget || record.target == 0)
        return;
    if (record.target > m_Blob.size() || alignment == 0)
        return;
    uint64_t length = m_Blob.size() - record.target;
    const uint8_t* copy = m_Blob.data() + record.target;
    // Only ranges that end before the new target: an overlapping range includes bytes (such as
    // offset slots still to be filled) that change after the comparison.
    for (uint64_t p = 0; p + length <= record.target; p += alignment)
    {
        if (memcmp(m_Blob.data() + p, copy, size_t(length)) == 0)
        {
            StoreOffset(record.fieldPosition, int64_t(p) - int64_t(record.fieldPosition));
            m_Blob.resize_uninitialized(size_t(record.blobSize));
            return;
        }
    }
}

void BlobWriteTransfer::AlignTo(size_t alignment)
{
    // Right after an offset with a target the next value opens its own block.
    if (m_Contexts.empty() || m_LastOffsetHadTarget)
        return;
    Context& context = m_Contexts.back();
    context.cursor = RoundUp(context.base + context.cursor, alignment) - context.base;
}

void BlobWriteTransfer::WriteValue(const void* bytes, size_t size, const void* source)
{
    bool pushed = false;
    if (m_LastOffsetHadTarget || m_Contexts.empty())
    {
        // The value is itself the pointee of the offset just written.
        Push(size, source, size);
        pushed = true;
    }
    Context& context = m_Contexts.back();
    uint64_t field = RoundUp(context.base + context.cursor, size);
    context.cursor = field - context.base;
    if (m_Blob.size() < field + size)
        m_Blob.resize_initialized(size_t(field + size), 0);
    memcpy(m_Blob.data() + field, bytes, size);
    context.cursor += size;
    if (pushed)
        Pop();
}
