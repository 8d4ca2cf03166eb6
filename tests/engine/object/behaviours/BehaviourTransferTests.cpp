#include <gtest/gtest.h>

#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/Behaviour.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TypeTree.h"

namespace
{
class PlainBehaviour : public Behaviour
{
public:
    explicit PlainBehaviour(MemLabelId label) : Behaviour(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::Camera; }
    void AddToManager() override { ++adds; }
    void RemoveFromManager() override { ++removes; }
    int adds = 0;
    int removes = 0;
};

struct Made
{
    PlainBehaviour* b = QUARN_NEW(PlainBehaviour, kMemBaseObject)(kMemBaseObject);
    ~Made() { QUARN_DELETE(b, kMemBaseObject); }
};
} // namespace

TEST(BehaviourTransferTest, EnabledByteIsStoredAsReadAndAlignedToFour)
{
    Made source;
    source.b->SetEnabled(false);
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*source.b, buffer);
    // The component's field is the component's own body's (not installed here): one byte, padded.
    ASSERT_EQ(buffer.size(), 4u);
    EXPECT_EQ(buffer[0], 0u);

    // Any non-zero byte reads back as stored; the added flag is never serialized.
    buffer[0] = 7;
    Made target;
    ReadObjectFromBuffer(*target.b, buffer);
    EXPECT_EQ(target.b->GetEnabledByte(), 7u);
    EXPECT_TRUE(target.b->GetEnabled());
    EXPECT_FALSE(target.b->IsAddedToManager());
    EXPECT_EQ(target.b->adds, 0);
}

TEST(BehaviourTransferTest, TypeTreeNamesTheEnabledByte)
{
    Made source;
    TypeTree tree;
    GenerateTypeTree(*source.b, tree, 0);
    TypeTreeIterator enabled = tree.Root().FindChild("m_Enabled");
    ASSERT_FALSE(enabled.IsNull());
    EXPECT_STREQ(enabled.Type(), "UInt8");
    EXPECT_EQ(enabled.GetNode().m_ByteSize, 1);
    EXPECT_EQ(enabled.GetNode().m_MetaFlag & 0x101u, 0x101u);
    EXPECT_NE(enabled.GetNode().m_MetaFlag & 0x4000u, 0u); // aligned after it
}
