// Archive format, storage reader and writer: round trips, corrupt input and the block cache.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/Compression.h"
#include "engine/files/archive/ArchiveStorageReader.h"
#include "engine/files/archive/ArchiveWriter.h"
#include "tests/engine/files/FilesTestSupport.h"

namespace
{
const char* kHeaderError = "Unable to read header from archive file: %s";

std::string Pattern(size_t size, uint32_t seed)
{
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i)
    {
        x = x * 1103515245u + 12345u;
        // Compressible but not trivial.
        s[i] = char((i / 7) % 31 + ((x >> 28) & 1));
    }
    return s;
}

std::string ToString(const dynamic_array<uint8_t>& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void PutU32(std::string& s, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        s += char((v >> (i * 8)) & 0xFF);
}

void PutU64(std::string& s, uint64_t v)
{
    PutU32(s, uint32_t(v >> 32));
    PutU32(s, uint32_t(v));
}

void PutString(std::string& s, const char* text)
{
    s += text;
    s += '\0';
}

// A current-format header followed by an uncompressed blob (no InfoAtEnd) and the data.
std::string MakeFsArchive(const char* signature, uint32_t version, uint32_t flags, const std::string& blob,
                          const std::string& data, uint32_t compressedBlob = 0xFFFFFFFF,
                          uint32_t uncompressedBlob = 0xFFFFFFFF)
{
    std::string s;
    PutString(s, signature);
    PutU32(s, version);
    PutString(s, "5.x.x");
    PutString(s, "r");
    const size_t headerSize = s.size() + 8 + 12;
    PutU64(s, headerSize + blob.size() + data.size());
    PutU32(s, compressedBlob == 0xFFFFFFFF ? uint32_t(blob.size()) : compressedBlob);
    PutU32(s, uncompressedBlob == 0xFFFFFFFF ? uint32_t(blob.size()) : uncompressedBlob);
    PutU32(s, flags);
    return s + blob + data;
}

std::string MakeBlob(const std::vector<std::pair<uint32_t, uint32_t>>& blocks, bool withNodes,
                     const std::vector<std::pair<std::string, std::pair<uint64_t, uint64_t>>>& nodes)
{
    std::string s(16, '\0');
    PutU32(s, uint32_t(blocks.size()));
    for (auto& b : blocks)
    {
        PutU32(s, b.first);
        PutU32(s, b.second);
        s += '\0';
        s += '\0';
    }
    if (withNodes)
    {
        PutU32(s, uint32_t(nodes.size()));
        for (auto& n : nodes)
        {
            PutU64(s, n.second.first);
            PutU64(s, n.second.second);
            PutU32(s, 4);
            PutString(s, n.first.c_str());
        }
    }
    return s;
}

class ArchiveTest : public FilesTest
{
protected:
    ArchiveStorageReader* OpenBytes(const std::string& bytes, int* result, const char* name = "a.archive")
    {
        const std::string path = Path(name);
        WriteFile(path, bytes);
        ArchiveStorageReader* reader = QUARN_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
        *result = reader->Open(path.c_str(), 0);
        m_LastPath = path;
        return reader;
    }
    int HeaderErrors() const
    {
        char text[2048];
        snprintf(text, sizeof(text), kHeaderError, m_LastPath.c_str());
        return LogCapture::Count(text);
    }
    static std::string ReadAll(ArchiveStorageReader* reader, uint64_t offset, uint64_t size)
    {
        std::string out(size, '\0');
        uint64_t got = 0;
        if (!reader->Read(offset, size, out.data(), &got))
            return "<failed>";
        out.resize(got);
        return out;
    }
    std::string m_LastPath;
};
} // namespace

TEST_F(ArchiveTest, RoundTripEveryCompressionType)
{
    const std::string a = Pattern(300000, 1), b = Pattern(1000, 2), c = Pattern(70000, 3);
    struct Case
    {
        uint32_t compression;
        bool streamed;
        bool infoAtEnd;
        uint32_t infoCompression;
    } cases[] = {{0, false, true, 0}, {1, false, false, 0}, {2, false, true, 2}, {3, false, false, 2},
                 {1, true, true, 0},  {0, true, false, 0}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "compression " << k.compression << " streamed " << k.streamed);
        ArchiveWriter writer(k.compression, 131072, k.streamed);
        writer.AddNode("data/a.bin", a.data(), a.size());
        writer.AddNode("b.resS", b.data(), b.size(), 0);
        writer.AddNode("c", c.data(), c.size());
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        ASSERT_TRUE(writer.Write(bytes, k.infoAtEnd, k.infoCompression));
        int r = 99;
        ArchiveStorageReader* reader = OpenBytes(ToString(bytes), &r);
        ASSERT_EQ(r, 0);
        ASSERT_EQ(reader->GetNodes().size(), 3u);
        EXPECT_TRUE(reader->IsDirectoryRead());
        EXPECT_EQ(reader->HasStreamedCompressedBlocks(), k.streamed && k.compression != 0);
        const std::string all = a + b + c;
        EXPECT_EQ(reader->GetUncompressedSize(), all.size());
        for (const ArchiveNode& node : reader->GetNodes())
            EXPECT_EQ(ReadAll(reader, node.offset, node.size), all.substr(node.offset, node.size)) << node.path.c_str();
        // A range spanning blocks, the last byte, and the end offset.
        EXPECT_EQ(ReadAll(reader, 131000, 200), all.substr(131000, 200));
        EXPECT_EQ(ReadAll(reader, all.size() - 1, 10), all.substr(all.size() - 1));
        EXPECT_EQ(ReadAll(reader, all.size(), 1), "<failed>");
        reader->ReleaseFile();
        reader->Release();
    }
}

TEST_F(ArchiveTest, StreamedLzmaBlockReadBackwardsRestarts)
{
    const std::string a = Pattern(300000, 9);
    ArchiveWriter writer(kCompressionLZMA, 1u << 20, true);
    writer.AddNode("a", a.data(), a.size());
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ASSERT_TRUE(writer.Write(bytes));
    int r;
    ArchiveStorageReader* reader = OpenBytes(ToString(bytes), &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(ReadAll(reader, 100000, 5000), a.substr(100000, 5000));
    EXPECT_EQ(ReadAll(reader, 10, 70000), a.substr(10, 70000));
    EXPECT_EQ(ReadAll(reader, 299990, 100), a.substr(299990));
    reader->ReleaseFile();
    reader->Release();
}

TEST_F(ArchiveTest, ConcurrentReadersDecompressABlockOnce)
{
    const std::string a = Pattern(4u << 20, 5);
    ArchiveWriter writer(kCompressionLZ4, 8u << 20);
    writer.AddNode("a", a.data(), a.size());
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ASSERT_TRUE(writer.Write(bytes));
    int r;
    ArchiveStorageReader* reader = OpenBytes(ToString(bytes), &r);
    ASSERT_EQ(r, 0);
    ASSERT_EQ(reader->GetBlocks().size(), 1u);
    ASSERT_EQ(reader->GetBlocks()[0].flags & kStorageBlockCompressionMask, kCompressionLZ4);
    std::vector<std::thread> threads;
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            ok[t] = ReadAll(reader, uint64_t(t) * 1000, 100000) == a.substr(size_t(t) * 1000, 100000);
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_TRUE(ok[t]);
    EXPECT_EQ(reader->GetDecompressionCount(), 1u);
    // Acquired twice, released once: the cache stays; the last release empties it.
    ASSERT_TRUE(reader->AcquireFile());
    reader->ReleaseFile();
    EXPECT_EQ(ReadAll(reader, 0, 10), a.substr(0, 10));
    EXPECT_EQ(reader->GetDecompressionCount(), 1u);
    reader->ReleaseFile();
    ASSERT_TRUE(reader->AcquireFile());
    EXPECT_EQ(ReadAll(reader, 0, 10), a.substr(0, 10));
    EXPECT_EQ(reader->GetDecompressionCount(), 2u);
    reader->ReleaseFile();
    reader->Release();
}

TEST_F(ArchiveTest, HeaderVersionsAndBlobSizes)
{
    const std::string data = "0123456789";
    const std::string blob = MakeBlob({{10, 10}}, true, {{"x", {0, 10}}});
    struct Case
    {
        uint32_t version;
        uint32_t compressedBlob;
        uint32_t uncompressedBlob;
        int expected;
        int messages;
    } cases[] = {
        {7, 0xFFFFFFFF, 0xFFFFFFFF, -1, 1}, // version above 6
        {0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0},  // version 0 is fine
        {6, uint32_t(blob.size() + 1), uint32_t(blob.size()), -1, 1}, // compressed above uncompressed
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.version);
        LogCapture::Reset();
        int r = 99;
        ArchiveStorageReader* reader =
            OpenBytes(MakeFsArchive("QuarnFS", k.version, 0x40, blob, data, k.compressedBlob, k.uncompressedBlob), &r);
        EXPECT_EQ(r, k.expected);
        EXPECT_EQ(HeaderErrors(), k.messages);
        if (r == 0)
        {
            EXPECT_EQ(ReadAll(reader, 0, 10), data);
            reader->ReleaseFile();
        }
        reader->Release();
    }
}

TEST_F(ArchiveTest, NoDirectoryAndWebSignature)
{
    const std::string data = "abcdef";
    int r;
    ArchiveStorageReader* reader = OpenBytes(MakeFsArchive("QuarnFS", 6, 0, MakeBlob({{6, 6}}, false, {}), data), &r);
    ASSERT_EQ(r, 0);
    EXPECT_TRUE(reader->IsDirectoryRead());
    EXPECT_EQ(reader->GetNodes().size(), 0u);
    EXPECT_EQ(ReadAll(reader, 2, 3), "cde");
    const uint64_t fsHeader = reader->GetHeader().GetHeaderSize();
    reader->ReleaseFile();
    reader->Release();

    ArchiveHeader web;
    web.generation = "5.x.x";
    web.revision = "r";
    web.flags = kArchiveWebSignature;
    EXPECT_EQ(web.GetHeaderSize(), fsHeader + 2);
}

TEST_F(ArchiveTest, CorruptAndTruncatedArchivesFailSafely)
{
    const std::string a = Pattern(50000, 4);
    ArchiveWriter writer(kCompressionLZ4, 16384);
    writer.AddNode("a", a.data(), a.size());
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ASSERT_TRUE(writer.Write(bytes, false, 0));
    const std::string good = ToString(bytes);
    // Every truncation of the header and blob is refused without a crash.
    for (size_t cut = 0; cut < 120 && cut < good.size(); ++cut)
    {
        int r = 0;
        ArchiveStorageReader* reader = OpenBytes(good.substr(0, cut), &r);
        EXPECT_NE(r, 0) << cut;
        reader->Release();
    }
    // Huge counts and sizes inside the blob, and unsafe node paths.
    const std::string data(10, 'd');
    const std::vector<std::string> blobs = {
        MakeBlob({{10, 10}}, true, {{"../x", {0, 10}}}),
        MakeBlob({{10, 10}}, true, {{"/etc/x", {0, 10}}}),
        MakeBlob({{10, 10}}, true, {{"a/../../x", {0, 10}}}),
        MakeBlob({{10, 10}}, true, {{"x", {5, 6}}}),
        MakeBlob({{10, 10}}, true, {{"x", {0xFFFFFFFFFFFFFFF0ull, 0x20}}}),
        std::string(16, '\0') + "\xFF\xFF\xFF\xFF",
    };
    for (const std::string& blob : blobs)
    {
        LogCapture::Reset();
        int r = 0;
        ArchiveStorageReader* reader = OpenBytes(MakeFsArchive("QuarnFS", 6, 0x40, blob, data), &r);
        EXPECT_NE(r, 0);
        reader->Release();
    }
    int r = 0;
    ArchiveStorageReader* reader = OpenBytes("NotAnArchive" + std::string(40, '\0'), &r);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(HeaderErrors(), 1);
    reader->Release();
}

TEST_F(ArchiveTest, CorruptBlockDataFailsEveryRead)
{
    const std::string a = Pattern(40000, 6);
    ArchiveWriter writer(kCompressionLZ4, 1u << 20);
    writer.AddNode("a", a.data(), a.size());
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ASSERT_TRUE(writer.Write(bytes));
    std::string s = ToString(bytes);
    int r;
    ArchiveStorageReader* probe = OpenBytes(s, &r, "probe.archive");
    ASSERT_EQ(r, 0);
    const uint64_t dataStart = probe->GetHeader().GetHeaderSize();
    probe->ReleaseFile();
    probe->Release();
    for (size_t i = 0; i < 64; ++i)
        s[dataStart + i] = char(0xFF);
    ArchiveStorageReader* reader = OpenBytes(s, &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(ReadAll(reader, 0, 100), "<failed>");
    EXPECT_EQ(ReadAll(reader, 0, 100), "<failed>");
    reader->ReleaseFile();
    reader->Release();
}

TEST_F(ArchiveTest, LegacyRawStreamAndNodeFlags)
{
    // "QuarnRaw" version 1: directory at H, then node data, all stored.
    std::string dir;
    PutU32(dir, 4);
    const char* names[] = {"level0", "x.assets", "x.sharedAssets", "x.resS"};
    std::string contents;
    for (int i = 0; i < 4; ++i)
        contents += names[i];
    std::string dirSized;
    size_t dirSize = 4;
    for (const char* n : names)
        dirSize += strlen(n) + 1 + 8;
    uint32_t at = uint32_t(dirSize);
    for (const char* n : names)
    {
        PutString(dir, n);
        PutU32(dir, at);
        PutU32(dir, uint32_t(strlen(n)));
        at += uint32_t(strlen(n));
    }
    const std::string stream = dir + contents;
    std::string s;
    PutString(s, "QuarnRaw");
    PutU32(s, 1);
    PutString(s, "5.x.x");
    PutString(s, "r");
    PutU32(s, 0);
    const uint32_t h = uint32_t(s.size() + 4 + 4 + 4 + 8);
    PutU32(s, h);
    PutU32(s, 1);
    PutU32(s, 1);
    PutU32(s, uint32_t(stream.size()));
    PutU32(s, uint32_t(stream.size()));
    ASSERT_EQ(s.size(), h);
    s += stream;
    int r;
    ArchiveStorageReader* reader = OpenBytes(s, &r);
    ASSERT_EQ(r, 0);
    ASSERT_EQ(reader->GetNodes().size(), 4u);
    const uint32_t expected[] = {4, 4, 4, 0};
    for (int i = 0; i < 4; ++i)
    {
        const ArchiveNode& n = reader->GetNodes()[i];
        EXPECT_EQ(n.flags, expected[i]) << names[i];
        EXPECT_EQ(ReadAll(reader, n.offset, n.size), names[i]);
    }
    reader->ReleaseFile();
    reader->Release();

    // A field A above L fails.
    std::string bad = s;
    bad[h - 16 + 3] = 2; // A
    ArchiveStorageReader* badReader = OpenBytes(bad, &r);
    EXPECT_NE(r, 0);
    badReader->Release();
}

TEST(ArchiveFormatTest, SafePaths)
{
    EXPECT_TRUE(IsSafeArchivePath("a/b.c"));
    EXPECT_TRUE(IsSafeArchivePath("..a/b"));
    EXPECT_FALSE(IsSafeArchivePath(""));
    EXPECT_FALSE(IsSafeArchivePath("a//b"));
    EXPECT_FALSE(IsSafeArchivePath("a/./b"));
    EXPECT_FALSE(IsSafeArchivePath("a\\..\\b"));
}

TEST_F(ArchiveTest, LegacyWebStreamHidesSizeFieldAndCollectsDirectory)
{
    // Directory of one node whose name is long enough that a 16-byte first read cannot hold it.
    const std::string name = std::string(40, 'n') + ".assets";
    const std::string payload = Pattern(100000, 8);
    std::string stream;
    PutU32(stream, 1);
    PutString(stream, name.c_str());
    const uint32_t dirSize = uint32_t(4 + name.size() + 1 + 8);
    PutU32(stream, dirSize);
    PutU32(stream, uint32_t(payload.size()));
    stream += payload;
    dynamic_array<uint8_t> packed(kMemTempAlloc);
    ASSERT_TRUE(CompressArchiveBlock(kCompressionLZMA, reinterpret_cast<const uint8_t*>(stream.data()), stream.size(),
                                     packed));
    std::string lzma = ToString(packed);
    std::string sizeField;
    PutU64(sizeField, stream.size());
    lzma.insert(5, sizeField);

    std::string s;
    PutString(s, "QuarnWeb");
    PutU32(s, 3);
    PutString(s, "5.x.x");
    PutString(s, "r");
    PutU32(s, 0);
    const uint32_t h = uint32_t(s.size() + 4 + 4 + 4 + 8 + 4 + 4);
    PutU32(s, h);
    PutU32(s, 1);
    PutU32(s, 1);
    PutU32(s, uint32_t(lzma.size()));
    PutU32(s, uint32_t(stream.size()));
    PutU32(s, uint32_t(h + lzma.size()));
    PutU32(s, 0);
    ASSERT_EQ(s.size(), h);
    s += lzma;
    int r;
    ArchiveStorageReader* reader = OpenBytes(s, &r);
    ASSERT_EQ(r, 0);
    EXPECT_FALSE(reader->IsDirectoryRead());
    EXPECT_EQ(ReadAll(reader, 0, 16), stream.substr(0, 16));
    EXPECT_FALSE(reader->IsDirectoryRead());
    EXPECT_EQ(ReadAll(reader, 16, 100), stream.substr(16, 100));
    ASSERT_TRUE(reader->IsDirectoryRead());
    ASSERT_EQ(reader->GetNodes().size(), 1u);
    const ArchiveNode& node = reader->GetNodes()[0];
    EXPECT_EQ(node.flags, uint32_t(kArchiveNodeSerializedFile));
    EXPECT_EQ(ReadAll(reader, node.offset, node.size), payload);
    reader->ReleaseFile();
    reader->Release();
}

TEST_F(ArchiveTest, StreamedLzmaBlockNamingAHugeDictionaryStillReads)
{
    // A hostile stream may name a 4 GiB dictionary for a small block; the reader decodes it
    // with a dictionary no larger than the block.
    const std::string a = Pattern(50000, 11);
    ArchiveWriter writer(kCompressionLZMA, 1u << 20, true);
    writer.AddNode("a", a.data(), a.size());
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ASSERT_TRUE(writer.Write(bytes, false));
    std::string s = ToString(bytes);
    int r;
    ArchiveStorageReader* probe = OpenBytes(s, &r);
    ASSERT_EQ(r, 0);
    const uint64_t data = GetDataOffset(probe->GetHeader());
    probe->ReleaseFile();
    probe->Release();
    for (int i = 1; i <= 4; ++i)
        s[data + i] = char(0xFF);
    ArchiveStorageReader* reader = OpenBytes(s, &r, "huge-dictionary.archive");
    ASSERT_EQ(r, 0);
    EXPECT_EQ(ReadAll(reader, 0, a.size()), a);
    reader->ReleaseFile();
    reader->Release();
}

TEST_F(ArchiveTest, StreamedLzmaBlockClaimingGigabytesNeverGetsAGigabyteDictionary)
{
    // A streamed block may claim almost 4 GiB of output, so clamping the dictionary to the block
    // still leaves gigabytes (512 MiB was taken whole): a dictionary beyond what a whole block may
    // hold is refused with a message, one within it decodes as before.
    const std::string stream = Pattern(3000, 12);
    dynamic_array<uint8_t> packed(kMemTempAlloc);
    ASSERT_TRUE(CompressArchiveBlock(kCompressionLZMA, reinterpret_cast<const uint8_t*>(stream.data()), stream.size(),
                                     packed));
    auto archiveWith = [&](uint32_t dictionary) {
        std::string lzma = ToString(packed);
        for (int i = 0; i < 4; ++i)
            lzma[1 + i] = char(uint8_t(dictionary >> (8 * i)));
        std::string sizeField;
        PutU64(sizeField, stream.size());
        lzma.insert(5, sizeField);
        std::string s;
        PutString(s, "QuarnWeb");
        PutU32(s, 3);
        PutString(s, "5.x.x");
        PutString(s, "r");
        PutU32(s, 0);
        const uint32_t h = uint32_t(s.size() + 4 + 4 + 4 + 8 + 4 + 4);
        PutU32(s, h);
        PutU32(s, 1);
        PutU32(s, 1);
        PutU32(s, uint32_t(lzma.size()));
        PutU32(s, 0xB0000000u); // the claimed output: 2.75 GiB
        PutU32(s, uint32_t(h + lzma.size()));
        PutU32(s, 0);
        return s + lzma;
    };
    struct Case
    {
        uint32_t dictionary;
        bool reads;
    } cases[] = {{1u << 20, true},
                 {kArchiveMaxWholeBlockSize, true},
                 // The dictionary is held whole, like a block read whole: past that cap it is refused.
                 {kArchiveMaxWholeBlockSize + 1, false},
                 {512u << 20, false},
                 {0xFFFFFFFFu, false},
                 {kArchiveMaxBlockSize + 1, false},
                 {0xB0000000u, false}};
    for (const Case& c : cases)
    {
        int r;
        ArchiveStorageReader* reader = OpenBytes(archiveWith(c.dictionary), &r, "huge-stream.archive");
        ASSERT_EQ(r, 0) << c.dictionary;
        EXPECT_EQ(ReadAll(reader, 0, 100), c.reads ? stream.substr(0, 100) : std::string("<failed>")) << c.dictionary;
        reader->ReleaseFile();
        reader->Release();
    }
}

TEST_F(ArchiveTest, WholeBlocksLargerThanTheFileAreNeverAllocated)
{
    // One LZ4 block whose stored size the 10-byte data cannot hold: the read stops short
    // without allocating for it; a stored size beyond any sane block refuses the archive.
    auto blobWith = [](uint32_t compressedSize) {
        std::string s(16, '\0');
        PutU32(s, 1);
        PutU32(s, 1000);
        PutU32(s, compressedSize);
        s += '\0';
        s += char(kCompressionLZ4);
        PutU32(s, 1);
        PutU64(s, 0);
        PutU64(s, 1000);
        PutU32(s, 4);
        PutString(s, "x");
        return s;
    };
    const std::string data(10, 'd');
    int r = 0;
    ArchiveStorageReader* reader = OpenBytes(MakeFsArchive("QuarnFS", 6, 0x40, blobWith(100000), data), &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(ReadAll(reader, 0, 1000), "");
    reader->ReleaseFile();
    reader->Release();

    reader = OpenBytes(MakeFsArchive("QuarnFS", 6, 0x40, blobWith(0xF0000000u), data), &r, "huge.archive");
    EXPECT_EQ(r, -1);
    EXPECT_EQ(HeaderErrors(), 1);
    reader->Release();
}

// A block read whole is held while the reader reads from it: a 76 KB archive whose one LZMA block
// inflated 512 MB of zeros held them for as long as it was open. Blocks past the whole-block cap
// are refused with a message; streamed blocks are decoded in windows and stay allowed.
TEST_F(ArchiveTest, WholeBlocksPastTheirCapAreRefusedWithAMessage)
{
    struct Case
    {
        const char* what;
        uint32_t compression;
        uint32_t blockSize;
        size_t dataSize;
        bool streamed;
        bool opens;
    };
    const Case cases[] = {
        {"512 MB of zeros in one LZMA block", kCompressionLZMA, 512u << 20, 0, false, false}, // the reproduction
        {"one byte over the cap", kCompressionLZ4, kArchiveMaxWholeBlockSize + 1, kArchiveMaxWholeBlockSize + 1,
         false, false},
        {"at the cap", kCompressionLZ4, kArchiveMaxWholeBlockSize, kArchiveMaxWholeBlockSize, false, true},
        {"streamed LZMA past the cap", kCompressionLZMA, kArchiveMaxWholeBlockSize + 1,
         kArchiveMaxWholeBlockSize + 1, true, true},
        {"the writers' 128 KB blocks", kCompressionLZ4, 128u << 10, 1u << 20, false, true},
    };
    for (const Case& c : cases)
    {
        std::string bytes;
        if (c.dataSize == 0)
        {
            // The stated sizes alone: the reader refuses them before it inflates anything.
            std::string blob(16, '\0');
            PutU32(blob, 1);
            PutU32(blob, c.blockSize);
            PutU32(blob, 77000);
            blob += '\0';
            blob += char(kCompressionLZMA);
            PutU32(blob, 1);
            PutU64(blob, 0);
            PutU64(blob, c.blockSize);
            PutU32(blob, 4);
            PutString(blob, "zeros");
            bytes = MakeFsArchive("QuarnFS", 6, 0x40, blob, std::string(77000, '\0'));
        }
        else
        {
            const std::string data(c.dataSize, '\0');
            ArchiveWriter writer(c.compression, c.blockSize, c.streamed);
            writer.AddNode("zeros", data.data(), data.size());
            dynamic_array<uint8_t> written(kMemTempAlloc);
            ASSERT_TRUE(writer.Write(written)) << c.what;
            bytes = ToString(written);
        }
        LogCapture::Reset();
        int r = 0;
        ArchiveStorageReader* reader = OpenBytes(bytes, &r);
        EXPECT_EQ(r == 0, c.opens) << c.what;
        EXPECT_EQ(HeaderErrors(), c.opens ? 0 : 1) << c.what;
        char text[2048];
        snprintf(text, sizeof(text), "Archive file %s has a block of", m_LastPath.c_str());
        bool named = false;
        for (const CapturedLog& e : LogCapture::Entries())
            named = named || e.message.find(text) != std::string::npos;
        EXPECT_EQ(named, !c.opens) << c.what;
        if (c.opens)
        {
            EXPECT_EQ(ReadAll(reader, c.dataSize - 10, 10), std::string(10, '\0')) << c.what;
            reader->ReleaseFile();
        }
        reader->Release();
    }
}

TEST_F(ArchiveTest, FailedAcquireLeavesNoCountAndRetriesTheOpen)
{
    const std::string a = Pattern(100000, 9);
    ArchiveWriter writer(kCompressionLZ4, 65536);
    writer.AddNode("a", a.data(), a.size());
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ASSERT_TRUE(writer.Write(bytes));
    int r;
    ArchiveStorageReader* reader = OpenBytes(ToString(bytes), &r);
    ASSERT_EQ(r, 0);
    reader->ReleaseFile();
    const std::string moved = m_LastPath + ".away";
    ASSERT_EQ(rename(m_LastPath.c_str(), moved.c_str()), 0);

    char text[2048];
    snprintf(text, sizeof(text), "Unable to open archive file: %s", m_LastPath.c_str());
    LogCapture::Reset();
    // Every acquire tries the open again and fails while the file is missing.
    EXPECT_FALSE(reader->AcquireFile());
    EXPECT_FALSE(reader->AcquireFile());
    EXPECT_EQ(LogCapture::Count(text), 2);
    EXPECT_NE(ReadAll(reader, 0, 10), a.substr(0, 10)) << "nothing is read while the file is not open";

    ASSERT_EQ(rename(moved.c_str(), m_LastPath.c_str()), 0);
    ASSERT_TRUE(reader->AcquireFile());
    EXPECT_EQ(ReadAll(reader, 70000, 100), a.substr(70000, 100));
    // One release balances the one successful acquire: the file is closed again.
    reader->ReleaseFile();
    EXPECT_NE(ReadAll(reader, 0, 10), a.substr(0, 10));
    reader->Release();
}

// Whole-block reads skip the cache and fetch stored bytes ahead; they must give the same bytes
// and failures as block-cache reads, also for an archive that is still arriving.
TEST_F(ArchiveTest, WholeBlockReadsMatchCachedReads)
{
    const uint32_t kBlock = 65536;
    const std::string a = Pattern(kBlock * 6 + 1000, 11);
    ArchiveWriter writer(kCompressionLZ4, kBlock);
    writer.AddNode("a", a.data(), a.size());
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ASSERT_TRUE(writer.Write(bytes, false));
    const std::string whole = ToString(bytes);
    int r;
    ArchiveStorageReader* reader = OpenBytes(whole, &r);
    ASSERT_EQ(r, 0);
    ASSERT_EQ(reader->GetBlocks().size(), 7u);
    const uint64_t dataOffset = GetDataOffset(reader->GetHeader());
    uint64_t blockStart[8] = {0};
    for (int i = 0; i < 7; ++i)
        blockStart[i + 1] = blockStart[i] + reader->GetBlocks()[i].compressedSize;

    // Sequential whole blocks, then out of order, then the short last block.
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t i = 0; i < 6; ++i)
        {
            const uint32_t b = pass == 0 ? i : (i * 5 + 3) % 6;
            SCOPED_TRACE(b);
            EXPECT_EQ(ReadAll(reader, uint64_t(b) * kBlock, kBlock), a.substr(size_t(b) * kBlock, kBlock));
        }
    EXPECT_EQ(ReadAll(reader, 6ull * kBlock, 1000), a.substr(6u * kBlock));
    // Two whole blocks in one read, and a read across a block boundary.
    EXPECT_EQ(ReadAll(reader, kBlock, 2 * kBlock), a.substr(kBlock, 2 * kBlock));
    EXPECT_EQ(ReadAll(reader, kBlock - 10, kBlock + 20), a.substr(kBlock - 10, kBlock + 20));
    reader->ReleaseFile();
    reader->Release();

    // Arriving: the file ends inside block 3. Blocks before it read whole; block 3 gives no
    // bytes until the rest arrives, and then the right ones.
    const std::string path = Path("arriving.archive");
    const size_t cut = size_t(dataOffset + blockStart[3] + 100);
    WriteFile(path, whole.substr(0, cut));
    reader = QUARN_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
    ASSERT_EQ(reader->Open(path.c_str(), 0), 0);
    for (uint32_t b = 0; b < 3; ++b)
        EXPECT_EQ(ReadAll(reader, uint64_t(b) * kBlock, kBlock), a.substr(size_t(b) * kBlock, kBlock));
    EXPECT_EQ(ReadAll(reader, 3ull * kBlock, kBlock), "");
    {
        FileAccessor file;
        ASSERT_TRUE(file.Open(path.c_str(), kFileOpenAppend));
        uint64_t written = 0;
        ASSERT_TRUE(file.Write(whole.size() - cut, whole.data() + cut, &written));
        file.Close();
    }
    EXPECT_EQ(ReadAll(reader, 3ull * kBlock, kBlock), a.substr(3u * kBlock, kBlock));
    EXPECT_EQ(ReadAll(reader, 4ull * kBlock, kBlock), a.substr(4u * kBlock, kBlock));
    reader->ReleaseFile();
    reader->Release();

    // A damaged block fails a whole-block read as it fails a partial one.
    std::string damaged = whole;
    for (size_t i = 0; i < 64; ++i)
        damaged[size_t(dataOffset + blockStart[2]) + i] = char(0xFF);
    reader = OpenBytes(damaged, &r, "damaged.archive");
    ASSERT_EQ(r, 0);
    EXPECT_EQ(ReadAll(reader, kBlock, kBlock), a.substr(kBlock, kBlock));
    EXPECT_EQ(ReadAll(reader, 2ull * kBlock, kBlock), "<failed>");
    EXPECT_EQ(ReadAll(reader, 2ull * kBlock, 100), "<failed>");
    EXPECT_EQ(ReadAll(reader, 3ull * kBlock, kBlock), a.substr(3u * kBlock, kBlock));
    reader->ReleaseFile();
    reader->Release();
}
