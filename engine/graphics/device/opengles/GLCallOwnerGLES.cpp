// The owner check of the GL call layer's slots (GLEntryPointsGLES.h): the owner, the report of a
// call from another thread, and the process-wide table of the core slots.
#include "engine/graphics/device/opengles/GLEntryPointsGLES.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

// The paths already reported: a fixed table of hashes of (GL function, thread, callers), so a
// process whose threads come and go (each a new serial) holds no more than this however long it
// runs. Past it new paths are no longer told apart, and that is said once. Two paths of one
// 64-bit hash are one: the second is silent (about 2^-47 over a full table's 511).
const size_t kPathCapacity = 512;
struct ReportedPaths
{
    std::mutex lock;
    uint64_t hashes[kPathCapacity] = {};
    size_t count = 0;
    bool fullSaid = false;
};
ReportedPaths& Paths()
{
    static ReportedPaths paths;
    return paths;
}

uint64_t HashBytes(uint64_t h, const void* data, size_t size)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

enum class PathSeen
{
    New,
    Known,
    TableFull,     // a path the full table cannot hold: the first time, say so
    TableFullSaid, // ... and after that, nothing
};

// Whether a GL function reached on this thread along this path of callers was reported before.
PathSeen SeeOnPath(const char* name, void* const* frames, int count)
{
    const uint64_t serial = ThreadSerial();
    uint64_t h = HashBytes(14695981039346656037ull, name, std::strlen(name) + 1);
    h = HashBytes(h, &serial, sizeof(serial));
    h = HashBytes(h, frames, sizeof(void*) * size_t(count));
    if (h == 0)
        h = 1; // 0 marks a free entry
    ReportedPaths& paths = Paths();
    std::lock_guard<std::mutex> guard(paths.lock);
    for (size_t i = 0, at = size_t(h % kPathCapacity); i < kPathCapacity; ++i, at = (at + 1) % kPathCapacity)
    {
        if (paths.hashes[at] == h)
            return PathSeen::Known;
        if (paths.hashes[at] == 0)
        {
            if (paths.count + 1 >= kPathCapacity)
                break; // one entry stays free, so every probe ends
            paths.hashes[at] = h;
            ++paths.count;
            return PathSeen::New;
        }
    }
    if (paths.fullSaid)
        return PathSeen::TableFullSaid;
    paths.fullSaid = true;
    return PathSeen::TableFull;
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
    if (!kStops || report != nullptr)
    {
        const PathSeen seen = SeeOnPath(name, callers, count);
        if (seen == PathSeen::Known || seen == PathSeen::TableFullSaid)
            return;
        if (seen == PathSeen::TableFull)
        {
            if (report != nullptr)
                report(kGLCallOwnerTableFull);
            else
                WriteLogEntryFormat(0, file, int32_t(line), kLogModeError, 0,
                                    "GL call %s (%s:%u) on a thread that does not own the GL context; the owner "
                                    "check's table of %u reported paths is full, so later wrong-thread paths are "
                                    "not reported",
                                    name, file, line, unsigned(kPathCapacity - 1));
            return;
        }
    }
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

namespace glcall_detail
{
// An owner thread that ended: no thread is the owner, so every call is reported. The C library
// gives a joined thread's id to a later thread, which would otherwise pass as the owner.
const unsigned long kEndedOwner = 1; // no pthread_t (an address of the thread's descriptor)
struct OwnerEnds
{
    const unsigned long self = static_cast<unsigned long>(pthread_self());
    ~OwnerEnds()
    {
        unsigned long expected = self;
        g_ContextOwner.compare_exchange_strong(expected, kEndedOwner, std::memory_order_acq_rel);
    }
};
} // namespace glcall_detail

void SetGLContextOwnerThread()
{
    // The main thread's id is never reused; its thread-local clean-up at exit comes before the
    // static destructors, which may still call GL on it.
    if (gettid() != getpid())
    {
        thread_local glcall_detail::OwnerEnds ends;
        (void)ends;
    }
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

const char* const kGLCallOwnerTableFull = "the table of reported paths is full";

size_t ForgetGLCallOwnerPathsForTests()
{
    glcall_detail::ReportedPaths& paths = glcall_detail::Paths();
    std::lock_guard<std::mutex> guard(paths.lock);
    std::memset(paths.hashes, 0, sizeof(paths.hashes));
    paths.count = 0;
    paths.fullSaid = false;
    return glcall_detail::kPathCapacity - 1;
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
