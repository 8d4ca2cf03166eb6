#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>
#include "engine/core/math/ColorRGBA.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/StreamingInfo.h"
#include "tests/engine/object/serialize/SerializeTestSupport.h"

namespace
{
struct TwoFields
{
    int32_t a = 0;
    float b = 0;
    static const char* GetTypeString() { return "TwoFields"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(a);
        TRANSFER(b);
    }
};

struct Inner
{
    uint8_t m_Byte = 0;
    static const char* GetTypeString() { return "Inner"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Byte);
        transfer.Align();
    }
};

struct Outer
{
    Inner m_Inner;
    dynamic_array<int32_t> m_List;
    core::string m_Text;
    PPtr<Object> m_Ref;
    ColorRGBAf m_Color;
    StreamingInfo m_Stream;
    static const char* GetTypeString() { return "Outer"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Inner, "m_Inner", 0x10);
        TRANSFER(m_List);
        TRANSFER(m_Text);
        TRANSFER(m_Ref);
        TRANSFER(m_Color);
        TRANSFER(m_Stream);
        uint32_t size = 3;
        transfer.TransferTypeless(&size, "image data");
        transfer.TransferTypelessData(size, nullptr);
    }
};

void Put32(std::vector<uint8_t>& out, uint32_t v, bool swap)
{
    if (swap)
        v = __builtin_bswap32(v);
    out.insert(out.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
}

// The blob form of a tree, in either byte order.
std::vector<uint8_t> ToBlob(const TypeTree& tree, bool swap)
{
    std::vector<uint8_t> out;
    Put32(out, uint32_t(tree.GetNodeCount()), swap);
    Put32(out, uint32_t(tree.GetStringBuffer().size()), swap);
    for (const TypeTreeNode& n : tree.GetNodes())
    {
        uint16_t version = swap ? uint16_t((n.m_Version >> 8) | (n.m_Version << 8)) : n.m_Version;
        out.insert(out.end(), reinterpret_cast<uint8_t*>(&version), reinterpret_cast<uint8_t*>(&version) + 2);
        out.push_back(n.m_Level);
        out.push_back(n.m_TypeFlags);
        Put32(out, n.m_TypeStrOffset, swap);
        Put32(out, n.m_NameStrOffset, swap);
        Put32(out, uint32_t(n.m_ByteSize), swap);
        Put32(out, uint32_t(n.m_Index), swap);
        Put32(out, n.m_MetaFlag, swap);
    }
    out.insert(out.end(), tree.GetStringBuffer().begin(), tree.GetStringBuffer().end());
    return out;
}

// The recursive form of a subtree (file versions other than 2 and 3).
void ToRecursive(const TypeTreeIterator& it, std::vector<uint8_t>& out, bool swap, const char* typeOverride = nullptr)
{
    const char* type = typeOverride ? typeOverride : it.Type();
    out.insert(out.end(), type, type + strlen(type) + 1);
    out.insert(out.end(), it.Name(), it.Name() + strlen(it.Name()) + 1);
    const TypeTreeNode& n = it.GetNode();
    Put32(out, uint32_t(n.m_ByteSize), swap);
    Put32(out, uint32_t(n.m_Index), swap);
    Put32(out, swap ? uint32_t(n.m_TypeFlags) : uint32_t(n.m_TypeFlags), swap);
    Put32(out, n.m_Version, swap);
    Put32(out, n.m_MetaFlag, swap);
    uint32_t count = 0;
    for (TypeTreeIterator c = it.Children(); !c.IsNull(); c = c.Next())
        ++count;
    Put32(out, count, swap);
    for (TypeTreeIterator c = it.Children(); !c.IsNull(); c = c.Next())
        ToRecursive(c, out, swap);
}

bool Read(TypeTree& tree, const std::vector<uint8_t>& bytes, int version, bool swap, size_t* used = nullptr)
{
    const uint8_t* p = bytes.data();
    bool ok = ReadTypeTree(tree, p, bytes.data() + bytes.size(), version, swap);
    if (used)
        *used = size_t(p - bytes.data());
    return ok;
}
} // namespace

TEST(TypeTree, CommonStringOffsetsAndInterning)
{
    // Offsets before the first managed-runtime name; later ones follow the names' lengths.
    const std::pair<const char*, int> offsets[] = {{"AABB", 0}, {"Array", 49}, {"Base", 55}, {"m_Speed", -1}};
    for (const auto& o : offsets)
        EXPECT_EQ(FindCommonStringOffset(o.first), o.second) << o.first;
    for (const char* name : {"int", "string", "Type*", "PPtr<Transform>"})
        EXPECT_STREQ(GetCommonStringTable() + FindCommonStringOffset(name), name);
    EXPECT_EQ(FindCommonStringOffset("Type*") + 6, int(GetCommonStringTableSize()));
    TypeTree tree;
    EXPECT_EQ(tree.InternString("int"), uint32_t(FindCommonStringOffset("int")) | kCommonStringBit);
    EXPECT_EQ(tree.InternString("m_Speed"), 0u);
    EXPECT_EQ(tree.InternString("m_Speed"), 0u);
    EXPECT_EQ(tree.InternString("m_Other"), 8u);
    EXPECT_EQ(tree.GetStringBuffer().size(), 16u);
}

TEST(TypeTreeBuild, FieldsSizesIndicesAndOffsets)
{
    TwoFields value;
    TypeTree tree;
    BuildTree(value, tree);
    ASSERT_EQ(tree.GetNodeCount(), 3u);
    TypeTreeIterator root = tree.Root();
    EXPECT_STREQ(root.Name(), "Base");
    EXPECT_STREQ(root.Type(), "TwoFields");
    EXPECT_EQ(root.GetNode().m_ByteSize, 8);
    TypeTreeIterator a = root.Children();
    TypeTreeIterator b = a.Next();
    EXPECT_STREQ(a.Type(), "int");
    EXPECT_STREQ(b.Type(), "float");
    EXPECT_EQ(a.GetNode().m_ByteSize, 4);
    EXPECT_EQ(root.GetNode().m_Index, 0);
    EXPECT_EQ(a.GetNode().m_Index, 1);
    EXPECT_EQ(b.GetNode().m_Index, 2);
    EXPECT_EQ(a.ByteOffset(), 0);
    EXPECT_EQ(b.ByteOffset(), 4);
    EXPECT_TRUE(b.Next().IsNull());
    EXPECT_EQ(b.Parent(), root);
    EXPECT_EQ(a.LastSibling(), b);
    EXPECT_EQ(root.FindChild("b"), b);
}

TEST(TypeTreeBuild, ArraysStringsAlignmentAndFlags)
{
    Outer value;
    TypeTree tree;
    BuildTree(value, tree);
    TypeTreeIterator root = tree.Root();
    EXPECT_EQ(root.GetNode().m_ByteSize, -1);

    // Align after a one-byte field: the field gains 0x4000, its parent 0x8000, and the
    // grandparent 0x8000 once the parent ends. Children inherit the parent's flags.
    TypeTreeIterator inner = root.FindChild("m_Inner");
    TypeTreeIterator byte = inner.Children();
    EXPECT_EQ(byte.GetNode().m_MetaFlag, 0x10u | kAlignBytesFlag);
    EXPECT_EQ(inner.GetNode().m_MetaFlag, 0x10u | kAnyChildUsesAlignBytesFlag);
    EXPECT_TRUE(root.GetNode().m_MetaFlag & kAnyChildUsesAlignBytesFlag);
    EXPECT_EQ(inner.GetNode().m_ByteSize, 1);

    TypeTreeIterator array = root.FindChild("m_List.Array");
    ASSERT_FALSE(array.IsNull());
    EXPECT_STREQ(root.FindChild("m_List").Type(), "vector");
    EXPECT_EQ(array.GetNode().m_TypeFlags, 1);
    EXPECT_EQ(array.GetNode().m_ByteSize, -1);
    EXPECT_EQ(root.FindChild("m_List").GetNode().m_ByteSize, -1);
    EXPECT_STREQ(array.Children().Name(), "size");
    EXPECT_EQ(array.Children().GetNode().m_ByteSize, 4);
    EXPECT_STREQ(array.FindChild("data").Type(), "int");

    TypeTreeIterator text = root.FindChild("m_Text");
    EXPECT_STREQ(text.Type(), "string");
    EXPECT_TRUE(text.Children().GetNode().m_MetaFlag & kAlignBytesFlag);
    EXPECT_TRUE(text.GetNode().m_MetaFlag & kAnyChildUsesAlignBytesFlag);
    EXPECT_STREQ(root.FindChild("m_Text.Array.data").Type(), "char");

    TypeTreeIterator ref = root.FindChild("m_Ref");
    EXPECT_STREQ(ref.Type(), "PPtr<Object>");
    EXPECT_EQ(ref.FindChild("m_FileID").GetNode().m_ByteSize, 4);
    EXPECT_EQ(ref.FindChild("m_PathID").GetNode().m_ByteSize, 8);
    EXPECT_STREQ(ref.FindChild("m_PathID").Type(), "SInt64");
    EXPECT_GE(ref.FindChild("m_FileID").ByteOffset(), 0);
    EXPECT_EQ(ref.FindChild("m_PathID").ByteOffset(), -1);
    EXPECT_EQ(ref.GetNode().m_ByteSize, 12);

    TypeTreeIterator color = root.FindChild("m_Color");
    EXPECT_TRUE(color.GetNode().m_MetaFlag & kTransferAsColorFlag);
    EXPECT_EQ(color.GetNode().m_ByteSize, 16);

    TypeTreeIterator stream = root.FindChild("m_Stream");
    EXPECT_STREQ(stream.Type(), "StreamingInfo");
    EXPECT_STREQ(stream.FindChild("offset").Type(), "unsigned int");
    EXPECT_STREQ(stream.FindChild("path").Type(), "string");

    TypeTreeIterator typeless = root.FindChild("image data");
    EXPECT_STREQ(typeless.Type(), "TypelessData");
    EXPECT_EQ(typeless.GetNode().m_TypeFlags, 1);
    EXPECT_STREQ(typeless.FindChild("data").Type(), "UInt8");
    EXPECT_TRUE(typeless.GetNode().m_MetaFlag & kAlignBytesFlag);
}

TEST(TypeTreeBuild, ManagedRangeOffsetsAndUnnumberedNodes)
{
    struct Layout
    {
        int32_t native;
        int32_t managed[2];
    } memory{};
    TypeTree tree;
    TypeTreeBuildTransfer transfer(kDontNumberIgnoredNodes, tree, &memory.native, 4);
    transfer.SetManagedInstance(&memory.managed, 8);
    int32_t onStack = 0;
    transfer.BeginTransfer("Base", "Layout", nullptr, 0);
    transfer.Transfer(memory.native, "native");
    transfer.Transfer(memory.managed[1], "managed", kIgnoreWithInspectorUndoMask);
    transfer.Transfer(onStack, "stack");
    transfer.EndTransfer();
    TypeTreeIterator root = tree.Root();
    EXPECT_EQ(root.FindChild("native").ByteOffset(), 0);
    EXPECT_EQ(uint32_t(root.FindChild("managed").ByteOffset()), 0x80000004u);
    EXPECT_EQ(root.FindChild("stack").ByteOffset(), -1);
    EXPECT_EQ(root.FindChild("managed").GetNode().m_Index, -1);
    EXPECT_EQ(root.FindChild("stack").GetNode().m_Index, 2);
}

TEST(TypeTree, EqualityIgnoresIndexButNotAlignment)
{
    Outer value;
    TypeTree a, b;
    BuildTree(value, a);
    BuildTree(value, b);
    EXPECT_TRUE(TypeTreeEqual(a.Root(), b.Root()));
    b.GetMutableNode(3).m_Index = 99;
    EXPECT_TRUE(TypeTreeEqual(a.Root(), b.Root()));
    b.GetMutableNode(2).m_MetaFlag ^= kAlignBytesFlag;
    EXPECT_FALSE(TypeTreeEqual(a.Root(), b.Root()));
    TwoFields other;
    TypeTree c;
    BuildTree(other, c);
    EXPECT_FALSE(TypeTreeEqual(a.Root(), c.Root()));
}

TEST(TypeTree, StoredFormsReadInBothByteOrders)
{
    Outer value;
    TypeTree built;
    BuildTree(value, built);
    for (bool swap : {false, true})
    {
        std::vector<uint8_t> blob = ToBlob(built, swap);
        blob.push_back(0xEE); // data after the tree stays unread
        TypeTree read;
        size_t used = 0;
        ASSERT_TRUE(Read(read, blob, 17, swap, &used)) << swap;
        EXPECT_EQ(used, blob.size() - 1);
        EXPECT_TRUE(TypeTreeEqual(built.Root(), read.Root()));

        std::vector<uint8_t> recursive;
        ToRecursive(built.Root(), recursive, swap);
        TypeTree fromRecursive;
        ASSERT_TRUE(Read(fromRecursive, recursive, 9, swap, &used)) << swap;
        EXPECT_EQ(used, recursive.size());
        EXPECT_TRUE(TypeTreeEqual(built.Root(), fromRecursive.Root()));
    }
}

TEST(TypeTree, RecursiveFormNormalisesLegacyNamesAndEnforcesLimits)
{
    TwoFields value;
    TypeTree built;
    BuildTree(value, built);
    std::vector<uint8_t> bytes;
    ToRecursive(built.Root(), bytes, false, "SInt32");
    TypeTree read;
    ASSERT_TRUE(Read(read, bytes, 9, false));
    EXPECT_STREQ(read.Root().Type(), "int");

    // Child counts: 5000 accepted, 5001 refused with the header error.
    for (uint32_t count : {5000u, 5001u})
    {
        std::vector<uint8_t> wide;
        auto node = [&](const char* type, const char* name, uint32_t children) {
            wide.insert(wide.end(), type, type + strlen(type) + 1);
            wide.insert(wide.end(), name, name + strlen(name) + 1);
            for (uint32_t v : {4u, 0u, 0u, 1u, 0u, children})
                Put32(wide, v, false);
        };
        node("Root", "Base", count);
        for (uint32_t i = 0; i < 5000; ++i)
            node("int", "x", 0);
        TypeTree t;
        bool ok = true;
        std::string log = CaptureLogOf([&] { ok = Read(t, wide, 9, false); });
        EXPECT_EQ(ok, count == 5000);
        EXPECT_EQ(log.find("Fatal error while reading file. Header is invalid!") != std::string::npos, count == 5001);
    }

    // Nesting: 50 levels accepted, 51 refused.
    for (int depth : {50, 51})
    {
        std::vector<uint8_t> deep;
        for (int i = 0; i < depth; ++i)
        {
            deep.insert(deep.end(), {'T', 0, 'n', 0});
            for (uint32_t v : {4u, 0u, 0u, 1u, 0u, i + 1 < depth ? 1u : 0u})
                Put32(deep, v, false);
        }
        TypeTree t;
        bool ok = true;
        CaptureLogOf([&] { ok = Read(t, deep, 9, false); });
        EXPECT_EQ(ok, depth == 50);
    }
}

// The nesting limit counts the levels of the tree being read: two threads reading trees of the
// deepest accepted nesting at once are both accepted, in either byte order.
TEST(TypeTree, RecursiveTreesReadOnTwoThreadsAtOnceKeepTheirOwnDepth)
{
    std::vector<uint8_t> deep[2];
    for (int swap = 0; swap < 2; ++swap)
        for (int i = 0; i < 50; ++i)
        {
            deep[swap].insert(deep[swap].end(), {'T', 0, 'n', 0});
            for (uint32_t v : {4u, 0u, 0u, 1u, 0u, i + 1 < 50 ? 1u : 0u})
                Put32(deep[swap], v, swap != 0);
        }
    const int kReads = 500;
    std::atomic<int> refused{0};
    auto reader = [&](std::latch& start, bool swap) {
        start.arrive_and_wait();
        for (int i = 0; i < kReads; ++i)
        {
            TypeTree t;
            if (!Read(t, deep[swap ? 1 : 0], 9, swap))
                ++refused;
        }
    };
    // Same byte order on both threads, then one of each.
    for (bool otherSwap : {false, true})
    {
        std::latch start(2);
        std::thread other([&] { reader(start, otherSwap); });
        reader(start, false);
        other.join();
    }
    EXPECT_EQ(0, refused.load());
}

TEST(TypeTree, MalformedStoredTreesAreRefused)
{
    Outer value;
    TypeTree built;
    BuildTree(value, built);
    std::vector<uint8_t> good = ToBlob(built, false);
    TypeTree read;
    ASSERT_TRUE(Read(read, good, 17, false));

    struct Mutation
    {
        const char* what;
        size_t offset;
        uint32_t value;
        int width;
    } mutations[] = {
        {"node count past the data", 0, 0x10000000u, 4},
        {"string size past the data", 4, 0xFFFFFFF0u, 4},
        {"own string offset past the buffer", 8 + 24 * 2 + 8, 0x7FFFu, 4},
        {"common string offset past the table", 8 + 24 * 2 + 4, 0x80000000u | 5000u, 4},
        {"root not at level 0", 8 + 2, 1, 1},
        {"level jumps by two", 8 + 24 * 2 + 2, 3, 1},
        {"array without element", 8 + 24 * 1 + 3, 1, 1},
    };
    for (const Mutation& m : mutations)
    {
        std::vector<uint8_t> bad = good;
        memcpy(bad.data() + m.offset, &m.value, size_t(m.width));
        TypeTree t;
        EXPECT_FALSE(Read(t, bad, 17, false)) << m.what;
        EXPECT_EQ(t.GetNodeCount(), 1u) << m.what;
    }
    // Every truncation of both forms fails cleanly.
    std::vector<uint8_t> recursive;
    ToRecursive(built.Root(), recursive, false);
    for (size_t cut = 0; cut < good.size(); cut += 7)
    {
        std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
        TypeTree t;
        EXPECT_FALSE(Read(t, part, 17, false)) << cut;
    }
    for (size_t cut = 0; cut < recursive.size(); cut += 5)
    {
        std::vector<uint8_t> part(recursive.begin(), recursive.begin() + long(cut));
        TypeTree t;
        EXPECT_FALSE(Read(t, part, 9, false)) << cut;
    }
}

namespace
{
// A string stored with the aligning flag as a field's own flag (as the director's stored names
// are).
struct FlaggedString
{
    core::string m_Name;
    int32_t m_After = 0;
    static const char* GetTypeString() { return "FlaggedString"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Name, "m_Name", kAlignBytesFlag);
        TRANSFER(m_After);
    }
};

size_t NodeNamed(const TypeTree& tree, const char* name, size_t from = 0)
{
    for (size_t i = from; i < tree.GetNodeCount(); ++i)
        if (strcmp(TypeTreeIterator(&tree, i).Name(), name) == 0)
            return i;
    ADD_FAILURE() << "no node " << name;
    return 0;
}
} // namespace

// The alignment marks a writer sets go together: aligning after a node marks its parent, and
// that mark goes up to the root. A stored tree whose marks disagree (a leaf marked as holding an
// aligning child, a mark with no aligning child under it, a child's mark missing on its parent)
// is refused; marks that agree are a layout of their own and are read as they state.
TEST(TypeTree, AlignmentMarksThatDisagreeAreRefused)
{
    Outer outer;
    TypeTree built;
    BuildTree(outer, built);
    FlaggedString flagged;
    TypeTree flaggedTree;
    BuildTree(flagged, flaggedTree);
    const uint32_t any = kAnyChildUsesAlignBytesFlag, align = kAlignBytesFlag;
    const size_t byteNode = NodeNamed(built, "m_Byte"), inner = NodeNamed(built, "m_Inner");
    const size_t text = NodeNamed(built, "m_Text"), textArray = NodeNamed(built, "Array", text);
    const size_t listSize = NodeNamed(built, "size", NodeNamed(built, "m_List"));
    const size_t fileID = NodeNamed(built, "m_FileID"), reference = NodeNamed(built, "m_Ref");
    struct Change
    {
        size_t node;
        uint32_t set, clear;
    };
    struct Row
    {
        const char* what;
        const TypeTree* tree;
        std::vector<Change> changes;
        bool refused;
    };
    const Row rows[] = {
        {"as built", &built, {}, false},
        {"a string flagged to align, its children taking the flag, as built", &flaggedTree, {}, false},
        {"a leaf marked as holding an aligning child", &built, {{byteNode, any, 0}}, true},
        {"a leaf's flag byte all set (both marks)", &built, {{listSize, 0xFF00u, 0}}, true},
        {"a parent's mark with its child's aligning flag gone", &built, {{byteNode, 0, align}}, true},
        {"a string's aligning flag gone under its mark", &built, {{textArray, 0, align}}, true},
        {"the root's mark gone under marked children", &built, {{0, 0, any}}, true},
        {"a child's mark gone on a parent that still aligns after itself", &built, {{inner, 0, any}}, true},
        {"the aligning flag and its marks gone together (no padding)", &built, {{byteNode, 0, align}, {inner, 0, any}}, false},
        {"an aligning flag added to a leaf of an unmarked fixed-size node", &built, {{fileID, align, 0}}, true},
        {"an aligning flag added to a fixed-size node under a marked parent", &built, {{reference, align, 0}}, false},
    };
    for (const Row& row : rows)
    {
        TypeTree changed;
        changed.GetNodesForWrite() = row.tree->GetNodes();
        changed.GetStringBufferForWrite() = row.tree->GetStringBuffer();
        for (const Change& c : row.changes)
        {
            TypeTreeNode& n = changed.GetNodesForWrite()[c.node];
            n.m_MetaFlag = (n.m_MetaFlag | c.set) & ~c.clear;
        }
        for (bool swap : {false, true})
        {
            TypeTree read;
            EXPECT_EQ(Read(read, ToBlob(changed, swap), 17, swap), !row.refused) << row.what << (swap ? " (swapped)" : "");
        }
    }
}

// The aligning flag given as a field's flag is the field's own: its children do not take it, so
// the data the binary writer wrote reads back through the tree built beside it.
TEST(TypeTreeBuild, AFieldsAligningFlagStaysOnTheField)
{
    FlaggedString value;
    value.m_Name = "abcdefghij";
    value.m_After = 77;
    TypeTree tree;
    BuildTree(value, tree);
    const size_t name = NodeNamed(tree, "m_Name");
    EXPECT_NE(tree.GetNodes()[name].m_MetaFlag & kAlignBytesFlag, 0u);
    EXPECT_EQ(tree.GetNodes()[NodeNamed(tree, "data", name)].m_MetaFlag & kAlignBytesFlag, 0u);
    EXPECT_EQ(tree.GetNodes()[NodeNamed(tree, "size", name)].m_MetaFlag & kAlignBytesFlag, 0u);
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(value);
    FlaggedString back;
    ASSERT_TRUE(ReadWithTree(tree, bytes, back, 0u));
    EXPECT_EQ(back.m_Name, value.m_Name);
    EXPECT_EQ(back.m_After, 77);
}
