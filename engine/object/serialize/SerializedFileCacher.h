#pragma once
// A block cache over a file opened through the file system: two blocks, the least recently
// locked one reused. Reads past the end give no block (the cached reader then yields zeros).
#include "engine/object/serialize/CacheReaderBase.h"

class FileAccessor;

class SerializedFileCacher : public CacheReaderBase
{
public:
    SerializedFileCacher(size_t blockSize, MemLabelId label);
    ~SerializedFileCacher() override;
    bool Open(const char* path);

    void DirectRead(void* destination, size_t position, size_t size) override;
    void LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end) override;
    void UnlockCacheBlock(int32_t) override {}
    size_t GetCacheSize() const override { return m_BlockSize; }
    core::string GetPathName() const override { return m_Path; }
    size_t GetFileLength() const override { return m_Length; }

private:
    FileAccessor* m_File;
    core::string m_Path;
    size_t m_BlockSize;
    size_t m_Length;
    MemLabelId m_Label;
    uint8_t* m_Blocks[2];
    int32_t m_BlockIndex[2];
    size_t m_BlockFill[2];
    int m_Next;
};
