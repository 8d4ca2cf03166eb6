// Stored forms of the wind zone (six fields after the behaviour's, non-finite values defaulted)
// and of the tree component (one wind asset reference, visited by the remap), and the tree's
// message mask.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Messages.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/PPtrRemapTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/terrain/Tree.h"
#include "engine/terrain/wind/WindZone.h"

namespace windcomponenttransfertests
{
template <class T>
T* Make(Type& type)
{
    return static_cast<T*>(Object::Produce(&type, 0, kMemBaseObject, kCreateObjectDefault));
}

dynamic_array<uint8_t> Write(Object& object)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer write(0);
    write.GetCachedWriter().InitWrite(cacher);
    object.Transfer(write);
    write.GetCachedWriter().CompleteWriting();
    return buffer;
}

bool Read(dynamic_array<uint8_t>& buffer, Object& object)
{
    MemoryCacheReader cacher(buffer);
    BinaryReadTransfer read(0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    object.Transfer(read);
    const bool ok = !read.GetCachedReader().IsOutOfBounds();
    read.GetCachedReader().End();
    return ok;
}

struct CountingFunctor : GenerateIDFunctor
{
    std::vector<int32_t> seen;
    int32_t GenerateInstanceID(int32_t id, uint32_t) override
    {
        seen.push_back(id);
        return id;
    }
};

TEST(WindZoneTransfer, FieldsRoundTripAndNonFiniteValuesTakeDefaults)
{
    WindZone* zone = Make<WindZone>(TypeStorage::WindZone);
    zone->SetMode(WindZone::kSpherical);
    zone->SetRadius(8.0f);
    zone->SetWindMain(0.25f);
    zone->SetWindTurbulence(0.5f);
    zone->SetWindPulseMagnitude(2.0f);
    zone->SetWindPulseFrequency(0.125f);
    dynamic_array<uint8_t> bytes = Write(*zone);
    ASSERT_GE(bytes.size(), 24u);
    // The six fields are the last 24 bytes, in order.
    float tail[5];
    int32_t mode;
    std::memcpy(&mode, bytes.data() + bytes.size() - 24, 4);
    std::memcpy(tail, bytes.data() + bytes.size() - 20, 20);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(tail[0], 8.0f);
    EXPECT_EQ(tail[4], 0.125f);

    WindZone* back = Make<WindZone>(TypeStorage::WindZone);
    ASSERT_TRUE(Read(bytes, *back));
    EXPECT_EQ(back->GetMode(), 1);
    EXPECT_EQ(back->GetRadius(), 8.0f);
    EXPECT_EQ(back->GetWindMain(), 0.25f);
    EXPECT_EQ(back->GetWindTurbulence(), 0.5f);
    EXPECT_EQ(back->GetWindPulseMagnitude(), 2.0f);
    EXPECT_EQ(back->GetWindPulseFrequency(), 0.125f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::memcpy(bytes.data() + bytes.size() - 20, &nan, 4);
    std::memcpy(bytes.data() + bytes.size() - 12, &inf, 4);
    ASSERT_TRUE(Read(bytes, *back));
    EXPECT_EQ(back->GetRadius(), 20.0f);
    EXPECT_EQ(back->GetWindTurbulence(), 1.0f);
    EXPECT_EQ(back->GetWindMain(), 0.25f);

    TypeTree tree;
    TypeTreeBuildTransfer build(0, tree, zone, int32_t(sizeof(WindZone)));
    build.BeginTransfer("Base", "WindZone", nullptr, 0);
    zone->Transfer(build);
    build.EndTransfer();
    const char* const names[] = {"m_Mode", "m_Radius", "m_WindMain", "m_WindTurbulence", "m_WindPulseMagnitude",
                                 "m_WindPulseFrequency"};
    for (const char* name : names)
    {
        TypeTreeIterator node = tree.Root().FindChild(name);
        ASSERT_FALSE(node.IsNull()) << name;
        EXPECT_EQ(node.GetNode().m_ByteSize, 4) << name;
    }
    EXPECT_STREQ(tree.Root().FindChild("m_Mode").Type(), "int");
    EXPECT_STREQ(tree.Root().FindChild("m_Radius").Type(), "float");
    DeleteObject(zone);
    DeleteObject(back);
}

TEST(TreeTransfer, WindAssetReferenceIsStoredAndRemapped)
{
    Tree* tree = Make<Tree>(TypeStorage::Tree);
    tree->SetWindAssetID(4242);
    TypeTree types;
    TypeTreeBuildTransfer build(0, types, tree, int32_t(sizeof(Tree)));
    build.BeginTransfer("Base", "Tree", nullptr, 0);
    tree->Transfer(build);
    build.EndTransfer();
    TypeTreeIterator reference = types.Root().FindChild("m_SpeedTreeWindAsset");
    ASSERT_FALSE(reference.IsNull());
    EXPECT_STREQ(reference.Type(), "PPtr<SpeedTreeWindAsset>");
    EXPECT_FALSE(reference.FindChild("m_FileID").IsNull());
    EXPECT_FALSE(reference.FindChild("m_PathID").IsNull());

    CountingFunctor functor;
    PPtrRemapTransfer remap(0, true);
    remap.SetGenerateIDFunctor(&functor);
    tree->Transfer(remap);
    EXPECT_NE(std::find(functor.seen.begin(), functor.seen.end(), 4242), functor.seen.end());

    EXPECT_EQ(tree->GetLastWindTime(), -1.0f);
    EXPECT_EQ(tree->GetLocalWind(), nullptr);
    const MessageIdentifier& message = Messages::kOnWillRenderObject;
    const uint32_t expected = (message.options & MessageOptionTrackedInMask) != 0 && message.messageID >= 0 &&
                                      message.messageID < 32
                                  ? 1u << message.messageID
                                  : 0u;
    EXPECT_EQ(tree->GetSupportedMessages(), expected);
    EXPECT_NE(tree->GetSupportedMessages(), 0u);
    DeleteObject(tree);
}
} // namespace windcomponenttransfertests
