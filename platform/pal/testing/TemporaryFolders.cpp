#include "platform/pal/testing/TemporaryFolders.h"

#include "platform/pal/FileUtil.h"

#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pal
{
void RemoveTree(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode))
    {
        if (DIR* dir = ::opendir(path.c_str()))
        {
            while (dirent* entry = ::readdir(dir))
            {
                std::string name = entry->d_name;
                if (name != "." && name != "..")
                    RemoveTree(path + "/" + name);
            }
            ::closedir(dir);
        }
        ::rmdir(path.c_str());
    }
    else
        ::unlink(path.c_str());
}

TemporaryFolders::TemporaryFolders()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/pal-folders-XXXXXX";
    if (::mkdtemp(&pattern[0]))
        m_Root = pattern;
    const char* names[] = {"Bundle", "Documents", "Library", "Caches"};
    for (const char* name : names)
        MakeDirectories(m_Root + "/" + name);
}

TemporaryFolders::~TemporaryFolders()
{
    if (!m_Root.empty())
        RemoveTree(m_Root);
}

std::optional<std::string> TemporaryFolders::Path(Folder folder)
{
    ++calls;
    if (m_Root.empty() || m_Absent.count(folder))
        return std::nullopt;
    switch (folder)
    {
        case Folder::kBundle: return m_Root + "/Bundle";
        case Folder::kDocuments: return m_Root + "/Documents";
        case Folder::kLibrary: return m_Root + "/Library";
        case Folder::kCaches: return m_Root + "/Caches";
    }
    return std::nullopt;
}

void TemporaryFolders::SetAbsent(Folder folder, bool absent)
{
    if (absent)
        m_Absent.insert(folder);
    else
        m_Absent.erase(folder);
}
} // namespace pal
