#include "engine/webrequest/UploadHandler.h"

#include <algorithm>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"

UploadHandler::UploadHandler() : m_ContentType(kMemWebRequest) {}

UploadHandler::~UploadHandler()
{
    m_ScriptingHandle.Release();
}

void UploadHandler::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        UploadHandler* self = this;
        QuarnDeleteObject(self, kMemWebRequest);
    }
}

void UploadHandler::BindScriptingObject(ScriptingObjectPtr object)
{
    if (m_ScriptingHandle.HasTarget())
    {
        OnReleaseScriptingObject(ScriptingGCHandleGetTarget(m_ScriptingHandle));
        m_ScriptingHandle.Release();
    }
    if (object != nullptr)
    {
        m_ScriptingHandle.AcquireStrong(object);
        OnSetScriptingObject(object);
    }
}

ScriptingObjectPtr UploadHandler::GetScriptingObject() const
{
    return ScriptingGCHandleGetTarget(m_ScriptingHandle);
}

UploadHandlerRaw::UploadHandlerRaw() {}

UploadHandlerRaw::UploadHandlerRaw(const void* data, uint64_t length)
{
    if (data != nullptr && length > 0)
    {
        m_Data = static_cast<uint8_t*>(QUARN_MALLOC_ALIGNED(kMemWebRequest, static_cast<size_t>(length), 16));
        std::memcpy(m_Data, data, static_cast<size_t>(length));
        m_Length = length;
    }
}

UploadHandlerRaw::~UploadHandlerRaw()
{
    if (m_Data != nullptr)
        QUARN_FREE(kMemWebRequest, m_Data);
}

uint64_t UploadHandlerRaw::Read(void* destination, size_t elementSize, size_t count)
{
    if (m_Data == nullptr)
        return kReadFailed;
    uint64_t position = m_Position.load(std::memory_order_acquire);
    if (position >= m_Length)
        return 0;
    uint64_t wanted = static_cast<uint64_t>(elementSize) * count;
    uint64_t copied = std::min(wanted, m_Length - position);
    std::memcpy(destination, m_Data + position, static_cast<size_t>(copied));
    m_Position.store(position + copied, std::memory_order_release);
    return copied;
}

uint64_t UploadHandlerRaw::GetRemaining()
{
    uint64_t position = m_Position.load(std::memory_order_acquire);
    return position >= m_Length ? 0 : m_Length - position;
}

float UploadHandlerRaw::GetProgress()
{
    if (m_Length == 0)
        return 1.0f;
    return static_cast<float>(static_cast<double>(GetPosition()) / static_cast<double>(m_Length));
}
