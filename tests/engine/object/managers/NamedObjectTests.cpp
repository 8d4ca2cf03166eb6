#include <gtest/gtest.h>
#include "engine/object/NamedObject.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "tests/engine/object/managers/ManagerTestSupport.h"

namespace
{
// A named asset standing in for a real one (it answers the Shader record).
class TestNamed : public NamedObject
{
public:
    explicit TestNamed(MemLabelId label) : NamedObject(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::Shader; }
};
} // namespace

TEST(NamedObject, NameIsEmptyUntilSetAndSameTextKeepsTheHandle)
{
    TestNamed o(kMemBaseObject);
    EXPECT_STREQ(o.GetName(), "");
    o.SetName("Rock material 7");
    const char* first = o.GetName();
    EXPECT_STREQ(first, "Rock material 7");
    o.SetName("Rock material 7");
    EXPECT_EQ(o.GetName(), first);
    EXPECT_EQ(o.GetNameString().ref_count(), 1);
    o.SetName("Other");
    EXPECT_STREQ(o.GetName(), "Other");
    o.SetName(nullptr);
    EXPECT_STREQ(o.GetName(), "");
}

TEST(NamedObject, SerializedNameRoundTripsAndKeepsTheTextReadFromTheFile)
{
    TestNamed source(kMemBaseObject);
    source.SetName("Granite wall texture");
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(source, buffer);
    // Length, 20 characters, padding to 4.
    ASSERT_EQ(buffer.size(), 24u);

    TestNamed target(kMemBaseObject);
    ReadObjectFromBuffer(target, buffer);
    EXPECT_STREQ(target.GetName(), "Granite wall texture");
    const char* read = target.GetName();
    target.SetName("Granite wall texture");
    EXPECT_EQ(target.GetName(), read);

    TypeTree tree;
    GenerateTypeTree(source, tree, 0);
    TypeTreeIterator name = tree.Root().FindChild("m_Name");
    ASSERT_FALSE(name.IsNull());
    EXPECT_STREQ(name.Type(), "string");
    EXPECT_EQ(name.GetNode().m_MetaFlag & 1u, 1u);
    TypeTreeIterator array = name.Children();
    ASSERT_FALSE(array.IsNull());
    EXPECT_STREQ(array.Type(), "Array");
    EXPECT_STREQ(array.Children().Next().Name(), "data");
    EXPECT_STREQ(array.Children().Next().Type(), "char");

    // Through the stored type tree.
    TestNamed viaTree(kMemBaseObject);
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, buffer.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    transfer.BeginTransfer("Base", "Shader", nullptr, 0);
    viaTree.Transfer(transfer);
    transfer.EndTransfer();
    transfer.GetCachedReader().End();
    EXPECT_STREQ(viaTree.GetName(), "Granite wall texture");
}
