#pragma once
// Storage behind a CachedReader: lends the stream fixed-size blocks by index.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/object/serialize/CachedReader.h"

class CacheReaderBase
{
public:
    // The block the storage holds between readers (see CacheHeldBlock).
    typedef CacheHeldBlock HeldBlock;
    static constexpr int32_t kNoBlock = CacheHeldBlock::kNoBlock;

    virtual ~CacheReaderBase() {}
    // Lock and unlock as a reader does them: the held block is counted here, any other block
    // goes to the storage.
    void LendBlock(int32_t block, uint8_t** start, uint8_t** end)
    {
        if (!LendHeld(block, start, end))
            LockCacheBlock(block, start, end);
    }
    void ReturnBlock(int32_t block)
    {
        if (!ReturnHeld(block))
            UnlockCacheBlock(block);
    }
    HeldBlock& GetHeldBlock() { return m_Held; }

    virtual void DirectRead(void* destination, size_t position, size_t size) = 0;
    virtual void LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end) = 0;
    virtual void UnlockCacheBlock(int32_t block) = 0;
    virtual size_t GetCacheSize() const = 0;
    virtual core::string GetPathName() const = 0;
    virtual size_t GetFileLength() const = 0;
    virtual void* GetAddressOfMemory();
    // A reader walking most of the file front to back may read it in pieces of up to `bytes`
    // instead of block by block; 0 ends that. Storage that gains nothing ignores it.
    virtual void SetSequentialReadAhead(size_t bytes) { (void)bytes; }

protected:
    // The held block's side of a lock and an unlock: false when `block` is not the held one
    // (or, unlocking, no reader has it locked).
    bool LendHeld(int32_t block, uint8_t** start, uint8_t** end)
    {
        if (block != m_Held.block || block < 0)
            return false;
        ++m_Held.users;
        *start = m_Held.start;
        *end = m_Held.end;
        return true;
    }
    bool ReturnHeld(int32_t block)
    {
        if (block != m_Held.block || m_Held.users == 0)
            return false;
        --m_Held.users;
        return true;
    }

    // Set only by storage that holds blocks (FileCacherRead); kNoBlock otherwise.
    HeldBlock m_Held;
};

// One contiguous caller-owned byte array, lent in 256-byte blocks.
class MemoryCacheReader : public CacheReaderBase
{
public:
    static constexpr size_t kCacheSize = 256;
    explicit MemoryCacheReader(dynamic_array<uint8_t>& data) : m_Data(data), m_LockCount(0) {}

    void DirectRead(void* destination, size_t position, size_t size) override;
    void LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end) override;
    void UnlockCacheBlock(int32_t) override { --m_LockCount; }
    size_t GetCacheSize() const override { return kCacheSize; }
    core::string GetPathName() const override;
    size_t GetFileLength() const override { return m_Data.size(); }
    void* GetAddressOfMemory() override { return m_Data.data(); }
    int GetLockCount() const { return m_LockCount; }

private:
    dynamic_array<uint8_t>& m_Data;
    int m_LockCount;
};

// Memory held as a list of equally sized blocks (not owned).
class MemoryCacherReadBlocks : public CacheReaderBase
{
public:
    MemoryCacherReadBlocks(uint8_t** blocks, size_t length, size_t blockSize)
        : m_Blocks(blocks), m_Length(length), m_BlockSize(blockSize) {}

    void DirectRead(void* destination, size_t position, size_t size) override;
    void LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end) override;
    void UnlockCacheBlock(int32_t) override {}
    size_t GetCacheSize() const override { return m_BlockSize; }
    core::string GetPathName() const override;
    size_t GetFileLength() const override { return m_Length; }
    void* GetAddressOfMemory() override { return m_Blocks[0]; }

private:
    uint8_t** m_Blocks;
    size_t m_Length;
    size_t m_BlockSize;
};
