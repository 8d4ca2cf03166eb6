#include "engine/core/threads/PlatformThread.h"
#include "engine/core/log/Log.h"
#include "engine/core/threads/Thread.h"
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <sched.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUARN_SANITIZED_STACKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUARN_SANITIZED_STACKS 1
#endif
#endif

void PlatformThread::Create(Thread* thread, uint32_t stackSize, int32_t processor)
{
    m_DefaultPriority = 0;
    m_Processor = processor;

    pthread_attr_t attributes;
    pthread_attr_t* attributesToUse = nullptr;
    if (stackSize != 0)
    {
#ifdef QUARN_SANITIZED_STACKS
        // Sanitized frames take several times their usual stack (redzones, instrumented calls):
        // a size chosen for the plain build overflows there.
        stackSize = stackSize <= UINT32_MAX / 4 ? stackSize * 4 : UINT32_MAX;
#endif
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, stackSize);
        attributesToUse = &attributes;
    }
    int created = pthread_create(&m_Handle, attributesToUse, &Thread::RunThreadWrapper, thread);
    if (attributesToUse != nullptr)
        pthread_attr_destroy(&attributes);
    if (created != 0)
    {
        // No thread: asking the scheduler about an invalid handle would crash, and the
        // running flag would never clear. Back to idle instead; nothing is reported.
        m_Handle = 0;
        thread->m_Running.store(false, std::memory_order_seq_cst);
        return;
    }

    int policy = 0;
    sched_param param;
    if (pthread_getschedparam(m_Handle, &policy, &param) == 0)
        m_DefaultPriority = param.sched_priority;

    if (thread->GetPriority() != kNormalPriority)
        UpdatePriority(thread);
}

int32_t PlatformThread::ComputeTargetPriority(int32_t priority, int32_t minPriority, int32_t maxPriority,
                                              int32_t defaultPriority)
{
    switch (priority)
    {
    case kHighPriority:
        return maxPriority;
    case kNormalPriority:
        return defaultPriority;
    case kBelowNormalPriority:
        return minPriority + (defaultPriority - minPriority) / 2;
    default:
        return minPriority;
    }
}

void PlatformThread::UpdatePriority(Thread* thread)
{
    int policy = 0;
    sched_param param;
    if (pthread_getschedparam(m_Handle, &policy, &param) != 0)
        return;
    int32_t minPriority = sched_get_priority_min(policy);
    int32_t maxPriority = sched_get_priority_max(policy);
    int32_t target = ComputeTargetPriority(thread->GetPriority(), minPriority, maxPriority, m_DefaultPriority);
    if (target == param.sched_priority)
        return;
    param.sched_priority = target;
    pthread_setschedparam(m_Handle, policy, &param);
}

void PlatformThread::Join(Thread* thread)
{
    if (m_Handle != 0 && pthread_equal(m_Handle, pthread_self()))
    {
        const char* name = thread->GetName();
        ErrorStringMsg("***Thread '%s' tried to join itself!***", name != nullptr ? name : "");
    }
    if (m_Handle == 0)
        return;
    int error = pthread_join(m_Handle, nullptr);
    if (error != 0)
        ErrorStringMsg("Error joining threads: %d", error);
    m_Handle = 0;
}

void PlatformThread::SetCurrentThreadName(const char* name)
{
    typedef int (*SetNameFunction)(pthread_t, const char*);
    static SetNameFunction setName = reinterpret_cast<SetNameFunction>(dlsym(RTLD_DEFAULT, "pthread_setname_np"));
    if (setName == nullptr)
        return;
    // Linux refuses names of 16 bytes or more; keep the first 15 characters instead.
    char shortName[16];
    std::strncpy(shortName, name, sizeof(shortName) - 1);
    shortName[sizeof(shortName) - 1] = '\0';
    setName(pthread_self(), shortName);
}
