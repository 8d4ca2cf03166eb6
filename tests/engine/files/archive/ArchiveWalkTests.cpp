// The archive reader walked on real files of installed packages whose blocks were compressed by
// the libraries themselves (liblz4, its high-compression variant, liblzma), the engine's own
// block compression decoded by those libraries, and archives at the reader's limits: sizes that
// lie, streams cut short, files cut short.
#include <gtest/gtest.h>
#include <lz4.h>
#include <lz4hc.h>
#include <lzma.h>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/Compression.h"
#include "engine/files/archive/ArchiveStorageReader.h"
#include "engine/files/archive/ArchiveWriter.h"
#include "tests/engine/files/FilesTestSupport.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/SlowBuild.h"

namespace archivewalk_tests
{
using testsupport::kSlowBuild;

// LZ4 block of liblz4: the default compressor, or the high-compression one at its top level.
std::string Lz4(const std::string& in, bool hc)
{
    std::string out(size_t(LZ4_compressBound(int(in.size()))), '\0');
    const int n = hc ? LZ4_compress_HC(in.data(), out.data(), int(in.size()), int(out.size()), LZ4HC_CLEVEL_MAX)
                     : LZ4_compress_default(in.data(), out.data(), int(in.size()), int(out.size()));
    EXPECT_GT(n, 0);
    out.resize(size_t(n > 0 ? n : 0));
    return out;
}

// LZMA block of liblzma: the 5 properties bytes and the raw stream (its end mark written), as
// the "alone" format holds them around its 8-byte size field, which is taken out.
std::string Lzma(const std::string& in, uint32_t dictionary)
{
    lzma_options_lzma options;
    EXPECT_FALSE(lzma_lzma_preset(&options, 1));
    options.dict_size = dictionary;
    lzma_stream stream = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_alone_encoder(&stream, &options), LZMA_OK);
    std::string out(in.size() + in.size() / 2 + 1024, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(in.data());
    stream.avail_in = in.size();
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = out.size();
    EXPECT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
    out.resize(out.size() - stream.avail_out);
    lzma_end(&stream);
    return out.substr(0, 5) + out.substr(13);
}

// liblzma decoding a block of the archive format (the size field put back).
bool LzmaDecode(const std::string& block, size_t size, std::string& out)
{
    std::string alone = block.substr(0, 5);
    for (int i = 0; i < 8; ++i)
        alone += char((uint64_t(size) >> (8 * i)) & 0xFF);
    alone += block.substr(5);
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK)
        return false;
    out.assign(size, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(alone.data());
    stream.avail_in = alone.size();
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = out.size();
    const lzma_ret r = lzma_code(&stream, LZMA_FINISH);
    const bool ok = (r == LZMA_STREAM_END || r == LZMA_OK) && stream.avail_out == 0;
    lzma_end(&stream);
    return ok;
}

struct Node
{
    std::string path;
    std::string contents;
};

// Real files of packages the build installs: the DejaVu fonts (binary tables) and the ISO 639
// code list (UTF-8 text). 2.7 MB together.
std::vector<Node> RealFiles()
{
    const char* files[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "/usr/share/iso-codes/json/iso_639-3.json"};
    std::vector<Node> nodes;
    for (const char* f : files)
    {
        core::string contents;
        EXPECT_TRUE(ReadFileContents(contents, core::string(f))) << f;
        const char* name = strrchr(f, '/') + 1;
        nodes.push_back(Node{std::string("real/") + name, std::string(contents.c_str(), contents.size())});
    }
    return nodes;
}

enum Codec
{
    kLz4,
    kLz4HC,
    kLzma,
};

// Stored form of one block: what the library made of it, and the sizes the block table states.
struct Block
{
    std::string stored;
    uint32_t uncompressedSize;
    uint16_t flags;
};

std::vector<Block> CompressBlocks(const std::string& all, Codec codec, uint32_t blockSize, bool streamed)
{
    std::vector<Block> blocks;
    for (size_t at = 0; at < all.size(); at += blockSize)
    {
        const std::string part = all.substr(at, blockSize);
        Block b;
        b.uncompressedSize = uint32_t(part.size());
        // liblzma's default dictionary of 8 MiB at most (the reader holds no larger one).
        b.stored = codec == kLzma ? Lzma(part, std::clamp(blockSize, 4096u, 8u << 20)) : Lz4(part, codec == kLz4HC);
        b.flags = uint16_t(codec == kLzma ? kCompressionLZMA : codec == kLz4HC ? kCompressionLZ4HC : kCompressionLZ4);
        if (streamed)
            b.flags |= kStorageBlockStreamed;
        blocks.push_back(b);
    }
    return blocks;
}

// The archive around the blocks, block info in front; `statedCompressed` overrides the stored
// size the table states for block `liar` (the stored bytes stay as they are).
std::string Assemble(const std::vector<Block>& blocks, const std::vector<Node>& nodes, int liar = -1,
                     uint32_t statedCompressed = 0, uint32_t statedUncompressed = 0)
{
    ArchiveBlocksInfo info;
    std::string data;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        StorageBlock sb;
        sb.uncompressedSize = int(i) == liar && statedUncompressed ? statedUncompressed : blocks[i].uncompressedSize;
        sb.compressedSize = int(i) == liar && statedCompressed ? statedCompressed : uint32_t(blocks[i].stored.size());
        sb.flags = blocks[i].flags;
        info.blocks.push_back(sb);
        data += blocks[i].stored;
    }
    dynamic_array<ArchiveNode> list(kMemTempAlloc);
    uint64_t offset = 0;
    for (const Node& n : nodes)
    {
        ArchiveNode an;
        an.offset = offset;
        an.size = n.contents.size();
        an.flags = 0;
        an.path = n.path.c_str();
        list.push_back(an);
        offset += n.contents.size();
    }
    dynamic_array<uint8_t> blob(kMemTempAlloc);
    ArchiveOutput blobOut(&blob);
    EXPECT_TRUE(WriteBlocksInfo(blobOut, info) && WriteDirectory(blobOut, list));
    ArchiveHeader header;
    header.blocksInfoCompressedSize = uint32_t(blob.size());
    header.blocksInfoUncompressedSize = uint32_t(blob.size());
    header.flags = kArchiveHasDirectory;
    header.totalSize = header.GetHeaderSize() + blob.size() + data.size();
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ArchiveOutput out(&bytes);
    EXPECT_TRUE(WriteArchiveHeader(out, header));
    EXPECT_TRUE(out.Write(blob.data(), blob.size()));
    std::string archive(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return archive + data;
}

std::string Joined(const std::vector<Node>& nodes)
{
    std::string all;
    for (const Node& n : nodes)
        all += n.contents;
    return all;
}

class ArchiveWalk : public FilesTest
{
protected:
    ArchiveStorageReader* Open(const std::string& bytes, int* result)
    {
        const std::string path = Path("walk.archive");
        WriteFile(path, bytes);
        ArchiveStorageReader* reader = QUARN_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
        *result = reader->Open(path.c_str(), 0);
        return reader;
    }
    static void Close(ArchiveStorageReader* reader, bool opened)
    {
        if (opened)
            reader->ReleaseFile();
        reader->Release();
    }
    // "<failed>" when the read answers false, else the bytes it gave.
    static std::string Read(ArchiveStorageReader* reader, uint64_t offset, uint64_t size)
    {
        std::string out(size, '\0');
        uint64_t got = 0;
        if (!reader->Read(offset, size, out.data(), &got))
            return "<failed>";
        out.resize(got);
        return out;
    }
};
} // namespace archivewalk_tests

using archivewalk_tests::ArchiveWalk;

TEST_F(ArchiveWalk, BlocksTheLibrariesCompressedReadBackAsTheFiles)
{
    using namespace archivewalk_tests;
    const std::vector<Node> nodes = RealFiles();
    const std::string all = Joined(nodes);
    ASSERT_GT(all.size(), 2500000u);
    struct Row
    {
        Codec codec;
        uint32_t blockSize;
        bool streamed;
    };
    // The writers' 128 KiB blocks, small ones, one block of a whole font, and streamed blocks.
    const Row rows[] = {{kLz4, 131072, false}, {kLz4HC, 131072, false}, {kLzma, 131072, false},
                        {kLz4, 4096, false},   {kLzma, 1000, false},    {kLz4, 1u << 20, false},
                        {kLzma, 131072, true}, {kLzma, 4u << 20, true}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "codec " << r.codec << " block " << r.blockSize << " streamed "
                                        << r.streamed);
        const std::string archive = Assemble(CompressBlocks(all, r.codec, r.blockSize, r.streamed), nodes);
        int result = 99;
        ArchiveStorageReader* reader = Open(archive, &result);
        ASSERT_EQ(result, 0);
        ASSERT_EQ(reader->GetNodes().size(), nodes.size());
        EXPECT_EQ(reader->GetUncompressedSize(), all.size());
        // Every file whole: backwards over whole blocks, forward over streamed ones.
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            const ArchiveNode& n = reader->GetNodes()[r.streamed ? i : nodes.size() - 1 - i];
            EXPECT_TRUE(Read(reader, n.offset, n.size) == all.substr(n.offset, n.size)) << n.path.c_str();
        }
        // Ranges a loader asks for: headers, a type table, pieces spanning blocks; forward and
        // apart over streamed blocks (a read behind the window decodes the block again from its start).
        std::mt19937 rng(r.blockSize + r.codec);
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        for (int i = 0; i < 30; ++i)
            ranges.emplace_back(rng() % all.size(), 1 + rng() % (i % 3 == 0 ? 400000 : 3000));
        if (r.streamed)
        {
            std::sort(ranges.begin(), ranges.end());
            for (size_t i = 1; i < ranges.size(); ++i)
                ranges[i].first =
                    std::max(ranges[i].first, std::min(ranges[i - 1].first + ranges[i - 1].second, all.size() - 1));
        }
        int wrong = 0;
        for (const auto& range : ranges)
            wrong += Read(reader, range.first, range.second) != all.substr(range.first, range.second);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(Read(reader, all.size() - 3, 3), all.substr(all.size() - 3));
        Close(reader, true);
    }
}

TEST_F(ArchiveWalk, TheEnginesBlocksDecodeWithTheLibraries)
{
    using namespace archivewalk_tests;
    const std::vector<Node> nodes = RealFiles();
    for (const Node& n : nodes)
    {
        SCOPED_TRACE(n.path);
        const std::string part = n.contents.substr(0, 131072 * 3);
        for (uint32_t type : {uint32_t(kCompressionLZ4), uint32_t(kCompressionLZ4HC), uint32_t(kCompressionLZMA)})
        {
            dynamic_array<uint8_t> packed(kMemTempAlloc);
            ASSERT_TRUE(CompressArchiveBlock(type, reinterpret_cast<const uint8_t*>(part.data()), part.size(), packed));
            const std::string block(reinterpret_cast<const char*>(packed.data()), packed.size());
            std::string decoded;
            if (type == kCompressionLZMA)
            {
                EXPECT_TRUE(LzmaDecode(block, part.size(), decoded));
            }
            else
            {
                decoded.assign(part.size(), '\0');
                EXPECT_EQ(LZ4_decompress_safe(block.data(), decoded.data(), int(block.size()), int(decoded.size())),
                          int(part.size()));
            }
            EXPECT_TRUE(decoded == part) << "type " << type;
        }
    }
}

namespace archivewalk_tests
{
struct LieCase
{
    const char* what;
    Codec codec;
    int64_t compressedDelta;   // added to the stored size the table states for block 2
    int64_t uncompressedDelta; // added to its uncompressed size
    size_t corruptAt;          // a byte of its stored bytes flipped, when not 0
    size_t cutFileBy;          // bytes taken off the end of the file
    bool blockReads;           // whether the lying block may still read (as its stated bytes)
};

// What reading everything in order gives: for each block, whether its range read, and whether
// the bytes of every range read before the lying block were the file's.
struct Outcome
{
    std::vector<bool> blockRead;
    bool truthBeforeTheLie = true;
    std::string lyingBlock;
};
} // namespace archivewalk_tests

TEST_F(ArchiveWalk, SizesThatLieAndStreamsCutShortNeverReadAsTheFile)
{
    using namespace archivewalk_tests;
    core::string font;
    ASSERT_TRUE(ReadFileContents(font, core::string("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")));
    const std::vector<Node> nodes = {Node{"font", std::string(font.c_str(), font.size())}};
    const std::string& truth = nodes[0].contents;
    const uint32_t blockSize = 131072;
    const LieCase cases[] = {
        {"the truth", kLz4, 0, 0, 0, 0, true},
        {"LZ4 states one byte more out", kLz4, 0, 1, 0, 0, false},
        {"LZ4 states one byte less out", kLz4, 0, -1, 0, 0, false},
        {"LZ4 states half out", kLz4, 0, -65536, 0, 0, false},
        {"LZ4 states twice out", kLz4, 0, 131072, 0, 0, false},
        {"LZ4 stream cut: one stored byte less", kLz4, -1, 0, 0, 0, false},
        {"LZ4 stream cut in half", kLz4, -20000, 0, 0, 0, false},
        {"LZ4 stored size reaching into the next block", kLz4, 100, 0, 0, 0, false},
        {"LZ4 stored bytes flipped", kLz4, 0, 0, 5000, 0, true}, // no check in the format: the bundle CRC's
        {"LZMA states one byte more out", kLzma, 0, 1, 0, 0, false},
        {"LZMA states one byte less out", kLzma, 0, -1, 0, 0, false},
        {"LZMA states half out", kLzma, 0, -65536, 0, 0, false},
        {"LZMA stream cut: one stored byte less", kLzma, -1, 0, 0, 0, false},
        {"LZMA stream cut in half", kLzma, -20000, 0, 0, 0, false},
        {"LZMA stored size reaching into the next block", kLzma, 100, 0, 0, 0, true}, // ends at its mark
        {"LZMA stored bytes flipped", kLzma, 0, 0, 5000, 0, false},
        {"LZ4 file cut in the last block", kLz4, 0, 0, 0, 3000, true},
        {"LZMA file cut in the last block", kLzma, 0, 0, 0, 3000, true},
    };
    for (const LieCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<Block> blocks = CompressBlocks(truth, c.codec, blockSize, false);
        ASSERT_GT(blocks.size(), 4u);
        const int liar = 2;
        if (c.corruptAt)
        {
            for (size_t i = 0; i < 16; ++i)
                blocks[liar].stored[c.corruptAt + i] = char(~blocks[liar].stored[c.corruptAt + i]);
        }
        const uint32_t statedStored = uint32_t(int64_t(blocks[liar].stored.size()) + c.compressedDelta);
        const uint32_t statedOut = uint32_t(int64_t(blocks[liar].uncompressedSize) + c.uncompressedDelta);
        // The directory follows the stated sizes, so the node ends where the table says.
        std::vector<Node> stated = nodes;
        stated[0].contents.resize(size_t(int64_t(truth.size()) + c.uncompressedDelta));
        std::string archive =
            Assemble(blocks, stated, liar, c.compressedDelta ? statedStored : 0, c.uncompressedDelta ? statedOut : 0);
        archive.resize(archive.size() - c.cutFileBy);
        int result = 99;
        ArchiveStorageReader* reader = Open(archive, &result);
        ASSERT_EQ(result, 0);
        double start = testsupport::ProcessCpuSeconds();
        const size_t residentBefore = testsupport::ResidentBytes();
        // Block by block, as a loader reading the file through would; then the whole node.
        uint64_t offset = 0;
        for (size_t b = 0; b < reader->GetBlocks().size(); ++b)
        {
            const uint64_t size = reader->GetBlocks()[b].uncompressedSize;
            const std::string got = Read(reader, offset, size);
            const bool read = got != "<failed>" && got.size() == size;
            const uint64_t trueOffset = b < size_t(liar) ? offset : b * uint64_t(blockSize);
            const bool truthful = read && got == truth.substr(trueOffset, size);
            if (int(b) == liar)
            {
                EXPECT_EQ(read, c.blockReads);
                EXPECT_EQ(truthful, c.blockReads && !c.corruptAt);
            }
            else if (b < size_t(liar))
            {
                EXPECT_TRUE(truthful) << "block " << b;
            }
            else
            {
                // Behind a lie a block reads as the file's, or fails: never other bytes.
                EXPECT_EQ(read, truthful) << "block " << b;
                if (c.cutFileBy && b + 1 < reader->GetBlocks().size())
                {
                    EXPECT_TRUE(truthful) << "block " << b;
                }
            }
            offset += size;
        }
        const std::string whole = Read(reader, 0, reader->GetNodes()[0].size);
        EXPECT_EQ(whole == truth, !c.compressedDelta && !c.uncompressedDelta && !c.corruptAt && !c.cutFileBy);
        const double ms = 1000.0 * (testsupport::ProcessCpuSeconds() - start);
        EXPECT_LT(ms, 1000.0 * kSlowBuild);
        if (testsupport::kResidentIsTheProgramsOwn)
        {
            EXPECT_LT(testsupport::ResidentBytes(), residentBefore + (32u << 20));
        }
        Close(reader, true);
    }
}

// A small file of compressed zeros: a streamed block inflating 64 MiB from 10 KB decodes in
// windows (its end reads without holding the block); whole blocks are held to their cap.
TEST_F(ArchiveWalk, ABombOfZerosInflatesInWindowsWithoutBeingHeld)
{
    using namespace archivewalk_tests;
    const std::string zeros(64u << 20, '\0');
    struct Row
    {
        Codec codec;
        uint32_t blockSize;
        bool streamed;
        bool opens;
    };
    const Row rows[] = {{kLzma, 64u << 20, true, true},
                        {kLzma, kArchiveMaxWholeBlockSize, false, true},
                        {kLz4, kArchiveMaxWholeBlockSize, false, true},
                        {kLzma, kArchiveMaxWholeBlockSize * 2, false, false}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "codec " << r.codec << " block " << r.blockSize << " streamed "
                                        << r.streamed);
        const std::vector<Node> nodes = {Node{"zeros", zeros.substr(0, r.blockSize)}};
        const std::vector<Block> blocks = CompressBlocks(nodes[0].contents, r.codec, r.blockSize, r.streamed);
        const std::string archive = Assemble(blocks, nodes);
        EXPECT_LT(archive.size(), r.codec == kLz4 ? 100000u : 20000u);
        const size_t residentBefore = testsupport::ResidentBytes();
        double start = testsupport::ProcessCpuSeconds();
        int result = 99;
        ArchiveStorageReader* reader = Open(archive, &result);
        EXPECT_EQ(result == 0, r.opens);
        if (result == 0)
        {
            EXPECT_EQ(Read(reader, r.blockSize - 10, 10), std::string(10, '\0'));
            EXPECT_EQ(Read(reader, r.blockSize / 2, 5), std::string(5, '\0'));
        }
        const size_t residentGrowth = testsupport::ResidentBytes() - residentBefore;
        Close(reader, result == 0);
        const double ms = 1000.0 * (testsupport::ProcessCpuSeconds() - start);
        EXPECT_LT(ms, 3000.0 * kSlowBuild);
        if (testsupport::kResidentIsTheProgramsOwn)
        {
            // Streamed: a window and the dictionary; whole: the block at its cap.
            EXPECT_LT(residentGrowth, (r.streamed ? 24u : 40u) << 20) << residentGrowth;
        }
    }
}
