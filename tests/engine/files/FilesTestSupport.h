#pragma once
// A fresh registry and a temporary folder per test, and a capture of log entries.
#include <gtest/gtest.h>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>
#include <ftw.h>
#include <unistd.h>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileSystem.h"

struct CapturedLog
{
    std::string message;
    int32_t mode;
};

class LogCapture
{
public:
    LogCapture()
    {
        Reset();
        EngineCallbacks::Get().logEntry().Register(&Callback);
    }
    ~LogCapture() { EngineCallbacks::Get().logEntry().Unregister(&Callback); }
    static std::vector<CapturedLog> Entries()
    {
        std::lock_guard<std::mutex> guard(Lock());
        return Store();
    }
    static void Reset()
    {
        std::lock_guard<std::mutex> guard(Lock());
        Store().clear();
    }
    static int Count(const std::string& message)
    {
        int n = 0;
        for (const CapturedLog& e : Entries())
            n += e.message == message;
        return n;
    }

private:
    static void Callback(const LogEntry& entry, LogType, bool)
    {
        std::lock_guard<std::mutex> guard(Lock());
        Store().push_back({entry.message.c_str(), entry.mode});
    }
    static std::mutex& Lock()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<CapturedLog>& Store()
    {
        static std::vector<CapturedLog> s;
        return s;
    }
};

class FilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quarn_files_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        FileSystem::ResetCurrentDirectory();
        CreateFileSystem();
    }
    void TearDown() override
    {
        DestroyFileSystem();
        FileSystem::ResetCurrentDirectory();
        nftw(m_Dir.c_str(), &RemoveItem, 16, FTW_DEPTH | FTW_PHYS);
    }
    std::string Path(const std::string& name) const { return m_Dir + "/" + name; }
    static void WriteFile(const std::string& path, const std::string& bytes)
    {
        ASSERT_TRUE(WriteBytesToFile(bytes.data(), bytes.size(), core::string(path.c_str())));
    }
    static std::string ReadFile(const std::string& path)
    {
        core::string contents;
        if (!ReadFileContents(contents, core::string(path.c_str())))
            return "<unreadable>";
        return std::string(contents.c_str(), contents.size());
    }
    std::string m_Dir;
    LogCapture m_Log;

private:
    static int RemoveItem(const char* path, const struct stat*, int, struct FTW*)
    {
        ::remove(path);
        return 0;
    }
};
