// Block-by-block archive writer and the stream converter: layouts, messages, copy versus
// re-encode, threaded and unthreaded feeding, and streams that never become archives.
#include <gtest/gtest.h>
#include <cstdio>
#include <zlib.h>
#include "engine/core/utility/Compression.h"
#include "engine/files/archive/ArchiveStorageConverter.h"
#include "engine/files/archive/ArchiveStorageWriter.h"
#include "tests/engine/files/archive/ArchiveTestSupport.h"

using namespace archivetest;

namespace
{
class ArchiveWriterTest : public FilesTest
{
protected:
    // Every node's bytes read back through a reader of the written archive.
    void ExpectNodes(const std::string& path, const std::vector<NodeSpec>& nodes)
    {
        ArchiveStorageReader* reader = OpenReader(path);
        ASSERT_EQ(reader->GetNodes().size(), nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            const ArchiveNode& node = reader->GetNodes()[i];
            EXPECT_EQ(std::string(node.path.c_str()), nodes[i].path);
            EXPECT_EQ(node.flags, nodes[i].flags);
            std::string got(node.size, '\0');
            uint64_t n = 0;
            EXPECT_TRUE(node.size == 0 || reader->Read(node.offset, node.size, got.data(), &n));
            EXPECT_EQ(got, nodes[i].contents) << nodes[i].path;
        }
        CloseReader(reader);
    }
    static ArchiveHeader HeaderOf(const std::string& path, dynamic_array<StorageBlock>* blocks = nullptr)
    {
        ArchiveStorageReader* reader = OpenReader(path);
        ArchiveHeader header = reader->GetHeader();
        if (blocks)
            *blocks = reader->GetBlocks();
        CloseReader(reader);
        return header;
    }
};
} // namespace

TEST_F(ArchiveWriterTest, BlocksNodesAndBothLayouts)
{
    const std::string a = Payload(250000, 1), b = Payload(1000, 2);
    std::string noise(70000, '\0');
    uint64_t x = 88172645463325252ull;
    for (size_t i = 0; i < noise.size(); ++i)
    {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        noise[i] = char(x >> 32);
    }
    const std::string all = a + noise + b;
    for (bool inFront : {false, true})
    {
        SCOPED_TRACE(inFront ? "block info in front" : "block info at the end");
        const std::string path = Path(inFront ? "front.archive" : "end.archive");
        ArchiveStorageWriter writer;
        ASSERT_TRUE(writer.Open(path.c_str(), inFront));
        ASSERT_TRUE(writer.BeginBlock(false, kCompressionLZ4, 1, 65536));
        // Uneven pieces: some whole blocks come straight from the caller, others are buffered.
        ASSERT_TRUE(writer.AddData(all.data(), 100));
        ASSERT_TRUE(writer.AddData(all.data() + 100, 200000));
        ASSERT_TRUE(writer.AddData(all.data() + 200100, all.size() - 200100));
        ASSERT_TRUE(writer.AddNode("a", 4, 0, a.size()));
        ASSERT_TRUE(writer.AddNode("noise.resS", 0, a.size(), noise.size()));
        ASSERT_TRUE(writer.AddNode("b", 4, a.size() + noise.size(), b.size()));
        uint32_t crc = 1;
        ASSERT_TRUE(writer.Finalize(&crc));
        EXPECT_EQ(crc, inFront ? uint32_t(crc32(0, reinterpret_cast<const Bytef*>(all.data()), uInt(all.size()))) : 0u);
        EXPECT_FALSE(FileExists(core::string((path + ".tmp").c_str())));

        dynamic_array<StorageBlock> blocks(kMemTempAlloc);
        const ArchiveHeader header = HeaderOf(path, &blocks);
        EXPECT_EQ(header.flags, uint32_t(kArchiveHasDirectory) | (inFront ? 0u : uint32_t(kArchiveInfoAtEnd)));
        EXPECT_EQ(header.blocksInfoCompressedSize, header.blocksInfoUncompressedSize);
        EXPECT_EQ(header.totalSize, FileLength(core::string(path.c_str())));
        EXPECT_EQ(writer.GetDataOffset(), header.GetHeaderSize() + header.blocksInfoCompressedSize);
        // Blocks of exactly the block size but the last; LZ4 where it shrinks, stored where not.
        ASSERT_EQ(blocks.size(), (all.size() + 65535) / 65536);
        bool sawStored = false, sawLz4 = false;
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            EXPECT_EQ(blocks[i].uncompressedSize, i + 1 < blocks.size() ? 65536u : all.size() % 65536);
            const uint32_t type = blocks[i].flags & kStorageBlockCompressionMask;
            sawStored |= type == 0;
            sawLz4 |= type == kCompressionLZ4;
            EXPECT_EQ(type == 0, blocks[i].compressedSize == blocks[i].uncompressedSize);
        }
        EXPECT_TRUE(sawStored);
        EXPECT_TRUE(sawLz4);
        ExpectNodes(path, {{"a", a, 4}, {"noise.resS", noise, 0}, {"b", b, 4}});
    }
}

TEST_F(ArchiveWriterTest, StreamedStoredBlockHoldsEverything)
{
    const std::string data = Payload(300000, 3);
    const std::string path = Path("s.archive");
    ArchiveStorageWriter writer;
    ASSERT_TRUE(writer.Open(path.c_str(), false));
    ASSERT_TRUE(writer.BeginBlock(true, kCompressionNone, 1, 0xFFFFFFFFu));
    ASSERT_TRUE(writer.AddData(data.data(), 1000));
    ASSERT_TRUE(writer.AddData(data.data() + 1000, data.size() - 1000));
    ASSERT_TRUE(writer.AddNode("x", 4, 0, data.size()));
    ASSERT_TRUE(writer.Finalize(nullptr));
    dynamic_array<StorageBlock> blocks(kMemTempAlloc);
    HeaderOf(path, &blocks);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].flags, uint16_t(kStorageBlockStreamed));
    EXPECT_EQ(blocks[0].uncompressedSize, data.size());
    ExpectNodes(path, {{"x", data, 4}});
}

TEST_F(ArchiveWriterTest, MisuseIsLoggedAndRefused)
{
    const std::string path = Path("m.archive");
    ArchiveStorageWriter writer;
    ASSERT_TRUE(writer.Open(path.c_str(), false));
    EXPECT_FALSE(writer.AddData("abc", 3));
    EXPECT_EQ(LogCapture::Count("BeginBlock must be called before adding any data to the archive '" + path + "'!"), 1);
    // The LZ4 compressor has no stream mode, and there is no LZMA compressor.
    EXPECT_FALSE(writer.BeginBlock(true, kCompressionLZ4, 1, 0xFFFFFFFFu));
    EXPECT_FALSE(writer.BeginBlock(false, kCompressionLZMA, 1, 4096));
    EXPECT_EQ(LogCapture::Count("Compressing this format (1) is not supported on this platform."), 1);

    ASSERT_TRUE(writer.BeginBlock(false, kCompressionNone, 1, 16));
    ASSERT_TRUE(writer.AddData("0123456789abcdef0123456789", 26));
    EXPECT_TRUE(writer.AddNode("one", 0, 0, 10));
    EXPECT_FALSE(writer.AddNode("two", 0, 9, 5));
    EXPECT_EQ(LogCapture::Count("Node 'two' overlaps with existing node 'one' in the archive"), 1);
    EXPECT_FALSE(writer.AddNode("two", 0, 10, 5));
    EXPECT_EQ(LogCapture::Count("Node 'two' already exists in the archive"), 1);
    EXPECT_TRUE(writer.AddNode("empty", 0, 5, 0)) << "an empty range overlaps nothing";
    ASSERT_TRUE(writer.Finalize(nullptr));

    ArchiveStorageWriter blocked;
    EXPECT_FALSE(blocked.Open(Path("no/such/folder/x.archive").c_str(), true));
    EXPECT_EQ(LogCapture::Count("Unable to open archive file for writing: '" + Path("no/such/folder/x.archive.tmp") + "'"), 1);
}

// Converter ----------------------------------------------------------------------------------

namespace
{
struct Listener : IArchiveStorageConverterListener
{
    std::string output;
    uint32_t compression = 2;
    uint32_t chunk = 65536;
    bool acceptHeader = true;
    bool acceptDirectory = true;
    int headerCalls = 0;
    int directoryCalls = 0;
    bool HeaderRead(ArchiveStorageConverter& converter, ArchiveStorageReader&) override
    {
        ++headerCalls;
        return acceptHeader && converter.OpenOutput(output.c_str(), compression, chunk);
    }
    bool DirectoryRead(ArchiveStorageConverter&, ArchiveStorageReader&) override
    {
        ++directoryCalls;
        return acceptDirectory;
    }
};

// Feeds the source in pieces; the last result of Feed, or -1 at the first failure.
int FeedAll(ArchiveStorageConverter& converter, const std::string& source, size_t piece)
{
    int last = 0;
    for (size_t at = 0; at < source.size(); at += piece)
    {
        last = converter.Feed(source.data() + at, std::min(piece, source.size() - at));
        if (last < 0)
            return -1;
    }
    return last;
}

std::string FileBytes(const std::string& path)
{
    std::string out;
    if (FILE* f = fopen(path.c_str(), "rb"))
    {
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
            out.append(buffer, n);
        fclose(f);
    }
    return out;
}
} // namespace

TEST_F(ArchiveWriterTest, ConverterCopiesOrReencodes)
{
    const std::vector<NodeSpec> nodes = {{"CAB-x", Payload(400000, 7), 4}, {"CAB-x.resS", Payload(90000, 8), 0}};
    struct Case
    {
        const char* name;
        uint32_t sourceCompression;
        bool sourceStreamed;
        uint32_t target;
        bool copied;
    } cases[] = {
        {"lz4 to lz4 is copied", kCompressionLZ4, false, kCompressionLZ4, true},
        {"lz4hc counts as lz4", kCompressionLZ4HC, false, kCompressionLZ4, true},
        {"stored to none is copied", kCompressionNone, false, kCompressionNone, true},
        {"lz4 to none", kCompressionLZ4, false, kCompressionNone, false},
        {"lzma to lz4", kCompressionLZMA, false, kCompressionLZ4, false},
        {"streamed lzma to lz4", kCompressionLZMA, true, kCompressionLZ4, false},
        {"streamed lzma to lzma is still re-encoded", kCompressionLZMA, true, kCompressionLZMA, false},
    };
    for (const Case& k : cases)
    {
        for (bool threaded : {false, true})
        {
            SCOPED_TRACE(testing::Message() << k.name << (threaded ? ", threaded" : ", unthreaded"));
            const std::string source = MakeArchive(nodes, k.sourceCompression, 65536, k.sourceStreamed);
            Listener listener;
            listener.output = Path("out.archive");
            listener.compression = k.target;
            listener.chunk = 50000;
            if (k.target == kCompressionLZMA)
            {
                // No LZMA compressor: the listener falls back to LZ4 when asked for LZMA.
                listener.compression = kCompressionLZ4;
            }
            uint32_t crc = 7;
            {
                ArchiveStorageConverter converter(&listener, threaded);
                EXPECT_EQ(converter.GetProgress(), 0.0f);
                EXPECT_EQ(converter.EstimateOutputSize(), 0u);
                ASSERT_GE(FeedAll(converter, source, 7001), 0);
                ASSERT_TRUE(converter.Finish(&crc));
                EXPECT_EQ(converter.IsCopying(), false); // the output is closed once finished
                EXPECT_EQ(converter.GetArchiveSize(), source.size());
                ASSERT_NE(converter.GetNodes(), nullptr);
                EXPECT_EQ(converter.GetNodes()->size(), 2u);
                EXPECT_FLOAT_EQ(converter.GetProgress(), 1.0f);
            }
            EXPECT_EQ(listener.headerCalls, 1);
            EXPECT_EQ(listener.directoryCalls, 1);
            EXPECT_EQ(crc, 0u);
            const std::string out = FileBytes(listener.output);
            if (k.copied)
                EXPECT_TRUE(out == source) << "copied byte for byte";
            else
            {
                EXPECT_FALSE(out == source);
                dynamic_array<StorageBlock> blocks(kMemTempAlloc);
                const ArchiveHeader header = HeaderOf(listener.output, &blocks);
                EXPECT_EQ(header.flags, uint32_t(kArchiveHasDirectory | kArchiveInfoAtEnd));
                if (listener.compression == kCompressionNone)
                {
                    ASSERT_EQ(blocks.size(), 1u);
                    EXPECT_EQ(blocks[0].flags, uint16_t(kStorageBlockStreamed));
                }
                else
                {
                    ASSERT_EQ(blocks.size(), (490000u + 49999) / 50000);
                    EXPECT_EQ(blocks[0].uncompressedSize, 50000u);
                    EXPECT_EQ(blocks.back().uncompressedSize, 490000u % 50000);
                }
            }
            ExpectNodes(listener.output, nodes);
            remove(listener.output.c_str());
        }
    }
}

TEST_F(ArchiveWriterTest, ConverterReencodesLegacyRawStreams)
{
    // "QuarnRaw": one stored streamed block whose directory lies at its start.
    const std::string contents = Payload(70000, 9);
    std::string stream;
    auto u32 = [](std::string& s, uint32_t v) {
        for (int i = 3; i >= 0; --i)
            s += char((v >> (i * 8)) & 0xFF);
    };
    u32(stream, 1);
    stream += "level0";
    stream += '\0';
    u32(stream, 4 + 7 + 8);
    u32(stream, uint32_t(contents.size()));
    stream += contents;
    std::string s("QuarnRaw", 9);
    u32(s, 2);
    s += std::string("5.x.x\0r\0", 8);
    u32(s, 0);
    const uint32_t h = uint32_t(s.size() + 4 + 4 + 4 + 8 + 4);
    u32(s, h);
    u32(s, 1);
    u32(s, 1);
    u32(s, uint32_t(stream.size()));
    u32(s, uint32_t(stream.size()));
    u32(s, uint32_t(h + stream.size()));
    ASSERT_EQ(s.size(), h);
    s += stream;
    for (bool threaded : {false, true})
    {
        Listener listener;
        listener.output = Path(threaded ? "raw-t.archive" : "raw.archive");
        listener.compression = kCompressionNone;
        ArchiveStorageConverter converter(&listener, threaded);
        ASSERT_GE(FeedAll(converter, s, 1000), 0);
        ASSERT_TRUE(converter.Finish(nullptr));
        ExpectNodes(listener.output, {{"level0", contents, 4}});
    }
}

TEST_F(ArchiveWriterTest, StreamsThatNeverBecomeArchivesFail)
{
    const std::string good = MakeArchive({{"n", Payload(100000, 3), 4}}, kCompressionLZ4);
    for (bool threaded : {false, true})
    {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        {
            // Garbage: unknown signature (a string without its NUL never ends and only waits).
            Listener listener;
            listener.output = Path("garbage.archive");
            ArchiveStorageConverter converter(&listener, threaded);
            std::string garbage(100000, 'z');
            garbage[20] = 0;
            const int r = FeedAll(converter, garbage, 4096);
            if (!threaded)
            {
                EXPECT_EQ(r, -1);
            }
            EXPECT_FALSE(converter.Finish(nullptr));
            EXPECT_EQ(listener.headerCalls, 0);
        }
        {
            // Info at the end with a total size of 0: the header is never complete.
            std::string bad = MakeArchive({{"n", "abc", 4}}, kCompressionNone, 65536, false, true);
            const size_t totalAt = 8 + 4 + 6 + strlen(kArchiveRevision) + 1;
            for (int i = 0; i < 8; ++i)
                bad[totalAt + i] = 0;
            Listener listener;
            listener.output = Path("zero.archive");
            ArchiveStorageConverter converter(&listener, threaded);
            EXPECT_GE(FeedAll(converter, bad, 10), 0);
            EXPECT_FALSE(converter.Finish(nullptr));
            EXPECT_EQ(listener.headerCalls, 0);
            EXPECT_EQ(converter.GetArchiveSize(), 0u);
        }
        {
            // A truncated stream: the payload never completes.
            Listener listener;
            listener.output = Path("short.archive");
            ArchiveStorageConverter converter(&listener, threaded);
            EXPECT_GE(FeedAll(converter, good.substr(0, good.size() - 100), 3000), 0);
            EXPECT_FALSE(converter.Finish(nullptr));
        }
        {
            // The listener declines.
            Listener listener;
            listener.output = Path("declined.archive");
            listener.acceptDirectory = false;
            ArchiveStorageConverter converter(&listener, threaded);
            const int r = FeedAll(converter, good, 70000);
            if (!threaded)
            {
                EXPECT_EQ(r, -1);
            }
            EXPECT_FALSE(converter.Finish(nullptr));
        }
        {
            // Destroyed half way without Finish: no hang, nothing leaks.
            Listener listener;
            listener.output = Path("abandoned.archive");
            listener.compression = kCompressionNone;
            ArchiveStorageConverter converter(&listener, threaded);
            EXPECT_GE(FeedAll(converter, good.substr(0, good.size() / 2), 5000), 0);
        }
    }
}

TEST_F(ArchiveWriterTest, ConverterReportsSizesBeforeTheOutputOpens)
{
    const std::string source = MakeArchive({{"abc", Payload(5000, 1), 4}}, kCompressionLZ4);
    struct SizeListener : Listener
    {
        uint64_t estimate = 0;
        uint64_t archiveSize = 0;
        bool HeaderRead(ArchiveStorageConverter& converter, ArchiveStorageReader& reader) override
        {
            estimate = converter.EstimateOutputSize();
            archiveSize = converter.GetArchiveSize();
            EXPECT_EQ(reader.GetNodes().size(), 1u);
            return Listener::HeaderRead(converter, reader);
        }
    } listener;
    listener.output = Path("sized.archive");
    listener.compression = kCompressionNone;
    ArchiveStorageConverter converter(&listener, false);
    EXPECT_EQ(FeedAll(converter, source, source.size()), 1) << "the ring shows no partial block before Finish";
    ASSERT_TRUE(converter.Finish(nullptr));
    EXPECT_EQ(listener.archiveSize, source.size());
    ArchiveStorageReader* reader = OpenReader(Path("sized.archive"));
    EXPECT_EQ(listener.estimate, 5000u + reader->GetHeader().GetHeaderSize() + 20 + 10 + 4 + 21 + 3);
    CloseReader(reader);
}
