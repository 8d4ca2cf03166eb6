#include <gtest/gtest.h>
#include "engine/core/containers/DynamicArray.h"
#include "engine/lighting/HaloSerialization.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"

namespace haloserializationtests
{
// A stand-in holder with the halo's fields as its whole stored form.
struct Holder
{
    HaloSerializedFields fields;
    static const char* GetTypeString() { return "Halo"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        fields.Transfer(transfer);
    }
};

dynamic_array<uint8_t> Write(Holder& holder)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer write(0);
    write.GetCachedWriter().InitWrite(cacher);
    write.Transfer(holder, "Base");
    write.GetCachedWriter().CompleteWriting();
    return buffer;
}
} // namespace haloserializationtests

TEST(HaloSerialization, ColourBytesKeepTheirOrderInBothByteOrders)
{
    namespace d = haloserializationtests;
    d::Holder source;
    source.fields.m_Color = ColorRGBA32(1, 2, 3, 4);
    source.fields.m_Size = 2.5f;
    dynamic_array<uint8_t> buffer = d::Write(source);
    ASSERT_EQ(buffer.size(), 8u);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[3], 4);

    d::Holder plain;
    {
        MemoryCacheReader cacher(buffer);
        BinaryReadTransfer read(0);
        read.GetCachedReader().InitRead(cacher, 0, buffer.size());
        read.Transfer(plain, "Base");
        read.GetCachedReader().End();
    }
    EXPECT_EQ(plain.fields.m_Color.r, 1);
    EXPECT_EQ(plain.fields.m_Color.a, 4);
    EXPECT_EQ(plain.fields.m_Size, 2.5f);

    // A file of the other byte order: the colour's bytes were stored as they are, the size's
    // four bytes reversed.
    dynamic_array<uint8_t> other = buffer;
    std::swap(other[4], other[7]);
    std::swap(other[5], other[6]);
    d::Holder swapped;
    {
        MemoryCacheReader cacher(other);
        SwappedBinaryReadTransfer read(kSwapEndianess);
        read.GetCachedReader().InitRead(cacher, 0, other.size());
        read.Transfer(swapped, "Base");
        read.GetCachedReader().End();
    }
    EXPECT_EQ(swapped.fields.m_Color.r, 1);
    EXPECT_EQ(swapped.fields.m_Color.g, 2);
    EXPECT_EQ(swapped.fields.m_Color.b, 3);
    EXPECT_EQ(swapped.fields.m_Color.a, 4);
    EXPECT_EQ(swapped.fields.m_Size, 2.5f);
}

TEST(HaloSerialization, TypeTreeNodes)
{
    namespace d = haloserializationtests;
    d::Holder holder;
    TypeTree tree;
    TypeTreeBuildTransfer build(0, tree, &holder, int32_t(sizeof(holder)));
    build.Transfer(holder, "Base");
    const TypeTreeIterator color = tree.Root().FindChild("m_Color");
    ASSERT_FALSE(color.IsNull());
    EXPECT_STREQ(color.Type(), "ColorRGBA");
    EXPECT_EQ(color.GetNode().m_Version, 2);
    const TypeTreeIterator rgba = color.FindChild("rgba");
    ASSERT_FALSE(rgba.IsNull());
    EXPECT_STREQ(rgba.Type(), "unsigned int");
    EXPECT_EQ(rgba.GetNode().m_MetaFlag & 1u, 1u);
    EXPECT_FALSE(tree.Root().FindChild("m_Size").IsNull());
}
