#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <unistd.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/SerializedFile.h"
#include "tools/content/SerializedFileWriter.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TypeTree.h"
#include "tests/engine/object/serialize/SerializeTestSupport.h"

namespace
{
// Holds one opened file and the bytes it reads from.
struct OpenedFile
{
    dynamic_array<uint8_t> bytes;
    SerializedFile* file = nullptr;
    int result = -99;

    int Open(uint32_t options = 0, int64_t readable = -1)
    {
        file = QUARN_NEW(SerializedFile, kMemSerialization)();
        MemoryCacheReader* reader = QUARN_NEW(MemoryCacheReader, kMemSerialization)(bytes);
        result = file->InitializeRead(reader, true, "test.assets", options, 0, readable);
        return result;
    }
    ~OpenedFile()
    {
        if (file != nullptr)
            file->Release();
    }
};

RefHolder* MakeHolder(int32_t value, const char* name)
{
    RefHolder* h = QUARN_NEW(RefHolder, kMemBaseObject)(kMemBaseObject);
    h->m_Value = value;
    h->m_Name = name;
    return h;
}

void WriteSample(dynamic_array<uint8_t>& out, bool typeTrees, const char* version = nullptr, int objects = 3)
{
    SerializedFileWriter writer;
    writer.SetWriteTypeTrees(typeTrees);
    if (version != nullptr)
        writer.SetEngineVersion(version);
    RefHolder* holders[8];
    for (int i = 0; i < objects; ++i)
    {
        holders[i] = MakeHolder(100 + i, i == 1 ? "second" : "x");
        writer.AddObject(1 + 4 * i, *holders[i]);
    }
    uint32_t guid[4] = {1, 2, 3, 4};
    writer.AddExternal("library/other.assets", guid, 2);
    ASSERT_TRUE(writer.Write(out));
    for (int i = 0; i < objects; ++i)
        QUARN_DELETE(holders[i], kMemBaseObject);
}

void SetBE32(dynamic_array<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
}
} // namespace

TEST(SerializedFile, WrittenFileRoundTripsWithAndWithoutTypeTrees)
{
    for (bool trees : {true, false})
    {
        OpenedFile f;
        WriteSample(f.bytes, trees);
        ASSERT_EQ(f.Open(), 0) << trees;
        EXPECT_EQ(f.file->GetVersion(), 17);
        EXPECT_EQ(f.file->HasTypeTrees(), trees);
        EXPECT_EQ(f.file->GetTargetPlatform(), 9);
        ASSERT_EQ(f.file->GetObjects().size(), 3u);
        ASSERT_EQ(f.file->GetExternalRefs().size(), 1u);
        EXPECT_EQ(f.file->GetExternalRefs()[0].pathName, "library/other.assets");
        EXPECT_EQ(f.file->GetExternalRefs()[0].guid[2], 3u);
        EXPECT_EQ(f.file->FindObject(2), nullptr);
        ASSERT_NE(f.file->FindObject(5), nullptr);

        RefHolder* target = MakeHolder(0, "");
        const TypeTree* stored = nullptr;
        std::string log = CaptureLogOf([&] { f.file->ReadObject(5, true, *target, &stored); });
        EXPECT_EQ(log.find("Mismatched"), std::string::npos) << log;
        EXPECT_EQ(target->m_Value, 101);
        EXPECT_EQ(target->m_Name, "second");
        EXPECT_TRUE(target->IsPersistent());
        EXPECT_EQ(stored != nullptr, trees);

        const Type* type = nullptr;
        SerializedFile::LocalSerializedObjectIdentifier script;
        MemLabelId label;
        ASSERT_TRUE(f.file->GetProduceData(9, type, script, label));
        EXPECT_EQ(type, RefHolder::GetTypeStatic());
        EXPECT_EQ(script.localSerializedFileIndex, -1);
        EXPECT_FALSE(f.file->GetProduceData(8, type, script, label));
        dynamic_array<int64_t> ids;
        f.file->GetAllFileIDs(ids);
        ASSERT_EQ(ids.size(), 3u);
        EXPECT_EQ(ids[2], 9);
        QUARN_DELETE(target, kMemBaseObject);
    }
}

// Every version the writer makes, in both byte orders, with and without trees, reads back the
// same objects; a type tree read over big-endian data swaps as the plain reader does.
TEST(SerializedFile, VersionsAndByteOrdersRoundTrip)
{
    for (int version = 12; version <= 17; ++version)
        for (bool bigEndian : {false, true})
            for (bool trees : {true, false})
            {
                SCOPED_TRACE(testing::Message() << "version " << version << " big " << bigEndian << " trees " << trees);
                OpenedFile f;
                SerializedFileWriter writer;
                ASSERT_TRUE(writer.SetVersion(version));
                writer.SetBigEndian(bigEndian);
                writer.SetWriteTypeTrees(trees);
                RefHolder* a = MakeHolder(-123456, "first name");
                OtherHolder* b = QUARN_NEW(OtherHolder, kMemBaseObject)(kMemBaseObject);
                b->m_Value = 0x7A0B0C0D;
                b->m_Name = "abc";
                writer.AddObject(3, *a);
                writer.AddObject(8, *b);
                uint32_t guid[4] = {9, 8, 7, 6};
                writer.AddExternal("ext.assets", guid, 3);
                ASSERT_TRUE(writer.Write(f.bytes));
                QUARN_DELETE(a, kMemBaseObject);
                QUARN_DELETE(b, kMemBaseObject);
                ASSERT_EQ(f.Open(), 0);
                EXPECT_EQ(f.file->GetVersion(), version);
                EXPECT_EQ(f.file->IsBigEndian(), bigEndian);
                EXPECT_EQ(f.file->HasTypeTrees(), trees || version < 13);
                ASSERT_EQ(f.file->GetExternalRefs().size(), 1u);
                EXPECT_EQ(f.file->GetExternalRefs()[0].guid[0], 9u);
                EXPECT_EQ(f.file->GetExternalRefs()[0].type, 3);
                EXPECT_EQ(f.file->GetTypeOfObject(8), OtherHolder::GetTypeStatic());
                for (bool forceTree : {false, true})
                {
                    if (forceTree)
                    {
                        // Taken as different from the running code: read through the stored tree.
                        for (const SerializedFile::SerializedType& t : f.file->GetTypes())
                            const_cast<SerializedFile::SerializedType&>(t).m_EqualState = 1;
                        if (!f.file->HasTypeTrees())
                            continue;
                    }
                    RefHolder* ra = MakeHolder(0, "");
                    RefHolder* rb = MakeHolder(0, "");
                    bool viaTree = false;
                    std::string log = CaptureLogOf([&] {
                        viaTree = f.file->ReadObject(3, false, *ra);
                        f.file->ReadObject(8, false, *rb);
                    });
                    EXPECT_EQ(viaTree, forceTree);
                    EXPECT_EQ(log.find("Mismatched"), std::string::npos) << log;
                    EXPECT_EQ(ra->m_Value, -123456);
                    EXPECT_EQ(ra->m_Name, "first name") << log;
                    EXPECT_EQ(rb->m_Value, 0x7A0B0C0D);
                    EXPECT_EQ(rb->m_Name, "abc");
                    QUARN_DELETE(ra, kMemBaseObject);
                    QUARN_DELETE(rb, kMemBaseObject);
                }
            }
    SerializedFileWriter writer;
    EXPECT_FALSE(writer.SetVersion(11));
    EXPECT_FALSE(writer.SetVersion(18));
}

TEST(SerializedFile, TypeTreeUsedOnlyWhenLayoutDiffers)
{
    OpenedFile f;
    WriteSample(f.bytes, true);
    ASSERT_EQ(f.Open(), 0);
    RefHolder* target = MakeHolder(0, "");
    // Same layout as the running code: read with the plain binary transfer.
    EXPECT_FALSE(f.file->ReadObject(1, false, *target));
    EXPECT_EQ(f.file->GetTypes()[0].m_EqualState, 0);
    EXPECT_EQ(target->m_Value, 100);
    QUARN_DELETE(target, kMemBaseObject);
}

TEST(SerializedFile, HeaderResults)
{
    OpenedFile newer;
    WriteSample(newer.bytes, true);
    SetBE32(newer.bytes, 8, 18);
    EXPECT_EQ(newer.Open(), 1);

    OpenedFile v1;
    WriteSample(v1.bytes, true);
    SetBE32(v1.bytes, 8, 1);
    EXPECT_EQ(v1.Open(), -1);

    OpenedFile shortFile;
    shortFile.bytes.resize(19);
    EXPECT_EQ(shortFile.Open(), -1);

    OpenedFile badEndian;
    WriteSample(badEndian.bytes, true);
    badEndian.bytes[16] = 2;
    EXPECT_EQ(badEndian.Open(), -1);

    // A readable size smaller than the header's file size.
    OpenedFile limited;
    WriteSample(limited.bytes, true);
    EXPECT_EQ(limited.Open(0, int64_t(limited.bytes.size()) - 1), -1);
}

TEST(SerializedFile, EngineVersionCheckWithoutTypeTrees)
{
    struct Case
    {
        const char* version;
        uint32_t options;
        int expected;
    } cases[] = {
        {"1207.3.15f2", 0, 0},
        {"1.0.0", 0, -1},
        {"1.0.0", kIsBuiltinResourcesFile, 0},
        {"anything\n2", 0, 0},
        {"anything\n3", 0, -1},
    };
    for (const Case& c : cases)
    {
        OpenedFile f;
        WriteSample(f.bytes, false, c.version);
        std::string log = CaptureLogOf([&] { f.Open(c.options); });
        EXPECT_EQ(f.result, c.expected) << c.version;
        if (c.expected != 0)
        {
            EXPECT_NE(log.find("Invalid serialized file version. File: \"test.assets\". Expected version: "
                               "1207.3.15f2. Actual version: "),
                      std::string::npos)
                << log;
        }
    }
}

TEST(SerializedFile, OtherTargetPlatformIsRefused)
{
    OpenedFile f;
    SerializedFileWriter writer;
    writer.SetTargetPlatform(13);
    ASSERT_TRUE(writer.Write(f.bytes));
    std::string log = CaptureLogOf([&] { f.Open(); });
    EXPECT_EQ(f.result, -1);
    EXPECT_NE(log.find("File's Build target is: 13"), std::string::npos);
}

TEST(SerializedFile, CorruptTablesMakeTheFileInvalid)
{
    OpenedFile base;
    WriteSample(base.bytes, false, nullptr, 1);
    ASSERT_EQ(base.Open(), 0);
    uint32_t metadataSize = (uint32_t(base.bytes[0]) << 24) | (uint32_t(base.bytes[1]) << 16) |
                            (uint32_t(base.bytes[2]) << 8) | base.bytes[3];
    // Layout of this file's metadata: version text, platform, flag, type count, one type of
    // 4+1+2+16 bytes, object count, then the aligned object entry.
    size_t text = strlen(GetSerializedFileEngineVersion()) + 1;
    size_t objectCountAt = 20 + text + 4 + 1 + 4 + 23;
    size_t entry = 20 + ((objectCountAt + 4 - 20 + 3) & ~size_t(3));
    uint32_t storedSize, storedType;
    memcpy(&storedSize, base.bytes.data() + entry + 12, 4);
    memcpy(&storedType, base.bytes.data() + entry + 16, 4);
    ASSERT_EQ(storedSize, base.file->GetObjects()[0].byteSize);
    ASSERT_EQ(storedType, 0u);
    {
        OpenedFile f;
        f.bytes = base.bytes;
        uint32_t* size = reinterpret_cast<uint32_t*>(f.bytes.data() + entry + 12);
        *size = 0x7FFFFFFF; // byte size past the file
        EXPECT_EQ(f.Open(), -1);
    }
    {
        OpenedFile f;
        f.bytes = base.bytes;
        uint32_t* type = reinterpret_cast<uint32_t*>(f.bytes.data() + entry + 16);
        *type = 7; // type index beyond the types
        EXPECT_EQ(f.Open(), -1);
    }
    {
        // One spare byte at the end of the metadata block.
        OpenedFile f;
        f.bytes = base.bytes;
        SetBE32(f.bytes, 0, metadataSize + 1);
        EXPECT_EQ(f.Open(), -1);
    }
}

// The values of every object entry are checked, not only the first one's: identifiers must
// ascend, and each object must lie in the data.
TEST(SerializedFile, EveryObjectEntryIsChecked)
{
    OpenedFile base;
    WriteSample(base.bytes, false, nullptr, 3);
    ASSERT_EQ(base.Open(), 0);
    ASSERT_EQ(base.file->GetObjects().size(), 3u);
    size_t text = strlen(GetSerializedFileEngineVersion()) + 1;
    size_t objectCountAt = 20 + text + 4 + 1 + 4 + 23;
    size_t first = 20 + ((objectCountAt + 4 - 20 + 3) & ~size_t(3));
    // Entries of 20 bytes follow each other aligned: identifier, start, size, type.
    const size_t last = first + 2 * 20;
    int64_t lastID;
    memcpy(&lastID, base.bytes.data() + last, 8);
    ASSERT_EQ(lastID, base.file->GetObjects()[2].localIdentifierInFile);
    struct Case
    {
        const char* what;
        size_t at;
        uint64_t value;
        size_t width;
    };
    const Case cases[] = {
        {"identifier equal to the one before", last, uint64_t(base.file->GetObjects()[1].localIdentifierInFile), 8},
        {"identifier below the one before", last, 1, 8},
        {"start past 32 bits with the data offset", last + 8, 0xFFFFFFF0u, 4},
        {"size past the data", last + 12, 0x00100000u, 4},
        {"type index beyond the types", last + 16, 1, 4},
    };
    for (const Case& c : cases)
    {
        OpenedFile f;
        f.bytes = base.bytes;
        memcpy(f.bytes.data() + c.at, &c.value, c.width);
        EXPECT_EQ(f.Open(), -1) << c.what;
    }
    // An empty table has no entry to align: what follows it starts right after the count.
    for (bool trees : {false, true})
    {
        OpenedFile empty;
        WriteSample(empty.bytes, trees, nullptr, 0);
        EXPECT_EQ(empty.Open(), 0) << trees;
        EXPECT_EQ(empty.file->GetObjects().size(), 0u);
        EXPECT_EQ(empty.file->GetExternalRefs().size(), 1u);
    }
}

// Objects never share bytes: an entry claiming another's bytes, whole or in part, makes the
// file invalid (a small file could otherwise load one large object many times over).
TEST(SerializedFile, ObjectsSharingBytesMakeTheFileInvalid)
{
    OpenedFile base;
    WriteSample(base.bytes, false, nullptr, 3);
    ASSERT_EQ(base.Open(), 0);
    size_t text = strlen(GetSerializedFileEngineVersion()) + 1;
    size_t objectCountAt = 20 + text + 4 + 1 + 4 + 23;
    size_t first = 20 + ((objectCountAt + 4 - 20 + 3) & ~size_t(3));
    auto field = [&](int entry, int offset) {
        uint32_t v;
        memcpy(&v, base.bytes.data() + first + size_t(entry) * 20 + size_t(offset), 4);
        return v;
    };
    const uint32_t start0 = field(0, 8), size0 = field(0, 12), start1 = field(1, 8), size1 = field(1, 12);
    ASSERT_GT(size1, 1u);
    struct Case
    {
        const char* what;
        uint32_t start, size; // for the last entry
        bool valid;
        // The last entry keeps its bytes and trades them with the entry before it instead.
        bool trade = false;
    } cases[] = {
        {"the same bytes as the object before", start1, size1, false},
        {"starting inside the object before", start1 + 1, 1, false},
        {"ending inside the object before", start1 - 1, 2, false},
        {"the first object's bytes (not next to it in the table)", start0, size0, false},
        {"an empty object at another's start", start1, 0, true},
        {"right after the object before", start1 + size1, 1, true},
        {"covering both objects before it", start0, start1 + size1 - start0, false},
        {"the start of the object before, longer", start1, size1 + 1, false},
        {"trading bytes with the object before (the table out of the bytes' order)", 0, 0, true, true},
    };
    for (const Case& c : cases)
    {
        OpenedFile f;
        f.bytes = base.bytes;
        memcpy(f.bytes.data() + first + 40 + 8, &c.start, 4);
        memcpy(f.bytes.data() + first + 40 + 12, &c.size, 4);
        if (c.trade)
        {
            memcpy(f.bytes.data() + first + 40 + 8, &start1, 4);
            memcpy(f.bytes.data() + first + 40 + 12, &size1, 4);
            const uint32_t start2 = field(2, 8), size2 = field(2, 12);
            memcpy(f.bytes.data() + first + 20 + 8, &start2, 4);
            memcpy(f.bytes.data() + first + 20 + 12, &size2, 4);
        }
        int opened = 1;
        std::string log = CaptureLogOf([&] { opened = f.Open(); });
        EXPECT_EQ(opened, c.valid ? 0 : -1) << c.what;
        EXPECT_EQ(log.find("two objects share bytes") != std::string::npos, !c.valid) << c.what;
    }
}

// Every truncation and many single-byte corruptions are refused or read safely.
TEST(SerializedFile, TruncatedAndCorruptFilesNeverReadOutOfBounds)
{
    dynamic_array<uint8_t> good;
    WriteSample(good, true);
    for (size_t n = 0; n < good.size(); n += 3)
    {
        OpenedFile f;
        f.bytes.assign(good.begin(), good.begin() + n);
        EXPECT_EQ(f.Open(), -1) << n;
    }
    uint32_t state = 12345;
    CaptureLogOf([&] {
        for (int round = 0; round < 400; ++round)
        {
            OpenedFile f;
            f.bytes = good;
            for (int k = 0; k < 3; ++k)
            {
                state = state * 1103515245u + 12345u;
                size_t at = (state >> 8) % f.bytes.size();
                f.bytes[at] = uint8_t(state >> 24);
            }
            if (f.Open() == 0)
            {
                for (const SerializedFile::ObjectInfo& info : f.file->GetObjects())
                {
                    RefHolder* target = MakeHolder(0, "");
                    f.file->ReadObject(info.localIdentifierInFile, false, *target);
                    QUARN_DELETE(target, kMemBaseObject);
                }
            }
        }
    });
}

namespace
{
// Sets the file layers up and makes an empty temporary file; the caller removes it.
std::string MakeTemporaryFile()
{
    CreateFileSystem();
    CreateAsyncReadManager();
    char path[] = "/tmp/sfileXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return std::string();
    close(fd);
    return path;
}
} // namespace

TEST(SerializedFile, OpensThroughTheFileSystem)
{
    const std::string temporary = MakeTemporaryFile();
    ASSERT_FALSE(temporary.empty());
    const char* path = temporary.c_str();
    SerializedFileWriter writer;
    RefHolder* h = MakeHolder(77, "disk");
    writer.AddObject(3, *h);
    ASSERT_TRUE(writer.WriteToFile(path));
    SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
    ASSERT_EQ(file->InitializeRead(path, kSerializedFileCacheSize, 0), 0);
    RefHolder* target = MakeHolder(0, "");
    file->ReadObject(3, false, *target);
    EXPECT_EQ(target->m_Value, 77);
    EXPECT_EQ(target->m_Name, "disk");
    file->Release();
    QUARN_DELETE(target, kMemBaseObject);
    QUARN_DELETE(h, kMemBaseObject);
    unlink(path);

    SerializedFile* missing = QUARN_NEW(SerializedFile, kMemSerialization)();
    EXPECT_EQ(missing->InitializeRead("/tmp/no-such-serialized-file", kSerializedFileCacheSize, 0), -1);
    missing->Release();
    DestroyAsyncReadManager();
    DestroyFileSystem();
}

namespace
{
// A version 15 file built byte by byte: objects name their class, not a type index.
void BuildVersion15(dynamic_array<uint8_t>& out, uint32_t typeField, int16_t objectClass, dynamic_array<uint8_t>& data)
{
    dynamic_array<uint8_t> meta;
    auto put = [&](const void* p, size_t n) { meta.insert(meta.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
    auto put32 = [&](uint32_t v) { put(&v, 4); };
    put(GetSerializedFileEngineVersion(), strlen(GetSerializedFileEngineVersion()) + 1);
    put32(9);
    meta.push_back(0); // no type trees
    put32(1);          // one type
    put32(1);          // class id 1
    for (int i = 0; i < 4; ++i)
        put32(0); // old type hash
    put32(1);     // one object
    while (meta.size() % 4 != 0)
        meta.push_back(0);
    int64_t local = 6;
    put(&local, 8);
    put32(0);
    put32(uint32_t(data.size()));
    put32(typeField);
    put(&objectClass, 2);
    int16_t script = -1;
    put(&script, 2);
    meta.push_back(0); // stripped
    put32(0);          // script types
    put32(0);          // externals
    meta.push_back(0); // user information
    size_t dataOffset = (20 + meta.size() + 15) & ~size_t(15);
    out.clear();
    out.resize_initialized(dataOffset + data.size(), 0);
    SetBE32(out, 0, uint32_t(meta.size()));
    SetBE32(out, 4, uint32_t(out.size()));
    SetBE32(out, 8, 15);
    SetBE32(out, 12, uint32_t(dataOffset));
    memcpy(out.data() + 20, meta.data(), meta.size());
    memcpy(out.data() + dataOffset, data.data(), data.size());
}
} // namespace

// Many small objects read from disk: following ones share the block the file keeps lent, some
// straddle the cache blocks, the order of reads does not matter, and an object whose stored
// name length reaches past its own bytes is refused without disturbing its neighbours.
TEST(SerializedFile, SmallObjectsFromDiskAcrossBlocks)
{
    const std::string temporary = MakeTemporaryFile();
    ASSERT_FALSE(temporary.empty());
    const char* path = temporary.c_str();
    const int kCount = 300;
    const int kBad = 150;
    auto nameOf = [](int i) { return std::string(size_t(i * 37 % 200), char('a' + i % 26)); };
    OpenedFile image;
    {
        SerializedFileWriter writer;
        dynamic_array<RefHolder*> holders(kMemTempAlloc);
        for (int i = 0; i < kCount; ++i)
        {
            holders.push_back(MakeHolder(i * 7, nameOf(i).c_str()));
            writer.AddObject(i + 1, *holders.back());
        }
        ASSERT_TRUE(writer.Write(image.bytes));
        for (RefHolder* h : holders)
            QUARN_DELETE(h, kMemBaseObject);
    }
    ASSERT_EQ(image.Open(), 0);
    int straddling = 0;
    for (const SerializedFile::ObjectInfo& info : image.file->GetObjects())
        straddling += info.byteStart / kSerializedFileCacheSize !=
                      (info.byteStart + info.byteSize - 1) / kSerializedFileCacheSize;
    EXPECT_GT(straddling, 2);
    // The name's length follows the value and two references (4 + 12 + 12 bytes).
    uint32_t badAt = image.file->GetObjects()[kBad - 1].byteStart + 28;
    int32_t huge = 0x7FFFFFF0;
    memcpy(image.bytes.data() + badAt, &huge, 4);
    FILE* f = fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(image.bytes.data(), 1, image.bytes.size(), f), image.bytes.size());
    fclose(f);

    SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
    ASSERT_EQ(file->InitializeRead(path, kSerializedFileCacheSize, 0), 0);
    for (size_t readAhead : {size_t(0), size_t(1) << 20})
        for (bool backwards : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "read-ahead " << readAhead << " backwards " << backwards);
            file->SetSequentialReadAhead(readAhead);
            for (int k = 0; k < kCount; ++k)
            {
                int i = backwards ? kCount - 1 - k : k;
                RefHolder* target = MakeHolder(-1, "old");
                std::string log = CaptureLogOf([&] { file->ReadObject(i + 1, false, *target); });
                EXPECT_EQ(target->m_Value, i * 7) << i;
                if (i + 1 == kBad)
                {
                    EXPECT_EQ(CountOccurrences(log, "[Position out of bounds!]"), 1) << log;
                    EXPECT_NE(log.find("Mismatched serialization"), std::string::npos) << log;
                    EXPECT_EQ(target->m_Name, "");
                }
                else
                {
                    EXPECT_EQ(log, "") << i;
                    EXPECT_EQ(std::string(target->m_Name.c_str()), nameOf(i)) << i;
                }
                QUARN_DELETE(target, kMemBaseObject);
            }
            file->SetSequentialReadAhead(0);
        }
    file->Release();
    unlink(path);
    DestroyAsyncReadManager();
    DestroyFileSystem();
}

TEST(SerializedFile, Version15ObjectEntries)
{
    RefHolder* source = MakeHolder(55, "old");
    dynamic_array<uint8_t> data;
    WriteObjectToBuffer(*source, data, kSerializedFileData);
    QUARN_DELETE(source, kMemBaseObject);
    {
        OpenedFile f;
        BuildVersion15(f.bytes, 1, 1, data);
        ASSERT_EQ(f.Open(), 0);
        ASSERT_EQ(f.file->GetObjects().size(), 1u);
        EXPECT_EQ(f.file->GetTypeOfObject(6), RefHolder::GetTypeStatic());
        RefHolder* target = MakeHolder(0, "");
        f.file->ReadObject(6, false, *target);
        EXPECT_EQ(target->m_Value, 55);
        EXPECT_EQ(target->m_Name, "old");
        QUARN_DELETE(target, kMemBaseObject);
    }
    {
        // An unknown stored class maps to type 0; the object's own class id 0xFFFF is -1,
        // which differs from the type's class and gives a new type with no class.
        OpenedFile f;
        BuildVersion15(f.bytes, 77, int16_t(-1), data);
        ASSERT_EQ(f.Open(), 0);
        EXPECT_EQ(f.file->GetTypeOfObject(6), nullptr);
        EXPECT_EQ(f.file->GetTypes().size(), 2u);
        EXPECT_FALSE(f.file->GetTypes()[1].m_CompareAllowed);
    }
}
