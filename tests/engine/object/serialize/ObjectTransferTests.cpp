#include <gtest/gtest.h>
#include <vector>
#include "engine/object/serialize/SerializeUtility.h"
#include "tests/engine/object/serialize/SerializeTestSupport.h"

namespace
{
template <typename T>
T* Make()
{
    return static_cast<T*>(Object::Produce(TypeOf<T>(), 0, kMemBaseObject, kCreateObjectDefault));
}

class RecordingFunctor : public GenerateIDFunctor
{
public:
    int32_t GenerateInstanceID(int32_t id, uint32_t flags) override
    {
        seen.push_back({id, flags});
        return id + 1000;
    }
    std::vector<std::pair<int32_t, uint32_t>> seen;
};
} // namespace

TEST(PPtrRemapTransfer, MetaFlagStack)
{
    PPtrRemapTransfer transfer(0, true);
    transfer.PushMetaFlag(0x40);
    transfer.PushMetaFlag(0x1);
    EXPECT_EQ(transfer.GetMetaFlags(), 0x41u);
    transfer.PopMetaFlag();
    EXPECT_EQ(transfer.GetMetaFlags(), 0x40u);
    transfer.PopMetaFlag();
    EXPECT_EQ(transfer.GetMetaFlags(), 0u);
}

TEST(PPtrRemapTransfer, FunctorSeesEveryReferenceAndWritesBackOnlyWhenAsked)
{
    RefHolder* holder = Make<RefHolder>();
    ASSERT_NE(holder, nullptr);
    holder->m_Next = PPtr<Object>(11);
    holder->m_Weak = PPtr<Object>(22);
    for (bool writeBack : {false, true})
    {
        RecordingFunctor functor;
        PPtrRemapTransfer transfer(0, writeBack);
        transfer.SetGenerateIDFunctor(&functor);
        holder->Transfer(transfer);
        ASSERT_EQ(functor.seen.size(), 2u);
        EXPECT_EQ(functor.seen[0], std::make_pair(writeBack ? 11 : 11, uint32_t(kStrongPPtrMask)));
        EXPECT_EQ(functor.seen[1].second, 0u);
    }
    EXPECT_EQ(holder->m_Next.GetInstanceID(), 1011);
    EXPECT_EQ(holder->m_Weak.GetInstanceID(), 1022);
    DeleteObject(holder);
}

TEST(CollectReferencedObjects, FollowsLongStrongChainsWithoutRecursion)
{
    // Long enough that a recursive visit would go very deep.
    const int kCount = 50000;
    std::vector<RefHolder*> objects;
    for (int i = 0; i < kCount; ++i)
        objects.push_back(Make<RefHolder>());
    for (int i = 0; i + 1 < kCount; ++i)
        objects[i]->m_Next = PPtr<Object>(objects[i + 1]);
    RefHolder* weakOnly = Make<RefHolder>();
    objects[0]->m_Weak = PPtr<Object>(weakOnly);
    objects[kCount - 1]->m_Next = PPtr<Object>(objects[0]); // a cycle ends the walk too

    InstanceIDSet collected;
    CollectReferencedObjects(*objects[0], collected);
    EXPECT_EQ(collected.size(), size_t(kCount));
    EXPECT_EQ(collected.count(weakOnly->GetInstanceID()), 0u);
    EXPECT_EQ(collected.count(objects[kCount - 1]->GetInstanceID()), 1u);
    for (RefHolder* o : objects)
        DeleteObject(o);
    DeleteObject(weakOnly);
}

TEST(SerializeUtility, BufferRoundTripAndStateCopy)
{
    RefHolder* source = Make<RefHolder>();
    RefHolder* destination = Make<RefHolder>();
    source->m_Value = 17;
    source->m_Next = PPtr<Object>(4242);
    source->m_Name = "source name";
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*source, buffer);
    EXPECT_EQ(buffer.size(), 4u + 12u + 12u + 4u + 12u);

    RefHolder* back = Make<RefHolder>();
    ReadObjectFromBuffer(*back, buffer);
    EXPECT_EQ(back->m_Value, 17);
    EXPECT_EQ(back->m_Next.GetInstanceID(), 4242);
    EXPECT_STREQ(back->m_Name.c_str(), "source name");

    // A cut buffer reports the short read.
    dynamic_array<uint8_t> cut;
    cut.assign(buffer.data(), buffer.data() + 10);
    std::string log = CaptureLogOf([&] { ReadObjectFromBuffer(*back, cut); });
    EXPECT_NE(log.find("Error while reading serialized data."), std::string::npos);

    CopySerializedState(*source, *destination);
    EXPECT_EQ(destination->m_Value, 17);
    EXPECT_STREQ(destination->m_Name.c_str(), "source name");
    EXPECT_EQ(destination->consistencyChecks, 1);
    EXPECT_EQ(destination->postLoadMode, 0);

    OtherHolder* other = Make<OtherHolder>();
    ASSERT_NE(other, nullptr);
    log = CaptureLogOf([&] { CopySerializedState(*source, *other); });
    EXPECT_NE(log.find("Source and Destination Types do not match"), std::string::npos);
    EXPECT_EQ(other->m_Value, 0);
    EXPECT_EQ(other->consistencyChecks, 0);

    DeleteObject(source);
    DeleteObject(destination);
    DeleteObject(back);
    DeleteObject(other);
}

TEST(SerializeUtility, GenerateTypeTreeOfAnObject)
{
    RefHolder* holder = Make<RefHolder>();
    TypeTree tree;
    GenerateTypeTree(*holder, tree, 0);
    TypeTreeIterator root = tree.Root();
    EXPECT_STREQ(root.Name(), "Base");
    EXPECT_STREQ(root.Type(), "GameObject");
    EXPECT_EQ(root.FindChild("m_Value").ByteOffset(), int32_t(reinterpret_cast<uint8_t*>(&holder->m_Value) -
                                                             reinterpret_cast<uint8_t*>(holder)));
    EXPECT_TRUE(root.FindChild("m_Next").GetNode().m_MetaFlag & kStrongPPtrMask);
    EXPECT_TRUE(root.FindChild("m_Next.m_FileID").GetNode().m_MetaFlag & kStrongPPtrMask);
    EXPECT_STREQ(root.FindChild("m_Weak").Type(), "PPtr<Object>");
    DeleteObject(holder);
}
