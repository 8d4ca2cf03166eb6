#pragma once
// The application's folders as the engine sees them, the exclude-from-backup mark, and the
// open and close steps of asset-catalog entries. Paths are UTF-8, kept for the life of the
// process once known; null while the platform cannot tell (asked again next time).
#include <cstdint>

namespace pal
{
class DataAsset;
}

const char* QuarnBundlePath();
const char* QuarnDocumentsPath();
const char* QuarnLibraryPath();
const char* QuarnCachesPath();

// Sets (flag true) or removes (flag false) the exclude-from-backup mark; true when the file
// system did so.
bool QuarnSetNoBackupFlag(const char* path, bool flag);

// An open entry of the asset-catalog file system.
struct AssetCatalogEntry
{
    pal::DataAsset* asset = nullptr; // retained while open; none when the asset has no data
    uint64_t length = 0;
    int64_t position = 0;
};

void QuarnOpenAssetCatalogEntry(AssetCatalogEntry* entry, pal::DataAsset* asset);
void QuarnCloseAssetCatalogEntry(AssetCatalogEntry* entry);

// Forgets the kept folder paths so that tests can switch the folder backend.
void QuarnResetFileLocationsForTests();
