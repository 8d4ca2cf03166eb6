#include <gtest/gtest.h>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/RectTransform.h"
#include "tests/engine/object/serialize/SerializeTestSupport.h"

namespace
{
// Transforms made directly (the test program's factory for the Transform record is a stand-in)
// and given instance ids so references to them resolve.
class TransformTransferTest : public ::testing::Test
{
protected:
    void SetUp() override { InstallTransformTransfers(); }
    void TearDown() override
    {
        // The links here are test data, not a hierarchy to take apart.
        for (Transform* t : m_Made)
        {
            t->m_Children.clear();
            t->m_Father = nullptr;
        }
        for (Transform* t : m_Made)
        {
            Object::PrepareForDestruction(t);
            const MemLabelId label = t->GetMemoryLabel();
            t->~Transform();
            FreeMemory(t, label);
        }
        UninstallTransformTransfers();
    }
    template <typename T>
    T* Make()
    {
        T* t = new (kMemTransform, 16, __FILE__, __LINE__) T(kMemTransform);
        Object::AllocateInstanceID(t);
        m_Made.push_back(t);
        return t;
    }
    std::vector<Transform*> m_Made;
};

void Swap4(dynamic_array<uint8_t>& buffer)
{
    for (size_t i = 0; i + 4 <= buffer.size(); i += 4)
    {
        std::swap(buffer[i], buffer[i + 3]);
        std::swap(buffer[i + 1], buffer[i + 2]);
    }
}

void SetRectValues(RectTransform& r)
{
    r.m_LocalRotation = Quaternionf(0.0f, 0.6f, 0.0f, 0.8f);
    r.m_LocalPosition = Vector3f(1.0f, 2.0f, 3.0f);
    r.m_LocalScale = Vector3f(4.0f, 5.0f, 6.0f);
    r.m_AnchorMin = Vector2f(0.1f, 0.2f);
    r.m_AnchorMax = Vector2f(0.7f, 0.8f);
    r.m_AnchoredPosition = Vector2f(-12.5f, 40.0f);
    r.m_SizeDelta = Vector2f(300.0f, 20.0f);
    r.m_Pivot = Vector2f(0.25f, 1.0f);
}

void ExpectSameRect(const RectTransform& a, const RectTransform& b)
{
    EXPECT_EQ(a.m_LocalRotation, b.m_LocalRotation);
    EXPECT_EQ(a.m_LocalPosition, b.m_LocalPosition);
    EXPECT_EQ(a.m_LocalScale, b.m_LocalScale);
    EXPECT_EQ(a.m_AnchorMin, b.m_AnchorMin);
    EXPECT_EQ(a.m_AnchorMax, b.m_AnchorMax);
    EXPECT_EQ(a.m_AnchoredPosition, b.m_AnchoredPosition);
    EXPECT_EQ(a.m_SizeDelta, b.m_SizeDelta);
    EXPECT_EQ(a.m_Pivot, b.m_Pivot);
}
} // namespace

TEST_F(TransformTransferTest, BinaryRoundTripKeepsValuesAndLinks)
{
    Transform* parent = Make<Transform>();
    Transform* a = Make<Transform>();
    Transform* b = Make<Transform>();
    parent->m_LocalPosition = Vector3f(7.0f, 8.0f, 9.0f);
    parent->m_LocalRotation = Quaternionf(0.0f, 0.0f, 1.0f, 0.0f);
    parent->m_Children.push_back(a);
    parent->m_Children.push_back(b);
    a->m_Father = parent;

    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*parent, buffer);
    // Game object reference, 10 floats, count, 2 references, father reference.
    EXPECT_EQ(buffer.size(), 12u + 40u + 4u + 24u + 12u);

    Transform* back = Make<Transform>();
    ReadObjectFromBuffer(*back, buffer);
    EXPECT_EQ(back->m_LocalPosition, parent->m_LocalPosition);
    EXPECT_EQ(back->m_LocalRotation, parent->m_LocalRotation);
    EXPECT_EQ(back->m_LocalScale, Vector3f(1.0f, 1.0f, 1.0f));
    ASSERT_EQ(back->m_Children.size(), 2u);
    EXPECT_EQ(back->m_Children[0], a);
    EXPECT_EQ(back->m_Children[1], b);
    EXPECT_EQ(back->m_Father, nullptr);

    dynamic_array<uint8_t> childBuffer;
    WriteObjectToBuffer(*a, childBuffer);
    Transform* childBack = Make<Transform>();
    ReadObjectFromBuffer(*childBack, childBuffer);
    EXPECT_EQ(childBack->m_Father, parent);
}

TEST_F(TransformTransferTest, WithoutLinksOnlyTheFloatsAreStoredInBothByteOrders)
{
    RectTransform* source = Make<RectTransform>();
    SetRectValues(*source);
    source->m_Children.push_back(Make<Transform>());

    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*source, buffer, kCopySerializedState);
    ASSERT_EQ(buffer.size(), 20u * 4u);
    float first;
    memcpy(&first, buffer.data(), 4);
    EXPECT_EQ(first, 0.0f);
    float anchoredX;
    memcpy(&anchoredX, buffer.data() + 14 * 4, 4);
    EXPECT_EQ(anchoredX, -12.5f);

    RectTransform* plain = Make<RectTransform>();
    ReadObjectFromBuffer(*plain, buffer, kCopySerializedState);
    ExpectSameRect(*plain, *source);
    EXPECT_TRUE(plain->m_Children.empty());
    EXPECT_TRUE(plain->IsRectDirty());

    // Data from the other byte order goes through the swapped reader.
    Swap4(buffer);
    RectTransform* swapped = Make<RectTransform>();
    {
        MemoryCacheReader cacher(buffer);
        SwappedBinaryReadTransfer transfer(kSwapEndianess | kCopySerializedState);
        transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
        swapped->Transfer(transfer);
        EXPECT_FALSE(transfer.GetCachedReader().IsOutOfBounds());
        EXPECT_EQ(transfer.GetCachedReader().End(), buffer.size());
    }
    ExpectSameRect(*swapped, *source);
}

TEST_F(TransformTransferTest, TypeTreeNamesFieldsAndRectAppendsItsOwn)
{
    RectTransform* rect = Make<RectTransform>();
    TypeTree tree;
    GenerateTypeTree(*rect, tree, 0);
    TypeTreeIterator root = tree.Root();
    EXPECT_STREQ(root.Type(), "RectTransform");
    EXPECT_STREQ(root.FindChild("m_GameObject").Type(), "PPtr<GameObject>");
    EXPECT_STREQ(root.FindChild("m_LocalRotation").Type(), "Quaternionf");
    EXPECT_TRUE(root.FindChild("m_LocalPosition").GetNode().m_MetaFlag & 0x200000u);
    EXPECT_EQ(root.FindChild("m_LocalScale.z").GetNode().m_ByteSize, 4);
    EXPECT_STREQ(root.FindChild("m_Children").Type(), "vector");
    EXPECT_EQ(root.FindChild("m_Children").GetNode().m_MetaFlag & 0x41u, 0x41u);
    EXPECT_STREQ(root.FindChild("m_Father").Type(), "PPtr<Transform>");
    EXPECT_STREQ(root.FindChild("m_AnchoredPosition").Type(), "Vector2f");

    TypeTree noLinks;
    GenerateTypeTree(*rect, noLinks, kCopySerializedState);
    EXPECT_TRUE(noLinks.Root().FindChild("m_Children").IsNull());
    EXPECT_TRUE(noLinks.Root().FindChild("m_Father").IsNull());
}

namespace
{
// Older stored RectTransform data that calls the anchored position "m_Position".
struct OldVector2
{
    float x = 0, y = 0;
    static const char* GetTypeString() { return "Vector2f"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(x);
        TRANSFER(y);
    }
};
struct OldRectData
{
    OldVector2 m_AnchorMin;
    OldVector2 m_Position;
    static const char* GetTypeString() { return "RectTransform"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_AnchorMin);
        TRANSFER(m_Position);
    }
};
} // namespace

TEST_F(TransformTransferTest, TypeTreeReadTakesTheFormerAnchoredPositionName)
{
    OldRectData old;
    old.m_AnchorMin = {0.0f, 1.0f};
    old.m_Position = {33.0f, -4.5f};
    TypeTree stored;
    BuildTree(old, stored);
    dynamic_array<uint8_t> buffer = WriteValue<BinaryWriteTransfer>(old);

    RectTransform* rect = Make<RectTransform>();
    rect->m_LocalPosition = Vector3f(5.0f, 6.0f, 7.0f);
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(stored.Root(), 0, buffer.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    transfer.BeginTransfer("Base", "RectTransform", nullptr, 0);
    rect->Transfer(transfer);
    transfer.EndTransfer();
    EXPECT_FALSE(transfer.GetCachedReader().IsOutOfBounds());
    transfer.GetCachedReader().End();

    EXPECT_EQ(rect->m_AnchoredPosition, Vector2f(33.0f, -4.5f));
    EXPECT_EQ(rect->m_AnchorMin, Vector2f(0.0f, 1.0f));
    // Fields the data does not hold keep their values.
    EXPECT_EQ(rect->m_LocalPosition, Vector3f(5.0f, 6.0f, 7.0f));
    EXPECT_EQ(rect->m_SizeDelta, Vector2f(100.0f, 100.0f));
    EXPECT_TRUE(rect->IsRectDirty());
}

TEST_F(TransformTransferTest, RemapReplacesReferencesAndDropsNonTransforms)
{
    Transform* parent = Make<Transform>();
    Transform* child = Make<Transform>();
    Transform* other = Make<Transform>();
    parent->m_Children.push_back(child);
    parent->m_Father = other;

    struct Functor : GenerateIDFunctor
    {
        int32_t to = 0;
        std::vector<uint32_t> flags;
        int32_t GenerateInstanceID(int32_t id, uint32_t metaFlags) override
        {
            flags.push_back(metaFlags);
            return id == 0 ? 0 : to;
        }
    } functor;
    functor.to = other->GetInstanceID();
    PPtrRemapTransfer transfer(0, true);
    transfer.SetGenerateIDFunctor(&functor);
    parent->Transfer(transfer);
    // The child, then the father, come last.
    ASSERT_GE(functor.flags.size(), 2u);
    EXPECT_EQ(functor.flags[functor.flags.size() - 2], 0x41u);
    EXPECT_EQ(functor.flags.back(), 0x1u);
    EXPECT_EQ(parent->m_Children[0], other);

    functor.to = 987654; // resolves to nothing
    functor.flags.clear();
    parent->Transfer(transfer);
    EXPECT_EQ(parent->m_Children[0], nullptr);
    EXPECT_EQ(parent->m_Father, nullptr);
}
