// The owner check of the GL call layer's slots (GLEntryPointsGLES.h): the owner, the report of a
// call from another thread, and the process-wide table of the core slots.
#include "engine/graphics/device/opengles/GLEntryPointsGLES.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "engine/core/log/Log.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUARN_GL_CALL_OWNER_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUARN_GL_CALL_OWNER_SANITIZED 1
#endif

namespace glcall_detail
{
std::atomic<unsigned long> g_ContextOwner(0);

#if !defined(NDEBUG) || defined(QUARN_GL_CALL_OWNER_SANITIZED)
const bool kStops = true;
#else
const bool kStops = false;
#endif
#undef QUARN_GL_CALL_OWNER_SANITIZED

std::atomic<GLCallOwnerReport> g_TestReport(nullptr);

const char* const kCoreNames[] = {
#define GLES_SLOT_NAME(name, type) #name,
    GLES_CORE_ENTRY_POINTS(GLES_SLOT_NAME)
#undef GLES_SLOT_NAME
};

// The GL function behind a slot's pointer: the core name it was looked up by, else the
// dynamic symbol at that address (extension names), else its address.
void NameOfProc(const void* proc, char* out, size_t size)
{
    const GLEntryPointsGLES& process = ProcessGL();
    const void* const* slots = reinterpret_cast<const void* const*>(&process);
    static_assert(sizeof(GLEntryPoint<void(GL_APIENTRYP)()>) == sizeof(void*), "a slot is one pointer");
    for (size_t i = 0; i < sizeof(kCoreNames) / sizeof(kCoreNames[0]); ++i)
        if (proc != nullptr && slots[i] == proc)
        {
            std::snprintf(out, size, "%s", kCoreNames[i]);
            return;
        }
    Dl_info info;
    if (proc != nullptr && dladdr(proc, &info) != 0 && info.dli_sname != nullptr && info.dli_saddr == proc)
        std::snprintf(out, size, "%s", info.dli_sname);
    else
        std::snprintf(out, size, "the GL entry at %p", proc);
}

// True the first time a call site is seen.
bool FirstAtSite(const char* file, unsigned line)
{
    static std::mutex lock;
    static std::set<std::string> seen;
    std::string key = file;
    key += ':';
    key += std::to_string(line);
    std::lock_guard<std::mutex> guard(lock);
    return seen.insert(key).second;
}

void ReportWrongThreadCall(const void* proc, const char* file, unsigned line)
{
    char name[128];
    NameOfProc(proc, name, sizeof(name));
    if (GLCallOwnerReport report = g_TestReport.load(std::memory_order_acquire))
    {
        report(name);
        return;
    }
    if (!kStops && !FirstAtSite(file, line))
        return;
    // GL calls on a thread without the context do nothing or, with the context current on two
    // threads, race each other: the caller has to go through the thread that owns it.
    WriteLogEntryFormat(0, file, int32_t(line), kLogModeError, 0,
                        "GL call %s (%s:%u) on a thread that does not own the GL context%s", name,
                        file, line,
                        kStops ? "" : " (reported once per call site)");
    if (kStops)
        std::abort();
}
} // namespace glcall_detail

void SetGLContextOwnerThread()
{
    glcall_detail::g_ContextOwner.store(static_cast<unsigned long>(pthread_self()), std::memory_order_release);
}

void ClearGLContextOwnerThread(pthread_t thread)
{
    unsigned long expected = static_cast<unsigned long>(thread);
    glcall_detail::g_ContextOwner.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

bool IsGLContextOwnerThread()
{
    const unsigned long owner = glcall_detail::g_ContextOwner.load(std::memory_order_acquire);
    return owner == static_cast<unsigned long>(pthread_self());
}

bool GLCallOwnerCheckStops()
{
    return glcall_detail::kStops;
}

void SetGLCallOwnerReportForTests(GLCallOwnerReport report)
{
    glcall_detail::g_TestReport.store(report, std::memory_order_release);
}

const GLEntryPointsGLES& ProcessGL()
{
    static const GLEntryPointsGLES table = [] {
        GLEntryPointsGLES t;
        std::memset(static_cast<void*>(&t), 0, sizeof(t));
        void* process = dlopen(nullptr, RTLD_LOCAL | RTLD_LAZY);
#define GLES_PROCESS_SLOT(name, type) t.name = reinterpret_cast<type>(process ? dlsym(process, #name) : nullptr);
        GLES_CORE_ENTRY_POINTS(GLES_PROCESS_SLOT)
#undef GLES_PROCESS_SLOT
        return t;
    }();
    return table;
}
