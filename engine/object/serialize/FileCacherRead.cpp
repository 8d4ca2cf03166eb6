#include "engine/object/serialize/FileCacherRead.h"
#include <algorithm>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileSystem.h"

FileCacherRead::FileCacherRead(MemLabelId label, const core::string& path, size_t blockSize, bool readAhead)
    : m_Label(label), m_BlockSize(blockSize), m_FileSize(0), m_Path(ResolvePath(path)), m_ReadAhead(readAhead)
{
    File file;
    if (file.Open(m_Path.c_str(), 0))
    {
        m_FileSize = size_t(file.GetFileLength());
        file.Close();
    }
    for (int i = 0; i < 2; ++i)
    {
        m_Slots[i].buffer = static_cast<uint8_t*>(QUARN_MALLOC_ALIGNED(m_Label, m_BlockSize, 16));
        m_Slots[i].block = -1;
        m_Slots[i].locked = 0;
        m_Commands[i].path = m_Path;
    }
    m_DirectCommand.path = m_Path;
    m_WindowCommand.path = m_Path;
    m_AheadCommand.path = m_Path;
}

FileCacherRead::~FileCacherRead()
{
    for (int i = 0; i < 2; ++i)
    {
        Wait(m_Commands[i]);
        QUARN_FREE(m_Label, m_Slots[i].buffer);
    }
    DropAheadWindow();
    if (m_Window != nullptr)
        QUARN_FREE(m_Label, m_Window);
    if (m_Ahead != nullptr)
        QUARN_FREE(m_Label, m_Ahead);
    m_DirectCommand.skip = 1;
}

void FileCacherRead::SetSequentialReadAhead(size_t bytes)
{
    ReleaseIdleHold();
    // Whole blocks, and at least two of them, or the window gains nothing over the buffers.
    size_t capacity = bytes / m_BlockSize * m_BlockSize;
    if (capacity < 2 * m_BlockSize)
        capacity = 0;
    if (capacity == m_WindowCapacity || m_WindowLocks != 0)
        return;
    DropAheadWindow();
    if (m_Window != nullptr)
        QUARN_FREE(m_Label, m_Window);
    if (m_Ahead != nullptr)
        QUARN_FREE(m_Label, m_Ahead);
    m_Window = capacity != 0 ? static_cast<uint8_t*>(QUARN_MALLOC_ALIGNED(m_Label, capacity, 16)) : nullptr;
    m_Ahead = m_Window != nullptr ? static_cast<uint8_t*>(QUARN_MALLOC_ALIGNED(m_Label, capacity, 16)) : nullptr;
    m_WindowCapacity = m_Window != nullptr ? capacity : 0;
    m_WindowBlocks = 0;
}

// Lets the read into the ahead buffer finish (the read thread writes into it) and forgets it.
void FileCacherRead::DropAheadWindow()
{
    if (m_AheadFirst < 0)
        return;
    Wait(m_AheadCommand);
    m_AheadFirst = -1;
}

// The ahead buffer becomes the window when it was requested from `block` and read whole.
bool FileCacherRead::TakeAheadWindow(int32_t block)
{
    if (m_AheadFirst != block)
    {
        DropAheadWindow();
        return false;
    }
    Wait(m_AheadCommand);
    m_AheadFirst = -1;
    if (m_AheadCommand.status.load() != kAsyncReadDone)
        return false;
    std::swap(m_Window, m_Ahead);
    m_WindowFirst = block;
    m_WindowBlocks = int32_t((m_AheadCommand.size + m_BlockSize - 1) / m_BlockSize);
    return true;
}

// Asks the read thread for the range after the window, into the ahead buffer.
void FileCacherRead::RequestAheadWindow()
{
    AsyncReadManager* manager = GetAsyncReadManager();
    const size_t offset = size_t(m_WindowFirst + m_WindowBlocks) * m_BlockSize;
    if (m_Ahead == nullptr || manager == nullptr || offset >= m_FileSize)
        return;
    m_AheadCommand.buffer = m_Ahead;
    m_AheadCommand.offset = offset;
    m_AheadCommand.size = std::min(m_WindowCapacity, m_FileSize - offset);
    m_AheadFirst = m_WindowFirst + m_WindowBlocks;
    manager->Request(m_AheadCommand);
}

bool FileCacherRead::FillWindow(int32_t block)
{
    size_t offset = size_t(block) * m_BlockSize;
    AsyncReadManager* manager = GetAsyncReadManager();
    if (offset >= m_FileSize || manager == nullptr)
        return false;
    if (TakeAheadWindow(block))
    {
        RequestAheadWindow();
        return true;
    }
    m_WindowCommand.buffer = m_Window;
    m_WindowCommand.offset = offset;
    m_WindowCommand.size = std::min(m_WindowCapacity, m_FileSize - offset);
    manager->ReadSynchronously(m_WindowCommand);
    if (m_WindowCommand.status.load() != kAsyncReadDone)
    {
        // The block buffers try again and report what fails.
        m_WindowBlocks = 0;
        return false;
    }
    m_WindowFirst = block;
    m_WindowBlocks = int32_t((m_WindowCommand.size + m_BlockSize - 1) / m_BlockSize);
    RequestAheadWindow();
    return true;
}

void FileCacherRead::LendFromWindow(int32_t block, uint8_t** start, uint8_t** end)
{
    size_t offset = size_t(block) * m_BlockSize;
    *start = m_Window + (offset - size_t(m_WindowFirst) * m_BlockSize);
    *end = *start + std::min(m_BlockSize, m_FileSize - offset);
    ++m_WindowLocks;
    m_LastBlock = block;
}

bool FileCacherRead::InFlight(int slot) const
{
    return m_Commands[slot].status.load() == kAsyncReadInProgress;
}

void FileCacherRead::Wait(AsyncReadCommand& command)
{
    if (command.status.load() == kAsyncReadInProgress && GetAsyncReadManager() != nullptr)
        GetAsyncReadManager()->WaitDone(command);
}

bool FileCacherRead::PrepareRead(int slot, int32_t block)
{
    size_t offset = size_t(block) * m_BlockSize;
    if (offset >= m_FileSize)
        return false;
    AsyncReadCommand& command = m_Commands[slot];
    command.buffer = m_Slots[slot].buffer;
    command.offset = offset;
    command.size = std::min(m_BlockSize, m_FileSize - offset);
    m_Slots[slot].block = block;
    return true;
}

void FileCacherRead::ReleaseIdleHold()
{
    if (m_Held.block != kNoBlock && m_Held.users == 0)
    {
        int32_t block = m_Held.block;
        m_Held.block = kNoBlock;
        UnlockOwn(block);
    }
}

void FileCacherRead::LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end)
{
    if (LendHeld(block, start, end))
        return;
    ReleaseIdleHold();
    LockFromStorage(block, start, end);
    // The first whole block lent while none is held stays lent to the storage itself: the lock
    // taken for the reader now is that one, and it is given back only when another block is
    // wanted, or read-ahead is switched, and no reader uses the held one.
    if (m_Held.block == kNoBlock && block >= 0 && size_t(block) * m_BlockSize < m_FileSize &&
        size_t(*end - *start) == std::min(m_BlockSize, m_FileSize - size_t(block) * m_BlockSize))
    {
        m_Held.block = block;
        m_Held.users = 1;
        m_Held.start = *start;
        m_Held.end = *end;
        m_Held.blockSize = m_BlockSize;
        m_Held.fileLength = m_FileSize;
    }
}

void FileCacherRead::LockFromStorage(int32_t block, uint8_t** start, uint8_t** end)
{
    if (m_Window != nullptr)
    {
        if (block >= m_WindowFirst && block - m_WindowFirst < m_WindowBlocks)
            return LendFromWindow(block, start, end);
        if (block >= 0 && block == m_LastBlock + 1 && m_WindowLocks == 0 && FillWindow(block))
            return LendFromWindow(block, start, end);
    }
    m_LastBlock = block;
    // Objects of a file mostly lie in a block a buffer already holds, read and settled.
    for (Slot& s : m_Slots)
        if (s.block == block)
        {
            AsyncReadCommand& command = m_Commands[&s - m_Slots];
            int status = command.status.load();
            if (status == kAsyncReadInProgress)
                break;
            s.locked = 1;
            *start = s.buffer;
            *end = s.buffer + (status == kAsyncReadFailed ? 0 : size_t(command.size));
            return;
        }
    int slot = -1;
    for (int i = 0; i < 2; ++i)
        if (m_Slots[i].block == block)
            slot = i;
    if (slot < 0)
    {
        // A locked buffer is still being read from: take it only when no other is free.
        for (int i = 0; i < 2; ++i)
            if (!InFlight(i) && (slot < 0 || m_Slots[i].locked == 0))
                slot = i;
        if (slot < 0)
        {
            Wait(m_Commands[0]);
            slot = 0;
        }
        AsyncReadManager* manager = GetAsyncReadManager();
        if (PrepareRead(slot, block) && manager != nullptr)
        {
            manager->ReadSynchronously(m_Commands[slot]);
            // Read ahead in the same pass: the other slot gets the next block now, so a stream
            // walking the file pays one read pass per two blocks and no hand-over to the read
            // thread per block, which costs more than reading a block from the page cache.
            int other = 1 - slot;
            if (m_ReadAhead && !InFlight(other) && m_Slots[other].locked == 0 && m_Slots[other].block != block + 1 &&
                PrepareRead(other, block + 1))
                manager->ReadSynchronously(m_Commands[other]);
        }
    }
    Wait(m_Commands[slot]);
    m_Slots[slot].locked = 1;
    *start = m_Slots[slot].buffer;
    // A failed read lends no bytes, so the stream reports the block as out of bounds.
    bool failed = m_Commands[slot].status.load() == kAsyncReadFailed || m_Slots[slot].block != block;
    *end = *start + (failed ? 0 : size_t(m_Commands[slot].size));
}

void FileCacherRead::UnlockCacheBlock(int32_t block)
{
    // The storage's own lock on the held block stays until the hold is given back.
    if (block == m_Held.block)
    {
        ReturnHeld(block);
        return;
    }
    UnlockOwn(block);
}

void FileCacherRead::UnlockOwn(int32_t block)
{
    for (Slot& s : m_Slots)
        if (s.block == block && s.locked)
        {
            s.locked = 0;
            return;
        }
    if (m_WindowLocks > 0 && block >= m_WindowFirst && block - m_WindowFirst < m_WindowBlocks)
        --m_WindowLocks;
}

void FileCacherRead::DirectRead(void* destination, size_t position, size_t size)
{
    if (m_FileSize < position || m_FileSize - position < size)
        ErrorString("m_FileSize - position < size");
    m_DirectCommand.buffer = destination;
    m_DirectCommand.offset = position;
    m_DirectCommand.size = size;
    if (GetAsyncReadManager() != nullptr)
        GetAsyncReadManager()->ReadSynchronously(m_DirectCommand);
}
