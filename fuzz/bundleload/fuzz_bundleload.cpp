// Cache index files come from disk and bundle bytes from downloads. The first input byte picks
// the consumer: 0 the folder "__info" parser, 1 the entry "__info" parser (with its file list),
// 3 a blocking load from memory whose copy goes to disk (a 64 KiB budget in memory, a cache folder
// in a temporary folder of the run's own on a disk of 64 MiB to spare), after which nothing is
// left there or charged, anything else a blocking load from memory of the remaining bytes (loaded bundles are unloaded
// again at once).
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleCache.h"
#include "engine/files/bundles/AssetBundleLoadOperations.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/files/bundles/AssetBundleUnload.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/TypeTree.h"

namespace fuzz_bundleload_detail
{
bool Quiet(int, const char*, va_list)
{
    return false;
}

// An accepted file name is relative and none of its parts is empty, "." or ".." (a name that
// only starts with dots, such as "..0x", is a plain name).
bool StaysInsideItsFolder(const core::string& name)
{
    if (name.empty() || name[0] == '/' || name.find('\\') != core::string::npos)
        return false;
    size_t start = 0;
    for (;;)
    {
        size_t slash = name.find('/', start);
        const size_t end = slash == core::string::npos ? name.size() : slash;
        const core::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == core::string::npos)
            return true;
        start = slash + 1;
    }
}

// A disk with 64 MiB to spare past the copies' reserve, less what the cache folder holds.
std::string g_Library;
// A file system of 4 GiB (its reserve the least) with 64 MiB past it.
bool SmallDisk(const char*, uint64_t& bytes, uint64_t& total)
{
    total = 4ull << 30;
    uint64_t used = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(g_Library, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec))
            used += it->file_size(ec);
    const uint64_t capacity = AssetBundleDiskReserve(total) + (64ull << 20);
    bytes = capacity > used ? capacity - used : 0;
    return true;
}

// A library folder of the run's own in the system's temporary folder, removed at exit: the cache
// root keeps its Temp.lock, which in the working folder (a source tree) was left behind.
void RemoveLibrary()
{
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(g_Library).parent_path(), ec);
}

std::string MakeLibrary()
{
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp") + "/fuzz_bundleload_XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr)
        __builtin_trap();
    atexit(&RemoveLibrary);
    return pattern + "/Library";
}

bool HoldsFiles(const std::string& folder)
{
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_directory(ec))
            return true;
    return false;
}

void LoadFromMemory(const uint8_t* bytes, size_t length)
{
    AssetBundleLoadFromMemoryAsyncOperation* op =
        QUARN_NEW(AssetBundleLoadFromMemoryAsyncOperation, kMemFile)(kMemFile);
    op->LoadNow(bytes, length);
    const int32_t id = op->GetBundleInstanceID();
    op->Release();
    if (id != 0)
        if (Object* o = PPtrDereference(id))
            UnloadAssetBundle(*static_cast<AssetBundle*>(o), true);
}

void InitializeOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetConsoleHook(Quiet);
    InitializeObjectModelRuntime();
    RegisterAssetBundleClasses();
    RegisterAndNumberNativeClasses();
    RegisterBasicTypeConversions();
    InstallObjectModelTransfers();
    if (GetFileSystemPointer() == nullptr)
        CreateFileSystem();
    CreateAsyncReadManager();
    CreatePersistentManager();
    CreateAssetBundleManager();
}
} // namespace fuzz_bundleload_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_bundleload_detail::InitializeOnce();
    if (size == 0)
        return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    if (data[0] == 0)
    {
        int64_t expiration = 0, oldest = 0;
        ParseCacheFolderIndex(text, length, &expiration, &oldest);
    }
    else if (data[0] == 1)
    {
        int64_t stamp = 0;
        dynamic_array<core::string> files(kMemTempAlloc);
        if (ParseCacheEntryIndex(text, length, &stamp, &files))
            for (const core::string& f : files)
                if (!fuzz_bundleload_detail::StaysInsideItsFolder(f))
                    __builtin_trap();
    }
    else if (data[0] == 3)
    {
        namespace d = fuzz_bundleload_detail;
        if (d::g_Library.empty())
            d::g_Library = d::MakeLibrary();
        SetCacheLibraryPath(d::g_Library.c_str());
        SetAssetBundleFreeSpaceReader(&d::SmallDisk);
        SetAssetBundleConversionBudget(64u << 10);
        d::LoadFromMemory(data + 1, length);
        SetAssetBundleConversionBudget(0);
        SetAssetBundleFreeSpaceReader(nullptr);
        SetCacheLibraryPath("");
        // Loaded or refused, the copy went with the load or the unload.
        if (GetHeldAssetBundleCopyBytes() != 0 || d::HoldsFiles(d::g_Library + "/QuarnCache/Temp"))
            __builtin_trap();
    }
    else
        fuzz_bundleload_detail::LoadFromMemory(data + 1, length);
    return 0;
}
