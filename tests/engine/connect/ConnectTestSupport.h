#pragma once
// Shared set-up of the connect tests: an in-memory preference store behind the engine's store
// hooks, wall and monotonic clocks the tests set, folders for the platform layer.
#include <map>
#include <optional>
#include <string>
#include "platform/pal/Folders.h"

namespace connecttest
{
// Installs the store (emptied) and the clocks (wall clock at `wallMs`).
void InstallFakes(uint64_t wallMs = 1700000000000ull);
void RemoveFakes();
std::map<std::string, std::string>& Prefs();
int PrefsSaves();
void SetWallMs(uint64_t ms);
void AdvanceWallMs(uint64_t ms);
void SetMonotonicNs(uint64_t ns);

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
} // namespace connecttest
