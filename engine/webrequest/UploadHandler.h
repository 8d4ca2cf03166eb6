#pragma once
// Upload handlers: where a request's body comes from. Reference counted (1 at construction),
// optionally bound to a scripting object.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/object/ScriptingGCHandle.h"

class UploadHandler
{
public:
    // What Read answers when there is nothing to read from (the all-ones 32-bit value).
    static constexpr uint64_t kReadFailed = 0xFFFFFFFFu;

    UploadHandler();
    UploadHandler(const UploadHandler&) = delete;
    UploadHandler& operator=(const UploadHandler&) = delete;

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    void BindScriptingObject(ScriptingObjectPtr object);
    ScriptingObjectPtr GetScriptingObject() const;

    virtual void OnReleaseScriptingObject(ScriptingObjectPtr) {}
    virtual void OnSetScriptingObject(ScriptingObjectPtr) {}
    virtual void Rewind() = 0;
    // Bytes copied; kReadFailed when there is no data at all; 0 at the end.
    virtual uint64_t Read(void* destination, size_t elementSize, size_t count) = 0;
    virtual uint64_t GetRemaining() = 0;
    virtual const uint8_t* GetData() = 0;
    virtual uint64_t GetPosition() = 0;
    virtual float GetProgress() = 0;
    virtual void OnBytesSent(uint64_t) {}

    const core::string& GetContentType() const { return m_ContentType; }
    void SetContentType(const core::string& contentType) { m_ContentType.assign(contentType.c_str(), contentType.size()); }

    // Use Release; public for the labelled delete.
    virtual ~UploadHandler();

protected:

    std::atomic<int32_t> m_RefCount{1};
    ScriptingGCHandle m_ScriptingHandle;
    core::string m_ContentType;
};

// A copied byte block. The position is read by scripts for progress while the worker reads the
// body: it is atomic.
class UploadHandlerRaw : public UploadHandler
{
public:
    UploadHandlerRaw();
    // Copies the bytes when both are given and length > 0.
    UploadHandlerRaw(const void* data, uint64_t length);

    void Rewind() override { m_Position.store(0, std::memory_order_release); }
    uint64_t Read(void* destination, size_t elementSize, size_t count) override;
    uint64_t GetRemaining() override;
    const uint8_t* GetData() override { return m_Data; }
    uint64_t GetPosition() override { return m_Position.load(std::memory_order_acquire); }
    float GetProgress() override;
    uint64_t GetLength() const { return m_Length; }

    ~UploadHandlerRaw() override;

private:
    uint8_t* m_Data = nullptr;
    uint64_t m_Length = 0;
    std::atomic<uint64_t> m_Position{0};
};
