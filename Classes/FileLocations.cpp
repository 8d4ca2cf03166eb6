#include "Classes/FileLocations.h"

#include "Classes/PlatformStrings.h"
#include "platform/pal/DataAsset.h"
#include "platform/pal/FileAttributes.h"
#include "platform/pal/Folders.h"

namespace
{
CachedPlatformString g_Folders[4];

const char* FolderPath(pal::Folder folder)
{
    return g_Folders[static_cast<int>(folder)].Get([folder] { return pal::GetFolders().Path(folder); });
}
} // namespace

const char* QuarnBundlePath()
{
    return FolderPath(pal::Folder::kBundle);
}

const char* QuarnDocumentsPath()
{
    return FolderPath(pal::Folder::kDocuments);
}

const char* QuarnLibraryPath()
{
    return FolderPath(pal::Folder::kLibrary);
}

const char* QuarnCachesPath()
{
    return FolderPath(pal::Folder::kCaches);
}

bool QuarnSetNoBackupFlag(const char* path, bool flag)
{
    pal::FileAttributes& attributes = pal::GetFileAttributes();
    return flag ? attributes.SetBackupMark(path) : attributes.RemoveBackupMark(path);
}

void QuarnOpenAssetCatalogEntry(AssetCatalogEntry* entry, pal::DataAsset* asset)
{
    entry->asset = nullptr;
    entry->length = 0;
    entry->position = 0;
    if (asset && asset->HasData())
    {
        asset->Retain();
        entry->asset = asset;
        entry->length = asset->Bytes().size();
    }
}

void QuarnCloseAssetCatalogEntry(AssetCatalogEntry* entry)
{
    if (entry->asset)
    {
        entry->asset->Release();
        entry->asset = nullptr;
    }
}

void QuarnResetFileLocationsForTests()
{
    for (CachedPlatformString& folder : g_Folders)
        folder.Forget();
}
