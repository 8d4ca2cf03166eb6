#include "engine/object/serialize/SerializedFileCacher.h"
#include <algorithm>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileSystemHandler.h"

SerializedFileCacher::SerializedFileCacher(size_t blockSize, MemLabelId label)
    : m_File(nullptr), m_BlockSize(blockSize == 0 ? 7168 : blockSize), m_Length(0), m_Label(label), m_Next(0)
{
    for (int i = 0; i < 2; ++i)
    {
        m_Blocks[i] = static_cast<uint8_t*>(QUARN_MALLOC(m_Label, m_BlockSize));
        m_BlockIndex[i] = -1;
        m_BlockFill[i] = 0;
    }
}

SerializedFileCacher::~SerializedFileCacher()
{
    if (m_File != nullptr)
    {
        m_File->Close();
        QUARN_DELETE(m_File, m_Label);
    }
    for (uint8_t* b : m_Blocks)
        QUARN_FREE(m_Label, b);
}

bool SerializedFileCacher::Open(const char* path)
{
    m_Path = path;
    m_File = QUARN_NEW(FileAccessor, m_Label)();
    if (!m_File->Open(path, kFileOpenRead))
        return false;
    m_Length = size_t(m_File->Size());
    return true;
}

void SerializedFileCacher::LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end)
{
    *start = *end = nullptr;
    if (block < 0 || m_File == nullptr)
        return;
    size_t offset = size_t(block) * m_BlockSize;
    if (offset >= m_Length)
        return;
    int slot = m_BlockIndex[0] == block ? 0 : (m_BlockIndex[1] == block ? 1 : -1);
    if (slot < 0)
    {
        slot = m_Next;
        m_Next ^= 1;
        uint64_t got = 0;
        size_t want = std::min(m_BlockSize, m_Length - offset);
        if (!m_File->ReadAt(offset, want, m_Blocks[slot], &got))
            got = 0;
        // A short read leaves zeros rather than stale bytes of another block.
        if (got < want)
            memset(m_Blocks[slot] + got, 0, want - size_t(got));
        m_BlockIndex[slot] = block;
        m_BlockFill[slot] = want;
    }
    else
        m_Next = slot ^ 1;
    *start = m_Blocks[slot];
    *end = m_Blocks[slot] + m_BlockFill[slot];
}

void SerializedFileCacher::DirectRead(void* destination, size_t position, size_t size)
{
    if (size == 0)
        return;
    memset(destination, 0, size);
    if (m_File == nullptr || position >= m_Length)
        return;
    uint64_t got = 0;
    m_File->ReadAt(position, std::min(size, m_Length - position), destination, &got);
}
