#pragma once
// Storage behind a CachedWriter: lends the stream fixed-size blocks by index and takes the
// final length when writing completes.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"

class CacheWriterBase
{
public:
    virtual ~CacheWriterBase() {}
    virtual bool CompleteWriting(size_t size) = 0;
    virtual bool ReservedQuery() { return false; }
    virtual void LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end) = 0;
    virtual void UnlockCacheBlock(int32_t block) = 0;
    virtual size_t GetCacheSize() const = 0;
    virtual core::string GetPathName() const = 0;
    virtual void* GetAddressOfMemory();
};

// A caller-owned growable byte array, written in 256-byte blocks.
class MemoryCacheWriter : public CacheWriterBase
{
public:
    static constexpr size_t kCacheSize = 256;
    explicit MemoryCacheWriter(dynamic_array<uint8_t>& data) : m_Data(data), m_LockCount(0) {}

    bool CompleteWriting(size_t size) override;
    void LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end) override;
    void UnlockCacheBlock(int32_t) override { --m_LockCount; }
    size_t GetCacheSize() const override { return kCacheSize; }
    core::string GetPathName() const override;
    int GetLockCount() const { return m_LockCount; }

private:
    dynamic_array<uint8_t>& m_Data;
    int m_LockCount;
};

// A list of equally sized blocks allocated as they are locked (cloning through memory).
class BlockMemoryCacheWriter : public CacheWriterBase
{
public:
    BlockMemoryCacheWriter(MemLabelId label, size_t blockSize = 4096);
    ~BlockMemoryCacheWriter() override;

    bool CompleteWriting(size_t size) override;
    void LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end) override;
    void UnlockCacheBlock(int32_t) override {}
    size_t GetCacheSize() const override { return m_BlockSize; }
    core::string GetPathName() const override;

    uint8_t** GetBlocks() { return m_Blocks.data(); }
    size_t GetFileLength() const { return m_Length; }

private:
    MemLabelId m_Label;
    size_t m_BlockSize;
    size_t m_Length;
    dynamic_array<uint8_t*> m_Blocks;
};
