#pragma once
// A file on disk lent in blocks: two block buffers. With read-ahead on, a block that neither
// buffer holds is read together with the next one, so a stream walking the file pays one read
// pass per two blocks and hands no block to the read thread; reads go through the
// asynchronous read manager's open-file cache.
#include "engine/files/AsyncReadManager.h"
#include "engine/object/serialize/CacheReaderBase.h"

class FileCacherRead : public CacheReaderBase
{
public:
    FileCacherRead(MemLabelId label, const core::string& path, size_t blockSize, bool readAhead);
    ~FileCacherRead() override;

    void DirectRead(void* destination, size_t position, size_t size) override;
    void LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end) override;
    void UnlockCacheBlock(int32_t block) override;
    size_t GetCacheSize() const override { return m_BlockSize; }
    core::string GetPathName() const override { return m_Path; }
    size_t GetFileLength() const override { return m_FileSize; }
    // While set, a block missed right after the last one lent starts a read of up to `bytes`
    // (whole blocks) into a window of its own, so walking a large file takes few reads, and the
    // window after it is then read on the read thread meanwhile; blocks asked for out of order
    // still go through the two block buffers.
    void SetSequentialReadAhead(size_t bytes) override;

    // The block a slot holds (-1 when empty), for tests.
    int32_t GetSlotBlock(int slot) const { return m_Slots[slot].block; }

private:
    struct Slot
    {
        uint8_t* buffer;
        int32_t block;
        int32_t locked;
    };
    bool InFlight(int slot) const;
    // Gives back the lock the storage keeps on its held block once no reader uses it.
    void ReleaseIdleHold();
    void UnlockOwn(int32_t block);
    void LockFromStorage(int32_t block, uint8_t** start, uint8_t** end);
    void Wait(AsyncReadCommand& command);
    bool PrepareRead(int slot, int32_t block);
    bool FillWindow(int32_t block);
    void LendFromWindow(int32_t block, uint8_t** start, uint8_t** end);

    MemLabelId m_Label;
    size_t m_BlockSize;
    size_t m_FileSize;
    core::string m_Path;
    Slot m_Slots[2];
    AsyncReadCommand m_Commands[2];
    AsyncReadCommand m_DirectCommand;
    bool m_ReadAhead;
    int32_t m_LastBlock = -1;
    // The sequential window: blocks [m_WindowFirst, m_WindowFirst + m_WindowBlocks) read, and
    // how many locks of them are held (it is refilled only when none is).
    uint8_t* m_Window = nullptr;
    size_t m_WindowCapacity = 0;
    int32_t m_WindowFirst = 0;
    int32_t m_WindowBlocks = 0;
    int32_t m_WindowLocks = 0;
    AsyncReadCommand m_WindowCommand;
    // The window after it, read on the read thread while this one is used: a walk through the
    // file then seldom waits for the copy out of the page cache. m_AheadFirst is the first
    // block of the range requested into m_Ahead, or -1 when none is.
    uint8_t* m_Ahead = nullptr;
    int32_t m_AheadFirst = -1;
    AsyncReadCommand m_AheadCommand;
    bool TakeAheadWindow(int32_t block);
    void RequestAheadWindow();
    void DropAheadWindow();
};
