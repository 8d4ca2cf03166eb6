#pragma once
// Byte stream over the blocks a CacheReaderBase lends. Typed reads inside the locked block
// are a comparison and a copy; block crossings, bulk data and errors go out of line.
#include <cstddef>
#include <cstdint>
#include <cstring>

class CacheReaderBase;

// A block a storage keeps lent on its own account between readers, so that the next reader
// starting in it takes it without asking the storage (objects of a file are small and mostly
// lie in the block the previous one used). Only a block lent whole is held; `users` counts the
// readers that have it locked now. `block` is kNoBlock while none is held.
struct CacheHeldBlock
{
    static constexpr int32_t kNoBlock = INT32_MIN;
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    size_t blockSize = 0;
    size_t fileLength = 0;
    int32_t block = kNoBlock;
    int32_t users = 0;
};

class CachedReader
{
public:
    CachedReader()
        : m_FileUserData{0, 0, 0}, m_Cursor(s_NoBlock), m_BlockStart(s_NoBlock), m_BlockEnd(s_NoBlock),
          m_Cacher(nullptr), m_Held(nullptr), m_Block(-1), m_BlockSize(0), m_RangeStart(0), m_RangeEnd(0),
          m_FileLength(0), m_OutOfBounds(false)
    {
    }

    void InitRead(CacheReaderBase& cacher, size_t offset, size_t size);
    // The same with the cacher's held block at hand (CacheReaderBase::GetHeldBlock): a range
    // starting in it is set up inline. The checks are those of the general path for that case:
    // the start lies in the block and in the file, the range does not wrap, and the block ends
    // at the range end (a held block was lent whole, so there is no short read to report).
    void InitRead(CacheReaderBase& cacher, CacheHeldBlock& held, size_t offset, size_t size)
    {
        size_t blockBegin = size_t(held.block) * held.blockSize;
        size_t inBlock = offset - blockBegin;
        size_t lent = size_t(held.end - held.start);
        size_t rangeEnd = offset + size;
        if (held.block != CacheHeldBlock::kNoBlock && offset >= blockBegin && inBlock < held.blockSize &&
            inBlock <= lent && rangeEnd >= offset)
        {
            ++held.users;
            m_Cacher = &cacher;
            m_Held = &held;
            m_RangeStart = offset;
            m_RangeEnd = rangeEnd;
            m_OutOfBounds = false;
            m_BlockSize = held.blockSize;
            m_FileLength = held.fileLength;
            m_Block = held.block;
            m_BlockStart = held.start;
            size_t readable = rangeEnd - blockBegin;
            m_BlockEnd = held.start + (lent < readable ? lent : readable);
            m_Cursor = held.start + inBlock;
        }
        else
            InitReadSlow(cacher, offset, size);
    }
    // Unlocks the block and answers the final absolute position.
    size_t End()
    {
        size_t position = GetPosition();
        if (m_Held != nullptr && m_Held->block == m_Block && position >= m_RangeStart && position <= m_RangeEnd &&
            position <= m_FileLength)
        {
            --m_Held->users;
            m_Held = nullptr;
            m_Block = -1;
            m_Cursor = m_BlockStart = m_BlockEnd = s_NoBlock;
            return position;
        }
        return EndSlow();
    }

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
    // Stand-in block for a cacher that has nothing to lend at an index: no readable bytes.
    static uint8_t s_NoBlock[4];

    void InitReadSlow(CacheReaderBase& cacher, size_t offset, size_t size);
    size_t EndSlow();
    void LockBlock(int32_t block);
    void Align4Slow();
    void ReadDirectSlow(void* destination, size_t length);
    void OutOfBoundsError();

    uint8_t* m_Cursor;
    uint8_t* m_BlockStart;
    uint8_t* m_BlockEnd;
    CacheReaderBase* m_Cacher;
    // Set while the locked block is the cacher's held one, taken on the inline path.
    CacheHeldBlock* m_Held;
    int32_t m_Block;
    size_t m_BlockSize;
    size_t m_RangeStart;
    size_t m_RangeEnd;
    size_t m_FileLength;
    bool m_OutOfBounds;
};
