#include "engine/files/archive/ArchiveStorageConverter.h"
#include <cstdio>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/Compression.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileAdapter.h"
#include "engine/files/FileSystem.h"
#include "engine/files/IFile.h"
#include "engine/files/MemoryFileData.h"
#include "engine/files/archive/ArchiveStorageReader.h"
#include "engine/files/archive/ArchiveStorageWriter.h"

static const uint32_t kCopyTransferSize = 65536;
static const uint32_t kDefaultChunkSize = 131072;

ArchiveStorageConverter::ArchiveStorageConverter(IArchiveStorageConverterListener* listener, bool threaded)
    : m_Listener(listener), m_Received(0), m_Consumed(0), m_Reader(nullptr), m_BytesNeeded(0), m_Processed(0),
      m_End(0), m_HeaderRead(false), m_DirectoryReported(false), m_OutputFile(nullptr), m_Writer(nullptr),
      m_Transfer(kMemFile), m_ChunkSize(0), m_Budget(kArchiveDefaultConversionBudget), m_Threaded(threaded), m_WorkerStarted(false), m_WorkerFailed(false)
{
    m_Stream = QUARN_NEW(RingBufferMemoryFileData, kMemFile)(kMemFile, true);
    m_Stream->SetUnlimited(true);
    m_Stream->SetWaiting(threaded);
    m_StreamFile = QUARN_NEW(MemoryFile, kMemFile)(kMemFile, m_Stream, kFileOpenRead);
}

ArchiveStorageConverter::~ArchiveStorageConverter()
{
    m_Stream->SetWaiting(false);
    StopWorker();
    if (m_OutputFile != nullptr)
    {
        m_OutputFile->Close();
        QUARN_DELETE(m_OutputFile, kMemFile);
    }
    if (m_Writer != nullptr)
        QUARN_DELETE(m_Writer, kMemFile);
    if (m_Reader != nullptr)
    {
        m_Reader->ReleaseFile();
        m_Reader->Release();
    }
    QUARN_DELETE(m_StreamFile, kMemFile);
    m_Stream->Release();
}

void ArchiveStorageConverter::StopWorker()
{
    if (m_WorkerStarted)
    {
        m_Worker.WaitForExit(true);
        m_WorkerStarted = false;
    }
}

void* ArchiveStorageConverter::WorkerMain(void* userData)
{
    ArchiveStorageConverter* self = static_cast<ArchiveStorageConverter*>(userData);
    while (!self->m_Worker.IsQuitSignaled())
    {
        const int r = self->Process();
        if (r == -1)
        {
            self->m_WorkerFailed.store(true);
            // Wakes a feeder blocked on a full stream.
            self->m_Stream->Discard(self->m_Stream->Size());
            self->m_Stream->SetWaiting(false);
            break;
        }
        // Nothing readable yet (or nothing left): give the feeder time instead of spinning.
        Thread::Sleep(0.001);
    }
    return nullptr;
}

int ArchiveStorageConverter::Feed(const void* bytes, uint64_t count)
{
    if (m_Threaded && m_WorkerFailed.load())
        return -1;
    if (count > 0 && m_Stream->Write(m_Received.load(), count, bytes) != count)
        return -1;
    m_Received.fetch_add(count);
    if (!m_Threaded)
        return Process();
    if (m_WorkerFailed.load())
        return -1;
    if (!m_WorkerStarted)
    {
        m_WorkerStarted = true;
        m_Worker.SetName("ArchiveConverter");
        m_Worker.Run(&WorkerMain, this);
    }
    return 0;
}

int ArchiveStorageConverter::ParseHeader()
{
    if (m_BytesNeeded == 0 && m_Received.load() > 12)
    {
        FileEntryData entry = MakeAdapterEntry(kMemTempAlloc, m_StreamFile, false);
        FileAccessor accessor;
        if (!accessor.Open(entry, kFileOpenRead))
            return -1;
        ArchiveInput in(&accessor, 0);
        ArchiveHeader header;
        int r = ReadArchiveSignature(in, header);
        if (r == 0)
            r = header.IsLegacyStream() ? ReadLegacyStreamHeader(in, header) : ReadArchiveHeader(in, header);
        accessor.Close();
        if (r != 0)
            return r;
        m_SourceHeader = header;
        m_BytesNeeded = GetHeaderBytesNeeded(header);
        if (m_BytesNeeded == 0)
            return 1;
    }
    if (m_BytesNeeded == 0 || m_Received.load() < m_BytesNeeded)
        return 1;

    ArchiveStorageReader* reader = QUARN_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
    FileEntryData entry = MakeAdapterEntry(kMemFile, m_StreamFile, false);
    const int r = reader->ReadHeader(entry, 0);
    if (r != 0)
    {
        reader->Release();
        return r;
    }
    m_Reader = reader;
    m_Consumed = m_StreamFile->Position();
    m_Processed.store(0);
    m_End.store(reader->GetUncompressedSize());
    m_HeaderRead.store(true);
    return 0;
}

int ArchiveStorageConverter::Process()
{
    if (!m_HeaderRead.load())
    {
        const int r = ParseHeader();
        if (r != 0)
            return r;
        if (!m_Listener->HeaderRead(*this, *m_Reader))
            return -1;
    }
    if (!m_DirectoryReported.load() && m_Reader->IsDirectoryRead())
    {
        m_DirectoryReported.store(true);
        if (!m_Listener->DirectoryRead(*this, *m_Reader))
            return -1;
    }
    if (m_OutputFile != nullptr)
    {
        m_Transfer.resize_uninitialized(kCopyTransferSize);
        while (m_Processed.load() < m_End.load())
        {
            const uint64_t processed = m_Processed.load();
            const uint64_t left = m_End.load() - processed;
            const uint64_t want = left < kCopyTransferSize ? left : kCopyTransferSize;
            uint64_t got = 0;
            if (!m_StreamFile->ReadAt(processed, want, m_Transfer.data(), &got))
                return -1;
            if (got == 0)
                return 1;
            uint64_t written = 0;
            if (!m_OutputFile->Write(got, m_Transfer.data(), &written) || written != got)
                return -1;
            if (!m_Listener->OutputWritten(*this, processed + got))
                return -1;
            m_Processed.store(processed + got);
            m_Consumed = processed + got;
            m_Stream->Discard(m_Consumed);
        }
        return 0;
    }
    if (m_Writer != nullptr)
    {
        m_Transfer.resize_uninitialized(m_ChunkSize);
        while (m_Processed.load() < m_End.load())
        {
            const uint64_t processed = m_Processed.load();
            const uint64_t left = m_End.load() - processed;
            const uint64_t want = left < m_ChunkSize ? left : m_ChunkSize;
            uint64_t got = 0;
            if (!m_Reader->Read(processed, want, m_Transfer.data(), &got))
                return -1;
            if (got == 0)
                return 1;
            if (!m_Writer->AddData(m_Transfer.data(), got) || !m_Listener->OutputWritten(*this, m_Writer->GetStoredSize()))
                return -1;
            m_Processed.store(processed + got);
            m_Consumed = m_Reader->GetStoredPositionNeeded(processed + got);
            m_Stream->Discard(m_Consumed);
        }
        return 0;
    }
    return -1;
}

bool ArchiveStorageConverter::OpenOutput(const char* path, uint32_t compression, uint32_t chunkSize)
{
    if (m_OutputFile != nullptr || m_Writer != nullptr || m_Reader == nullptr)
        return false;
    compression &= kStorageBlockCompressionMask;
    const dynamic_array<StorageBlock>& blocks = m_Reader->GetBlocks();
    bool copy = true;
    for (size_t i = 0; i < blocks.size() && copy; ++i)
    {
        const uint32_t type = blocks[i].flags & kStorageBlockCompressionMask;
        const bool sameType = type == compression || (compression == kCompressionLZ4 && type == kCompressionLZ4HC);
        const bool streamedCompressed = type != kCompressionNone && (blocks[i].flags & kStorageBlockStreamed);
        copy = sameType && !streamedCompressed;
    }
    // Only a current-format archive with a known size is copied: the legacy forms carry no
    // reliable total size and are re-encoded instead.
    const ArchiveHeader& header = m_Reader->GetHeader();
    if (!header.Is(kArchiveSignature) || header.totalSize == 0)
        copy = false;

    if (copy)
    {
        FileAccessor* file = QUARN_NEW(FileAccessor, kMemFile)();
        if (!file->Open(path, kFileOpenWrite))
        {
            ErrorStringMsg("Unable to open archive file for writing: '%s'", path);
            QUARN_DELETE(file, kMemFile);
            return false;
        }
        m_OutputFile = file;
        m_OutputPath = path;
        m_End.store(header.totalSize);
        return true;
    }

    // Decoding is bounded by what the archive states: each block is checked against it as it is
    // read, so the stated total bounds the work and the output before any of it starts.
    const uint64_t expands = m_Reader->GetUncompressedSize();
    if (expands > m_Budget)
    {
        char text[192];
        snprintf(text, sizeof(text), "the archive expands to %llu bytes, more than the %llu-byte budget of its conversion",
                 (unsigned long long)expands, (unsigned long long)m_Budget);
        m_FailureText = text;
        return false;
    }
    m_ChunkSize = chunkSize != 0 ? chunkSize : kDefaultChunkSize;
    ArchiveStorageWriter* writer = QUARN_NEW(ArchiveStorageWriter, kMemFile)();
    bool ok = writer->Open(path, false);
    if (ok)
    {
        if (compression == kCompressionNone)
            ok = writer->BeginBlock(true, kCompressionNone, 1, 0xFFFFFFFFu);
        else
            ok = writer->BeginBlock(false, compression, 1, m_ChunkSize);
    }
    if (!ok)
    {
        QUARN_DELETE(writer, kMemFile);
        return false;
    }
    m_Writer = writer;
    m_OutputPath = path;
    m_Compression = compression;
    if (m_Threaded)
    {
        // Bounded: the feeder waits while the worker is behind.
        const uint64_t readBuffer = 3ull * m_Reader->GetReadBufferSize();
        const uint64_t larger = readBuffer > m_ChunkSize ? readBuffer : m_ChunkSize;
        const uint64_t limit = (2 * larger) / RingBufferMemoryFileData::kBlockSize + 2;
        m_Stream->SetUnlimited(false);
        m_Stream->RaiseBlockLimit(limit > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(limit));
    }
    return true;
}

bool ArchiveStorageConverter::Finish(uint32_t* crc)
{
    if (crc)
        *crc = 0;
    m_Stream->Finish();
    m_Stream->SetWaiting(false);
    StopWorker();
    if (m_WorkerFailed.load())
        return false;
    if (Process() != 0)
        return false;
    if (m_OutputFile != nullptr)
    {
        const bool closed = m_OutputFile->Close();
        QUARN_DELETE(m_OutputFile, kMemFile);
        m_OutputFile = nullptr;
        if (!closed)
        {
            ErrorString("Failed to close archive file after conversion");
            return false;
        }
        return true;
    }
    if (m_Writer == nullptr || !m_Reader->IsDirectoryRead())
        return false;
    const dynamic_array<ArchiveNode>& nodes = m_Reader->GetNodes();
    for (size_t i = 0; i < nodes.size(); ++i)
        if (!m_Writer->AddNode(nodes[i].path.c_str(), nodes[i].flags, nodes[i].offset, nodes[i].size))
            return false;
    const bool ok = m_Writer->Finalize(crc);
    const uint64_t total = m_Writer->GetHeader().totalSize;
    QUARN_DELETE(m_Writer, kMemFile);
    m_Writer = nullptr;
    return ok && m_Listener->OutputWritten(*this, total);
}

bool ArchiveStorageConverter::MoveOutput(const char* path)
{
    bool moved = false;
    if (m_Writer != nullptr)
        moved = m_Writer->MoveTo(path);
    else if (m_OutputFile != nullptr)
        moved = MoveWrittenFile(*m_OutputFile, m_OutputPath.c_str(), path);
    else if (!m_OutputPath.empty())
    {
        // Finished and closed (Finish's last report of what the output holds).
        moved = CopyWrittenFile(m_OutputPath.c_str(), path);
        if (moved)
            DeleteFileOrDirectory(m_OutputPath);
    }
    if (moved)
        m_OutputPath = path;
    return moved;
}

uint64_t ArchiveStorageConverter::LeastOutputSize() const
{
    if (m_OutputFile != nullptr)
        return m_End.load();
    if (m_Writer == nullptr)
        return 0;
    // LZ4 keeps at least about 1/255 of a block (its longest match codes 255 bytes a byte).
    const uint64_t stated = m_Reader->GetUncompressedSize();
    return m_Compression == kCompressionNone ? stated : stated / 256;
}

float ArchiveStorageConverter::GetProgress() const
{
    const uint64_t end = m_End.load();
    if (!m_HeaderRead.load() || end == 0)
        return 0.0f;
    return float(double(m_Processed.load()) / double(end));
}

uint64_t ArchiveStorageConverter::EstimateOutputSize() const
{
    if (!m_HeaderRead.load())
        return 0;
    uint64_t blob = 20 + 10ull * m_Reader->GetBlocks().size() + 4;
    if (m_Reader->IsDirectoryRead())
    {
        const dynamic_array<ArchiveNode>& nodes = m_Reader->GetNodes();
        for (size_t i = 0; i < nodes.size(); ++i)
            blob += 21 + nodes[i].path.size();
    }
    return m_End.load() + m_Reader->GetHeader().GetHeaderSize() + blob;
}

const dynamic_array<ArchiveNode>* ArchiveStorageConverter::GetNodes() const
{
    if (!m_HeaderRead.load() || !m_Reader->IsDirectoryRead())
        return nullptr;
    return &m_Reader->GetNodes();
}

uint64_t ArchiveStorageConverter::GetArchiveSize() const
{
    return m_HeaderRead.load() ? m_Reader->GetHeader().totalSize : 0;
}
