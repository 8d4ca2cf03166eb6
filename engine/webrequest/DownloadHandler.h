#pragma once
// Download handlers: where a request's response body goes. Reference counted (1 at
// construction), optionally bound to a scripting object. Data arrives on the connection's
// callback threads while scripts read progress and data on the main thread: counts are
// atomics and the buffer kinds keep their array under a lock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/threads/Mutex.h"
#include "engine/core/utility/Hash128.h"
#include "engine/object/ScriptingGCHandle.h"

class DownloadHandler
{
public:
    DownloadHandler();
    DownloadHandler(const DownloadHandler&) = delete;
    DownloadHandler& operator=(const DownloadHandler&) = delete;

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // At zero the handler is destroyed and freed with label WebRequest.
    void Release();
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    // Unbinds the current object (OnReleaseScriptingObject), then binds `object` (null: none).
    void BindScriptingObject(ScriptingObjectPtr object);
    ScriptingObjectPtr GetScriptingObject() const;

    virtual void OnReleaseScriptingObject(ScriptingObjectPtr) {}
    virtual void OnSetScriptingObject(ScriptingObjectPtr) {}
    virtual size_t OnReceiveData(const void* bytes, size_t length) = 0;
    virtual void OnReceiveContentLength(uint64_t length) = 0;
    virtual void PreCompleteContent() {}
    virtual void OnCompleteContent() = 0;
    virtual bool NeedsMainThreadCompletion() const { return false; }
    // Whether its bytes may come only over https (or from a local file): a request then refuses
    // any other URL before it starts, and any other redirect target.
    virtual bool RequiresSecureTransport() const { return false; }
    // The data pointer stays valid only while nothing is received (the request is finished).
    virtual const uint8_t* GetData() = 0;
    virtual uint64_t GetCapacity() = 0;
    virtual uint64_t GetDataLength() = 0;
    virtual float GetProgress() = 0;
    virtual int32_t OnStart();
    virtual void OnAbort() {}
    // Called first when the request is aborted, before the connection is cancelled: a handler
    // that can hold a connection thread waiting (the script-fed kind) lets it go, so that the
    // cancel, which waits for a running callback, cannot wait forever.
    virtual void OnAbortRequested() {}
    virtual bool IsDone() const { return m_Done.load(std::memory_order_acquire); }
    virtual int32_t GetErrorCode() { return 0; }
    virtual bool HasPendingData() { return false; }
    // Seconds left at the rate seen so far.
    virtual double EstimateRemainingSeconds();
    // The share of `whole` that `size` is, for a transfer not yet done: kept below 1, which
    // means done (a script polling for 1 would stop before the last bytes).
    static float ProgressBeforeDone(uint64_t size, uint64_t whole);

    bool HasReceivedHeaders() const { return m_HeadersReceived.load(std::memory_order_acquire); }
    void SetHeadersReceived() { m_HeadersReceived.store(true, std::memory_order_release); }
    uint64_t GetReceivedBytes() const { return m_ReceivedBytes.load(std::memory_order_acquire); }
    // Data past the handler's body limit was refused; the transport then ends the request.
    bool IsPastBodyLimit() const { return m_PastBodyLimit.load(std::memory_order_acquire); }
    core::string GetContentType() const;
    void SetContentType(const core::string& contentType);

    // Use Release; public for the labelled delete.
    virtual ~DownloadHandler();

protected:
    void AddReceivedBytes(uint64_t count) { m_ReceivedBytes.fetch_add(count, std::memory_order_acq_rel); }
    void SetDone() { m_Done.store(true, std::memory_order_release); }
    void SetPastBodyLimit() { m_PastBodyLimit.store(true, std::memory_order_release); }

    ScriptingGCHandle m_ScriptingHandle;
    std::atomic<bool> m_HeadersReceived{false};
    std::atomic<bool> m_Done{false};
    std::atomic<bool> m_PastBodyLimit{false};
    std::atomic<int32_t> m_RefCount{1};
    std::atomic<uint64_t> m_ReceivedBytes{0};
    std::atomic<double> m_StartTime{0.0};
    mutable Mutex m_ContentTypeLock;
    core::string m_ContentType;
};

// Keeps the bytes. The array grows with the data; an announced length reserves at most
// kMaxReserveAhead ahead of what has arrived (the announcement comes from the network), and
// progress divides by the announced length kept apart. The body is held to the body limit
// (kDefaultBodyLimit): an announced length or data past it is refused, nothing more is kept, and
// the request ends with an error.
class DownloadHandlerBuffer : public DownloadHandler
{
public:
    static constexpr uint64_t kMaxReserveAhead = 16u * 1024u * 1024u;
    static constexpr uint64_t kDefaultBodyLimit = 256ull * 1024u * 1024u;
    // The body limit of buffers made after the call; 0 restores the default.
    static void SetBodyLimitForTesting(uint64_t limit);
    uint64_t GetBodyLimit() const { return m_BodyLimit; }

    DownloadHandlerBuffer();

    size_t OnReceiveData(const void* bytes, size_t length) override;
    void OnReceiveContentLength(uint64_t length) override;
    void OnCompleteContent() override { SetDone(); }
    const uint8_t* GetData() override;
    uint64_t GetCapacity() override;
    uint64_t GetDataLength() override;
    float GetProgress() override;

    // A copy of the bytes received so far, taken under the lock (safe while data arrives).
    void CopyData(dynamic_array<uint8_t>& out);
    uint64_t GetExpectedLength() const { return m_ExpectedLength.load(std::memory_order_acquire); }

protected:
    Mutex m_DataLock;
    dynamic_array<uint8_t> m_Data;
    std::atomic<uint64_t> m_DataLength{0};
    std::atomic<uint64_t> m_ExpectedLength{0};
    uint64_t m_BodyLimit;
};

// The bytes plus the clip's URL and audio type; the clip itself is never made here.
class DownloadHandlerAudioClip : public DownloadHandlerBuffer
{
public:
    DownloadHandlerAudioClip(const core::string& url, int32_t audioType);
    const core::string& GetUrl() const { return m_Url; }
    int32_t GetAudioType() const { return m_AudioType; }
    void* GetAudioClip() const { return m_AudioClip; }

private:
    core::string m_Url;
    int32_t m_AudioType;
    void* m_AudioClip = nullptr;
};
