// Session folders come from disk, where anything may have been left: any folder name and any
// "e", "s" and "g" contents must load, save and delete without a crash, a hang or a read past
// the buffer. The input is the folder name, "e", "s" and "g", separated by NUL bytes.
#include <sys/stat.h>
#include <unistd.h>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include "engine/core/log/Log.h"
#include "engine/files/FileSystem.h"
#include "engine/web/SessionContainer.h"

namespace fuzzcloudarchive
{
bool QuietConsole(int, const char*, va_list)
{
    return false;
}

const std::string& ArchiveFolder()
{
    static std::string folder = [] {
        SetConsoleHook(&QuietConsole);
        if (GetFileSystemPointer() == nullptr)
            CreateFileSystem();
        // In the run's working folder (the fuzz runs and the replay test each have their own),
        // and removed with all it holds when the run ends.
        char pattern[] = "fuzz-cloudarchive-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
            abort();
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(made, error);
        if (error)
            abort();
        // Its own copy: the handler runs after the static string is destroyed.
        static const std::string* const removed = new std::string(absolute.string());
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*removed, ignored);
        });
        return absolute.string();
    }();
    return folder;
}

void WritePart(const std::string& path, const std::string& bytes)
{
    if (FILE* f = fopen(path.c_str(), "wb"))
    {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}
} // namespace fuzzcloudarchive

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace QuarnEngine::CloudWebService;
    const std::string& archive = fuzzcloudarchive::ArchiveFolder();
    std::string parts[4];
    int part = 0;
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0 && part < 3)
            ++part;
        else
            parts[part].push_back(static_cast<char>(data[i]));
    }
    // Names come from a folder listing: no separators, never "." or "..".
    std::string name = parts[0].substr(0, 200);
    for (char& c : name)
        if (c == '/')
            c = '_';
    if (name.empty() || name == "." || name == "..")
        name = "0.00000000";
    std::string folder = archive + "/" + name;
    if (mkdir(folder.c_str(), 0755) != 0)
        return 0;
    fuzzcloudarchive::WritePart(folder + "/e", parts[1]);
    if (!parts[2].empty())
        fuzzcloudarchive::WritePart(folder + "/s", parts[2]);
    if (!parts[3].empty())
        fuzzcloudarchive::WritePart(folder + "/g", parts[3]);

    SessionContainer container;
    container.archiveFolder = archive.c_str();
    char buffer[16];
    if (container.Load(core::string(name.c_str()), buffer, sizeof(buffer)))
    {
        container.RemoveFirst(1);
        container.headerDirty = true;
        container.SaveEvents();
        container.Save();
    }
    container.DeleteFolder(core::string(name.c_str()));
    if (!container.folderName.empty() && container.folderName != name.c_str())
        container.DeleteFolder(container.folderName);
    // Names the container refuses are left on disk by design, and a save may make folders of
    // its own: everything is cleared here for the next input.
    std::error_code error;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(archive, error))
    {
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
    }
    return 0;
}
