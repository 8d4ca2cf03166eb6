// The owner check of the GL call layer's slots (GLEntryPointsGLES.h): the owner, the report of a
// call from another thread, and the process-wide table of the core slots.
#include "engine/graphics/device/opengles/GLEntryPointsGLES.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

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

// The frames of a report: the slot's own call site is often a wrapper of the layer that many
// callers share, so the callers above it are what tells one wrong path from another.
const int kReportFrames = 8;

// A serial per thread: pthread_t values come back once a thread is joined.
uint64_t ThreadSerial()
{
    static std::atomic<uint64_t> next(1);
    thread_local const uint64_t serial = next.fetch_add(1, std::memory_order_relaxed);
    return serial;
}

// True the first time a GL function is reached on a thread along a path of callers.
bool FirstOnPath(const char* name, void* const* frames, int count)
{
    static std::mutex lock;
    static std::set<std::string> seen;
    std::string key = name;
    key += '/';
    key += std::to_string(ThreadSerial());
    for (int i = 0; i < count; ++i)
    {
        char address[24];
        std::snprintf(address, sizeof(address), "/%p", frames[i]);
        key += address;
    }
    std::lock_guard<std::mutex> guard(lock);
    return seen.insert(key).second;
}

// "function+0x1c" where the symbol is known (demangled), else "module+0x1f3a" for addr2line.
std::string DescribeFrame(void* frame)
{
    char text[320];
    Dl_info info;
    if (dladdr(frame, &info) == 0)
    {
        std::snprintf(text, sizeof(text), "%p", frame);
        return text;
    }
    if (info.dli_sname != nullptr)
    {
        int status = -1;
        char* readable = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        std::snprintf(text, sizeof(text), "%.240s+0x%lx", status == 0 && readable ? readable : info.dli_sname,
                      static_cast<unsigned long>(static_cast<const char*>(frame) -
                                                 static_cast<const char*>(info.dli_saddr)));
        std::free(readable);
        return text;
    }
    const char* module = info.dli_fname ? std::strrchr(info.dli_fname, '/') : nullptr;
    std::snprintf(text, sizeof(text), "%s+0x%lx", module ? module + 1 : (info.dli_fname ? info.dli_fname : "?"),
                  static_cast<unsigned long>(static_cast<const char*>(frame) -
                                             static_cast<const char*>(info.dli_fbase)));
    return text;
}

void ReportWrongThreadCall(const void* proc, const char* file, unsigned line)
{
    char name[128];
    NameOfProc(proc, name, sizeof(name));
    // Frame 0 is this function; the slot's check is inlined into its caller.
    void* frames[kReportFrames + 1];
    const int got = backtrace(frames, kReportFrames + 1);
    void* const* callers = frames + (got > 0 ? 1 : 0);
    const int count = got > 0 ? got - 1 : 0;
    GLCallOwnerReport report = g_TestReport.load(std::memory_order_acquire);
    // A build that stops reports the first call it sees; one that goes on (or a test's report)
    // each new path once.
    if ((!kStops || report != nullptr) && !FirstOnPath(name, callers, count))
        return;
    if (report != nullptr)
    {
        report(name);
        return;
    }
    std::string path;
    for (int i = 0; i < count; ++i)
        path += (i ? " <- " : "") + DescribeFrame(callers[i]);
    // GL calls on a thread without the context do nothing or, with the context current on two
    // threads, race each other: the caller has to go through the thread that owns it.
    WriteLogEntryFormat(0, file, int32_t(line), kLogModeError, 0,
                        "GL call %s (%s:%u) on a thread that does not own the GL context, reached from %s%s", name,
                        file, line, path.empty() ? "an unknown caller" : path.c_str(),
                        kStops ? "" : " (reported once per GL function, thread and path of callers)");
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
