#include <gtest/gtest.h>
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/StreamingInfo.h"
#include "tests/engine/object/serialize/SerializeTestSupport.h"

namespace
{
struct Element
{
    core::string m_Label;
    uint8_t m_Small = 0;
    static const char* GetTypeString() { return "Element"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Label);
        TRANSFER(m_Small);
        transfer.Align();
    }
};

struct OldLayout
{
    int32_t m_Count = 0;
    uint8_t m_Gone = 0;
    float m_Speed = 0;
    core::string m_Position;
    dynamic_array<int16_t> m_Shorts;
    dynamic_array<Element> m_Elements;
    uint8_t m_Byte = 0;
    int16_t m_Class = 0;
    PPtr<Object> m_Ref;
    static const char* GetTypeString() { return "Layout"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Count);
        TRANSFER(m_Gone);
        transfer.Align();
        TRANSFER(m_Speed);
        TRANSFER(m_Position);
        TRANSFER(m_Shorts);
        transfer.Align();
        TRANSFER(m_Elements);
        TRANSFER(m_Byte);
        transfer.Align();
        TRANSFER(m_Class);
        transfer.Align();
        TRANSFER(m_Ref);
    }
};

// Fields reordered, one removed, one added, one renamed and several retyped.
struct NewLayout
{
    const Type* m_Class = &TypeStorage::Transform;
    int8_t m_Byte = 0;
    dynamic_array<Element> m_Elements;
    dynamic_array<int32_t> m_Shorts;
    core::string m_AnchoredPosition;
    double m_Speed = 0;
    float m_Count = 0;
    int32_t m_Added = 42;
    PPtr<Object> m_Ref;
    static const char* GetTypeString() { return "Layout"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Byte, "m_Byte");
        TRANSFER(m_Elements);
        TRANSFER(m_Shorts);
        TRANSFER(m_AnchoredPosition);
        TRANSFER(m_Speed);
        TRANSFER(m_Count);
        TRANSFER(m_Added);
        TRANSFER(m_Ref);
        // Basic-typed read of a "Type*": only through the registered conversions.
        ConversionFunction converter;
        int r = transfer.BeginTransfer("m_Class", "Type*", &converter, 0);
        if (r != 0)
        {
            if (r < 0 && converter != nullptr)
                converter(&m_Class, transfer);
            transfer.EndTransfer();
        }
    }
};

OldLayout MakeOld()
{
    OldLayout o;
    o.m_Count = 7;
    o.m_Gone = 3;
    o.m_Speed = 2.5f;
    o.m_Position = "over there";
    for (int16_t v : {int16_t(-2), int16_t(300), int16_t(5)})
        o.m_Shorts.push_back(v);
    const char* labels[] = {"a", "bbbbb", "", "longer than a block? no, but long enough", "e"};
    for (int i = 0; i < 5; ++i)
    {
        Element e;
        e.m_Label = labels[i];
        e.m_Small = uint8_t(10 + i);
        o.m_Elements.push_back(e);
    }
    o.m_Byte = 200;
    o.m_Class = -1;
    o.m_Ref = PPtr<Object>(555);
    return o;
}

class TypeTreeRead : public ::testing::TestWithParam<bool>
{
};
struct Abc
{
    int32_t a = 1, b = 2, c = 3;
    core::string s;
    static const char* GetTypeString() { return "Abc"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        TRANSFER(a);
        TRANSFER(b);
        TRANSFER(c);
        TRANSFER(s);
    }
};

struct Rect
{
    float x = 0;
    int version = 1;
    static const char* GetTypeString() { return "Rectf"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(version);
        TRANSFER(x);
    }
};

struct Stored
{
    uint8_t u8 = 200;
    uint8_t u8b = 200;
    int16_t classID = 4; // Transform
    int16_t unknown = 30000;
    uint64_t big = 0x1FFFFFFFFull;
    int32_t negative = -5;
    static const char* GetTypeString() { return "Conv"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        TRANSFER(u8);
        TRANSFER(u8b);
        TRANSFER(classID);
        TRANSFER(unknown);
        transfer.Align();
        TRANSFER(big);
        TRANSFER(negative);
    }
};

struct OldInfo
{
    uint32_t offset = 1024, size = 4096;
    static const char* GetTypeString() { return "StreamingInfo"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        TRANSFER(offset);
        TRANSFER(size);
    }
};

struct Holder
{
    OldInfo m_Stream;
    static const char* GetTypeString() { return "Holder"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        TRANSFER(m_Stream);
    }
};

struct Reader
{
    StreamingInfo m_Stream;
    uint32_t typelessSize = 99;
    static const char* GetTypeString() { return "Holder"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        TransferStreamingInfo(transfer, m_Stream, "m_Stream");
        transfer.TransferTypeless(&typelessSize, "image data");
        transfer.TransferTypelessData(typelessSize, nullptr);
    }
};

struct Blob
{
    dynamic_array<uint8_t> bytes;
    int32_t after = 0;
    static const char* GetTypeString() { return "Blob"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        uint32_t n = uint32_t(bytes.size());
        transfer.TransferTypeless(&n, "image data");
        if (transfer.IsReading())
            bytes.resize_initialized(n);
        transfer.TransferTypelessData(n, bytes.data());
        TRANSFER(after);
    }
};

struct OnlyRef
{
    PPtr<Object> m_Ref;
    static const char* GetTypeString() { return "Layout"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        TRANSFER(m_Ref);
    }
};
} // namespace

TEST_P(TypeTreeRead, ChangedLayoutReadFieldByField)
{
    const bool swap = GetParam();
    RegisterFieldRename("Layout", "m_Position", "m_AnchoredPosition");
    OldLayout old = MakeOld();
    TypeTree stored;
    BuildTree(old, stored);
    dynamic_array<uint8_t> data =
        swap ? WriteValue<SwappedBinaryWriteTransfer>(old) : WriteValue<BinaryWriteTransfer>(old);

    NewLayout now;
    ASSERT_TRUE(ReadWithTree(stored, data, now, swap ? uint32_t(kSwapEndianess) : 0u));
    EXPECT_EQ(now.m_Count, 7.0f);          // int -> float
    EXPECT_EQ(now.m_Speed, 2.5);           // float -> double
    EXPECT_STREQ(now.m_AnchoredPosition.c_str(), "over there"); // renamed
    ASSERT_EQ(now.m_Shorts.size(), 3u);    // SInt16 elements -> int, one by one
    EXPECT_EQ(now.m_Shorts[0], -2);
    EXPECT_EQ(now.m_Shorts[1], 300);
    ASSERT_EQ(now.m_Elements.size(), 5u);  // variable-size elements
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_STREQ(now.m_Elements[i].m_Label.c_str(), old.m_Elements[i].m_Label.c_str()) << i;
        EXPECT_EQ(now.m_Elements[i].m_Small, old.m_Elements[i].m_Small) << i;
    }
    EXPECT_EQ(now.m_Byte, -56);            // UInt8 200 -> SInt8
    EXPECT_EQ(now.m_Class, nullptr);       // SInt16 -1 -> no type
    EXPECT_EQ(now.m_Added, 42);            // not stored: unchanged
    EXPECT_EQ(now.m_Ref.GetInstanceID(), 555);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, TypeTreeRead, ::testing::Values(false, true));

TEST(TypeTreeReadTransfer, SearchOrderRenamesAndMismatches)
{
    Abc stored;
    stored.s = "text";
    TypeTree tree;
    BuildTree(stored, tree);
    dynamic_array<uint8_t> data = WriteValue<BinaryWriteTransfer>(stored);

    MemoryCacheReader cacher(data);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, data.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, data.size());
    ASSERT_EQ(transfer.BeginTransfer("Base", "Abc", nullptr, 0), 1);
    int32_t v = 0;
    ConversionFunction converter;
    // c by the forward search, then a by the full search.
    ASSERT_EQ(transfer.BeginTransfer("c", "int", &converter, 0), 2);
    transfer.TransferBasicData(v);
    transfer.EndTransfer();
    EXPECT_EQ(v, 3);
    ASSERT_EQ(transfer.BeginTransfer("a", "int", &converter, 0), 2);
    transfer.TransferBasicData(v);
    transfer.EndTransfer();
    EXPECT_EQ(v, 1);
    // A stored int read as float has a converter; a stored string read as int has none.
    EXPECT_EQ(transfer.BeginTransfer("b", "float", &converter, 0), -1);
    EXPECT_NE(converter, nullptr);
    transfer.EndTransfer();
    EXPECT_EQ(transfer.BeginTransfer("s", "int", &converter, 0), -1);
    EXPECT_EQ(converter, nullptr);
    transfer.EndTransfer();
    EXPECT_EQ(transfer.BeginTransfer("missing", "int", &converter, 0), 0);
    EXPECT_FALSE(transfer.DidReadLastProperty());
    // An instance rename table applies for this read only.
    FieldRenameTable renames;
    renames.Add("Abc", "b", "bee");
    transfer.SetRenameTable(&renames);
    ASSERT_EQ(transfer.BeginTransfer("bee", "int", &converter, 0), 2);
    transfer.TransferBasicData(v);
    transfer.EndTransfer();
    EXPECT_EQ(v, 2);
    transfer.EndTransfer();
    transfer.GetCachedReader().End();

    // A root of another name logs and reads on.
    TypeTreeReadTransfer other;
    other.InitRead(tree.Root(), 0, data.size(), 0);
    other.GetCachedReader().InitRead(cacher, 0, data.size());
    std::string log = CaptureLogOf([&] { EXPECT_EQ(other.BeginTransfer("Root", "Abc", nullptr, 0), 1); });
    EXPECT_NE(log.find("name != m_OldBaseType.Name()"), std::string::npos);
    other.EndTransfer();
    other.GetCachedReader().End();
}

// A string read through the tree gets exactly its stored length as capacity.
TEST(TypeTreeReadTransfer, StringReadIntoItsExactLength)
{
    Abc stored;
    stored.s = "a name of twenty-one";
    TypeTree tree;
    BuildTree(stored, tree);
    dynamic_array<uint8_t> data = WriteValue<BinaryWriteTransfer>(stored);
    Abc back;
    ASSERT_TRUE(ReadWithTree(tree, data, back, 0u));
    EXPECT_STREQ(back.s.c_str(), "a name of twenty-one");
    EXPECT_EQ(back.s.capacity(), back.s.size());
}

TEST(TypeTreeReadTransfer, VersionsAndSwappedCounts)
{
    Rect stored;
    TypeTree tree;
    BuildTree(stored, tree);
    dynamic_array<uint8_t> data = WriteValue<BinaryWriteTransfer>(stored);
    MemoryCacheReader cacher(data);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, data.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, data.size());
    transfer.BeginTransfer("Base", "Rectf", nullptr, 0);
    transfer.SetVersion(2);
    EXPECT_FALSE(transfer.IsCurrentVersion());
    EXPECT_TRUE(transfer.IsVersion(1));
    EXPECT_TRUE(transfer.IsVersionAtMost(2));
    tree.GetMutableNode(0).m_Version = 3;
    EXPECT_FALSE(transfer.IsVersionAtMost(2));
    tree.GetMutableNode(0).m_Version = 2;
    EXPECT_TRUE(transfer.IsCurrentVersion());
    transfer.EndTransfer();
    transfer.GetCachedReader().End();

    // Big-endian count bytes 00 00 00 01.
    dynamic_array<int32_t> list;
    TypeTree listTree;
    BuildTree(list, listTree);
    dynamic_array<uint8_t> bytes;
    for (uint8_t b : {0, 0, 0, 1, 0, 0, 0, 9})
        bytes.push_back(b);
    ASSERT_TRUE(ReadWithTree(listTree, bytes, list, kSwapEndianess));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], 9);
}

TEST(TypeTreeReadTransfer, BasicConversionTable)
{
    Stored stored;
    TypeTree tree;
    BuildTree(stored, tree);
    dynamic_array<uint8_t> data = WriteValue<BinaryWriteTransfer>(stored);
    MemoryCacheReader cacher(data);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, data.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, data.size());
    transfer.BeginTransfer("Base", "Conv", nullptr, 0);
    auto convert = [&](const char* name, const char* type, void* out) {
        ConversionFunction converter;
        int r = transfer.BeginTransfer(name, type, &converter, 0);
        ASSERT_EQ(r, -1) << name << " " << type;
        ASSERT_NE(converter, nullptr) << name << " " << type;
        converter(out, transfer);
        transfer.EndTransfer();
    };
    int8_t s8 = 0;
    bool flag = false;
    const Type* type = nullptr;
    const Type* placeholder = nullptr;
    uint32_t u32 = 0;
    int64_t s64 = 0;
    uint16_t u16 = 0;
    convert("u8", "SInt8", &s8);
    convert("u8b", "bool", &flag);
    convert("classID", "Type*", &type);
    convert("unknown", "Type*", &placeholder);
    convert("big", "unsigned int", &u32);
    convert("negative", "SInt64", &s64);
    convert("negative", "UInt16", &u16);
    EXPECT_EQ(s8, -56);
    EXPECT_TRUE(flag);
    EXPECT_EQ(type, GetTypeRegistry()->FindTypeByClassID(4));
    EXPECT_NE(placeholder, nullptr);
    EXPECT_EQ(u32, 0xFFFFFFFFu);
    EXPECT_EQ(s64, -5);
    EXPECT_EQ(u16, 0xFFFBu);
    ConversionFunction none;
    EXPECT_EQ(transfer.BeginTransfer("big", "double", &none, 0), -1);
    EXPECT_EQ(none, nullptr);
    transfer.EndTransfer();
    transfer.EndTransfer();
    transfer.GetCachedReader().End();
}

TEST(TypeTreeReadTransfer, StreamingInfoAndTypelessData)
{
    Holder stored;
    TypeTree tree;
    BuildTree(stored, tree);
    dynamic_array<uint8_t> data = WriteValue<BinaryWriteTransfer>(stored);

    Reader now;
    now.m_Stream.path = "kept";
    ASSERT_TRUE(ReadWithTree(tree, data, now));
    EXPECT_EQ(now.m_Stream.offset, 1024u);
    EXPECT_EQ(now.m_Stream.size, 4096u);
    EXPECT_STREQ(now.m_Stream.path.c_str(), "kept");
    EXPECT_EQ(now.typelessSize, 0u);

    // Typeless data present: the bytes come from right after the stored count.
    Blob blob, blobBack;
    for (uint8_t i = 0; i < 7; ++i)
        blob.bytes.push_back(uint8_t(i * 3));
    blob.after = -9;
    TypeTree blobTree;
    BuildTree(blob, blobTree);
    dynamic_array<uint8_t> blobData = WriteValue<BinaryWriteTransfer>(blob);
    ASSERT_TRUE(ReadWithTree(blobTree, blobData, blobBack));
    ASSERT_EQ(blobBack.bytes.size(), 7u);
    EXPECT_EQ(blobBack.bytes[6], 18);
    EXPECT_EQ(blobBack.after, -9);
}

TEST(TypeTreeReadTransfer, TruncatedAndCorruptDataStayInBounds)
{
    OldLayout old = MakeOld();
    TypeTree stored;
    BuildTree(old, stored);
    dynamic_array<uint8_t> full = WriteValue<BinaryWriteTransfer>(old);
    for (size_t cut = 0; cut < full.size(); cut += 9)
    {
        dynamic_array<uint8_t> part;
        part.assign(full.data(), full.data() + cut);
        NewLayout now;
        bool ok = true;
        std::string log = CaptureLogOf([&] { ok = ReadWithTree(stored, part, now); });
        EXPECT_FALSE(ok) << cut;
        EXPECT_EQ(CountOccurrences(log, "[Position out of bounds!]"), 1) << cut;
    }
    // A huge element count inside an array that the reader only skips past.
    dynamic_array<uint8_t> corrupt = full;
    int32_t huge = 0x7FFFFFFF;
    size_t countPosition = 4 + 4 + 4 + 4 + old.m_Position.size() + 2; // m_Shorts count after padding
    countPosition = (countPosition + 3) & ~size_t(3);
    memcpy(corrupt.data() + countPosition, &huge, 4);
    OnlyRef onlyRef;
    bool ok = true;
    CaptureLogOf([&] { ok = ReadWithTree(stored, corrupt, onlyRef); });
    EXPECT_FALSE(ok);
}

// An object's arrays read through a type tree take the object's label when they have no
// storage yet; one that has storage keeps its own.
TEST(TypeTreeReadTransfer, ArraysWithoutStorageTakeTheObjectsLabel)
{
    OldLayout old = MakeOld();
    TypeTree stored;
    BuildTree(old, stored);
    dynamic_array<uint8_t> data = WriteValue<BinaryWriteTransfer>(old);
    NewLayout now;
    now.m_Shorts.reserve(1); // storage under its own label
    const MemLabelId own = now.m_Shorts.get_memory_label();
    ASSERT_NE(own, kMemAnimation);

    MemoryCacheReader cacher(data);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(stored.Root(), 0, data.size(), 0);
    transfer.SetObjectLabel(kMemAnimation);
    transfer.GetCachedReader().InitRead(cacher, 0, data.size());
    transfer.Transfer(now, "Base");
    EXPECT_FALSE(transfer.GetCachedReader().IsOutOfBounds());
    transfer.GetCachedReader().End();
    ASSERT_EQ(now.m_Elements.size(), 5u);
    EXPECT_EQ(now.m_Elements.get_memory_label(), kMemAnimation);
    ASSERT_EQ(now.m_Shorts.size(), 3u);
    EXPECT_EQ(now.m_Shorts.get_memory_label(), own);
    EXPECT_EQ(now.m_Shorts[1], 300);
}

namespace
{
const char* const kSixteenNames[16] = {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7",
                                       "f8", "f9", "f10", "f11", "f12", "f13", "f14", "f15"};
struct Leaf16
{
    int32_t v[16] = {};
    static const char* GetTypeString() { return "Leaf16"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        for (int i = 0; i < 16; ++i)
            transfer.Transfer(v[i], kSixteenNames[i]);
    }
};
// An element with 272 stored descendants.
struct Wide
{
    Leaf16 r[16];
    static const char* GetTypeString() { return "Wide"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        for (int i = 0; i < 16; ++i)
            transfer.Transfer(r[i], kSixteenNames[i]);
    }
};
struct WideHolder
{
    dynamic_array<Wide> m_List;
    int32_t m_After = 0;
    static const char* GetTypeString() { return "Holder"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_List);
        TRANSFER(m_After);
    }
};
struct AfterOnly
{
    int32_t m_After = 0;
    static const char* GetTypeString() { return "Holder"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_After);
    }
};
} // namespace

// Skipping a stored array walks its elements' stored children; a file may state an element
// that takes no bytes (or one byte) and as many elements as bytes are left. Elements of no
// bytes are walked once; the rest is charged to the object's budget.
TEST(TypeTreeReadTransfer, SkippedArraysWalkAtMostTheObjectsBudget)
{
    struct Case
    {
        const char* what;
        int32_t elementBytes; // what each element's first leaf takes (the others take none)
        int32_t count;
        bool read;
        uint64_t maxVisits;
    } cases[] = {
        {"elements of no bytes, as many as bytes left", 0, 100000, true, 1000},
        {"elements of no bytes, one of them", 0, 1, true, 1000},
        {"elements of one byte past the budget", 1, 100000, false, 0},
        {"elements of one byte within the budget", 1, 1000, true, 1000 * 273 + 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WideHolder holder;
        TypeTree stored;
        BuildTree(holder, stored);
        // The element and everything under it: variable-sized nodes of no bytes.
        bool firstLeaf = true;
        for (size_t i = 0; i < stored.GetNodeCount(); ++i)
        {
            TypeTreeIterator it(&stored, i);
            const std::string type = it.Type();
            TypeTreeNode& n = stored.GetMutableNode(i);
            if (type == "Wide" || type == "Leaf16")
                n.m_ByteSize = -1;
            else if (type == "int" && std::string(it.Name()) != "m_After" && std::string(it.Name()) != "size")
            {
                n.m_ByteSize = firstLeaf ? c.elementBytes : 0;
                firstLeaf = false;
            }
        }
        // The count, the elements' bytes, then the field after them.
        const size_t elementsEnd = 4 + size_t(c.count) * size_t(c.elementBytes);
        dynamic_array<uint8_t> data;
        data.resize_initialized(std::max(elementsEnd + 4, size_t(4) + size_t(c.count)), 0);
        memcpy(data.data(), &c.count, 4);
        const int32_t after = 77;
        memcpy(data.data() + elementsEnd, &after, 4);

        MemoryCacheReader cacher(data);
        TypeTreeReadTransfer transfer;
        transfer.InitRead(stored.Root(), 0, data.size(), 0);
        transfer.GetCachedReader().InitRead(cacher, 0, data.size());
        AfterOnly now;
        CaptureLogOf([&] { transfer.Transfer(now, "Base"); });
        const bool inBounds = !transfer.GetCachedReader().IsOutOfBounds();
        transfer.GetCachedReader().End();
        EXPECT_EQ(c.read, inBounds);
        const uint64_t budget =
            TypeTreeReadTransfer::kSkipBudgetBase + TypeTreeReadTransfer::kSkipBudgetPerByte * uint64_t(data.size());
        EXPECT_LE(transfer.GetSkippedNodeCount(), c.read ? c.maxVisits : budget + 1);
        if (c.read)
        {
            EXPECT_EQ(after, now.m_After);
        }
    }
}
