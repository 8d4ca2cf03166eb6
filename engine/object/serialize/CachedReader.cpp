#include "engine/object/serialize/CachedReader.h"
#include <algorithm>
#include "engine/core/log/Log.h"
#include "engine/object/serialize/CacheReaderBase.h"

uint8_t CachedReader::s_NoBlock[4];

void CachedReader::InitRead(CacheReaderBase& cacher, size_t offset, size_t size)
{
    InitRead(cacher, cacher.GetHeldBlock(), offset, size);
}

void CachedReader::InitReadSlow(CacheReaderBase& cacher, size_t offset, size_t size)
{
    m_Cacher = &cacher;
    m_Held = nullptr;
    m_RangeStart = offset;
    m_RangeEnd = offset + size;
    m_OutOfBounds = false;
    m_BlockSize = cacher.GetCacheSize();
    // The length does not change while one range is read; asked once, not at every check.
    m_FileLength = cacher.GetFileLength();
    m_Block = int32_t(offset / m_BlockSize);
    LockBlock(m_Block);
    m_Cursor = m_BlockStart;
    // The range check of the start, inline while it passes.
    if ((offset <= m_FileLength && offset <= m_RangeEnd) ? !m_OutOfBounds : CheckRange(offset, 0))
        m_Cursor = m_BlockStart + (offset - size_t(m_Block) * m_BlockSize);
}

void CachedReader::LockBlock(int32_t block)
{
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    m_Cacher->LendBlock(block, &start, &end);
    if (start == nullptr)
        start = end = s_NoBlock;
    // Every block, not only the first, ends at the range end, so no fast-path read can run
    // past the range unnoticed.
    size_t blockBegin = size_t(block) * m_BlockSize;
    size_t readable = m_RangeEnd > blockBegin ? m_RangeEnd - blockBegin : 0;
    if (size_t(end - start) > readable)
        end = start + readable;
    m_BlockStart = start;
    m_BlockEnd = end;
    // A failed or short block read is no data: it counts as out of bounds.
    size_t fileLength = m_FileLength;
    if (blockBegin < fileLength && !m_OutOfBounds)
    {
        size_t expected = std::min(std::min(m_BlockSize, fileLength - blockBegin), readable);
        if (size_t(end - start) < expected)
            OutOfBoundsError();
    }
}

void CachedReader::OutOfBoundsError()
{
    if (m_OutOfBounds)
        return;
    m_OutOfBounds = true;
    core::string message("The file '");
    message += m_Cacher->GetPathName();
    message += "' is corrupted! Remove it and launch quarn again!\n[Position out of bounds!]";
    ErrorString(message.c_str());
    // No fast path serves anything from now on.
    m_BlockEnd = m_BlockStart;
}

bool CachedReader::CheckRange(uint64_t position, uint64_t length)
{
    if (m_OutOfBounds)
        return false;
    if (m_Cacher == nullptr)
    {
        m_OutOfBounds = true;
        return false;
    }
    uint64_t end = position + length;
    if (end < position || end > m_FileLength || end > m_RangeEnd || position < m_RangeStart)
    {
        OutOfBoundsError();
        return false;
    }
    return true;
}

void CachedReader::SetPosition(size_t position)
{
    if (!CheckRange(position, 0))
        return;
    int32_t block = int32_t(position / m_BlockSize);
    if (block != m_Block)
    {
        m_Held = nullptr;
        if (m_Block >= 0)
            m_Cacher->ReturnBlock(m_Block);
        m_Block = block;
        LockBlock(block);
    }
    m_Cursor = m_BlockStart + (position - size_t(m_Block) * m_BlockSize);
}

size_t CachedReader::EndSlow()
{
    m_Held = nullptr;
    size_t position = GetPosition();
    if (m_Cacher == nullptr || position < m_RangeStart || position > m_RangeEnd || position > m_FileLength)
        CheckRange(position, 0);
    if (m_Block >= 0 && m_Cacher != nullptr)
        m_Cacher->ReturnBlock(m_Block);
    m_Block = -1;
    m_Cursor = m_BlockStart = m_BlockEnd = s_NoBlock;
    return position;
}

void CachedReader::Read(void* destination, size_t length)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    size_t position = GetPosition();
    if (!CheckRange(position, length))
    {
        memset(out, 0, length);
        return;
    }
    SetPosition(position);
    while (length > 0)
    {
        size_t available = size_t(m_BlockEnd - m_Cursor);
        if (m_OutOfBounds || m_BlockEnd < m_Cursor || available == 0)
        {
            memset(out, 0, length);
            return;
        }
        size_t n = std::min(available, length);
        memcpy(out, m_Cursor, n);
        m_Cursor += n;
        out += n;
        length -= n;
        position += n;
        if (length > 0)
            SetPosition(position);
    }
}

void CachedReader::ReadDirectSlow(void* destination, size_t length)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    size_t position = GetPosition();
    if (!CheckRange(position, length))
    {
        memset(out, 0, length);
        return;
    }
    if (position % m_BlockSize != 0)
    {
        size_t head = std::min(length, m_BlockSize - position % m_BlockSize);
        Read(out, head);
        out += head;
        position += head;
        length -= head;
    }
    size_t limit = std::min(m_FileLength, position + length);
    size_t whole = limit > position ? ((limit - position) / m_BlockSize) * m_BlockSize : 0;
    if (whole > 0 && !m_OutOfBounds)
    {
        m_Cacher->DirectRead(out, position, whole);
        out += whole;
        position += whole;
        length -= whole;
        SetPosition(position);
    }
    while (length > 0)
    {
        size_t n = std::min(m_BlockSize, length);
        Read(out, n);
        out += n;
        length -= n;
    }
}

void CachedReader::Skip(size_t length)
{
    if (m_Cursor + length <= m_BlockEnd)
        m_Cursor += length;
    else
        SetPosition(GetPosition() + length);
}

void CachedReader::Align4Slow()
{
    size_t position = GetPosition();
    size_t aligned = (position + 3) & ~size_t(3);
    if (aligned != position)
        Skip(aligned - position);
}

uint16_t CachedReader::ReadSwappedUInt16()
{
    uint16_t v;
    Read(v);
    return uint16_t((v >> 8) | (v << 8));
}
