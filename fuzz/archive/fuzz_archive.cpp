// Archives arrive from downloads: any bytes must be parsed, read, mounted and converted without
// a crash, a hang or an out-of-bounds access. The input is a whole archive file.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileSystem.h"
#include "engine/files/MemoryFileSystem.h"
#include "engine/files/archive/ArchiveFileSystem.h"
#include "engine/files/archive/ArchiveStorageConverter.h"
#include "engine/files/archive/ArchiveStorageReader.h"

namespace
{
const char* const kInputPath = "mem:/input.archive";
const char* const kOutputPath = "mem:/output.archive";
// Reads beyond this many bytes per node teach nothing new and only slow the fuzzer down.
const uint64_t kMaxReadPerNode = 1u << 20;
// A few bytes of LZMA can claim gigabytes, and a streamed block is decoded forward from its start
// for every read that does not continue the last one. The caller that reads downloaded streamed
// blocks is the conversion, bounded by its budget: the direct reads here decode at most that much
// in all, and the conversion runs with the budget the bundle loads give it.
const uint64_t kDecodeBudget = kArchiveDefaultConversionBudget;

bool QuietConsole(int, const char*, va_list)
{
    return false;
}

void Setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetConsoleHook(&QuietConsole);
    if (GetFileSystemPointer() == nullptr)
        CreateFileSystem();
    GetFileSystem().AcquireMemoryFileSystem();
}

bool WriteInput(const uint8_t* data, size_t size)
{
    FileAccessor file;
    uint64_t written = 0;
    const bool ok = file.Open(kInputPath, kFileOpenWrite) && (size == 0 || file.Write(size, data, &written));
    file.Close();
    return ok && written == size;
}

void ReadNodes(ArchiveStorageReader* reader)
{
    uint8_t buffer[4096];
    const dynamic_array<ArchiveNode>& nodes = reader->GetNodes();
    const bool bounded = reader->HasStreamedCompressedBlocks();
    uint64_t decoded = 0;
    for (size_t i = 0; i < nodes.size() && i < 64; ++i)
    {
        // What reading this node may decode: everything before its end, from the block's start.
        if (bounded)
        {
            const uint64_t end = nodes[i].offset + (nodes[i].size < kMaxReadPerNode ? nodes[i].size : kMaxReadPerNode);
            if (end < nodes[i].offset || end > kDecodeBudget - decoded)
                continue;
            decoded += end;
        }
        uint64_t left = nodes[i].size < kMaxReadPerNode ? nodes[i].size : kMaxReadPerNode;
        uint64_t at = nodes[i].offset;
        while (left > 0)
        {
            uint64_t got = 0;
            if (!reader->Read(at, left < sizeof(buffer) ? left : sizeof(buffer), buffer, &got) || got == 0)
                break;
            at += got;
            left -= got;
        }
    }
    // Backwards and across the end of the address space.
    uint64_t got = 0;
    const uint64_t total = reader->GetUncompressedSize();
    if (total > 0 && !(bounded && total > kDecodeBudget - decoded))
    {
        reader->Read(total - 1, sizeof(buffer), buffer, &got);
        reader->Read(0, 16, buffer, &got);
        reader->Read(total, 1, buffer, &got);
    }
}

void MountAndEnumerate()
{
    ArchiveFileSystem fs("/fuzzmount");
    if (!fs.MountArchive(kInputPath, "p/"))
        return;
    FileEntryData root("/fuzzmount");
    fs.AttachEntry(root);
    FileEnumerationRecords records(kMemTempAlloc);
    fs.Enumerate(root, records, true, nullptr, 0);
    FileEntryData node("/fuzzmount/p/x");
    fs.AttachEntry(node);
    if (fs.Exists(node) && fs.Open(node, kFileOpenRead, 0))
    {
        fs.Seek(node, 1, kFileSeekEnd);
        fs.Close(node);
    }
}

struct Listener : IArchiveStorageConverterListener
{
    uint32_t compression;
    bool HeaderRead(ArchiveStorageConverter& converter, ArchiveStorageReader&) override
    {
        return converter.OpenOutput(kOutputPath, compression, 65536);
    }
    bool DirectoryRead(ArchiveStorageConverter&, ArchiveStorageReader&) override { return true; }
};

void Convert(const uint8_t* data, size_t size, uint32_t compression)
{
    Listener listener;
    listener.compression = compression;
    ArchiveStorageConverter converter(&listener, false);
    for (size_t at = 0; at < size; at += 4096)
        if (converter.Feed(data + at, size - at < 4096 ? size - at : 4096) < 0)
            return;
    uint32_t crc = 0;
    converter.Finish(&crc);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup();
    if (!WriteInput(data, size))
        return 0;

    ArchiveStorageReader* reader = QUARN_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
    if (reader->Open(kInputPath, 0) == 0)
    {
        ReadNodes(reader);
        reader->ReleaseFile();
    }
    reader->Release();

    MountAndEnumerate();
    // The last byte picks the output form, so both the copy and the re-encode paths run.
    Convert(data, size, size > 0 && (data[size - 1] & 1) ? 2u : 0u);
    GetFileSystem().Delete(kOutputPath, false);
    return 0;
}
