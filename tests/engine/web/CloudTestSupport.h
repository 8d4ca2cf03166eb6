#pragma once
// Shared set-up for the cloud service tests: a process-wide environment (file system, job
// system, web requests over the loopback transport), clocks the tests advance, and temporary
// folders.
#include <atomic>
#include <functional>
#include <string>
#include <optional>
#include "engine/files/LocalFileSystem.h"
#include "platform/pal/Folders.h"

namespace cloudtest
{
// Installs the fake clocks; both start at fixed values.
void UseFakeClocks();
void SetEpochSeconds(uint64_t seconds);
uint64_t EpochSeconds();
void AdvanceStartupSeconds(double seconds);
double StartupSeconds();

// Makes sure the job system, the file system and the web request manager exist.
void EnsureEnvironment();

// The platform layer's folders as a test sets them: Documents and Caches, the rest empty.
class TestFolders : public pal::Folders
{
public:
    std::optional<std::string> Path(pal::Folder folder) override
    {
        if (folder == pal::Folder::kDocuments)
            return documents;
        if (folder == pal::Folder::kCaches)
            return caches;
        return std::string();
    }
    std::string documents;
    std::string caches;
};

// A fresh folder under /tmp, removed with the object.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    const std::string& Path() const { return m_Path; }
    std::string operator/(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};

std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
bool Exists(const std::string& path);

// The local files, except that deleting anything under `prefix` fails while `refuse` is set
// (a folder held open by another process, say). Mounted while it lives.
class RefusingDeletes : public LocalFileSystemiPhone
{
public:
    explicit RefusingDeletes(const std::string& folder);
    ~RefusingDeletes() override;
    bool HandlesPath(const char* path) override;
    bool Delete(FileEntryData& entry, bool recursive) override;

    std::atomic<bool> refuse{true};
    std::atomic<int> refused{0};

private:
    std::string m_Prefix;
};

// Calls `done` until it is true or `seconds` passed; `step` runs between tries (a frame).
bool WaitUntil(const std::function<bool()>& done, double seconds = 20.0,
               const std::function<void()>& step = std::function<void()>());
} // namespace cloudtest
