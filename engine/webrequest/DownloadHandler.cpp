#include "engine/webrequest/DownloadHandler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/player/input/TimeManager.h"

DownloadHandler::DownloadHandler() : m_ContentType(kMemWebRequest) {}

DownloadHandler::~DownloadHandler()
{
    m_ScriptingHandle.Release();
}

void DownloadHandler::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        DownloadHandler* self = this;
        QuarnDeleteObject(self, kMemWebRequest);
    }
}

void DownloadHandler::BindScriptingObject(ScriptingObjectPtr object)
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

ScriptingObjectPtr DownloadHandler::GetScriptingObject() const
{
    return ScriptingGCHandleGetTarget(m_ScriptingHandle);
}

int32_t DownloadHandler::OnStart()
{
    m_StartTime.store(GetTimeSinceStartup(), std::memory_order_release);
    return 0;
}

double DownloadHandler::EstimateRemainingSeconds()
{
    // 32-bit signed counts, as the estimate has always used.
    int32_t length = static_cast<int32_t>(GetDataLength());
    int32_t received = static_cast<int32_t>(GetReceivedBytes());
    int32_t remaining = std::max<int32_t>(0, length - received);
    double elapsed = std::max(GetTimeSinceStartup() - m_StartTime.load(std::memory_order_acquire), 0.1);
    if (remaining == 0)
        return 0.0; // nothing left (also before the first byte, where the rate is 0: not 0/0)
    double rate = static_cast<double>(received) / elapsed;
    return static_cast<double>(remaining) / rate;
}

core::string DownloadHandler::GetContentType() const
{
    Mutex::AutoLock lock(m_ContentTypeLock);
    return m_ContentType;
}

void DownloadHandler::SetContentType(const core::string& contentType)
{
    Mutex::AutoLock lock(m_ContentTypeLock);
    m_ContentType.assign(contentType.c_str(), contentType.size());
}

namespace downloadhandler_detail
{
std::atomic<uint64_t> g_BodyLimit{DownloadHandlerBuffer::kDefaultBodyLimit};
} // namespace downloadhandler_detail

void DownloadHandlerBuffer::SetBodyLimitForTesting(uint64_t limit)
{
    downloadhandler_detail::g_BodyLimit.store(limit > 0 ? limit : kDefaultBodyLimit);
}

DownloadHandlerBuffer::DownloadHandlerBuffer() : m_Data(kMemWebRequest), m_BodyLimit(downloadhandler_detail::g_BodyLimit.load())
{
}

size_t DownloadHandlerBuffer::OnReceiveData(const void* bytes, size_t length)
{
    if (length == 0)
        return 0;
    {
        Mutex::AutoLock lock(m_DataLock);
        size_t size = m_Data.size();
        // The server decides how much it sends: past the limit nothing more is kept.
        if (IsPastBodyLimit() || uint64_t(size) + length > m_BodyLimit)
        {
            SetPastBodyLimit();
            return 0;
        }
        if (m_Data.capacity() < size + length)
        {
            // Doubling, but not past an announced length that the data has not passed.
            size_t grown = std::max(size + length, m_Data.capacity() * 2);
            uint64_t expected = m_ExpectedLength.load(std::memory_order_acquire);
            if (expected >= size + length && expected < grown)
                grown = static_cast<size_t>(expected);
            m_Data.reserve(grown);
        }
        m_Data.resize_uninitialized(size + length);
        std::memcpy(m_Data.data() + size, bytes, length);
        m_DataLength.store(size + length, std::memory_order_release);
    }
    AddReceivedBytes(length);
    return length;
}

void DownloadHandlerBuffer::OnReceiveContentLength(uint64_t length)
{
    if (length > m_BodyLimit)
    {
        SetPastBodyLimit();
        return;
    }
    m_ExpectedLength.store(length, std::memory_order_release);
    // The announcement comes from the network: it reserves at most kMaxReserveAhead; beyond
    // that the array grows with the data (OnReceiveData).
    uint64_t wanted = std::min<uint64_t>(length, kMaxReserveAhead);
    Mutex::AutoLock lock(m_DataLock);
    if (m_Data.capacity() < wanted)
        m_Data.reserve(static_cast<size_t>(wanted));
}

const uint8_t* DownloadHandlerBuffer::GetData()
{
    Mutex::AutoLock lock(m_DataLock);
    return m_Data.data();
}

uint64_t DownloadHandlerBuffer::GetCapacity()
{
    Mutex::AutoLock lock(m_DataLock);
    return m_Data.capacity();
}

uint64_t DownloadHandlerBuffer::GetDataLength()
{
    return m_DataLength.load(std::memory_order_acquire);
}

float DownloadHandlerBuffer::GetProgress()
{
    if (IsDone())
        return 1.0f;
    uint64_t size = GetDataLength();
    uint64_t expected = GetExpectedLength();
    uint64_t divisor = expected;
    if (divisor == 0)
        divisor = GetCapacity();
    // Below 1 also for a body past its announced length and a buffer filled exactly.
    return ProgressBeforeDone(size, divisor);
}

float DownloadHandler::ProgressBeforeDone(uint64_t size, uint64_t whole)
{
    if (whole == 0)
        return 0.0f;
    // In double: a float ratio rounds up to 1 just short of the end of a large body.
    return std::min(std::nextafter(1.0f, 0.0f),
                    static_cast<float>(static_cast<double>(size) / static_cast<double>(whole)));
}

void DownloadHandlerBuffer::CopyData(dynamic_array<uint8_t>& out)
{
    Mutex::AutoLock lock(m_DataLock);
    out.assign(m_Data.begin(), m_Data.end());
}

DownloadHandlerAudioClip::DownloadHandlerAudioClip(const core::string& url, int32_t audioType)
    : m_Url(url.c_str(), url.size(), kMemWebRequest), m_AudioType(audioType)
{
}
