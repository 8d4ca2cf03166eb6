// The billboard asset on the object model: its stored form round trip, the version-1 rotation
// bytes read through the type tree, refused shapes, and copy on write against held references.
#include <gtest/gtest.h>
#include <cstring>
#include "engine/core/containers/String.h"
#include "engine/graphics/billboards/BillboardAsset.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/BinaryReadTransfer.h"
#include "engine/object/serialize/BinaryWriteTransfer.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/serialize/TypeTreeBuildTransfer.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"

namespace billboardassetobject_tests
{
struct V4
{
    float x, y, z, w;
    static const char* GetTypeString() { return "Vector4f"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
        transfer.Transfer(w, "w");
    }
};
struct V2
{
    float x, y;
    static const char* GetTypeString() { return "Vector2f"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }
};

// The version-1 stored layout: "rotated" after the rectangles.
struct V1Layout
{
    core::string name;
    float width = 2, bottom = 1, height = 4;
    // Parenthesised: a braced label would become an element.
    dynamic_array<V4> rects = dynamic_array<V4>(kMemTempAlloc);
    dynamic_array<uint8_t> rotated = dynamic_array<uint8_t>(kMemTempAlloc);
    dynamic_array<V2> vertices = dynamic_array<V2>(kMemTempAlloc);
    dynamic_array<uint16_t> indices = dynamic_array<uint16_t>(kMemTempAlloc);
    int32_t material = 0;
    static const char* GetTypeString() { return "BillboardAsset"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(name, "m_Name");
        transfer.Align();
        transfer.Transfer(width, "width");
        transfer.Transfer(bottom, "bottom");
        transfer.Transfer(height, "height");
        transfer.Transfer(rects, "imageTexCoords");
        transfer.Align();
        transfer.Transfer(rotated, "rotated");
        transfer.Align();
        transfer.Transfer(vertices, "vertices");
        transfer.Align();
        transfer.Transfer(indices, "indices");
        transfer.Align();
        transfer.Align();
        transfer.TransferPPtr(material);
    }
};

template <typename T>
struct Holder
{
    T* value;
    static const char* GetTypeString() { return T::GetTypeString(); }
    template <typename F>
    void Transfer(F& transfer)
    {
        value->Transfer(transfer);
    }
};

struct AssetHolder
{
    BillboardAsset* value;
    static const char* GetTypeString() { return "BillboardAsset"; }
    template <typename F>
    void Transfer(F& transfer)
    {
        value->Transfer(transfer);
    }
};

template <typename H>
dynamic_array<uint8_t> Write(H holder)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    transfer.Transfer(holder, "Base");
    transfer.GetCachedWriter().CompleteWriting();
    return buffer;
}

bool ReadBinary(dynamic_array<uint8_t>& buffer, BillboardAsset& asset)
{
    MemoryCacheReader cacher(buffer);
    BinaryReadTransfer transfer(0);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    AssetHolder holder{&asset};
    transfer.Transfer(holder, "Base");
    const bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}

bool ReadTree(dynamic_array<uint8_t>& buffer, V1Layout& layout, BillboardAsset& asset)
{
    TypeTree tree;
    {
        Holder<V1Layout> h{&layout};
        TypeTreeBuildTransfer build(0, tree, &h, int32_t(sizeof(h)));
        build.Transfer(h, "Base");
    }
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, buffer.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    AssetHolder holder{&asset};
    transfer.Transfer(holder, "Base");
    const bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}

BillboardAsset* NewAsset()
{
    Object* o = Object::Produce(&TypeStorage::BillboardAsset, 0, kMemBaseObject, kCreateObjectDefault);
    o->Reset();
    return static_cast<BillboardAsset*>(o);
}
} // namespace billboardassetobject_tests

class BillboardAssetObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallNamedObjectTransfers();
        asset = billboardassetobject_tests::NewAsset();
        ASSERT_NE(asset, nullptr);
    }
    void TearDown() override
    {
        if (asset != nullptr)
            DeleteObject(asset);
    }
    BillboardAsset* asset = nullptr;
};

TEST_F(BillboardAssetObjectTest, StoredFormRoundTripsAndVersionOneRotationBecomesNegativeSizes)
{
    namespace t = billboardassetobject_tests;
    BillboardData& d = asset->GetWritableData();
    d.width = 2;
    d.height = 4;
    d.bottom = 1;
    d.imageTexCoords.push_back(Vector4f(0, 0, 0.5f, 0.5f));
    d.imageTexCoords.push_back(Vector4f(0.5f, 0, -0.5f, -0.5f));
    d.vertices.push_back(Vector2f(-1, 0));
    d.vertices.push_back(Vector2f(1, 0));
    d.vertices.push_back(Vector2f(0, 1));
    const uint16_t tri[3] = {0, 1, 2};
    d.indices.assign(tri, tri + 3);
    asset->SetMaterialID(0);
    dynamic_array<uint8_t> bytes = t::Write(t::AssetHolder{asset});
    BillboardAsset* copy = t::NewAsset();
    ASSERT_TRUE(t::ReadBinary(bytes, *copy));
    EXPECT_FLOAT_EQ(copy->GetData().bottom, 1.0f);
    EXPECT_FLOAT_EQ(copy->GetData().height, 4.0f);
    ASSERT_EQ(copy->GetData().imageTexCoords.size(), 2u);
    EXPECT_FLOAT_EQ(copy->GetData().imageTexCoords[1].w, -0.5f);
    EXPECT_EQ(copy->GetData().indices.size(), 3u);
    EXPECT_FLOAT_EQ(copy->GetLocalBounds().center.y, 3.0f);
    DeleteObject(copy);

    // Version 1: rotated = (0, 1).
    t::V1Layout v1;
    v1.rects.push_back(t::V4{0, 0, 0.5f, 0.5f});
    v1.rects.push_back(t::V4{0.5f, 0, 0.5f, 0.5f});
    v1.rotated.push_back(0);
    v1.rotated.push_back(1);
    v1.vertices.push_back(t::V2{0, 0});
    v1.vertices.push_back(t::V2{1, 0});
    v1.vertices.push_back(t::V2{0, 1});
    v1.indices.push_back(0);
    v1.indices.push_back(1);
    v1.indices.push_back(2);
    dynamic_array<uint8_t> old = t::Write(t::Holder<t::V1Layout>{&v1});
    ASSERT_TRUE(t::ReadTree(old, v1, *asset));
    const dynamic_array<Vector4f>& rects = asset->GetData().imageTexCoords;
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_FLOAT_EQ(rects[0].z, 0.5f);
    EXPECT_FLOAT_EQ(rects[0].w, 0.5f);
    EXPECT_FLOAT_EQ(rects[1].x, 0.5f);
    EXPECT_FLOAT_EQ(rects[1].z, -0.5f);
    EXPECT_FLOAT_EQ(rects[1].w, -0.5f);
    EXPECT_EQ(asset->GetData().vertices.size(), 3u);
}

TEST_F(BillboardAssetObjectTest, ShapesWhoseIndicesLeaveTheVerticesAreDropped)
{
    namespace t = billboardassetobject_tests;
    struct Case
    {
        uint32_t vertices;
        std::vector<uint16_t> indices;
        bool kept;
    };
    const Case cases[] = {{3, {0, 1, 2}, true}, {3, {0, 1, 3}, false}, {3, {0, 1}, false}, {0, {0, 0, 0}, false},
                          {4, {}, true}};
    for (const Case& c : cases)
    {
        BillboardData& d = asset->GetWritableData();
        d.vertices.clear();
        for (uint32_t v = 0; v < c.vertices; ++v)
            d.vertices.push_back(Vector2f(float(v), 0));
        d.indices.clear();
        for (uint16_t i : c.indices)
            d.indices.push_back(i);
        dynamic_array<uint8_t> bytes = t::Write(t::AssetHolder{asset});
        BillboardAsset* read = t::NewAsset();
        ASSERT_TRUE(t::ReadBinary(bytes, *read));
        EXPECT_EQ(read->GetData().indices.size(), c.kept ? c.indices.size() : 0u) << c.vertices;
        EXPECT_EQ(read->GetData().vertices.size(), c.kept ? c.vertices : 0u);
        DeleteObject(read);
    }
}

TEST_F(BillboardAssetObjectTest, WritesNeverReachDataOthersHold)
{
    asset->GetWritableData().width = 3;
    BillboardData* held = asset->AcquireData();
    asset->GetWritableData().width = 5;
    EXPECT_FLOAT_EQ(held->width, 3.0f);
    EXPECT_FLOAT_EQ(asset->GetData().width, 5.0f);
    EXPECT_NE(held, &asset->GetData());
    // The holder keeps its copy alive past the asset.
    DeleteObject(asset);
    asset = nullptr;
    EXPECT_FLOAT_EQ(held->width, 3.0f);
    held->Release();
}
