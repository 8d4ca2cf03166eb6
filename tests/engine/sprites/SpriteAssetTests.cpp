// Sprite render data, sprites, sprite atlases and the atlas manager on the object model (no
// drawing: a recording device where device buffers are made).
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/serialize/PPtrRemapTransfer.h"
#include "engine/core/log/Log.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/renderer/EngineSplash.h"
#include "engine/sprites/SpriteAtlasManager.h"
#include "engine/sprites/SpriteModule.h"
#include "engine/sprites/SpriteRendererDrawing.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/sprites/SpriteTestSupport.h"

namespace spriteasset_tests
{
namespace s = sprite_tests;

class SpriteAssetTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        Texture::ResetGlobalStateForTests();
        RegisterTextureClasses();
        GfxPlatformFunctions platform;
        platform.getSelectedRenderingAPI = [] { return 4; };
        SetGfxPlatformFunctions(platform);
        RegisterMetalDeviceFactory([](int32_t) -> GfxDevice* {
            return QUARN_NEW(RecordingGfxDevice, kMemGfxDevice)(kGfxRendererMetal);
        });
        device = static_cast<RecordingGfxDevice*>(InitializeGfxDevice(kGfxCreateDirect));
        ASSERT_NE(device, nullptr);
        texture = static_cast<Texture2D*>(s::Produce(TypeStorage::Texture2D));
        ASSERT_TRUE(texture->InitTexture(64, 32, kTexFormatRGBA32, 0, 1, 1, 0));
        log.Clear();
    }
    void TearDown() override
    {
        // By instance id: a test may have destroyed some of its objects already.
        for (int32_t id : objectIDs)
            if (Object* o = FindObjectInInstanceIDMap(id))
                DeleteObject(o);
        objects.clear();
        objectIDs.clear();
        s::Destroy(texture);
        Texture::ResetGlobalStateForTests();
        GfxTest::TearDown();
    }
    Sprite* NewSprite(const char* name = "sprite")
    {
        Sprite* sprite = s::MakeSprite(texture, Rectf(0, 0, 32, 32), 32.0f, Vector2f(0.5f, 0.5f));
        sprite->SetName(name);
        objects.push_back(sprite);
        objectIDs.push_back(sprite->GetInstanceID());
        return sprite;
    }
    SpriteAtlas* NewAtlas(const char* tag)
    {
        SpriteAtlas* atlas = static_cast<SpriteAtlas*>(s::Produce(TypeStorage::SpriteAtlas));
        atlas->SetTag(tag);
        objects.push_back(atlas);
        objectIDs.push_back(atlas->GetInstanceID());
        return atlas;
    }
    RecordingGfxDevice* device = nullptr;
    Texture2D* texture = nullptr;
    std::vector<Object*> objects;
    std::vector<int32_t> objectIDs;
    graphics_tests::GfxLogCapture log;
};

std::vector<float> UVs(const SpriteRenderData& rd)
{
    std::vector<float> out;
    const SharedMeshData* mesh = rd.GetMeshDataPtr();
    for (uint32_t i = 0; i < mesh->GetVertexCount(); ++i)
    {
        const VertexChannelPointer uv = mesh->vertexData.GetChannelPointer(kShaderChannelTexCoord0, i);
        float t[2];
        std::memcpy(t, uv.data, 8);
        out.push_back(t[0]);
        out.push_back(t[1]);
    }
    return out;
}

SpriteRenderDataKey Key(uint32_t a, int64_t b)
{
    SpriteRenderDataKey k;
    k.first = GUID(a, a + 1, a + 2, a + 3);
    k.second = b;
    return k;
}

SpriteAtlasData Data(float x)
{
    SpriteAtlasData d;
    d.textureRect = Rectf(x, x + 1, 8, 8);
    d.uvTransform = Vector4f(1, 2, 3, 4);
    d.downscaleMultiplier = 0.5f;
    d.settingsRaw = 3;
    d.texture = PPtr<Texture2D>(int32_t(x) * 2 + 2);
    d.alphaTexture = PPtr<Texture2D>(int32_t(x) * 2 + 4);
    return d;
}

// Version 1: "vertices" of SpriteVertex (version 2: no uv) and "indices".
    struct LegacyVertex
    {
        Vector3f pos;
        static const char* GetTypeString() { return "SpriteVertex"; }
        template <typename T>
        void Transfer(T& t)
        {
            t.SetVersion(2);
            t.Transfer(pos, "pos");
        }
    };
    struct Legacy
    {
        PPtr<Texture2D> texture, alphaTexture;
        dynamic_array<SubMesh> subMeshes{kMemTempAlloc};
        dynamic_array<LegacyVertex> vertices{kMemTempAlloc};
        dynamic_array<uint16_t> indices{kMemTempAlloc};
        static const char* GetTypeString() { return "SpriteRenderData"; }
        template <typename T>
        void Transfer(T& t)
        {
            t.SetVersion(1);
            t.Transfer(texture, "texture");
            t.Transfer(alphaTexture, "alphaTexture");
            t.Transfer(subMeshes, "m_SubMeshes");
            t.Align();
            t.Transfer(vertices, "vertices");
            t.Align();
            t.Transfer(indices, "indices");
            t.Align();
        }
    };

// ---- render data

TEST_F(SpriteAssetTest, DefaultRenderDataAndCopyOnWrite)
{
    SpriteRenderData rd;
    EXPECT_EQ(rd.uvTransform.x, 1.0f);
    EXPECT_EQ(rd.uvTransform.y, 0.0f);
    EXPECT_EQ(rd.uvTransform.z, 1.0f);
    EXPECT_EQ(rd.atlasRectOffset.x, -1.0f);
    EXPECT_EQ(rd.atlasRectOffset.y, -1.0f);
    EXPECT_EQ(rd.downscaleMultiplier, 1.0f);
    EXPECT_TRUE(rd.IsGeometryStale());
    EXPECT_TRUE(rd.IsDeviceMeshStale());

    s::SetQuadMesh(rd, -1, -1, 1, 1);
    rd.texture = PPtr<Texture2D>(texture);
    rd.uvTransform = Vector4f(16, 32, 8, 16);
    SpriteRenderData copy(rd);
    EXPECT_EQ(copy.GetMeshDataPtr(), rd.GetMeshDataPtr());
    EXPECT_EQ(rd.GetMeshDataPtr()->refCount.load(), 2);
    const std::vector<float> before = UVs(rd);
    copy.RefreshGeometry(true, Vector2f(0.5f, 0.5f), Rectf(0, 0, 32, 32));
    EXPECT_NE(copy.GetMeshDataPtr(), rd.GetMeshDataPtr());
    EXPECT_EQ(rd.GetMeshDataPtr()->refCount.load(), 1);
    EXPECT_EQ(UVs(rd), before);
    // u = (x * 16 + 32) / 64, v = (y * 8 + 16) / 32 for the corner (-1, -1) and (1, 1).
    const std::vector<float> uv = UVs(copy);
    EXPECT_FLOAT_EQ(uv[0], 0.25f);
    EXPECT_FLOAT_EQ(uv[1], 0.25f);
    EXPECT_FLOAT_EQ(uv[4], 0.75f);
    EXPECT_FLOAT_EQ(uv[5], 0.75f);
    EXPECT_FALSE(copy.IsGeometryStale());
    EXPECT_TRUE(copy.IsDeviceMeshStale());
}

TEST_F(SpriteAssetTest, PackingRotationsMirrorInsideThePackedRectangle)
{
    struct Case
    {
        uint32_t rotation;
        float u0, v0; // the first vertex (left, bottom)
    };
    // Packed rectangle x 16..48 of 64 (u 0.25..0.75), y 0..32 of 32.
    const Case cases[] = {{0, 0.25f, 0.0f}, {1, 0.75f, 0.0f}, {2, 0.25f, 1.0f}, {3, 0.75f, 1.0f}};
    for (const Case& c : cases)
    {
        SpriteRenderData rd;
        s::SetQuadMesh(rd, -1, -1, 1, 1);
        rd.texture = PPtr<Texture2D>(texture);
        rd.textureRect = Rectf(16, 0, 32, 32);
        rd.uvTransform = Vector4f(16, 32, 16, 16);
        rd.settingsRaw = c.rotation << 2;
        // The sprite's rectangle and centred pivot place the packed rectangle's far edges.
        rd.RefreshGeometry(true, Vector2f(0.5f, 0.5f), Rectf(0, 0, 32, 32));
        const std::vector<float> uv = UVs(rd);
        EXPECT_FLOAT_EQ(uv[0], c.u0) << c.rotation;
        EXPECT_FLOAT_EQ(uv[1], c.v0) << c.rotation;
    }
    // Rotation 4 or more leaves the stored coordinates; the multiplier scales the others.
    SpriteRenderData rd;
    s::SetQuadMesh(rd, -1, -1, 1, 1);
    rd.texture = PPtr<Texture2D>(texture);
    rd.settingsRaw = 4u << 2;
    rd.RefreshGeometry(true, Vector2f(), Rectf());
    EXPECT_EQ(UVs(rd), std::vector<float>(8, 0.0f));
    rd.settingsRaw = 0;
    rd.uvTransform = Vector4f(16, 32, 8, 16);
    rd.downscaleMultiplier = 2.0f;
    rd.RefreshGeometry(true, Vector2f(), Rectf());
    EXPECT_FLOAT_EQ(UVs(rd)[4], 1.5f);
}

TEST_F(SpriteAssetTest, UploadNamesBuffersAndRebuildingReleasesTheOldOnes)
{
    SpriteRenderData rd;
    s::SetQuadMesh(rd, -1, -1, 1, 1);
    rd.UploadDeviceMesh();
    EXPECT_FALSE(rd.IsDeviceMeshStale());
    EXPECT_EQ(device->CountCalls("CreateBuffer"), 2);
    EXPECT_NE(rd.GetDeviceMesh()->indexBuffer, nullptr);
    EXPECT_NE(rd.GetDeviceMesh()->vertexBuffers[0].buffer, nullptr);
    EXPECT_EQ(rd.GetDeviceMesh()->vertexBuffers[0].stride, 20u);
    EXPECT_EQ(rd.GetDeviceMesh()->vertexBuffers[1].buffer, nullptr);
    rd.MarkMeshChanged();
    EXPECT_EQ(device->CountCalls("DeleteBuffer"), 2);
    rd.UploadDeviceMesh();
    EXPECT_EQ(device->CountCalls("CreateBuffer"), 4);
    // A copy shares the device mesh until it rebuilds: the first keeps its buffers.
    SpriteRenderData copy(rd);
    GfxBuffer* shared = rd.GetDeviceMesh()->indexBuffer;
    copy.MarkMeshChanged();
    copy.UploadDeviceMesh();
    EXPECT_EQ(rd.GetDeviceMesh()->indexBuffer, shared);
    EXPECT_NE(copy.GetDeviceMesh()->indexBuffer, shared);
    rd.Release();
    copy.Release();
    EXPECT_EQ(device->CountCalls("DeleteBuffer"), device->CountCalls("CreateBuffer"));
}

TEST_F(SpriteAssetTest, DrawBuffersDescribeTheDeviceMeshAndItsFirstSubMesh)
{
    SpriteRenderData rd;
    s::SetQuadMesh(rd, -1, -1, 1, 1);
    VertexStreamSource streams[6];
    SpriteDrawBuffers buffers;
    buffers.streams = streams;
    DrawBuffersRange range;
    // Nothing uploaded yet: no vertex format, no index buffer.
    EXPECT_FALSE(SpriteRenderData::GetDrawBuffers(rd.GetMeshDataPtr(), rd.GetDeviceMesh(), 0x09, buffers, range));
    rd.UploadDeviceMesh();
    ASSERT_TRUE(SpriteRenderData::GetDrawBuffers(rd.GetMeshDataPtr(), rd.GetDeviceMesh(), 0x09, buffers, range));
    EXPECT_EQ(buffers.indexBuffer, rd.GetDeviceMesh()->indexBuffer);
    ASSERT_GE(buffers.streamCount, 1);
    EXPECT_EQ(streams[0].buffer, rd.GetDeviceMesh()->vertexBuffers[0].buffer);
    EXPECT_EQ(streams[0].stride, 20u);
    EXPECT_EQ(range.indexCount, 6u);
    EXPECT_EQ(range.vertexCount, 4u);
    EXPECT_EQ(range.topology, uint32_t(kMeshTopologyTriangles));
}

TEST_F(SpriteAssetTest, TextureReloadsMarkEverySpritesRenderDataStale)
{
    Sprite* a = NewSprite("a");
    Sprite* b = NewSprite("b");
    ASSERT_TRUE(a->PrepareRenderData());
    ASSERT_TRUE(b->PrepareRenderData());
    EXPECT_TRUE(a->IsRenderDataCurrent());
    MarkAllSpriteRenderDataDirty();
    EXPECT_FALSE(a->IsRenderDataCurrent());
    EXPECT_TRUE(b->GetRenderData().IsGeometryStale());
    EXPECT_TRUE(b->GetRenderData().IsDeviceMeshStale());
}

TEST_F(SpriteAssetTest, RenderDataRoundTripsAndReadsTheLegacyLayout)
{
    SpriteRenderData rd;
    s::SetQuadMesh(rd, -1, -2, 3, 4);
    rd.textureRect = Rectf(1, 2, 3, 4);
    rd.textureRectOffset = Vector2f(5, 6);
    rd.settingsRaw = 0x45;
    rd.uvTransform = Vector4f(7, 8, 9, 10);
    rd.downscaleMultiplier = 0.25f;
    rd.texture = PPtr<Texture2D>(texture);
    dynamic_array<uint8_t> bytes = s::WriteBinary(rd);
    SpriteRenderData back;
    ASSERT_TRUE(s::ReadBinary<BinaryReadTransfer>(bytes, back));
    EXPECT_EQ(back.textureRect, rd.textureRect);
    EXPECT_EQ(back.settingsRaw, 0x45u);
    EXPECT_EQ(back.uvTransform.w, 10.0f);
    EXPECT_EQ(back.downscaleMultiplier, 0.25f);
    EXPECT_EQ(back.GetMeshDataPtr()->GetVertexCount(), 4u);
    EXPECT_EQ(back.GetMeshDataPtr()->indexBuffer.size(), 12u);
    EXPECT_TRUE(IsSpriteMeshComplete(*back.GetMeshDataPtr()));

    Legacy legacy;
    for (int i = 0; i < 4; ++i)
        legacy.vertices.push_back(LegacyVertex{Vector3f(float(i), 1, 0)});
    const uint16_t idx[6] = {0, 1, 2, 2, 3, 0};
    legacy.indices.assign(idx, idx + 6);
    dynamic_array<uint8_t> legacyBytes = s::WriteBinary(legacy);
    SpriteRenderData converted;
    ASSERT_TRUE(s::ReadTree(legacyBytes, legacy, converted));
    const SharedMeshData& mesh = *converted.GetMeshDataPtr();
    ASSERT_EQ(mesh.subMeshes.size(), 1u);
    EXPECT_EQ(mesh.subMeshes[0].indexCount, 6u);
    EXPECT_EQ(mesh.subMeshes[0].vertexCount, 4u);
    EXPECT_EQ(mesh.vertexData.GetChannelMask(), (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0));
    EXPECT_EQ(UVs(converted), std::vector<float>(8, 0.0f));
    EXPECT_TRUE(IsSpriteMeshComplete(mesh));
}

TEST_F(SpriteAssetTest, DamagedMeshesAreIncomplete)
{
    SpriteRenderData rd;
    s::SetQuadMesh(rd, -1, -1, 1, 1);
    SharedMeshData* mesh = rd.AcquireWritableMeshData();
    EXPECT_TRUE(IsSpriteMeshComplete(*mesh));
    mesh->GetIndices()[2] = 4; // reaches the vertex count
    EXPECT_FALSE(IsSpriteMeshComplete(*mesh));
    mesh->GetIndices()[2] = 2;
    mesh->subMeshes[0].firstByte = 4; // range past the index bytes
    EXPECT_FALSE(IsSpriteMeshComplete(*mesh));
    mesh->subMeshes[0].firstByte = 0;
    mesh->subMeshes.push_back(mesh->subMeshes[0]); // two sub-meshes
    EXPECT_FALSE(IsSpriteMeshComplete(*mesh));
    mesh->Release();
}

// ---- sprite

struct RecordingUser : SpriteUser
{
    std::vector<std::string>* events;
    std::string name;
    SpriteUserNode node;
    void OnSpriteDestroyed() override { events->push_back(name + " destroyed"); }
    void OnSpriteChanged() override { events->push_back(name + " changed"); }
};

TEST_F(SpriteAssetTest, FreshSpriteDefaultsIdsAndUsersHearDestruction)
{
    Sprite* fresh = static_cast<Sprite*>(s::Produce(TypeStorage::Sprite));
    EXPECT_EQ(fresh->GetPixelsToUnits(), 100.0f);
    EXPECT_EQ(fresh->GetSpriteID(), 0u);
    EXPECT_EQ(fresh->GetUserCount(), 0);
    fresh->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    EXPECT_GE(fresh->GetSpriteID(), 1u);

    std::vector<std::string> events;
    RecordingUser a, b;
    a.events = b.events = &events;
    a.name = "a";
    b.name = "b";
    fresh->AddUser(a.node, &a);
    fresh->AddUser(b.node, &b);
    EXPECT_EQ(fresh->GetUserCount(), 2);
    const uint32_t id = fresh->GetSpriteID();
    s::Destroy(fresh);
    EXPECT_EQ(events, (std::vector<std::string>{"a destroyed", "b destroyed"}));
    EXPECT_FALSE(a.node.IsLinked());
    EXPECT_FALSE(b.node.IsLinked());
    // The freed id is handed out next.
    Sprite* next = NewSprite();
    EXPECT_EQ(next->GetSpriteID(), id);
}

TEST_F(SpriteAssetTest, BoundsUVsPaddingAndMinimumSize)
{
    Sprite* sprite = NewSprite();
    sprite->SetRect(Rectf(0, 0, 100, 50));
    sprite->SetPixelsToUnits(100.0f);
    sprite->SetOffset(Vector2f(0, 0));
    AABB box = sprite->GetBounds();
    EXPECT_EQ(box.center, Vector3f(0, 0, 0));
    EXPECT_EQ(box.extent, Vector3f(0.5f, 0.25f, 0.1f));
    EXPECT_EQ(sprite->GetBounds(Vector2f(), true, false).center, box.center);
    sprite->SetOffset(Vector2f(20, 0));
    EXPECT_FLOAT_EQ(sprite->GetBounds().center.x, -0.2f);
    EXPECT_FLOAT_EQ(sprite->GetBounds(Vector2f(), true, false).center.x, 0.2f);

    // Texture 64 x 32; no trimming: padding 0, inner UV = outer UV shrunk by the border texels.
    sprite->SetRect(Rectf(16, 0, 32, 32));
    sprite->GetRenderData().textureRect = Rectf(16, 0, 32, 32);
    sprite->GetRenderData().textureRectOffset = Vector2f(0, 0);
    sprite->SetBorder(Vector4f(4, 6, 8, 10));
    const Vector4f outer = sprite->GetOuterUV();
    const Vector4f inner = sprite->GetInnerUV();
    EXPECT_FLOAT_EQ(outer.x, 0.25f);
    EXPECT_FLOAT_EQ(outer.z, 0.75f);
    EXPECT_FLOAT_EQ(inner.x, outer.x + 4.0f / 64);
    EXPECT_FLOAT_EQ(inner.y, outer.y + 6.0f / 32);
    EXPECT_FLOAT_EQ(inner.z, outer.z - 8.0f / 64);
    EXPECT_FLOAT_EQ(inner.w, outer.w - 10.0f / 32);
    const Vector4f padding = sprite->GetPadding();
    EXPECT_EQ(padding.x + padding.y + padding.z + padding.w, 0.0f);
    EXPECT_EQ(sprite->GetMinSize().x, 12.0f);
    EXPECT_EQ(sprite->GetMinSize().y, 16.0f);
    // Trimmed: 2 texels off the left and 3 off the top.
    sprite->GetRenderData().textureRect = Rectf(18, 0, 30, 29);
    sprite->GetRenderData().textureRectOffset = Vector2f(2, 0);
    const Vector4f trimmed = sprite->GetPadding();
    EXPECT_EQ(trimmed.x, 2.0f);
    EXPECT_EQ(trimmed.z, 0.0f);
    EXPECT_EQ(trimmed.w, 3.0f);
    // Without a texture: the whole unit square, and nothing to prepare.
    sprite->GetRenderData().texture = PPtr<Texture2D>();
    EXPECT_EQ(sprite->GetOuterUV().z, 1.0f);
    EXPECT_EQ(sprite->GetInnerUV().x, 0.0f);
    EXPECT_FALSE(sprite->PrepareRenderData());
}

// ---- atlas

TEST_F(SpriteAssetTest, AtlasMapSkipsTheZeroKeyKeepsTheFirstDuplicateAndRoundTrips)
{
    SpriteAtlas* atlas = NewAtlas("ui");
    SpriteRenderDataMap& map = atlas->GetRenderDataMap();
    EXPECT_FALSE(map.Insert(SpriteRenderDataKey(), Data(1)).second);
    EXPECT_TRUE(map.Insert(Key(1, 10), Data(1)).second);
    EXPECT_FALSE(map.Insert(Key(1, 10), Data(2)).second);
    for (uint32_t i = 2; i < 40; ++i)
        map.Insert(Key(i, int64_t(i) << 40), Data(float(i)));
    EXPECT_EQ(map.Size(), 39u);
    EXPECT_EQ(map.BucketCount(), 128u);
    atlas->GetPackedSprites().push_back(PPtr<Sprite>(77));
    atlas->GetPackedSpriteNames().push_back(core::string("hero"));
    atlas->SetIsVariant(true);
    EXPECT_EQ(atlas->FindSpriteRenderData(Key(1, 10))->textureRect.x, 1.0f);
    EXPECT_EQ(atlas->FindSpriteRenderData(SpriteRenderDataKey()), nullptr);

    dynamic_array<uint8_t> bytes = s::WriteBinary(*atlas);
    SpriteAtlas* back = NewAtlas("");
    ASSERT_TRUE(s::ReadBinary<BinaryReadTransfer>(bytes, *back));
    EXPECT_EQ(back->GetRenderDataMap().Size(), 39u);
    EXPECT_EQ(std::string(back->GetTag().c_str()), "ui");
    EXPECT_TRUE(back->IsVariant());
    EXPECT_EQ(back->GetPackedSprites()[0].GetInstanceID(), 77);
    for (uint32_t i = 2; i < 40; ++i)
    {
        const SpriteAtlasData* d = back->FindSpriteRenderData(Key(i, int64_t(i) << 40));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->textureRect.x, float(i));
        EXPECT_EQ(d->settingsRaw, 3u);
    }
    // The type-tree reader gives the same map.
    SpriteAtlas* tree = NewAtlas("");
    ASSERT_TRUE(s::ReadTree(bytes, *atlas, *tree));
    EXPECT_EQ(tree->GetRenderDataMap().Size(), 39u);
    EXPECT_NE(tree->FindSpriteRenderData(Key(7, int64_t(7) << 40)), nullptr);
}

TEST_F(SpriteAssetTest, AtlasStoredDuplicatesNegativeCountsAndSwappedBytes)
{
    SpriteAtlas* atlas = NewAtlas("t");
    atlas->GetRenderDataMap().Insert(Key(1, 5), Data(1));
    dynamic_array<uint8_t> bytes = s::WriteBinary(*atlas);
    // The map's count sits after the name, the two empty arrays and before 104 bytes of entry.
    const size_t countAt = bytes.size() - 104 - 4 - 4 /* tag "t" */ - 4 /* variant */ - 4;
    int32_t count;
    std::memcpy(&count, &bytes[countAt], 4);
    ASSERT_EQ(count, 1);
    // A second stored entry with the same key: the first stays.
    dynamic_array<uint8_t> doubled(kMemTempAlloc);
    doubled.assign(bytes.begin(), bytes.begin() + countAt + 4 + 104);
    const size_t entry = countAt + 4;
    for (size_t i = 0; i < 104; ++i)
        doubled.push_back(bytes[entry + i]);
    float other = 99.0f;
    std::memcpy(&doubled[doubled.size() - 104 + 48], &other, 4); // textureRect.x of the second
    for (size_t i = entry + 104; i < bytes.size(); ++i)
        doubled.push_back(bytes[i]);
    const int32_t two = 2;
    std::memcpy(&doubled[countAt], &two, 4);
    SpriteAtlas* back = NewAtlas("");
    ASSERT_TRUE(s::ReadBinary<BinaryReadTransfer>(doubled, *back));
    ASSERT_EQ(back->GetRenderDataMap().Size(), 1u);
    EXPECT_EQ(back->FindSpriteRenderData(Key(1, 5))->textureRect.x, 1.0f);

    // A count of -1: an empty map of 32 buckets (and the rest of the stream unread).
    const int32_t minus = -1;
    dynamic_array<uint8_t> negative(kMemTempAlloc);
    negative.assign(bytes.begin(), bytes.end());
    std::memcpy(&negative[countAt], &minus, 4);
    SpriteAtlas* empty = NewAtlas("");
    empty->GetRenderDataMap().Insert(Key(3, 3), Data(3));
    s::ReadBinary<BinaryReadTransfer>(negative, *empty);
    EXPECT_EQ(empty->GetRenderDataMap().Size(), 0u);
    EXPECT_EQ(empty->GetRenderDataMap().BucketCount(), 32u);

    // Swapped: every 32-bit word of the stream reversed (the key's 64-bit part as one value).
    dynamic_array<uint8_t> swapped(kMemTempAlloc);
    swapped.assign(bytes.begin(), bytes.end());
    auto swap32 = [&](size_t at) { std::swap(swapped[at], swapped[at + 3]); std::swap(swapped[at + 1], swapped[at + 2]); };
    auto swap64 = [&](size_t at)
    {
        for (int k = 0; k < 4; ++k)
            std::swap(swapped[at + k], swapped[at + 7 - k]);
    };
    // Name length (0), sprite count, name count, map count.
    for (size_t at = 0; at + 4 <= countAt + 4; at += 4)
        swap32(at);
    for (size_t k = 0; k < 4; ++k)
        swap32(entry + 4 * k);
    swap64(entry + 16);
    swap32(entry + 24);
    swap64(entry + 28);
    swap32(entry + 36);
    swap64(entry + 40);
    for (size_t at = entry + 48; at < entry + 104; at += 4)
        swap32(at);
    swap32(entry + 104); // tag length
    SpriteAtlas* fromSwapped = NewAtlas("");
    ASSERT_TRUE(s::ReadBinary<SwappedBinaryReadTransfer>(swapped, *fromSwapped, kSwapEndianess));
    const SpriteAtlasData* d = fromSwapped->FindSpriteRenderData(Key(1, 5));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->textureRect.x, 1.0f);
    EXPECT_EQ(d->uvTransform.w, 4.0f);
    EXPECT_EQ(d->texture.GetInstanceID(), 4);
    EXPECT_EQ(std::string(fromSwapped->GetTag().c_str()), "t");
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

TEST_F(SpriteAssetTest, RemappingVisitsPackedSpritesThenEachEntrysTextures)
{
    SpriteAtlas* atlas = NewAtlas("r");
    for (int32_t i = 0; i < 3; ++i)
        atlas->GetPackedSprites().push_back(PPtr<Sprite>(1000 + i));
    atlas->GetRenderDataMap().Insert(Key(1, 1), Data(1));
    atlas->GetRenderDataMap().Insert(Key(2, 2), Data(2));
    CountingFunctor functor;
    PPtrRemapTransfer transfer(0, true);
    transfer.SetGenerateIDFunctor(&functor);
    atlas->Transfer(transfer);
    ASSERT_EQ(functor.seen.size(), 7u);
    EXPECT_EQ(functor.seen[0], 1000);
    EXPECT_EQ(functor.seen[2], 1002);
    // Texture then alpha texture of each entry (Data(x): 2x + 2 and 2x + 4).
    EXPECT_EQ(functor.seen[4] - functor.seen[3], 2);
    EXPECT_EQ(functor.seen[6] - functor.seen[5], 2);
}

// ---- manager

struct RequestLog
{
    std::vector<std::string> tags;
    int answer = 1;
    SpriteAtlas* registerOnRequest = nullptr;
};
RequestLog g_Requests;

int RecordRequest(const core::string& tag, void**)
{
    g_Requests.tags.push_back(tag.c_str());
    if (g_Requests.registerOnRequest != nullptr && tag == g_Requests.registerOnRequest->GetTag())
        GetSpriteAtlasManager()->RegisterAtlas(g_Requests.registerOnRequest->GetInstanceID());
    return g_Requests.answer;
}

class SpriteAtlasManagerTest : public SpriteAssetTest
{
protected:
    void SetUp() override
    {
        SpriteAssetTest::SetUp();
        DestroySpriteAtlasManager();
        CreateSpriteAtlasManager();
        g_Requests = RequestLog();
        SpriteAtlasRequestHooks hooks;
        hooks.requestAtlas = &RecordRequest;
        hooks.logException = [](void*, const char* extra) { WarningString(extra); };
        SetSpriteAtlasRequestHooks(hooks);
    }
    void TearDown() override
    {
        SetSpriteAtlasRequestHooks(GetDefaultSpriteAtlasRequestHooks());
        SpriteAssetTest::TearDown();
    }
    Sprite* Tagged(const char* name, std::initializer_list<const char*> tags, const SpriteRenderDataKey& key)
    {
        Sprite* sprite = NewSprite(name);
        for (const char* t : tags)
            sprite->GetAtlasTags().push_back(core::string(t));
        sprite->SetRenderDataKey(key);
        return sprite;
    }
};

TEST_F(SpriteAtlasManagerTest, SeveralCandidatesWarnAndTheLowestIdWins)
{
    SpriteAtlas* first = NewAtlas("A");
    SpriteAtlas* second = NewAtlas("B");
    SpriteAtlasManager& m = *GetSpriteAtlasManager();
    m.RegisterAtlas(first->GetInstanceID());
    m.RegisterAtlas(second->GetInstanceID());
    m.RegisterAtlas(second->GetInstanceID());
    EXPECT_EQ(m.GetAtlases(core::string("B"))->size(), 1u);
    Sprite* sprite = Tagged("hero", {"A", "B"}, Key(4, 4));
    SpriteAtlas* lower = first->GetInstanceID() < second->GetInstanceID() ? first : second;
    SpriteAtlas* higher = lower == first ? second : first;
    EXPECT_EQ(m.FindAtlasForSprite(sprite->GetInstanceID()), lower);
    const std::string expected = std::string("Sprite hero matches more than one atlases (") + lower->GetTag().c_str() +
                                 "," + higher->GetTag().c_str() + ",). Default to first atlas.";
    EXPECT_EQ(log.Count(expected), 1);
    // The same tag twice with one atlas: no warning.
    log.Clear();
    Sprite* twice = Tagged("twice", {"A", "A"}, Key(5, 5));
    EXPECT_EQ(m.FindAtlasForSprite(twice->GetInstanceID()), first);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(SpriteAtlasManagerTest, WaitingSpritesAreRequestedOnceAndAdoptTheAtlas)
{
    SpriteAtlasManager& m = *GetSpriteAtlasManager();
    Sprite* a = Tagged("a", {"zeta", "alpha"}, Key(8, 1));
    Sprite* b = Tagged("b", {"zeta"}, Key(8, 2));
    std::vector<std::string> events;
    RecordingUser user;
    user.events = &events;
    user.name = "user";
    b->AddUser(user.node, &user);
    EXPECT_EQ(m.FindAtlasForSprite(a->GetInstanceID()), nullptr);
    EXPECT_EQ(m.FindAtlasForSprite(b->GetInstanceID()), nullptr);
    EXPECT_TRUE(m.AreRequestsPending());
    EXPECT_EQ(m.GetWaitingSprites(core::string("zeta"))->size(), 2u);

    // The listener registers the "zeta" atlas while it is asked.
    SpriteAtlas* zeta = NewAtlas("zeta");
    zeta->GetRenderDataMap().Insert(Key(8, 2), Data(3));
    g_Requests.registerOnRequest = zeta;
    m.Update();
    EXPECT_EQ(g_Requests.tags, (std::vector<std::string>{"alpha", "zeta"}));
    EXPECT_TRUE(m.GetRequestedTags().empty());
    EXPECT_EQ(m.GetWaitingSprites(core::string("zeta")), nullptr);
    EXPECT_EQ(a->GetSpriteAtlas().GetInstanceID(), zeta->GetInstanceID());
    // b had an entry: it took the atlas's texture fields, and its user heard of it.
    EXPECT_EQ(b->GetRenderData().textureRect.x, 3.0f);
    EXPECT_EQ(b->GetRenderData().downscaleMultiplier, 0.5f);
    EXPECT_TRUE(b->GetRenderData().IsGeometryStale());
    EXPECT_EQ(events, std::vector<std::string>{"user changed"});
    b->GetRenderData().texture = PPtr<Texture2D>(texture);
    user.node.Unlink();
    // a had none under its key: its own data stays.
    EXPECT_EQ(a->GetRenderData().textureRect.width, 32.0f);
    m.Update();
    EXPECT_EQ(g_Requests.tags.size(), 2u); // no new pass
}

TEST_F(SpriteAtlasManagerTest, UnansweredAndThrowingRequestsEndThePass)
{
    SpriteAtlasManager& m = *GetSpriteAtlasManager();
    Sprite* sprite = Tagged("s", {"b", "a"}, Key(9, 9));
    m.FindAtlasForSprite(sprite->GetInstanceID());
    g_Requests.answer = 0;
    m.Update();
    EXPECT_EQ(g_Requests.tags, std::vector<std::string>{"a"});
    EXPECT_EQ(log.Count("SpriteAtlasManager.atlasRequested wasn't listened to while a requested."), 1);
    EXPECT_EQ(m.GetRequestedTags().size(), 2u);
    m.Update();
    EXPECT_EQ(g_Requests.tags.size(), 1u); // no pass until a new tag queues
    Sprite* other = Tagged("o", {"c"}, Key(9, 10));
    m.FindAtlasForSprite(other->GetInstanceID());
    g_Requests.answer = -1;
    m.Update();
    EXPECT_EQ(g_Requests.tags.back(), "a");
    EXPECT_EQ(log.Count("Sprite Atlas : Exception triggering SpriteAtlasManager.atlasRequested callback."), 1);
    EXPECT_EQ(m.GetRequestedTags().size(), 3u);
    EXPECT_FALSE(m.AreRequestsPending());
}

TEST_F(SpriteAtlasManagerTest, DestroyedAtlasesArePurgedAfterALookupMeetsThem)
{
    SpriteAtlasManager& m = *GetSpriteAtlasManager();
    SpriteAtlas* atlas = NewAtlas("gone");
    m.RegisterAtlas(atlas->GetInstanceID());
    m.RegisterAtlas(0); // does not resolve: ignored
    s::Destroy(atlas);
    Sprite* sprite = Tagged("s", {"gone"}, Key(2, 2));
    EXPECT_EQ(m.FindAtlasForSprite(sprite->GetInstanceID()), nullptr);
    EXPECT_TRUE(m.IsPurgeNeeded());
    m.Update();
    EXPECT_FALSE(m.IsPurgeNeeded());
    EXPECT_EQ(m.GetAtlases(core::string("gone")), nullptr);
}
// The splash's logo entries filled by the sprite module: a sprite over the right half of the
// 64 x 32 texture is drawn from texture units (0.5, 0, 0.5, 1) with its rectangle's aspect; an id
// that names no sprite, or a sprite without a texture, resolves to nothing.
TEST_F(SpriteAssetTest, SplashLogosResolveToTheirTextureRectangle)
{
    EngineSplashHooks saved = GetEngineSplashHooks();
    GetEngineSplashHooks() = EngineSplashHooks();
    InstallSplashSpriteHooks();
    const EngineSplashHooks& hooks = GetEngineSplashHooks();
    ASSERT_NE(hooks.resolveSprite, nullptr);
    ASSERT_NE(hooks.engineLogoSprite, nullptr);
    Sprite* half = s::MakeSprite(texture, Rectf(32, 0, 32, 32), 32.0f, Vector2f(0.5f, 0.5f));
    objects.push_back(half);
    Sprite* wide = s::MakeSprite(texture, Rectf(0, 8, 64, 16), 32.0f, Vector2f(0.5f, 0.5f));
    objects.push_back(wide);
    EngineSplashSprite out;
    ASSERT_TRUE(hooks.resolveSprite(half->GetInstanceID(), out));
    EXPECT_EQ(out.texture, texture);
    EXPECT_FLOAT_EQ(out.uv[0], 0.5f);
    EXPECT_FLOAT_EQ(out.uv[1], 0.0f);
    EXPECT_FLOAT_EQ(out.uv[2], 0.5f);
    EXPECT_FLOAT_EQ(out.uv[3], 1.0f);
    EXPECT_FLOAT_EQ(out.aspect, 1.0f);
    ASSERT_TRUE(hooks.resolveSprite(wide->GetInstanceID(), out));
    EXPECT_FLOAT_EQ(out.uv[1], 0.25f);
    EXPECT_FLOAT_EQ(out.uv[3], 0.5f);
    EXPECT_FLOAT_EQ(out.aspect, 4.0f);
    EXPECT_FALSE(hooks.resolveSprite(0, out));
    EXPECT_FALSE(hooks.resolveSprite(texture->GetInstanceID(), out)) << "a texture is no sprite";
    wide->GetRenderData().texture = PPtr<Texture2D>();
    EXPECT_FALSE(hooks.resolveSprite(wide->GetInstanceID(), out));
    GetEngineSplashHooks() = saved;
}

} // namespace spriteasset_tests

