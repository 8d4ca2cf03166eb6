#include "tests/engine/web/CloudTestSupport.h"

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include "Classes/Quarn/WebRequestTransportSetup.h"
#include "tests/engine/webrequest/WebRequestDrain.h"
#include "engine/core/threads/Thread.h"
#include "engine/files/FileSystem.h"
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/web/CloudClock.h"
#include "engine/webrequest/QuarnWebRequestManager.h"

namespace cloudtest
{
namespace support_detail
{
std::atomic<uint64_t> g_Epoch{1700000000};
std::atomic<double> g_Startup{1000.0};

uint64_t FakeEpoch()
{
    return g_Epoch.load();
}
double FakeStartup()
{
    return g_Startup.load();
}
} // namespace support_detail

void UseFakeClocks()
{
    QuarnEngine::CloudWebService::SetCloudClock(&support_detail::FakeEpoch, &support_detail::FakeStartup);
}

void SetEpochSeconds(uint64_t seconds)
{
    support_detail::g_Epoch.store(seconds);
}

uint64_t EpochSeconds()
{
    return support_detail::g_Epoch.load();
}

void AdvanceStartupSeconds(double seconds)
{
    double now = support_detail::g_Startup.load();
    support_detail::g_Startup.store(now + seconds);
}

double StartupSeconds()
{
    return support_detail::g_Startup.load();
}

void EnsureEnvironment()
{
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        if (GetFileSystemPointer() == nullptr)
            CreateFileSystem();
        CreateJobSystem();
        CreateQuarnWebRequestManager();
        GetQuarnWebRequestManager().Initialize();
        QuarnInstallWebRequestTransport();
        webrequesttest::DrainWebRequestsAtTheEnd();
        return true;
    }();
    (void)started;
    UseFakeClocks();
}

TempFolder::TempFolder()
{
    char pattern[] = "/tmp/cloudtest-XXXXXX";
    const char* made = mkdtemp(pattern);
    m_Path = made != nullptr ? made : "/tmp/cloudtest-failed";
}

TempFolder::~TempFolder()
{
    std::error_code error;
    std::filesystem::remove_all(m_Path, error);
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool Exists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found &&
           !error;
}

RefusingDeletes::RefusingDeletes(const std::string& folder) : m_Prefix(folder + "/")
{
    GetFileSystem().Mount(this);
}

RefusingDeletes::~RefusingDeletes()
{
    GetFileSystem().Unmount(this);
}

bool RefusingDeletes::HandlesPath(const char* path)
{
    return path != nullptr && strncmp(path, m_Prefix.c_str(), m_Prefix.size()) == 0;
}

bool RefusingDeletes::Delete(FileEntryData& entry, bool recursive)
{
    if (refuse.load())
    {
        refused.fetch_add(1);
        return false;
    }
    return LocalFileSystemiPhone::Delete(entry, recursive);
}

bool WaitUntil(const std::function<bool()>& done, double seconds, const std::function<void()>& step)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (step)
            step();
        if (BackgroundWorker* worker = GetBackgroundWorker())
            worker->ExecuteMainThreadCallbacks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
} // namespace cloudtest
