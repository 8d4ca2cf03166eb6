#pragma once
// Byte stream over the blocks a CacheReaderBase lends. Typed reads inside the locked block
// are a comparison and a copy; block crossings, bulk data and errors go out of line.
#include <cstddef>
#include <cstdint>
#include <cstring>

class CacheReaderBase;

class CachedReader
{
public:
    CachedReader();

    void InitRead(CacheReaderBase& cacher, size_t offset, size_t size);
    // Unlocks the block and answers the final absolute position.
    size_t End();

    void SetPosition(size_t position);
    size_t GetPosition() const { return size_t(m_Cursor - m_BlockStart) + size_t(m_Block) * m_BlockSize; }

    void Read(void* destination, size_t length);
    void ReadDirect(void* destination, size_t length)
    {
        if (length <= size_t(m_BlockEnd - m_Cursor) && m_Cursor <= m_BlockEnd)
        {
            memcpy(destination, m_Cursor, length);
            m_Cursor += length;
        }
        else
            ReadDirectSlow(destination, length);
    }
    void Skip(size_t length);
    void Align4()
    {
        uint8_t* aligned = m_BlockStart + ((size_t(m_Cursor - m_BlockStart) + 3) & ~size_t(3));
        if (aligned <= m_BlockEnd)
            m_Cursor = aligned;
        else
            Align4Slow();
    }

    template <typename T>
    void Read(T& value)
    {
        if (m_Cursor + sizeof(T) <= m_BlockEnd)
        {
            memcpy(&value, m_Cursor, sizeof(T));
            m_Cursor += sizeof(T);
        }
        else
            Read(&value, sizeof(T));
    }

    // Reads at an absolute position (the type-tree reader never reads sequentially).
    template <typename T>
    T ReadAt(size_t position)
    {
        T value;
        int64_t offset = int64_t(position) - int64_t(m_Block) * int64_t(m_BlockSize);
        if (offset >= 0 && position >= m_RangeStart && offset + int64_t(sizeof(T)) <= m_BlockEnd - m_BlockStart)
        {
            m_Cursor = m_BlockStart + offset;
            memcpy(&value, m_Cursor, sizeof(T));
            m_Cursor += sizeof(T);
        }
        else
        {
            SetPosition(position);
            Read(&value, sizeof(T));
        }
        return value;
    }

    uint16_t ReadSwappedUInt16();

    // Runs the bounds check for [position, position + length): false (and the stream is
    // marked out of bounds) when it does not lie in the readable range.
    bool CheckRange(uint64_t position, uint64_t length);
    // The same check for [current position, + length): inline while it lies in the block.
    bool CheckAhead(uint64_t length)
    {
        if (length <= uint64_t(m_BlockEnd - m_Cursor) && m_Cursor <= m_BlockEnd)
            return true;
        return CheckRange(GetPosition(), length);
    }

    bool IsOutOfBounds() const { return m_OutOfBounds; }
    size_t GetRangeStart() const { return m_RangeStart; }
    size_t GetRangeEnd() const { return m_RangeEnd; }
    CacheReaderBase* GetCacher() const { return m_Cacher; }

    // Bookkeeping of the serialized-file reader.
    uint64_t m_FileUserData[3];

private:
    void LockBlock(int32_t block);
    void Align4Slow();
    void ReadDirectSlow(void* destination, size_t length);
    void OutOfBoundsError();

    uint8_t* m_Cursor;
    uint8_t* m_BlockStart;
    uint8_t* m_BlockEnd;
    CacheReaderBase* m_Cacher;
    int32_t m_Block;
    size_t m_BlockSize;
    size_t m_RangeStart;
    size_t m_RangeEnd;
    size_t m_FileLength;
    bool m_OutOfBounds;
};
