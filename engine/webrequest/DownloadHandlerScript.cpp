#include "engine/webrequest/DownloadHandlerScript.h"

#include <algorithm>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"

namespace scripthandler_detail
{
struct Methods
{
    ScriptingMethodPtr receiveData = nullptr;
    ScriptingMethodPtr getProgress = nullptr;
    ScriptingMethodPtr completeContent = nullptr;
    ScriptingMethodPtr receiveContentLength = nullptr;
    bool found = false;
};

// Main thread only.
const Methods& GetMethods()
{
    static Methods methods;
    if (!methods.found)
    {
        const char* ns = "QuarnEngine.Networking";
        methods.receiveData = FindScriptingMethodByName("QuarnEngine.dll", ns, "DownloadHandler", "ReceiveData");
        methods.getProgress = FindScriptingMethodByName("QuarnEngine.dll", ns, "DownloadHandler", "GetProgress");
        methods.completeContent = FindScriptingMethodByName("QuarnEngine.dll", ns, "DownloadHandler", "CompleteContent");
        methods.receiveContentLength =
            FindScriptingMethodByName("QuarnEngine.dll", ns, "DownloadHandler", "ReceiveContentLength");
        methods.found = methods.receiveData != nullptr;
    }
    return methods;
}

ScriptingClassPtr GetByteClass()
{
    if (ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr())
        if (manager->GetCommonClasses().byteClass != nullptr)
            return manager->GetCommonClasses().byteClass;
    return FindScriptingClass("mscorlib.dll", "System", "Byte");
}

uint32_t RoundUpToPowerOfTwo(uint32_t value)
{
    uint32_t capacity = 16;
    while (capacity < value && capacity < 0x80000000u)
        capacity <<= 1;
    return capacity;
}
} // namespace scripthandler_detail

DownloadHandlerScript::DownloadHandlerScript(uint32_t ringCapacity)
    : m_Capacity(scripthandler_detail::RoundUpToPowerOfTwo(ringCapacity))
{
    m_Ring = static_cast<uint8_t*>(QUARN_MALLOC(kMemWebRequest, m_Capacity));
}

DownloadHandlerScript::~DownloadHandlerScript()
{
    QUARN_FREE(kMemWebRequest, m_Ring);
}

uint32_t DownloadHandlerScript::Available() const
{
    return m_WriteCounter.load(std::memory_order_acquire) - m_ReadCounter.load(std::memory_order_acquire);
}

size_t DownloadHandlerScript::OnReceiveData(const void* bytes, size_t length)
{
    const uint8_t* source = static_cast<const uint8_t*>(bytes);
    size_t written = 0;
    while (written < length)
    {
        if (m_SpaceClosed.load(std::memory_order_acquire))
            break;
        uint32_t write = m_WriteCounter.load(std::memory_order_relaxed);
        uint32_t free = m_Capacity - (write - m_ReadCounter.load(std::memory_order_acquire));
        if (free == 0)
        {
            m_SpaceAvailable.WaitForSignal();
            continue;
        }
        uint32_t offset = write & (m_Capacity - 1);
        uint32_t run = std::min<uint32_t>(free, m_Capacity - offset);
        run = static_cast<uint32_t>(std::min<size_t>(run, length - written));
        std::memcpy(m_Ring + offset, source + written, run);
        m_WriteCounter.store(write + run, std::memory_order_release);
        AddReceivedBytes(run);
        written += run;
    }
    return written;
}

void DownloadHandlerScript::OnReceiveContentLength(uint64_t length)
{
    // The transport repeats the announcement with every chunk; scripts hear each new value once.
    uint32_t announced = static_cast<uint32_t>(length);
    if (announced != 0 && m_AnnouncedLength.exchange(announced, std::memory_order_acq_rel) != announced)
        m_PendingContentLength.store(announced, std::memory_order_release);
}

void DownloadHandlerScript::OnCompleteContent()
{
    m_Completed.store(true, std::memory_order_release);
    SetDone();
}

void DownloadHandlerScript::OnAbort()
{
    Finish();
}

bool DownloadHandlerScript::HasPendingData()
{
    return !IsFinished() && Available() != 0;
}

void DownloadHandlerScript::Finish()
{
    m_Finished.store(true, std::memory_order_release);
    m_SpaceClosed.store(true, std::memory_order_release);
    m_SpaceAvailable.Signal();
}

bool DownloadHandlerScript::ServiceOnMainThread()
{
    if (IsFinished() || m_Completed.exchange(false, std::memory_order_acq_rel))
        return false;
    ScriptingObjectPtr target = GetScriptingObject();
    const scripthandler_detail::Methods& methods = scripthandler_detail::GetMethods();

    uint32_t contentLength = m_PendingContentLength.exchange(0, std::memory_order_acq_rel);
    if (contentLength != 0 && target != nullptr && methods.receiveContentLength != nullptr)
    {
        ScriptingInvocation invocation(target, ScriptingObjectGetVirtualMethod(target, methods.receiveContentLength));
        invocation.AddInt(static_cast<int32_t>(contentLength));
        invocation.logException = false;
        ScriptingExceptionPtr exception = nullptr;
        invocation.Invoke(&exception, false);
        if (exception != nullptr)
        {
            LogManagedException(exception, 0, nullptr);
            Finish();
            return false;
        }
    }
    if (!HasPendingData())
        return true;
    if (target == nullptr || methods.receiveData == nullptr)
        return true;
    ScriptingClassPtr byteClass = scripthandler_detail::GetByteClass();
    ScriptingMethodPtr receive = ScriptingObjectGetVirtualMethod(target, methods.receiveData);
    uint32_t available;
    while ((available = Available()) != 0)
    {
        uint32_t read = m_ReadCounter.load(std::memory_order_relaxed);
        uint32_t offset = read & (m_Capacity - 1);
        uint32_t run = std::min(available, m_Capacity - offset);
        ScriptingArrayPtr array = ScriptingArrayNew(byteClass, 1, run);
        std::memcpy(ScriptingArrayElementAddress(array, 0, 1), m_Ring + offset, run);
        m_ReadCounter.store(read + run, std::memory_order_release);
        if (!m_SpaceClosed.load(std::memory_order_acquire))
            m_SpaceAvailable.Signal();
        ScriptingInvocation invocation(target, receive);
        invocation.AddArray(array);
        invocation.AddInt(static_cast<int32_t>(run));
        invocation.logException = false;
        ScriptingExceptionPtr exception = nullptr;
        bool more = invocation.InvokeBool(&exception, false);
        m_Delivered.fetch_add(run, std::memory_order_acq_rel);
        if (exception != nullptr)
            LogManagedException(exception, 0, nullptr);
        if (exception != nullptr || !more)
        {
            Finish();
            return false;
        }
    }
    return true;
}
