#include "engine/files/bundles/AssetBundleLoadOperations.h"

#include <zlib.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdint>
#include <mutex>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/files/FileSystem.h"
#include "engine/files/LocalFileSystem.h"
#include "engine/files/archive/ArchiveStorageReader.h"
#include "engine/files/archive/AssetBundleFileSystem.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleCache.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/files/bundles/AssetBundleUnload.h"
#include "engine/object/AwakeFromLoadQueue.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/jobs/BackgroundWorker.h"

namespace bundleload_detail
{
const char* MessageForCode(uint32_t code)
{
    switch (code)
    {
    case 1:
        return "Cancelled loading AssetBundle '%s'.";
    case 3:
        return "Failed to initialize cache for the AssetBundle '%s'.";
    case 4:
        return "The '%s' file is not a valid AssetBundle.";
    case 5:
        return "The AssetBundle '%s' can't be loaded because it doesn't have serialized data.";
    case 6:
        return "The AssetBundle '%s' can't be loaded because it was not built with the right version or build target.";
    case 7:
        return "The AssetBundle '%s' can't be loaded because another AssetBundle with the same files is already "
               "loaded.";
    case 9:
        return "Failed to decompress data for the AssetBundle '%s'.";
    default:
        return "The AssetBundle '%s' can't be loaded because of internal error.";
    }
}

core::string FormatWithName(const char* format, const core::string& name)
{
    const int needed = snprintf(nullptr, 0, format, name.c_str());
    core::string out;
    if (needed <= 0)
        return out;
    out.resize(static_cast<size_t>(needed));
    snprintf(&out[0], static_cast<size_t>(needed) + 1, format, name.c_str());
    return out;
}

core::string CrcMessage(uint32_t expected, uint32_t computed, const core::string& name)
{
    char buffer[160];
    snprintf(buffer, sizeof(buffer), "CRC Mismatch. Provided %x, calculated %x from data. Will not load AssetBundle '",
             expected, computed);
    core::string out(buffer);
    out += name;
    out += "'";
    return out;
}

bool StartsWith(const core::string& text, const char* prefix)
{
    const size_t n = strlen(prefix);
    return text.size() >= n && memcmp(text.c_str(), prefix, n) == 0;
}

core::string NodePrefixFor(const core::string& firstNode)
{
    if (StartsWith(firstNode, "CustomAssetBundle") || StartsWith(firstNode, "CAB"))
        return firstNode + "/";
    if (StartsWith(firstNode, "BuildPlayer"))
        return DeletePathNameExtension(GetLastPathNameComponent(firstNode)) + "/";
    return core::string();
}
std::atomic<bool> g_Recompress{false};
std::atomic<uint64_t> g_ConversionBudget{kArchiveDefaultConversionBudget};
// LZ4 keeps at least about 1/255 of a block (its longest match codes 255 bytes a byte): a copy
// of more than this many times what is left of the budget cannot fit, whatever it holds.
const uint64_t kMostLz4Folds = 256;
// A copy on disk weighs its file system again after this many more bytes (within the reserve).
const uint64_t kDiskWeighStep = 1ull << 20;
std::atomic<AssetBundleFreeSpaceReader> g_FreeSpaceReader{nullptr};
std::atomic<void (*)(const char*)> g_CopyFinishedSeam{nullptr};
// The room a copy on disk holds for what it may still write, beside its data.
const char* const kDiskRoomFile = "__room";
std::mutex g_DiskRoomMutex;

bool ReadFreeSpace(const core::string& path, uint64_t& bytes, uint64_t& total)
{
    total = 0;
    if (AssetBundleFreeSpaceReader reader = g_FreeSpaceReader.load(std::memory_order_acquire))
        return reader(path.c_str(), bytes, total);
    FileSystem* fs = GetFileSystemPointer();
    return fs != nullptr && fs->GetFreeSpace(path.c_str(), bytes, &total);
}
} // namespace bundleload_detail

uint64_t AssetBundleDiskReserve(uint64_t totalBytes)
{
    // The reserve is room for what the rest of the game and the system write meanwhile (saves,
    // preferences, logs, other apps), not a share of a large disk: statvfs's free count already
    // leaves out the blocks a file system keeps for the system itself (ext4's 5 % for root). One
    // part in 1024 of the file system (64 MiB of 64 GiB, so a 512 MiB download fits in 600 MiB
    // free there; a fixed 256 MiB refused it below 768 MiB), at least 16 MiB (a phone-sized or tiny
    // disk keeps room for those writes), at most 256 MiB (what a large disk keeps).
    if (totalBytes == 0)
        return kAssetBundleDiskReserveMost;
    const uint64_t share = totalBytes / 1024;
    return share < kAssetBundleDiskReserveLeast  ? kAssetBundleDiskReserveLeast
           : share > kAssetBundleDiskReserveMost ? kAssetBundleDiskReserveMost
                                                 : share;
}

void SetAssetBundleCopyFinishedSeam(void (*seam)(const char* copyFolder))
{
    bundleload_detail::g_CopyFinishedSeam.store(seam, std::memory_order_release);
}

void SetAssetBundleFreeSpaceReader(AssetBundleFreeSpaceReader reader)
{
    bundleload_detail::g_FreeSpaceReader.store(reader, std::memory_order_release);
}

uint64_t GetAssetBundleConversionBudget()
{
    return bundleload_detail::g_ConversionBudget.load(std::memory_order_relaxed);
}

void SetAssetBundleConversionBudget(uint64_t bytes)
{
    bundleload_detail::g_ConversionBudget.store(bytes != 0 ? bytes : kArchiveDefaultConversionBudget,
                                                std::memory_order_relaxed);
}

bool GetAssetBundleRecompressionFlag()
{
    return bundleload_detail::g_Recompress.load(std::memory_order_relaxed);
}

void SetAssetBundleRecompressionFlag(bool value)
{
    bundleload_detail::g_Recompress.store(value, std::memory_order_relaxed);
}

namespace bundleload_detail
{
// Files without type trees must match the running build's class and script hashes.
bool CheckTypeCompatibility(const char* path, const core::string& name, core::string& message)
{
    SerializedFile* file = GetPersistentManager().GetSerializedFile(path);
    if (file == nullptr || file->HasTypeTrees() || file->GetTypes().empty())
        return true;
    const BuildSettings* settings = GetBuildSettingsPtr();
    for (const SerializedFile::SerializedType& type : file->GetTypes())
    {
        const bool script = type.m_Type == &TypeStorage::ManagedBehaviour;
        Hash128 expected;
        if (settings != nullptr)
        {
            if (script)
            {
                Hash128 identity;
                memcpy(identity.hashData.bytes, type.m_ScriptID, 16);
                expected = settings->GetScriptHash(identity);
            }
            else
                expected = settings->GetRuntimeClassHash(type.m_Type);
        }
        if (memcmp(expected.hashData.bytes, type.m_OldTypeHash, 16) != 0)
        {
            message = FormatWithName(
                script ? "The AssetBundle '%s' could not be loaded because it references scripts that are "
                         "not compatible with the currently loaded ones. Rebuild the AssetBundle to fix this error."
                       : "The AssetBundle '%s' could not be loaded because it contains run-time classes of "
                         "incompatible version. Rebuild the AssetBundle to fix this error.",
                name);
            return false;
        }
    }
    return true;
}

// The bundle's serialized files loaded under the persistent manager's lock, its storage mounted
// first. On a refusal (`op`'s result set, still under the lock) none of them stays loaded and
// the storage is unmounted again.
bool LoadBundleStreams(AssetBundleLoadFromAsyncOperation& op, ArchiveStorageReader& reader,
                       const dynamic_array<core::string>& paths, bool compatibilityChecks, const core::string& name)
{
    using Op = AssetBundleLoadFromAsyncOperation;
    PersistentManager& pm = GetPersistentManager();
    AssetBundleFileSystem* bundleFs = GetAssetBundleFileSystem();
    pm.Lock();
    for (const core::string& path : paths)
    {
        if (pm.IsStreamLoaded(path.c_str()))
        {
            op.SetResult(Op::kResultDuplicate);
            pm.Unlock();
            return false;
        }
    }
    if (!bundleFs->IsRegistered())
        bundleFs->MountHandler();
    if (!bundleFs->MountStorage(&reader))
    {
        op.SetResult(Op::kResultFilesRefused);
        pm.Unlock();
        return false;
    }
    bool loaded = true;
    for (const core::string& path : paths)
        if (!pm.LoadStream(path.c_str(), path.c_str(), 256))
            loaded = false;
    if (!loaded)
    {
        op.SetResult(Op::kResultFilesRefused);
        for (const core::string& path : paths)
            pm.UnloadStream(path.c_str());
        bundleFs->UnmountStorage(&reader);
        pm.Unlock();
        return false;
    }
    if (compatibilityChecks)
    {
        core::string message;
        for (const core::string& path : paths)
        {
            if (!CheckTypeCompatibility(path.c_str(), name, message))
            {
                op.SetResult(Op::kResultFilesRefused, message.c_str());
                for (const core::string& p : paths)
                    pm.UnloadStream(p.c_str());
                bundleFs->UnmountStorage(&reader);
                pm.Unlock();
                return false;
            }
        }
    }
    pm.Unlock();
    return true;
}

// The bundle object of the loaded files (at local identifier 1 or 2 of the first), or a new one
// that claims no run-time compatibility.
AssetBundle* FindOrMakeBundle(const char* first)
{
    PersistentManager& pm = GetPersistentManager();
    for (int64_t localId = 1; localId <= 2; ++localId)
    {
        if (pm.GetSerializedClass(first, localId) != &TypeStorage::AssetBundle)
            continue;
        Object* object = PPtrDereference(pm.GetInstanceIDFromPathAndLocalID(first, localId));
        if (object != nullptr && object->IsDerivedFrom(&TypeStorage::AssetBundle))
            return static_cast<AssetBundle*>(object);
    }
    AssetBundle* bundle = QUARN_NEW(AssetBundle, kMemBaseObject)(kMemBaseObject);
    Object::AllocateInstanceID(bundle);
    bundle->Reset();
    AwakeFromLoadQueue::AwakeFromLoadSingle(*bundle, kInstantiateOrCreateFromCodeAwakeFromLoad);
    bundle->m_RuntimeCompatibility = 0;
    return bundle;
}
} // namespace bundleload_detail

AssetBundleLoadFromAsyncOperation::AssetBundleLoadFromAsyncOperation(MemLabelId label)
    : PreloadManagerOperation(label), m_Name("<no name>")
{
    // One reference for the creator, one for the loading machinery.
    Retain();
}

AssetBundleLoadFromAsyncOperation::~AssetBundleLoadFromAsyncOperation()
{
    DestroyReader();
    m_DataCopy.Release();
}

void AssetBundleLoadFromAsyncOperation::DestroyReader()
{
    if (m_ArchiveStorage != nullptr)
    {
        m_ArchiveStorage->Release();
        m_ArchiveStorage = nullptr;
    }
}

bool AssetBundleLoadFromAsyncOperation::IsDone()
{
    return m_Result.load(std::memory_order_acquire) != 0 || GetState() == 2;
}

void AssetBundleLoadFromAsyncOperation::CompleteOnMainThread()
{
    if (!CompleteLoad() && GetResult() > 1)
    {
        const core::string message = GetErrorMessage();
        WriteLogEntry(message.c_str(), 0, __FILE__, __LINE__, kLogModeError, 0);
    }
}

void AssetBundleLoadFromAsyncOperation::SetResult(uint32_t code, const char* text)
{
    if (code == 0)
        return;
    // The code is set under the lock the message is read under: a thread that sees the operation
    // done and then asks for its message finds it written, never the empty one before it.
    Mutex::AutoLock lock(m_Mutex);
    uint32_t expected = 0;
    // Sequentially consistent: the first code set is ordered with every other operation's.
    if (!m_Result.compare_exchange_strong(expected, code, std::memory_order_seq_cst))
        return;
    if (text != nullptr)
        m_ErrorMessage = text;
    else
        m_ErrorMessage = bundleload_detail::FormatWithName(bundleload_detail::MessageForCode(code), m_Name);
}

core::string AssetBundleLoadFromAsyncOperation::GetErrorMessage()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_ErrorMessage;
}

int AssetBundleLoadFromAsyncOperation::OpenArchive(const char* path, uint64_t offset)
{
    ArchiveStorageReader* reader = QUARN_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
    if (reader->Open(path, offset) != 0)
    {
        reader->Release();
        return -1;
    }
    if (reader->GetHeader().signature != kArchiveSignature || reader->HasStreamedCompressedBlocks())
    {
        reader->Release();
        return 1;
    }
    DestroyReader();
    reader->SetDownloaded(m_Downloaded);
    m_ArchiveStorage = reader;
    if (!CheckCRC())
    {
        DestroyReader();
        return -1;
    }
    uint64_t compressed = 0;
    for (const StorageBlock& block : reader->GetBlocks())
        compressed += block.compressedSize;
    m_TotalCompressedSize = compressed;
    reader->ReleaseFile();
    return 0;
}

bool AssetBundleLoadFromAsyncOperation::CheckCRC()
{
    if (m_ArchiveStorage == nullptr)
        return false;
    if (m_ExpectedCRC == 0)
        return true;
    uint64_t total = 0;
    for (const StorageBlock& block : m_ArchiveStorage->GetBlocks())
        total += block.uncompressedSize;
    const uint64_t kChunk = 0x8000;
    dynamic_array<uint8_t> buffer(kMemFile);
    buffer.resize_uninitialized(kChunk);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (uint64_t offset = 0; offset < total;)
    {
        const uint64_t want = total - offset < kChunk ? total - offset : kChunk;
        uint64_t got = 0;
        if (!m_ArchiveStorage->Read(offset, want, buffer.data(), &got) || got == 0)
            break;
        crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
        offset += got;
    }
    const uint32_t computed = static_cast<uint32_t>(crc);
    if (computed == m_ExpectedCRC)
        return true;
    const core::string message = bundleload_detail::CrcMessage(m_ExpectedCRC, computed, m_Name);
    SetResult(kResultCrcMismatch, message.c_str());
    return false;
}

bool AssetBundleLoadFromAsyncOperation::CompleteLoad()
{
    if (CompleteLoadSteps())
        return true;
    DiscardPartialLoad();
    return false;
}

void AssetBundleLoadFromAsyncOperation::DiscardPartialLoad()
{
    DestroyReader();
    m_DataCopy.Release();
}

bool AssetBundleLoadFromAsyncOperation::CompleteLoadSteps()
{
    if (GetResult() != 0)
    {
        DestroyReader();
        return false;
    }
    if (m_ArchiveStorage == nullptr)
        return false;
    ArchiveStorageReader& reader = *m_ArchiveStorage;
    const dynamic_array<ArchiveNode>& nodes = reader.GetNodes();
    const core::string prefix = nodes.empty() ? core::string() : bundleload_detail::NodePrefixFor(nodes[0].path);
    reader.SetNodePrefix(prefix.c_str());
    const core::string root = core::string("archive:/") + prefix;

    dynamic_array<core::string> paths(kMemFile);
    for (const ArchiveNode& node : nodes)
        if ((node.flags & kArchiveNodeSerializedFile) != 0)
            paths.push_back(AppendPathName(root, node.path));
    if (paths.empty())
    {
        SetResult(kResultNoSerializedData);
        return false;
    }

    if (!bundleload_detail::LoadBundleStreams(*this, reader, paths, m_CompatibilityChecks, m_Name))
        return false;

    AssetBundle* bundle = bundleload_detail::FindOrMakeBundle(paths[0].c_str());

    bundle->m_ArchiveStorage = m_ArchiveStorage;
    bundle->m_DataCopy = std::move(m_DataCopy);
    m_ArchiveStorage = nullptr;

    if (m_CompatibilityChecks && bundle->m_RuntimeCompatibility == 0)
    {
        SetResult(kResultFilesRefused,
                  bundleload_detail::FormatWithName(
                      "The AssetBundle '%s' could not be loaded because it is not compatible with "
                      "this newer version of the Quarn runtime. Rebuild the AssetBundle to fix this error.",
                      m_Name)
                      .c_str());
        UnloadAssetBundle(*bundle, true);
        return false;
    }

    GetAssetBundleManager().RegisterBundle(*bundle);
    // Sequentially consistent (a locked exchange on x86, once a load): ordered before what follows.
    m_BundleInstanceID.store(bundle->GetInstanceID(), std::memory_order_seq_cst);
    return true;
}

void AssetBundleLoadFromAsyncOperation::CompleteNow()
{
    if (!CompleteLoad() && GetResult() > 1)
    {
        const core::string message = GetErrorMessage();
        WriteLogEntry(message.c_str(), 0, __FILE__, __LINE__, kLogModeError, 0);
    }
    Release();
}

// ---------------------------------------------------------------------------------------------

AssetBundleLoadFromStreamAsyncOperation::AssetBundleLoadFromStreamAsyncOperation(MemLabelId label,
                                                                                 bool threadedConversion)
    : AssetBundleLoadFromAsyncOperation(label), m_ThreadedConversion(threadedConversion)
{
}

AssetBundleLoadFromStreamAsyncOperation::~AssetBundleLoadFromStreamAsyncOperation()
{
    DestroyConverter();
    m_LockFile.Close();
}

void AssetBundleLoadFromStreamAsyncOperation::DestroyConverter()
{
    if (m_Converter != nullptr)
    {
        QUARN_DELETE(m_Converter, kMemFile);
        m_Converter = nullptr;
    }
}

void AssetBundleLoadFromStreamAsyncOperation::DiscardPartialLoad()
{
    DestroyConverter();
    m_LockFile.Close();
    m_DiskRoomHeld = 0; // its file goes with the copy's folder
    AssetBundleLoadFromAsyncOperation::DiscardPartialLoad();
}

float AssetBundleLoadFromStreamAsyncOperation::GetProgress()
{
    if (GetBundleInstanceID() != 0)
        return 1.0f;
    return 0.1f * PreloadManagerOperation::GetProgress() + 0.9f * m_ConversionProgress.load(std::memory_order_relaxed);
}

void AssetBundleLoadFromStreamAsyncOperation::SetPriority(int32_t priority)
{
    PreloadManagerOperation::SetPriority(priority);
    if (m_Converter != nullptr)
        m_Converter->SetThreadPriority(static_cast<ThreadPriority>(priority));
}

uint64_t AssetBundleLoadFromStreamAsyncOperation::GetArchiveSize()
{
    return m_Converter != nullptr ? m_Converter->GetArchiveSize() : 0;
}

bool AssetBundleLoadFromStreamAsyncOperation::FeedData(const void* bytes, uint64_t count)
{
    if (GetResult() != 0 || m_ArchiveStorage != nullptr)
        return false;
    if (m_Converter == nullptr)
    {
        m_Converter = QUARN_NEW(ArchiveStorageConverter, kMemFile)(this, m_ThreadedConversion);
        m_Converter->SetThreadPriority(static_cast<ThreadPriority>(GetPriority()));
    }
    if (bytes != nullptr && count > 0 && m_Converter->Feed(bytes, count) < 0)
    {
        SetResult(kResultConversionFailed);
        return false;
    }
    m_ConversionProgress.store(m_Converter->GetProgress(), std::memory_order_relaxed);
    return true;
}

bool AssetBundleLoadFromStreamAsyncOperation::FinishData()
{
    if (GetResult() != 0 || m_ArchiveStorage != nullptr)
        return false;
    if (FinishConversion())
    {
        m_ConversionProgress.store(1.0f, std::memory_order_relaxed);
        return true;
    }
    SetResult(kResultConversionFailed);
    return false;
}

bool AssetBundleLoadFromStreamAsyncOperation::FinishConversion()
{
    if (m_Converter == nullptr)
        return false;
    uint32_t computed = 0;
    const bool finished = m_Converter->Finish(&computed);
    DestroyConverter();
    if (m_DataCopy.OnDisk())
        DropDiskRoom(m_DataCopy.Path());
    // A cache copy keeps its lock until it moves into the cache (PlaceInCache): its CRC is read
    // meanwhile, and a cleaning of the temporary folder deleted the unlocked copy.
    if (!m_DataCopy.InCache())
        m_LockFile.Close();
    if (!finished || m_DataCopy.Empty())
        return false;
    if (void (*seam)(const char*) = bundleload_detail::g_CopyFinishedSeam.load(std::memory_order_acquire))
        seam(m_DataCopy.Path().c_str());
    const core::string dataPath = AppendPathName(m_DataCopy.Path(), "__data");
    if (m_ExpectedCRC != 0)
    {
        if (computed == 0)
        {
            if (OpenArchive(dataPath.c_str(), 0) != 0)
                return false;
            DestroyReader();
        }
        else if (computed != m_ExpectedCRC)
        {
            const core::string message = bundleload_detail::CrcMessage(m_ExpectedCRC, computed, m_Name);
            SetResult(kResultCrcMismatch, message.c_str());
            return false;
        }
        m_ExpectedCRC = 0;
    }
    if (!PlaceInCache())
        return false;
    // Placing in the cache moves the copy.
    return OpenArchive(AppendPathName(m_DataCopy.Path(), "__data").c_str(), 0) == 0;
}

bool AssetBundleLoadFromStreamAsyncOperation::HeaderRead(ArchiveStorageConverter& converter,
                                                         ArchiveStorageReader& reader)
{
    if (m_Synchronous && reader.GetUncompressedSize() > kAssetBundleSynchronousExpansion)
    {
        char text[320];
        snprintf(text, sizeof(text),
                 "it expands to %llu bytes, more than the %llu bytes a synchronous load decodes on the main thread; "
                 "load it asynchronously",
                 (unsigned long long)reader.GetUncompressedSize(), (unsigned long long)kAssetBundleSynchronousExpansion);
        SetResult(kResultConversionFailed,
                  (bundleload_detail::FormatWithName("The AssetBundle '%s' can't be loaded synchronously: ", m_Name) +
                   text + ".")
                      .c_str());
        return false;
    }
    {
        // LZ4 adds at most a byte in 255 and a few bytes a block; the header and directory follow.
        const uint64_t stated = reader.GetUncompressedSize();
        m_DiskCopyMost = stated + stated / 255 + (stated >> 17) * 16 + reader.GetHeader().GetHeaderSize() + (64u << 10);
    }
    bool prepared = !m_CacheEntryPath.empty() && PrepareCacheTarget();
    if (prepared)
    {
        // A cache copy the disk cannot take (what it holds at least: the stated bytes, or what LZ4
        // folds them to, after a header like the archive's) is kept in memory instead, as when the
        // cache is full. The header counts: it is on disk when the copy is weighed again below, and
        // a disk that took the stated bytes alone refused the load there by the header's bytes.
        const uint64_t stated = reader.GetUncompressedSize();
        const uint64_t least = (GetAssetBundleRecompressionFlag() ? stated / bundleload_detail::kMostLz4Folds : stated) +
                               reader.GetHeader().GetHeaderSize();
        if (!DiskTakesCopy(m_DataCopy.Path(), least, 0, false))
        {
            m_LockFile.Close();
            DeleteFileOrDirectory(m_DataCopy.Path());
            m_DataCopy.Abandon();
            prepared = false;
        }
    }
    if (!prepared)
    {
        // A copy in memory stays for as long as the bundle is loaded. It is kept in LZ4 blocks, and
        // what they hold is charged to the process's held copies as it is written (OutputWritten):
        // content LZMA folds and LZ4 cannot (a random block repeated) holds what it expands to.
        // One that cannot fit what is left of the budget (LZ4 keeps at least 1/256 of it) goes to
        // disk from the start; one that passes it while written moves there.
        const uint64_t held = GetHeldAssetBundleCopyBytes();
        const uint64_t least = reader.GetUncompressedSize() / bundleload_detail::kMostLz4Folds;
        if (held + least > HeldBudget())
        {
            m_DataCopy = AssetBundleDataCopy::MakeOnDisk();
            if (m_DataCopy.Empty())
            {
                RefuseHeldCopy(least, held);
                return false;
            }
            prepared = true;
        }
        else
        {
            const dynamic_array<ArchiveNode>& nodes = reader.GetNodes();
            m_DataCopy = AssetBundleDataCopy::MakeInMemory(nodes.empty() ? core::string("QuarnAssetBundle") : nodes[0].path);
            prepared = !m_DataCopy.Empty();
        }
    }
    if (!prepared)
    {
        SetResult(kResultCopyTargetFailed);
        return false;
    }
    SetFileAttributes(m_DataCopy.Path(), 3, 3);
    if (!LockCopyFolder())
    {
        SetResult(kResultCopyTargetFailed);
        return false;
    }
    const core::string dataPath = AppendPathName(m_DataCopy.Path(), "__data");
    const bool lz4 = GetAssetBundleRecompressionFlag() || !m_DataCopy.InCache();
    converter.SetBudget(m_Synchronous ? kAssetBundleSynchronousExpansion : kArchiveMaxConversionExpansion);
    if (!converter.OpenOutput(dataPath.c_str(), lz4 ? 2u : 0u, 0x20000))
    {
        const core::string& why = converter.GetFailureText();
        if (why.empty())
            SetResult(kResultConversionFailed);
        else
            SetResult(kResultConversionFailed,
                      (bundleload_detail::FormatWithName("The AssetBundle '%s' can't be loaded: ", m_Name) + why + ".")
                          .c_str());
        return false;
    }
    // A copy on disk (the cache's too) is weighed against its file system before it is written.
    m_DiskWeighedAt = 0;
    return !m_DataCopy.OnDisk() || DiskTakesCopy(m_DataCopy.Path(), converter.LeastOutputSize(), 0);
}

bool AssetBundleLoadFromStreamAsyncOperation::LockCopyFolder()
{
    // Held from when the folder was made (MakeOnDisk, PrepareCacheTarget).
    if (m_LockFile.IsOpen())
        return true;
    // A copy on disk in place of one in memory holds its own lock until it is deleted.
    if (m_DataCopy.OnDisk() && !m_DataCopy.InCache())
        return m_DataCopy.LockFolder();
    const core::string lockPath = AppendPathName(m_DataCopy.Path(), "__lock");
    // The memory file system has no locks (no other process can reach "mem:/"), so only a
    // cache copy on disk must hold its lock.
    return m_LockFile.Open(lockPath.c_str(), kFileOpenWrite) &&
           (m_LockFile.Lock(kFileLockExclusive) || !m_DataCopy.InCache());
}

bool AssetBundleLoadFromStreamAsyncOperation::DiskTakesCopy(const core::string& folder, uint64_t total,
                                                            uint64_t written, bool refuse, uint64_t reservedFrom)
{
    const uint64_t from = reservedFrom == UINT64_MAX ? written : reservedFrom;
    const uint64_t want = m_DiskCopyMost > from ? m_DiskCopyMost - from : 0;
    // A weighing that may take more room (a copy beginning) is one at a time in the process: two
    // copies that read the same free space would both take it. Another process sees the room held
    // as used space. Later weighings only give room back.
    std::unique_lock<std::mutex> turn(bundleload_detail::g_DiskRoomMutex, std::defer_lock);
    if (refuse && want > m_DiskRoomHeld)
        turn.lock();
    uint64_t free = 0, size = 0;
    // Unreadable: nothing to weigh by (a write to a full disk still fails the load).
    if (!bundleload_detail::ReadFreeSpace(folder, free, size))
        return true;
    const uint64_t toCome = total > written ? total - written : 0;
    const uint64_t reserve = AssetBundleDiskReserve(size);
    // The room this copy holds is its own to write into.
    const uint64_t available = free + (refuse ? m_DiskRoomHeld : 0);
    bool takes = available >= toCome + reserve;
    if (takes && refuse)
    {
        const uint64_t room = available - reserve;
        takes = HoldDiskRoom(folder, want < room ? want : room);
    }
    if (takes)
        return true;
    char text[1400];
    snprintf(text, sizeof(text),
             "its copy on disk would hold %llu bytes or more, more than the file system of '%s' takes: it has "
             "%llu bytes free and keeps %llu of them free",
             (unsigned long long)(total > written ? total : written), folder.c_str(), (unsigned long long)free,
             (unsigned long long)reserve);
    if (refuse)
        SetResult(kResultConversionFailed,
                  (bundleload_detail::FormatWithName("The AssetBundle '%s' can't be loaded: ", m_Name) + text + ".")
                      .c_str());
    else
        WriteLogEntry((bundleload_detail::FormatWithName("The AssetBundle '%s' is not cached: ", m_Name) + text +
                       "; its copy is kept in memory instead.")
                          .c_str(),
                      0, __FILE__, __LINE__, kLogModeWarning, 0);
    return false;
}

bool AssetBundleLoadFromStreamAsyncOperation::HoldDiskRoom(const core::string& folder, uint64_t bytes)
{
    if (bytes == m_DiskRoomHeld)
        return true;
    const core::string path = AppendPathName(folder, bundleload_detail::kDiskRoomFile);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return true; // nothing held: the weighing alone stands
    struct stat st;
    bool held = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (held && bytes > m_DiskRoomHeld)
    {
#if defined(__linux__)
        // Blocks taken now, so that the file system's free count falls for every reader at once.
        if (::fallocate(fd, 0, 0, off_t(bytes)) != 0)
        {
            if (errno == ENOSPC || errno == EDQUOT)
                held = false;
            else
                held = ::ftruncate(fd, off_t(bytes)) == 0;
        }
#else
        held = ::ftruncate(fd, off_t(bytes)) == 0;
#endif
    }
    else if (held)
        held = ::ftruncate(fd, off_t(bytes)) == 0;
    ::close(fd);
    if (held)
        m_DiskRoomHeld = bytes;
    else
        DropDiskRoom(folder);
    return held;
}

void AssetBundleLoadFromStreamAsyncOperation::DropDiskRoom(const core::string& folder)
{
    if (m_DiskRoomHeld == 0 && folder.empty())
        return;
    if (!folder.empty())
        ::unlink(AppendPathName(folder, bundleload_detail::kDiskRoomFile).c_str());
    m_DiskRoomHeld = 0;
}

bool AssetBundleLoadFromStreamAsyncOperation::MoveCopyToDisk(ArchiveStorageConverter& converter, uint64_t bytes,
                                                             uint64_t heldByOthers)
{
    AssetBundleDataCopy disk = AssetBundleDataCopy::MakeOnDisk();
    if (disk.Empty())
    {
        RefuseHeldCopy(bytes, heldByOthers);
        return false;
    }
    const uint64_t least = converter.LeastOutputSize();
    // What it holds already moves with it: the room held is for the rest. A refused folder is
    // deleted as `disk` goes, the room's file with it.
    if (!DiskTakesCopy(disk.Path(), least > bytes ? least : bytes, 0, true, bytes))
    {
        m_DiskRoomHeld = 0;
        return false;
    }
    if (!converter.MoveOutput(AppendPathName(disk.Path(), "__data").c_str()))
    {
        m_DiskRoomHeld = 0;
        SetResult(kResultCopyTargetFailed,
                  (bundleload_detail::FormatWithName("The AssetBundle '%s' can't be loaded: its copy in memory could "
                                                     "not be moved to disk at '",
                                                     m_Name) +
                   disk.Path() + "'.")
                      .c_str());
        return false;
    }
    // The copy in memory is gone: its folder, the memory file system and its charge go with it.
    m_LockFile.Close();
    m_DataCopy = std::move(disk);
    m_DiskWeighedAt = bytes;
    SetFileAttributes(m_DataCopy.Path(), 3, 3);
    return true;
}

uint64_t AssetBundleLoadFromStreamAsyncOperation::HeldBudget() const
{
    return m_ConversionBudget != 0 ? m_ConversionBudget : GetAssetBundleConversionBudget();
}

void AssetBundleLoadFromStreamAsyncOperation::RefuseHeldCopy(uint64_t copyBytes, uint64_t heldByOthers)
{
    char text[256];
    snprintf(text, sizeof(text),
             "its copy in memory would hold %llu bytes or more while loaded bundles' copies hold %llu, more than "
             "the %llu-byte budget of copies in memory",
             (unsigned long long)copyBytes, (unsigned long long)heldByOthers, (unsigned long long)HeldBudget());
    SetResult(kResultConversionFailed,
              (bundleload_detail::FormatWithName("The AssetBundle '%s' can't be loaded: ", m_Name) + text + ".").c_str());
}

bool AssetBundleLoadFromStreamAsyncOperation::OutputWritten(ArchiveStorageConverter& converter, uint64_t bytes)
{
    if (m_DataCopy.OnDisk())
    {
        if (bytes < m_DiskWeighedAt + bundleload_detail::kDiskWeighStep)
            return true;
        m_DiskWeighedAt = bytes;
        return DiskTakesCopy(m_DataCopy.Path(), converter.LeastOutputSize(), bytes);
    }
    uint64_t heldByOthers = 0;
    if (m_DataCopy.ChargeWritten(bytes, HeldBudget(), heldByOthers))
        return true;
    return MoveCopyToDisk(converter, bytes, heldByOthers);
}

bool AssetBundleLoadFromStreamAsyncOperation::DirectoryRead(ArchiveStorageConverter&, ArchiveStorageReader& reader)
{
    for (const ArchiveNode& node : reader.GetNodes())
        if ((node.flags & kArchiveNodeSerializedFile) != 0)
            return true;
    SetResult(kResultNoSerializedFile);
    return false;
}

// ---------------------------------------------------------------------------------------------

AssetBundleLoadFromFileAsyncOperation::AssetBundleLoadFromFileAsyncOperation(MemLabelId label, const char* path,
                                                                             uint64_t offset)
    : AssetBundleLoadFromStreamAsyncOperation(label, false), m_Path(path), m_Offset(offset)
{
    m_Name = GetLastPathNameComponent(m_Path);
    m_Downloaded = !IsShippedApplicationFile(m_Path);
}

void AssetBundleLoadFromFileAsyncOperation::ReadFileIntoConverter()
{
    FileAccessor accessor;
    if (!accessor.Open(m_Path.c_str(), kFileOpenRead))
        return;
    if (!accessor.Seek(static_cast<int64_t>(m_Offset), kFileSeekBegin))
    {
        accessor.Close();
        return;
    }
    const uint64_t size = accessor.Size();
    const uint64_t bufferSize = size < 0x20000 ? size : 0x20000;
    m_ThreadedConversion = false;
    dynamic_array<uint8_t> buffer(kMemFile);
    buffer.resize_uninitialized(bufferSize > 0 ? bufferSize : 1);
    for (;;)
    {
        uint64_t read = 0;
        if (!accessor.Read(bufferSize, buffer.data(), &read) || read == 0)
        {
            FinishData();
            break;
        }
        if (!FeedData(buffer.data(), read))
            break;
    }
    accessor.Close();
}

namespace bundleload_detail
{
// Hands a finished background step to the preload manager, whose main-thread step completes it.
void QueueFileLoad(AssetBundleLoadFromFileAsyncOperation* op)
{
    op->GetTargetPreloadManager()->Enqueue(op);
    op->Release();
}

void ConvertFileJob(void* userData)
{
    AssetBundleLoadFromFileAsyncOperation* op = static_cast<AssetBundleLoadFromFileAsyncOperation*>(userData);
    if (op->GetResult() == 0)
        op->ReadFileIntoConverter();
    QueueFileLoad(op);
}

void OpenFileJob(void* userData)
{
    AssetBundleLoadFromFileAsyncOperation* op = static_cast<AssetBundleLoadFromFileAsyncOperation*>(userData);
    if (op->GetResult() == 0 && op->OpenArchive(op->GetPath().c_str(), op->GetOffset()) == 1)
    {
        if (BackgroundWorker* worker = GetBackgroundWorker())
        {
            worker->ScheduleJobDepends(&ConvertFileJob, op, JobFence());
            return;
        }
        op->ReadFileIntoConverter();
    }
    QueueFileLoad(op);
}
} // namespace bundleload_detail

void AssetBundleLoadFromFileAsyncOperation::StartAsync(PreloadManager& preloadManager)
{
    m_PreloadManager = &preloadManager;
    // Without a background worker (absent job system) the jobs run on the calling thread.
    if (BackgroundWorker* worker = GetBackgroundWorker())
        worker->ScheduleJobDepends(&bundleload_detail::OpenFileJob, this, JobFence());
    else
        bundleload_detail::OpenFileJob(this);
}

void AssetBundleLoadFromFileAsyncOperation::LoadNow()
{
    m_Synchronous = true;
    if (OpenArchive(m_Path.c_str(), m_Offset) == 1)
        ReadFileIntoConverter();
    CompleteNow();
}

AssetBundleLoadFromMemoryAsyncOperation::AssetBundleLoadFromMemoryAsyncOperation(MemLabelId label)
    : AssetBundleLoadFromStreamAsyncOperation(label, true)
{
    m_Name = "Memory";
}

void AssetBundleLoadFromMemoryAsyncOperation::LoadNow(const void* bytes, uint64_t count)
{
    m_Synchronous = true;
    if (FeedData(bytes, count))
        FinishData();
    CompleteNow();
}
