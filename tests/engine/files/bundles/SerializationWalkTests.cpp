// The binary serialized-file reader walked against the format's own rules: a second reader,
// written in this test from the layout (a big-endian 20-byte header; the metadata in the file's
// byte order: engine version, target platform, the type-tree flag, types with their trees, the
// object table 4-aligned from the metadata's start, script types, externals, user text; each
// object 8-aligned at the data offset plus its start), reads what the content writer wrote, field
// for field, and the project's reader must read the same objects back byte for byte. Then every
// metadata byte damaged and every count made to lie, at the real caller's limits.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/scripting/TextAsset.h"
#include "tests/engine/files/bundles/BundleTestSupport.h"
#include "tests/support/SlowBuild.h"
#include "tools/content/SerializedFileWriter.h"

namespace serializationwalk
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const size_t kChunkObjects = 3000;
#else
const size_t kChunkObjects = 20000;
#endif

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Named
{
    std::string name;
    std::string bytes;
};

// The installed fonts and sounds, up to `limit` bytes, smallest first.
std::vector<Named> RealFiles(size_t limit)
{
    std::vector<Named> out;
    for (const char* folder : {"/usr/share/sounds/freedesktop/stereo", "/usr/share/fonts/truetype/dejavu"})
        if (DIR* d = opendir(folder))
        {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    out.push_back(Named{e->d_name, ReadAll(std::string(folder) + "/" + e->d_name)});
            closedir(d);
        }
    std::sort(out.begin(), out.end(), [](const Named& a, const Named& b) {
        return a.bytes.size() != b.bytes.size() ? a.bytes.size() < b.bytes.size() : a.name < b.name;
    });
    size_t total = 0, keep = 0;
    while (keep < out.size() && total + out[keep].bytes.size() <= limit)
        total += out[keep++].bytes.size();
    out.resize(keep);
    return out;
}

dynamic_array<uint8_t> Write(const std::vector<Named>& assets, int version, bool bigEndian, bool typeTrees)
{
    SerializedFileWriter writer;
    EXPECT_TRUE(writer.SetVersion(version));
    writer.SetBigEndian(bigEndian);
    writer.SetWriteTypeTrees(typeTrees);
    std::vector<TextAsset*> objects;
    for (size_t i = 0; i < assets.size(); ++i)
    {
        TextAsset* t = QUARN_NEW(TextAsset, kMemBaseObject)(kMemBaseObject);
        t->SetName(assets[i].name.c_str());
        t->SetScript(core::string(assets[i].bytes.data(), assets[i].bytes.size(), kMemString));
        objects.push_back(t);
        writer.AddObject(int64_t(3 + 2 * i), *t);
    }
    const uint32_t guid[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
    writer.AddExternal("archive:/CAB-other/CAB-other", guid, 0);
    dynamic_array<uint8_t> out(kMemTempAlloc);
    EXPECT_TRUE(writer.Write(out));
    for (TextAsset* t : objects)
        QUARN_DELETE(t, kMemBaseObject);
    return out;
}

// ---- The second reader, from the format's rules only. ----
struct Cursor
{
    const uint8_t* begin;
    const uint8_t* p;
    const uint8_t* end;
    bool big;
    bool ok = true;
    template <typename T>
    T Get()
    {
        T v{};
        if (size_t(end - p) < sizeof(T))
        {
            ok = false;
            return v;
        }
        uint8_t b[sizeof(T)];
        memcpy(b, p, sizeof(T));
        if (big)
            std::reverse(b, b + sizeof(T));
        memcpy(&v, b, sizeof(T));
        p += sizeof(T);
        return v;
    }
    std::string Text()
    {
        const uint8_t* n = static_cast<const uint8_t*>(memchr(p, 0, size_t(end - p)));
        if (n == nullptr)
        {
            ok = false;
            return std::string();
        }
        std::string s(reinterpret_cast<const char*>(p), size_t(n - p));
        p = n + 1;
        return s;
    }
    void Align4()
    {
        while ((p - begin) % 4 != 0 && p < end)
            ++p;
    }
    size_t Offset() const { return size_t(p - begin); }
};

struct RefType
{
    int32_t classID = 0;
    int16_t scriptIndex = -1;
    uint32_t nodeCount = 0;
    uint32_t stringSize = 0;
    size_t nodeCountAt = 0, stringSizeAt = 0; // offsets in the file, for the lying rows
    std::vector<TypeTreeNode> nodes;
};
struct RefObject
{
    int64_t id;
    uint32_t start, size, type;
    size_t sizeAt;
};
struct RefFile
{
    uint32_t metadataSize, fileSize, version, dataOffset;
    bool big;
    std::string engineVersion;
    int32_t platform;
    bool typeTrees;
    std::vector<RefType> types;
    std::vector<RefObject> objects;
    std::vector<std::string> externals;
    size_t typeCountAt, objectCountAt, scriptCountAt, externalCountAt;
    bool ok = false;
};

uint32_t BE32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

RefFile ReadReference(const dynamic_array<uint8_t>& f)
{
    RefFile r;
    if (f.size() < 20)
        return r;
    r.metadataSize = BE32(&f[0]);
    r.fileSize = BE32(&f[4]);
    r.version = BE32(&f[8]);
    r.dataOffset = BE32(&f[12]);
    r.big = f[16] != 0;
    if (r.version < 14 || r.version > 17 || r.fileSize != f.size() || 20 + uint64_t(r.metadataSize) > r.dataOffset)
        return r;
    Cursor c{&f[20], &f[20], &f[20] + r.metadataSize, r.big};
    r.engineVersion = c.Text();
    r.platform = c.Get<int32_t>();
    r.typeTrees = c.Get<uint8_t>() != 0;
    r.typeCountAt = 20 + c.Offset();
    const int32_t typeCount = c.Get<int32_t>();
    for (int32_t i = 0; i < typeCount && c.ok; ++i)
    {
        RefType t;
        t.classID = c.Get<int32_t>();
        if (r.version >= 16)
            c.Get<uint8_t>();
        if (r.version >= 17)
            t.scriptIndex = c.Get<int16_t>();
        if (t.classID == -1 || t.classID == 114)
            c.p += 16;
        c.p += 16;
        if (r.typeTrees)
        {
            t.nodeCountAt = 20 + c.Offset();
            t.nodeCount = c.Get<uint32_t>();
            t.stringSizeAt = 20 + c.Offset();
            t.stringSize = c.Get<uint32_t>();
            for (uint32_t n = 0; n < t.nodeCount && c.ok; ++n)
            {
                TypeTreeNode node;
                node.m_Version = c.Get<uint16_t>();
                node.m_Level = c.Get<uint8_t>();
                node.m_TypeFlags = c.Get<uint8_t>();
                node.m_TypeStrOffset = c.Get<uint32_t>();
                node.m_NameStrOffset = c.Get<uint32_t>();
                node.m_ByteSize = c.Get<int32_t>();
                node.m_Index = c.Get<int32_t>();
                node.m_MetaFlag = c.Get<uint32_t>();
                t.nodes.push_back(node);
            }
            c.p += t.stringSize;
        }
        r.types.push_back(t);
    }
    r.objectCountAt = 20 + c.Offset();
    const int32_t objectCount = c.Get<int32_t>();
    for (int32_t i = 0; i < objectCount && c.ok; ++i)
    {
        RefObject o;
        c.Align4();
        o.id = c.Get<int64_t>();
        o.start = c.Get<uint32_t>();
        o.sizeAt = 20 + c.Offset();
        o.size = c.Get<uint32_t>();
        o.type = r.version >= 16 ? c.Get<uint32_t>() : uint32_t(c.Get<int32_t>());
        if (r.version <= 15)
            c.Get<int16_t>();
        if (r.version <= 16)
            c.Get<int16_t>();
        if (r.version == 15 || r.version == 16)
            c.Get<uint8_t>();
        r.objects.push_back(o);
    }
    r.scriptCountAt = 20 + c.Offset();
    const int32_t scripts = c.Get<int32_t>();
    for (int32_t i = 0; i < scripts && c.ok; ++i)
    {
        c.Get<int32_t>();
        c.Align4();
        c.Get<int64_t>();
    }
    r.externalCountAt = 20 + c.Offset();
    const int32_t externals = c.Get<int32_t>();
    for (int32_t i = 0; i < externals && c.ok; ++i)
    {
        c.Text();
        c.p += 16;
        c.Get<int32_t>();
        r.externals.push_back(c.Text());
    }
    c.Text();
    r.ok = c.ok && c.p == c.end;
    return r;
}

// A text asset's data by the rules: its name and its text, each a 32-bit length, the bytes and
// padding to 4 from the object's start.
bool ReferenceTextAsset(const dynamic_array<uint8_t>& f, const RefFile& r, const RefObject& o, std::string* name,
                        std::string* text)
{
    const uint8_t* at = &f[0] + r.dataOffset + o.start;
    Cursor c{at, at, at + o.size, r.big};
    for (std::string* out : {name, text})
    {
        const int32_t n = c.Get<int32_t>();
        if (!c.ok || n < 0 || size_t(n) > size_t(c.end - c.p))
            return false;
        out->assign(reinterpret_cast<const char*>(c.p), size_t(n));
        c.p += n;
        c.Align4();
    }
    return c.ok && c.p == c.end;
}

// ---- The project's reader. ----
struct Opened
{
    dynamic_array<uint8_t> bytes;
    SerializedFile* file = nullptr;
    explicit Opened(const dynamic_array<uint8_t>& b) : bytes(b) {}
    int Open()
    {
        file = QUARN_NEW(SerializedFile, kMemSerialization)();
        MemoryCacheReader* reader = QUARN_NEW(MemoryCacheReader, kMemSerialization)(bytes);
        return file->InitializeRead(reader, true, "walk.assets", 0, 0, -1);
    }
    ~Opened()
    {
        if (file != nullptr)
            file->Release();
    }
};

// Reads every object of an opened file into text assets: how many were read (of the right class),
// and how many of those equal `expected` (by position).
void ReadAllObjects(SerializedFile& file, const std::vector<Named>& expected, size_t* read, size_t* same,
                    size_t* defaulted = nullptr)
{
    *read = *same = 0;
    if (defaulted != nullptr)
        *defaulted = 0;
    const dynamic_array<SerializedFile::ObjectInfo>& objects = file.GetObjects();
    for (size_t i = 0; i < objects.size(); ++i)
    {
        TextAsset* t = QUARN_NEW(TextAsset, kMemBaseObject)(kMemBaseObject);
        // ReadObject answers whether the stored tree was used; a mismatch is reported in the log.
        if (file.GetTypeOfObject(objects[i].localIdentifierInFile) == &TypeStorage::TextAsset)
        {
            file.ReadObject(objects[i].localIdentifierInFile, false, *t);
            ++*read;
            if (i < expected.size() && t->GetName() == expected[i].name &&
                t->GetScript().size() == expected[i].bytes.size() &&
                memcmp(t->GetScript().data(), expected[i].bytes.data(), expected[i].bytes.size()) == 0)
                ++*same;
            // Each field as written or left as it was, or a text of the stored length whose
            // characters the stored tree does not name (zeros): a tree naming another layout.
            else if (defaulted != nullptr && i < expected.size() &&
                     (t->GetName() == expected[i].name || t->GetName()[0] == 0) &&
                     (std::all_of(t->GetScript().begin(), t->GetScript().end(), [](char c) { return c == 0; }) ||
                      (t->GetScript().size() == expected[i].bytes.size() &&
                       memcmp(t->GetScript().data(), expected[i].bytes.data(), expected[i].bytes.size()) == 0)))
                ++*defaulted;
        }
        QUARN_DELETE(t, kMemBaseObject);
    }
}

uint64_t ResidentBytes()
{
    std::ifstream in("/proc/self/statm");
    uint64_t pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * uint64_t(sysconf(_SC_PAGESIZE));
}

// Processor milliseconds since `start` (testsupport::ProcessCpuSeconds): a loaded machine's waits
// are not the reader's.
double MsSince(double start)
{
    return (testsupport::ProcessCpuSeconds() - start) * 1e3;
}
} // namespace serializationwalk

namespace sw = serializationwalk;

class SerializationWalk : public ::testing::Test
{
protected:
    void SetUp() override { bundletest::EnsureStarted(); }
};

TEST_F(SerializationWalk, TheRulesReaderAndTheReaderAgreeOnWhatTheWriterWrote)
{
    const std::vector<sw::Named> files = sw::RealFiles(testsupport::kSlowBuild > 1.0 ? (2u << 20) : (12u << 20));
    ASSERT_GE(files.size(), 8u);
    for (int version = 14; version <= 17; ++version)
        for (int big = 0; big < 2; ++big)
            for (int trees = 0; trees < 2; ++trees)
            {
                SCOPED_TRACE("version " + std::to_string(version) + (big ? " big-endian" : " little-endian") +
                             (trees ? " with type trees" : ""));
                const dynamic_array<uint8_t> bytes = sw::Write(files, version, big != 0, trees != 0);
                const sw::RefFile r = sw::ReadReference(bytes);
                ASSERT_TRUE(r.ok);
                EXPECT_EQ(r.version, uint32_t(version));
                EXPECT_EQ(r.big, big != 0);
                EXPECT_EQ(r.typeTrees, trees != 0);
                EXPECT_EQ(r.dataOffset % 16, 0u);
                EXPECT_EQ(r.platform, int32_t(kSerializedFileTargetPlatform));
                ASSERT_EQ(r.types.size(), 1u);
                EXPECT_EQ(r.types[0].classID, TypeStorage::TextAsset.GetPersistentTypeID());
                if (trees)
                {
                    // A tree is its root and the levels step down by one at most.
                    ASSERT_FALSE(r.types[0].nodes.empty());
                    EXPECT_EQ(r.types[0].nodes[0].m_Level, 0);
                    for (size_t n = 1; n < r.types[0].nodes.size(); ++n)
                    {
                        EXPECT_LE(r.types[0].nodes[n].m_Level, r.types[0].nodes[n - 1].m_Level + 1);
                    }
                }
                ASSERT_EQ(r.objects.size(), files.size());
                ASSERT_EQ(r.externals.size(), 1u);
                EXPECT_EQ(r.externals[0], "archive:/CAB-other/CAB-other");
                uint64_t previousEnd = 0;
                for (size_t i = 0; i < files.size(); ++i)
                {
                    const sw::RefObject& o = r.objects[i];
                    EXPECT_EQ(o.id, int64_t(3 + 2 * i));
                    EXPECT_EQ(o.start % 8, 0u);
                    EXPECT_GE(o.start, previousEnd);
                    previousEnd = uint64_t(o.start) + o.size;
                    std::string name, text;
                    ASSERT_TRUE(sw::ReferenceTextAsset(bytes, r, o, &name, &text)) << files[i].name;
                    EXPECT_EQ(name, files[i].name);
                    EXPECT_TRUE(text == files[i].bytes) << files[i].name;
                }
                EXPECT_EQ(r.dataOffset + previousEnd, r.fileSize);

                sw::Opened opened(bytes);
                ASSERT_EQ(opened.Open(), 0);
                ASSERT_EQ(opened.file->GetObjects().size(), files.size());
                for (size_t i = 0; i < files.size(); ++i)
                {
                    const SerializedFile::ObjectInfo& info = opened.file->GetObjects()[i];
                    EXPECT_EQ(info.localIdentifierInFile, r.objects[i].id);
                    EXPECT_EQ(info.byteStart, r.dataOffset + r.objects[i].start);
                    EXPECT_EQ(info.byteSize, r.objects[i].size);
                }
                size_t read = 0, same = 0;
                sw::ReadAllObjects(*opened.file, files, &read, &same);
                EXPECT_EQ(read, files.size());
                EXPECT_EQ(same, files.size());
            }
}

TEST_F(SerializationWalk, AGameSizedObjectTableOpensAndReadsInBoundedTime)
{
    // Fonts and sounds cut into 512-byte text assets: a table the size of a large scene's shared assets.
    const std::vector<sw::Named> fonts = sw::RealFiles(64u << 20);
    std::vector<sw::Named> chunks;
    for (size_t at = 0; chunks.size() < sw::kChunkObjects; at += 512)
        for (const sw::Named& f : fonts)
            if (at < f.bytes.size() && chunks.size() < sw::kChunkObjects)
                chunks.push_back(sw::Named{f.name + "#" + std::to_string(at), f.bytes.substr(at, 512)});
    ASSERT_EQ(chunks.size(), sw::kChunkObjects);
    const dynamic_array<uint8_t> bytes = sw::Write(chunks, 17, false, true);
    const sw::RefFile r = sw::ReadReference(bytes);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.objects.size(), chunks.size());
    const double start = testsupport::ProcessCpuSeconds();
    sw::Opened opened(bytes);
    ASSERT_EQ(opened.Open(), 0);
    const double openMs = sw::MsSince(start);
    size_t read = 0, same = 0;
    sw::ReadAllObjects(*opened.file, chunks, &read, &same);
    const double allMs = sw::MsSince(start);
    EXPECT_EQ(same, chunks.size());
    // Every identifier is found, none between them.
    size_t found = 0;
    for (size_t i = 0; i < chunks.size(); ++i)
        found += opened.file->IsAvailable(int64_t(3 + 2 * i)) + opened.file->IsAvailable(int64_t(4 + 2 * i));
    EXPECT_EQ(found, chunks.size());
    EXPECT_LT(openMs, 200.0 * testsupport::kSlowBuild);
    EXPECT_LT(allMs, 3000.0 * testsupport::kSlowBuild);
    std::printf("[walk] %zu objects, %.1f MiB: opened in %.2f ms, all read in %.1f ms\n", chunks.size(),
                double(bytes.size()) / 1048576.0, openMs, allMs);
}

TEST_F(SerializationWalk, EveryDamagedMetadataByteAndEveryLyingCountIsRefusedOrReadsTheSame)
{
    const std::vector<sw::Named> files = sw::RealFiles(96u << 10);
    ASSERT_GE(files.size(), 3u);
    for (int trees = 0; trees < 2; ++trees)
        for (int big = 0; big < 2; ++big)
        {
            SCOPED_TRACE(std::string(trees ? "type trees" : "no type trees") + (big ? ", big-endian" : ""));
            const dynamic_array<uint8_t> good = sw::Write(files, 17, big != 0, trees != 0);
            const sw::RefFile r = sw::ReadReference(good);
            ASSERT_TRUE(r.ok);
            std::vector<std::string> wrong;
            size_t refused = 0, rows = 0, readSame = 0, readDefaulted = 0;
            double slowest = 0;
            const uint64_t residentBefore = sw::ResidentBytes();
            // A node's alignment flags (its meta flag's low three bytes) change where its data
            // and what follows it stand. Marks no writer sets together are refused; a consistent
            // set of marks is a layout of its own, read as it states (counted, see the walk).
            size_t followedAlignment = 0;
            auto check = [&](const dynamic_array<uint8_t>& damaged, const std::string& where, bool alignmentFlags = false)
            {
                ++rows;
                const double start = testsupport::ProcessCpuSeconds();
                sw::Opened opened(damaged);
                int result = -99;
                const std::string log = bundletest::CaptureLogOf([&] { result = opened.Open(); });
                if (result != 0)
                    ++refused;
                else
                {
                    {
                        size_t read = 0, same = 0, defaulted = 0;
                        const std::string reads = bundletest::CaptureLogOf(
                            [&] { sw::ReadAllObjects(*opened.file, files, &read, &same, &defaulted); });
                        readSame += same;
                        readDefaulted += defaulted;
                        // A damaged table may lose objects or point one at other bytes, a damaged
                        // tree may name another layout (its unmatched fields keep their values);
                        // any other object read other than it was written is reported, one report each.
                        if (alignmentFlags && same + defaulted != read)
                            ++followedAlignment;
                        if (bundletest::Count(reads, "Mismatched serialization in the builtin class 'TextAsset'") <
                                 int(read - same - defaulted))
                            wrong.push_back(where + ": " + std::to_string(read - same) + " objects read wrong, " +
                                            "reported " + reads.substr(0, 400));
                    }
                }
                slowest = std::max(slowest, sw::MsSince(start));
            };
            // Every header and metadata byte, three ways.
            for (size_t at = 0; at < 20 + size_t(r.metadataSize); ++at)
                for (uint8_t how : {uint8_t(0xFF), uint8_t(0x00), uint8_t(0x80)})
                {
                    dynamic_array<uint8_t> damaged = good;
                    damaged[at] = how == 0x80 ? uint8_t(damaged[at] ^ 0x80) : how;
                    if (damaged[at] == good[at])
                        continue;
                    std::string where = "byte " + std::to_string(at) + " = " + std::to_string(damaged[at]);
                    bool alignment = false;
                    if (trees && at >= r.types[0].nodeCountAt + 8 &&
                        at < r.types[0].nodeCountAt + 8 + 24 * r.types[0].nodes.size())
                    {
                        const size_t field = (at - r.types[0].nodeCountAt - 8) % 24;
                        alignment = field >= (big ? 21u : 20u) && field <= (big ? 23u : 22u);
                        where += " (node " + std::to_string((at - r.types[0].nodeCountAt - 8) / 24) + ", byte " +
                                 std::to_string(field) + ")";
                    }
                    check(damaged, where, alignment);
                }
            // Every count and size the reader trusts, made to lie.
            std::vector<std::pair<std::string, size_t>> fields = {{"type count", r.typeCountAt},
                                                                  {"object count", r.objectCountAt},
                                                                  {"script type count", r.scriptCountAt},
                                                                  {"external count", r.externalCountAt}};
            if (trees)
            {
                fields.push_back({"node count", r.types[0].nodeCountAt});
                fields.push_back({"string size", r.types[0].stringSizeAt});
            }
            for (const sw::RefObject& o : r.objects)
                fields.push_back({"object size", o.sizeAt});
            for (const auto& field : fields)
                for (uint32_t value : {0x7FFFFFFFu, 0xFFFFFFFFu, 0x80000000u, 0x10000000u, 0x00FFFFFFu, 1u, 0u})
                {
                    dynamic_array<uint8_t> damaged = good;
                    uint8_t b[4];
                    memcpy(b, &value, 4);
                    if (big)
                        std::reverse(b, b + 4);
                    memcpy(&damaged[field.second], b, 4);
                    check(damaged, field.first + " = " + std::to_string(value));
                }
            // The file cut at every byte of its header and metadata and through its data.
            for (size_t cut = 0; cut < good.size(); cut += cut < 20 + r.metadataSize + 64 ? 1 : 997)
            {
                dynamic_array<uint8_t> damaged(kMemTempAlloc);
                damaged.assign(good.begin(), good.begin() + cut);
                check(damaged, "cut at " + std::to_string(cut));
            }
            for (const std::string& w : wrong)
                ADD_FAILURE() << w;
            EXPECT_GT(refused, rows / 2);
            // A lying count's zero-filled arrays are instrumented stores under the thread checker:
            // the slowest file took 0.58 s of processor time there (10-32 ms in the plain build).
            EXPECT_LT(slowest, 50.0 * (testsupport::kSlowBuild > 1.0 ? 4.0 * testsupport::kSlowBuild : 1.0));
            const uint64_t residentAfter = sw::ResidentBytes();
            // The sanitizers' allocators hold freed memory back on purpose: bounded only without them.
            if (testsupport::kSlowBuild == 1.0)
            {
                EXPECT_LT(residentAfter, residentBefore + (16u << 20));
            }
            std::printf("[walk] %zu damaged files: %zu refused, %zu objects read the same, %zu with fields left "
                        "unread, %zu files read by other alignment flags, slowest %.2f ms, resident %.1f -> %.1f MiB\n",
                        rows, refused, readSame, readDefaulted, followedAlignment, slowest, double(residentBefore) / 1048576.0,
                        double(residentAfter) / 1048576.0);
        }
}
