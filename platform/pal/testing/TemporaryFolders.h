#pragma once
// A fresh temporary folder holding "Bundle", "Documents", "Library" and "Caches", removed
// with everything in it when the object goes. A folder can be made absent to test callers'
// fallbacks.
#include "platform/pal/Folders.h"

#include <set>

namespace pal
{
class TemporaryFolders : public Folders
{
public:
    TemporaryFolders();
    ~TemporaryFolders() override;
    TemporaryFolders(const TemporaryFolders&) = delete;
    TemporaryFolders& operator=(const TemporaryFolders&) = delete;

    std::optional<std::string> Path(Folder folder) override;

    const std::string& Root() const { return m_Root; }
    void SetAbsent(Folder folder, bool absent);
    int calls = 0;

private:
    std::string m_Root;
    std::set<Folder> m_Absent;
};

// Removes a folder tree (or a file). Quietly does nothing for a missing path.
void RemoveTree(const std::string& path);
} // namespace pal
