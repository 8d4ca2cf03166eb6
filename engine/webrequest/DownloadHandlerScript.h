#pragma once
// A download handler whose content scripts consume: the connection thread writes the bytes
// into a single-producer single-consumer ring; once per frame the manager's service hands them
// on the main thread to the bound scripting object's "ReceiveData" (array, count) and the
// announced length to its "ReceiveContentLength" (length). The producer waits for space while
// the ring is full, until the service is finished.
#include <atomic>
#include "engine/core/threads/Semaphore.h"
#include "engine/webrequest/DownloadHandler.h"

class DownloadHandlerScript : public DownloadHandler
{
public:
    // The ring's capacity is rounded up to a power of two (at least 16 bytes).
    explicit DownloadHandlerScript(uint32_t ringCapacity = 64u * 1024u);

    size_t OnReceiveData(const void* bytes, size_t length) override;
    void OnReceiveContentLength(uint64_t length) override;
    void OnCompleteContent() override;
    void OnAbort() override;
    void OnAbortRequested() override { Finish(); }
    const uint8_t* GetData() override { return nullptr; }
    uint64_t GetCapacity() override { return GetDeliveredBytes(); }
    uint64_t GetDataLength() override { return GetDeliveredBytes(); }
    float GetProgress() override { return IsDone() ? 1.0f : 0.0f; }
    bool HasPendingData() override;

    // Main thread, once per frame: false when the handler is finished and leaves the list.
    bool ServiceOnMainThread();

    uint64_t GetDeliveredBytes() const { return m_Delivered.load(std::memory_order_acquire); }
    bool IsFinished() const { return m_Finished.load(std::memory_order_acquire); }
    uint32_t GetRingCapacity() const { return m_Capacity; }

    ~DownloadHandlerScript() override;

private:
    void Finish();
    uint32_t Available() const;

    uint8_t* m_Ring;
    uint32_t m_Capacity;
    std::atomic<uint32_t> m_ReadCounter{0};
    std::atomic<uint32_t> m_WriteCounter{0};
    Semaphore m_SpaceAvailable;
    std::atomic<bool> m_SpaceClosed{false};
    std::atomic<uint32_t> m_PendingContentLength{0};
    std::atomic<uint32_t> m_AnnouncedLength{0};
    std::atomic<bool> m_Completed{false};
    std::atomic<bool> m_Finished{false};
    std::atomic<uint64_t> m_Delivered{0};
};
