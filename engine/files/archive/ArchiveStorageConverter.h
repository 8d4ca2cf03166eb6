#pragma once
// Turns an archive that arrives as a byte stream (a download, bytes handed over in memory) into
// a readable archive file: copied unchanged when its blocks already have the wanted compression,
// else re-encoded block by block, optionally on a worker thread while the bytes still arrive.
#include <atomic>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/threads/Thread.h"
#include "engine/files/archive/ArchiveFormat.h"

class ArchiveStorageConverter;
class ArchiveStorageReader;
class ArchiveStorageWriter;
class FileAccessor;
class MemoryFile;
class RingBufferMemoryFileData;

// What a conversion may expand to by default (the uncompressed bytes it decodes and re-encodes),
// 256 MiB. Its caller may lift it (a copy on disk is weighed against the disk instead) and
// weighs what the output holds as it is written (IArchiveStorageConverterListener::OutputWritten).
const uint64_t kArchiveDefaultConversionBudget = 256ull << 20;
// The most a bundle load lets one conversion decode, whatever its copy holds: the time it takes
// (some ten seconds of decoding), on the main thread for a synchronous load.
const uint64_t kArchiveMaxConversionExpansion = 4ull << 30;

class IArchiveStorageConverterListener
{
public:
    virtual ~IArchiveStorageConverterListener() {}
    // The header and block table are known: choose the output (OpenOutput). False aborts.
    virtual bool HeaderRead(ArchiveStorageConverter& converter, ArchiveStorageReader& reader) = 0;
    // The nodes are known. False aborts.
    virtual bool DirectoryRead(ArchiveStorageConverter& converter, ArchiveStorageReader& reader) = 0;
    // The output holds `bytes` (so far, and once more when finished): false aborts the conversion.
    // Called on the thread that converts.
    virtual bool OutputWritten(ArchiveStorageConverter& converter, uint64_t bytes)
    {
        (void)converter;
        (void)bytes;
        return true;
    }
};

class ArchiveStorageConverter
{
public:
    ArchiveStorageConverter(IArchiveStorageConverterListener* listener, bool threaded);
    ~ArchiveStorageConverter();
    ArchiveStorageConverter(const ArchiveStorageConverter&) = delete;
    ArchiveStorageConverter& operator=(const ArchiveStorageConverter&) = delete;

    // 0 accepted, 1 waiting for more bytes (unthreaded only), -1 failed.
    int Feed(const void* bytes, uint64_t count);
    // Called from the listener's HeaderRead. `compression` 0 none, 2 LZ4; `chunkSize` is the
    // uncompressed block size of a re-encoded archive. A re-encode whose archive states more
    // uncompressed bytes than the budget is refused (false, GetFailureText says why); a copy
    // keeps just the bytes received.
    bool OpenOutput(const char* path, uint32_t compression, uint32_t chunkSize);
    // Set before OpenOutput (the listener's HeaderRead may); 0 restores the default.
    void SetBudget(uint64_t bytes) { m_Budget = bytes != 0 ? bytes : kArchiveDefaultConversionBudget; }
    uint64_t GetBudget() const { return m_Budget; }
    // Why OpenOutput refused, empty otherwise.
    const core::string& GetFailureText() const { return m_FailureText; }
    bool Finish(uint32_t* crc);
    // After OpenOutput, from the listener's OutputWritten (between writes): the output written so
    // far moves to `path` and the conversion goes on there. False leaves it where it was.
    bool MoveOutput(const char* path);
    // After OpenOutput: the fewest bytes the finished output can hold (an unchanged copy's size,
    // the stated bytes stored as they are, or what LZ4 can fold them to at most).
    uint64_t LeastOutputSize() const;

    float GetProgress() const;
    uint64_t EstimateOutputSize() const;
    // The source's nodes once its directory is known, else null.
    const dynamic_array<ArchiveNode>* GetNodes() const;
    uint64_t GetArchiveSize() const;
    void SetThreadPriority(ThreadPriority priority) { m_Worker.SetPriority(priority); }
    bool IsCopying() const { return m_OutputFile != nullptr; }

private:
    // 0 done, 1 waiting for bytes, -1 failed.
    int Process();
    int ParseHeader();
    void StopWorker();
    static void* WorkerMain(void* userData);

    IArchiveStorageConverterListener* m_Listener;
    RingBufferMemoryFileData* m_Stream;
    MemoryFile* m_StreamFile;
    std::atomic<uint64_t> m_Received;
    uint64_t m_Consumed;
    ArchiveStorageReader* m_Reader;
    ArchiveHeader m_SourceHeader;
    uint64_t m_BytesNeeded;
    std::atomic<uint64_t> m_Processed;
    std::atomic<uint64_t> m_End;
    std::atomic<bool> m_HeaderRead;
    std::atomic<bool> m_DirectoryReported;
    FileAccessor* m_OutputFile;
    ArchiveStorageWriter* m_Writer;
    dynamic_array<uint8_t> m_Transfer;
    uint32_t m_ChunkSize;
    uint32_t m_Compression = 0;
    core::string m_OutputPath;
    uint64_t m_Budget;
    core::string m_FailureText;
    Thread m_Worker;
    bool m_Threaded;
    bool m_WorkerStarted; // feeder thread only
    std::atomic<bool> m_WorkerFailed;
};
