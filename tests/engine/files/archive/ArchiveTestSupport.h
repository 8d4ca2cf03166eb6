#pragma once
// Helpers for the archive file system, converter and writer tests: payloads, archives made
// with the in-memory writer, and readers over them.
#include <string>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/archive/ArchiveStorageReader.h"
#include "engine/files/archive/ArchiveWriter.h"
#include "tests/engine/files/FilesTestSupport.h"

namespace archivetest
{
// Compressible but not trivial bytes.
inline std::string Payload(size_t size, uint32_t seed)
{
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i)
    {
        x = x * 1103515245u + 12345u;
        s[i] = char((i / 5) % 43 + ((x >> 27) & 3));
    }
    return s;
}

inline std::string Bytes(const dynamic_array<uint8_t>& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

struct NodeSpec
{
    const char* path;
    std::string contents;
    uint32_t flags;
};

inline std::string MakeArchive(const std::vector<NodeSpec>& nodes, uint32_t compression = 2,
                               uint32_t blockSize = 65536, bool streamed = false, bool infoAtEnd = false)
{
    ArchiveWriter writer(compression, blockSize, streamed);
    for (const NodeSpec& n : nodes)
        writer.AddNode(n.path, n.contents.data(), n.contents.size(), n.flags);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    EXPECT_TRUE(writer.Write(bytes, infoAtEnd));
    return Bytes(bytes);
}

inline std::string ReadWhole(const char* path)
{
    FileAccessor file;
    if (!file.Open(path, kFileOpenRead))
        return "<unopened>";
    std::string out(file.Size(), '\0');
    uint64_t got = 0;
    if (!out.empty() && !file.Read(out.size(), out.data(), &got))
        return "<failed>";
    out.resize(got);
    file.Close();
    return out;
}

// A reader over an archive file, header read (the file stays acquired once).
inline ArchiveStorageReader* OpenReader(const std::string& path)
{
    ArchiveStorageReader* reader = QUARN_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
    EXPECT_EQ(reader->Open(path.c_str(), 0), 0) << path;
    return reader;
}

inline void CloseReader(ArchiveStorageReader* reader)
{
    reader->ReleaseFile();
    reader->Release();
}
} // namespace archivetest
