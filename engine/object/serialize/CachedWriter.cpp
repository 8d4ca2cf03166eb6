#include "engine/object/serialize/CachedWriter.h"
#include <algorithm>
#include "engine/object/serialize/CacheWriterBase.h"

void CachedWriter::InitWrite(CacheWriterBase& cacher)
{
    m_Cacher = &cacher;
    m_Block = 0;
    m_Cacher->LockCacheBlock(0, &m_BlockStart, &m_BlockEnd);
    m_Cursor = m_BlockStart;
}

size_t CachedWriter::GetPosition() const
{
    return size_t(m_Cursor - m_BlockStart) + size_t(m_Block) * m_Cacher->GetCacheSize();
}

void CachedWriter::SetPosition(size_t position)
{
    size_t blockSize = m_Cacher->GetCacheSize();
    int32_t block = int32_t(position / blockSize);
    if (block != m_Block)
    {
        m_Cacher->UnlockCacheBlock(m_Block);
        m_Block = block;
        m_Cacher->LockCacheBlock(block, &m_BlockStart, &m_BlockEnd);
    }
    m_Cursor = m_BlockStart + (position - size_t(block) * blockSize);
}

void CachedWriter::Write(const void* source, size_t length)
{
    const uint8_t* in = static_cast<const uint8_t*>(source);
    for (;;)
    {
        size_t n = std::min(length, size_t(m_BlockEnd - m_Cursor));
        if (n != 0)
            memcpy(m_Cursor, in, n);
        m_Cursor += n;
        in += n;
        length -= n;
        // Reaching the block end moves to the next block, so the cursor stays inside one.
        if (m_Cursor == m_BlockEnd)
            SetPosition(GetPosition());
        if (length == 0)
            return;
    }
}

void CachedWriter::WriteLarge(const void* source, size_t length)
{
    if (m_Cursor + length < m_BlockEnd)
    {
        memcpy(m_Cursor, source, length);
        m_Cursor += length;
        return;
    }
    Write(source, length);
}

void CachedWriter::Align4()
{
    while (((m_Cursor - m_BlockStart) & 3) != 0)
    {
        uint8_t zero = 0;
        Write(zero);
    }
}

bool CachedWriter::CompleteWriting()
{
    size_t position = GetPosition();
    m_Cacher->UnlockCacheBlock(m_Block);
    return m_Cacher->CompleteWriting(position);
}
