// The stored form of a sprite through the six transfer kinds, and its outlines traced from texture
// alpha or taken from the polygon mesh.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/serialize/PPtrRemapTransfer.h"
#include "engine/sprites/SpriteOutlineGeneration.h"
#include "engine/sprites/SpriteTransferTypes.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"
#include "tests/engine/sprites/SpriteTestSupport.h"

namespace spritetransfer_tests
{
namespace s = sprite_tests;

class SpriteTransferTest : public graphics_tests::GfxTest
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
        ASSERT_NE(InitializeGfxDevice(kGfxCreateDirect), nullptr);
        log.Clear();
    }
    void TearDown() override
    {
        for (Object* o : objects)
            s::Destroy(o);
        objects.clear();
        Texture::ResetGlobalStateForTests();
        GfxTest::TearDown();
    }
    Sprite* NewSprite()
    {
        Sprite* sprite = static_cast<Sprite*>(s::Produce(TypeStorage::Sprite));
        objects.push_back(sprite);
        return sprite;
    }
    Texture2D* NewTexture(int w, int h)
    {
        Texture2D* t = static_cast<Texture2D*>(s::Produce(TypeStorage::Texture2D));
        EXPECT_TRUE(t->InitTexture(w, h, kTexFormatRGBA32, 0, 1, 1, 0));
        objects.push_back(t);
        return t;
    }
    std::vector<Object*> objects;
    graphics_tests::GfxLogCapture log;
};

// A sprite with every field away from its default (the render data's mesh stays empty so the
// stream holds only whole values).
void Fill(Sprite& sp)
{
    sp.SetName("hero");
    sp.SetRect(Rectf(1.5f, 2.5f, 30, 40));
    sp.SetOffset(Vector2f(-3, 4));
    sp.SetBorder(Vector4f(1, 2, 3, 4));
    sp.SetPixelsToUnits(64);
    sp.SetPivot(Vector2f(0.25f, 0.75f));
    sp.SetExtrude(3);
    sp.SetIsPolygon(true);
    SpriteRenderDataKey key;
    key.first = GUID(11, 12, 13, 14);
    key.second = int64_t(1) << 40;
    sp.SetRenderDataKey(key);
    sp.GetAtlasTags().push_back(core::string("ui"));
    sp.GetAtlasTags().push_back(core::string("world"));
    sp.SetSpriteAtlasReference(PPtr<SpriteAtlas>(1234));
    sp.GetRenderData().textureRect = Rectf(5, 6, 7, 8);
    sp.GetRenderData().settingsRaw = 0x15;
    sp.GetRenderData().downscaleMultiplier = 0.5f;
    sp.GetRenderData().texture = PPtr<Texture2D>(4242);
    dynamic_array<dynamic_array<Vector2f>>& shape = sp.GetPhysicsShape();
    shape.resize(2);
    for (int i = 0; i < 3; ++i)
        shape[0].push_back(Vector2f(float(i), float(-i)));
    for (int i = 0; i < 5; ++i)
        shape[1].push_back(Vector2f(float(10 + i), 0.5f * float(i)));
}

void ExpectFilled(const Sprite& sp)
{
    EXPECT_EQ(std::string(sp.GetName()), "hero");
    EXPECT_EQ(sp.GetRect().x, 1.5f);
    EXPECT_EQ(sp.GetRect().height, 40.0f);
    EXPECT_EQ(sp.GetOffset().x, -3.0f);
    EXPECT_EQ(sp.GetBorder().w, 4.0f);
    EXPECT_EQ(sp.GetPixelsToUnits(), 64.0f);
    EXPECT_EQ(sp.GetPivot().y, 0.75f);
    EXPECT_EQ(sp.GetExtrude(), 3u);
    EXPECT_TRUE(sp.IsPolygon());
    EXPECT_EQ(sp.GetRenderDataKey().first, GUID(11, 12, 13, 14));
    EXPECT_EQ(sp.GetRenderDataKey().second, int64_t(1) << 40);
    ASSERT_EQ(sp.GetAtlasTags().size(), 2u);
    EXPECT_EQ(std::string(sp.GetAtlasTags()[1].c_str()), "world");
    EXPECT_EQ(sp.GetSpriteAtlas().GetInstanceID(), 1234);
    EXPECT_EQ(sp.GetRenderData().textureRect.y, 6.0f);
    EXPECT_EQ(sp.GetRenderData().settingsRaw, 0x15u);
    EXPECT_EQ(sp.GetRenderData().downscaleMultiplier, 0.5f);
    EXPECT_EQ(sp.GetRenderData().texture.GetInstanceID(), 4242);
    const dynamic_array<dynamic_array<Vector2f>>& shape = sp.GetPhysicsShape();
    ASSERT_EQ(shape.size(), 2u);
    ASSERT_EQ(shape[0].size(), 3u);
    ASSERT_EQ(shape[1].size(), 5u);
    EXPECT_EQ(shape[0][2].y, -2.0f);
    EXPECT_EQ(shape[1][4].x, 14.0f);
    EXPECT_EQ(shape[1][4].y, 2.0f);
}

template <typename T>
T At(const dynamic_array<uint8_t>& bytes, size_t at)
{
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof(T));
    return v;
}

TEST_F(SpriteTransferTest, FieldsLayOutInOrderWithTheirWidthsAndPadding)
{
    Sprite* sp = NewSprite();
    Fill(*sp);
    dynamic_array<uint8_t> bytes = s::WriteBinary(*sp);
    // Name "hero": 4 + 4; rectangle at 8, offset at 24, border at 32, pixels per unit at 48,
    // pivot at 52, extrude at 60, the polygon flag at 64 padded to 68, then the key.
    EXPECT_EQ(At<float>(bytes, 8), 1.5f);
    EXPECT_EQ(At<float>(bytes, 24), -3.0f);
    EXPECT_EQ(At<float>(bytes, 44), 4.0f);
    EXPECT_EQ(At<float>(bytes, 48), 64.0f);
    EXPECT_EQ(At<float>(bytes, 56), 0.75f);
    EXPECT_EQ(At<uint32_t>(bytes, 60), 3u);
    EXPECT_EQ(bytes[64], 1);
    EXPECT_EQ(At<uint32_t>(bytes, 68), 11u);
    EXPECT_EQ(At<uint32_t>(bytes, 80), 14u);
    EXPECT_EQ(At<int64_t>(bytes, 84), int64_t(1) << 40);
    // Two tags ("ui" padded to 4, "world" padded to 8), then the atlas reference without file
    // identities: the instance id and a zero path id.
    EXPECT_EQ(At<int32_t>(bytes, 92), 2);
    EXPECT_EQ(At<int32_t>(bytes, 96), 2);
    EXPECT_EQ(At<int32_t>(bytes, 104), 5);
    EXPECT_EQ(At<int32_t>(bytes, 116), 1234);
    EXPECT_EQ(At<int64_t>(bytes, 120), 0);
    // The physics shape ends the stream: count 2, then 3 points (24 bytes), then 5 (40 bytes).
    const size_t shapeAt = bytes.size() - (4 + 4 + 24 + 4 + 40);
    EXPECT_EQ(At<int32_t>(bytes, shapeAt), 2);
    EXPECT_EQ(At<int32_t>(bytes, shapeAt + 4), 3);
    EXPECT_EQ(At<float>(bytes, shapeAt + 8 + 16), 2.0f);
    EXPECT_EQ(At<int32_t>(bytes, shapeAt + 32), 5);
    EXPECT_EQ(At<float>(bytes, shapeAt + 36), 10.0f);

    // A null atlas reference writes file id 0 and path id 0.
    sp->SetSpriteAtlasReference(PPtr<SpriteAtlas>());
    dynamic_array<uint8_t> nullRef = s::WriteBinary(*sp);
    EXPECT_EQ(At<int32_t>(nullRef, 116), 0);
    EXPECT_EQ(At<int64_t>(nullRef, 120), 0);
}

TEST_F(SpriteTransferTest, RoundTripsThroughTheBinarySwappedAndTypeTreeReaders)
{
    Sprite* sp = NewSprite();
    Fill(*sp);
    dynamic_array<uint8_t> bytes = s::WriteBinary(*sp);

    Sprite* binary = NewSprite();
    ASSERT_TRUE(s::ReadBinary<BinaryReadTransfer>(bytes, *binary));
    ExpectFilled(*binary);

    Sprite* layout = NewSprite();
    Sprite* tree = NewSprite();
    ASSERT_TRUE(s::ReadTree(bytes, *layout, *tree));
    ExpectFilled(*tree);

    TypeTree typeTree;
    {
        s::Holder<Sprite> h{layout};
        TypeTreeBuildTransfer build(0, typeTree, &h, int32_t(sizeof(h)));
        build.Transfer(h, "Base");
    }
    dynamic_array<uint8_t> swappedBytes = bytes;
    ASSERT_TRUE(SwapBytesWithTree(typeTree, swappedBytes));
    Sprite* swapped = NewSprite();
    ASSERT_TRUE(s::ReadBinary<SwappedBinaryReadTransfer>(swappedBytes, *swapped, kSwapEndianess));
    ExpectFilled(*swapped);

    // Each read copy writes the same bytes again.
    for (Sprite* copy : {binary, tree, swapped})
    {
        dynamic_array<uint8_t> again = s::WriteBinary(*copy);
        ASSERT_EQ(again.size(), bytes.size());
        EXPECT_EQ(std::memcmp(again.data(), bytes.data(), bytes.size()), 0);
    }
}

TEST_F(SpriteTransferTest, TypeTreeNamesTypesFlagsAndAlignment)
{
    Sprite* sp = NewSprite();
    TypeTree tree;
    {
        s::Holder<Sprite> h{sp};
        TypeTreeBuildTransfer build(0, tree, &h, int32_t(sizeof(h)));
        build.Transfer(h, "Base");
    }
    struct Expect
    {
        const char* name;
        const char* type;
        uint32_t flags;
        bool alignAfter;
    };
    const Expect table[] = {
        {"m_Rect", "Rectf", 0, false},
        {"m_Offset", "Vector2f", 0x200000u, false},
        {"m_Border", "Vector4f", 0, false},
        {"m_PixelsToUnits", "float", 0, false},
        {"m_Pivot", "Vector2f", 0x200000u, false},
        {"m_Extrude", "unsigned int", 0, false},
        {"m_IsPolygon", "bool", 0, true},
        {"m_RenderDataKey", "pair", 0, false},
        {"m_AtlasTags", "vector", 0, true},
        {"m_SpriteAtlas", "PPtr<SpriteAtlas>", 0, true},
        {"m_RD", "SpriteRenderData", 0, true},
        {"m_PhysicsShape", "vector", 0, true},
    };
    TypeTreeIterator root = tree.Root();
    TypeTreeIterator node = root.Children();
    ASSERT_FALSE(node.IsNull());
    EXPECT_EQ(std::string(node.Name()), "m_Name");
    for (const Expect& e : table)
    {
        node = node.Next();
        ASSERT_FALSE(node.IsNull()) << e.name;
        const TypeTreeNode& n = node.GetNode();
        EXPECT_EQ(std::string(node.Name()), e.name);
        EXPECT_EQ(std::string(node.Type()), e.type) << e.name;
        EXPECT_EQ(n.m_MetaFlag & ~uint32_t(kAlignBytesFlag | kAnyChildUsesAlignBytesFlag), e.flags) << e.name;
        EXPECT_EQ((n.m_MetaFlag & kAlignBytesFlag) != 0, e.alignAfter) << e.name;
    }
    EXPECT_TRUE(node.Next().IsNull());
    TypeTreeIterator fileID = root.FindChild("m_SpriteAtlas.m_FileID");
    TypeTreeIterator pathID = root.FindChild("m_SpriteAtlas.m_PathID");
    ASSERT_FALSE(fileID.IsNull());
    ASSERT_FALSE(pathID.IsNull());
    EXPECT_EQ(fileID.GetNode().m_ByteSize, 4);
    EXPECT_EQ(pathID.GetNode().m_ByteSize, 8);
    EXPECT_EQ(std::string(root.FindChild("m_RenderDataKey.second").Type()), "SInt64");
    EXPECT_EQ(std::string(root.FindChild("m_RenderDataKey.first").Type()), "GUID");
}

TEST_F(SpriteTransferTest, ReadsWithTheCopyOptionAloneMarkTheRenderDataForRebuild)
{
    Texture2D* texture = NewTexture(8, 8);
    Sprite* sp = s::MakeSprite(texture, Rectf(0, 0, 8, 8), 8.0f, Vector2f(0.5f, 0.5f));
    objects.push_back(sp);
    dynamic_array<uint8_t> bytes = s::WriteBinary(*sp);
    struct Case
    {
        uint32_t options;
        bool marked;
    };
    for (const Case c : {Case{0x4000u, true}, Case{0x4001u, false}, Case{0u, false}})
    {
        ASSERT_TRUE(sp->PrepareRenderData());
        ASSERT_FALSE(sp->GetRenderData().IsGeometryStale());
        ASSERT_FALSE(sp->GetRenderData().IsDeviceMeshStale());
        ASSERT_TRUE(s::ReadBinary<BinaryReadTransfer>(bytes, *sp, c.options));
        EXPECT_EQ(sp->GetRenderData().IsGeometryStale(), c.marked) << c.options;
        EXPECT_EQ(sp->GetRenderData().IsDeviceMeshStale(), c.marked) << c.options;
        // With file identities the stored texture id resolves through the (empty) file table.
        sp->GetRenderData().texture = PPtr<Texture2D>(texture);
    }
}

TEST_F(SpriteTransferTest, StoredCountsLargerThanTheDataAreRefused)
{
    Sprite* sp = NewSprite();
    Fill(*sp);
    dynamic_array<uint8_t> bytes = s::WriteBinary(*sp);
    const size_t shapeAt = bytes.size() - (4 + 4 + 24 + 4 + 40);
    // An outline count, then a point count, far past the end.
    for (size_t at : {shapeAt, shapeAt + 4})
    {
        dynamic_array<uint8_t> damaged = bytes;
        const int32_t huge = 0x10000000;
        std::memcpy(damaged.data() + at, &huge, 4);
        Sprite* back = NewSprite();
        EXPECT_FALSE(s::ReadBinary<BinaryReadTransfer>(damaged, *back));
        for (const dynamic_array<Vector2f>& outline : back->GetPhysicsShape())
            EXPECT_LT(outline.size(), 6u);
    }
    // A tag count past the end.
    dynamic_array<uint8_t> damaged = bytes;
    const int32_t huge = 0x7FFFFFFF;
    std::memcpy(damaged.data() + 92, &huge, 4);
    Sprite* back = NewSprite();
    EXPECT_FALSE(s::ReadBinary<BinaryReadTransfer>(damaged, *back));
    EXPECT_LE(back->GetAtlasTags().size(), 2u);
}

// An older stored sprite: the extrude as a signed "int" and no physics shape.
struct OlderSprite
{
    core::string name;
    StoredRectf rect;
    StoredVector2f offset;
    StoredVector4f border;
    float pixelsToUnits = 0;
    StoredVector2f pivot;
    int32_t extrude = 0;
    bool isPolygon = false;
    SpriteRenderDataKey key;
    dynamic_array<core::string> tags{kMemTempAlloc};
    PPtr<SpriteAtlas> atlas;
    SpriteRenderData rd;
    static const char* GetTypeString() { return "Sprite"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "m_Name");
        transfer.Align();
        transfer.Transfer(rect, "m_Rect");
        transfer.Transfer(offset, "m_Offset");
        transfer.Transfer(border, "m_Border");
        transfer.Transfer(pixelsToUnits, "m_PixelsToUnits");
        transfer.Transfer(pivot, "m_Pivot");
        transfer.Transfer(extrude, "m_Extrude");
        transfer.Transfer(isPolygon, "m_IsPolygon");
        transfer.Align();
        transfer.Transfer(key, "m_RenderDataKey");
        transfer.Transfer(tags, "m_AtlasTags");
        transfer.Align();
        transfer.Transfer(atlas, "m_SpriteAtlas");
        transfer.Align();
        transfer.Transfer(rd, "m_RD");
        transfer.Align();
    }
};

TEST_F(SpriteTransferTest, TypeTreeReadsConvertOtherTypesAndKeepMissingFields)
{
    OlderSprite older;
    older.name = "old";
    older.rect = StoredRectf(Rectf(1, 2, 3, 4));
    older.pixelsToUnits = 50;
    older.extrude = 7;
    older.isPolygon = true;
    older.tags.push_back(core::string("legacy"));
    dynamic_array<uint8_t> bytes = s::WriteBinary(older);
    Sprite* sp = NewSprite();
    Fill(*sp);
    ASSERT_TRUE(s::ReadTree(bytes, older, *sp));
    EXPECT_EQ(std::string(sp->GetName()), "old");
    EXPECT_EQ(sp->GetRect().width, 3.0f);
    EXPECT_EQ(sp->GetPixelsToUnits(), 50.0f);
    EXPECT_EQ(sp->GetExtrude(), 7u);
    ASSERT_EQ(sp->GetAtlasTags().size(), 1u);
    EXPECT_EQ(std::string(sp->GetAtlasTags()[0].c_str()), "legacy");
    // The outlines the older data lacks stay as they were.
    ASSERT_EQ(sp->GetPhysicsShape().size(), 2u);
    EXPECT_EQ(sp->GetPhysicsShape()[1].size(), 5u);
}

struct RecordingFunctor : GenerateIDFunctor
{
    std::vector<int32_t> seen;
    int32_t GenerateInstanceID(int32_t id, uint32_t) override
    {
        seen.push_back(id);
        return id == 0 ? 0 : id + 1;
    }
};

TEST_F(SpriteTransferTest, RemappingVisitsTheAtlasThenTheRenderDataTextures)
{
    Sprite* sp = NewSprite();
    Fill(*sp);
    sp->GetRenderData().alphaTexture = PPtr<Texture2D>(77);
    RecordingFunctor functor;
    PPtrRemapTransfer transfer(0, true);
    transfer.SetGenerateIDFunctor(&functor);
    sp->Transfer(transfer);
    ASSERT_EQ(functor.seen.size(), 3u);
    EXPECT_EQ(functor.seen[0], 1234);
    EXPECT_EQ(functor.seen[1], 4242);
    EXPECT_EQ(functor.seen[2], 77);
    EXPECT_EQ(sp->GetSpriteAtlas().GetInstanceID(), 1235);
    EXPECT_EQ(sp->GetRenderData().texture.GetInstanceID(), 4243);
    EXPECT_EQ(sp->GetRenderData().alphaTexture.GetInstanceID(), 78);
}

// ---- outlines

// Fills the texture with alpha from `inside` (x, y of the pixel centre).
template <typename F>
void Paint(Texture2D& texture, F inside)
{
    const int w = texture.GetDataWidth(), h = texture.GetDataHeight();
    dynamic_array<ColorRGBA32> pixels(kMemTempAlloc);
    pixels.resize_uninitialized(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[size_t(y) * w + x] = inside(x + 0.5f, y + 0.5f) ? ColorRGBA32(255, 255, 255, 255) : ColorRGBA32(0, 0, 0, 0);
    texture.SetPixels32(0, pixels.data(), int32_t(pixels.size()));
}

TEST_F(SpriteTransferTest, ACircleTracesIntoOneOutlineOnTheCircle)
{
    Texture2D* texture = NewTexture(64, 64);
    const float cx = 32, cy = 32, r = 20;
    Paint(*texture, [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; });
    Sprite* sp = s::MakeSprite(texture, Rectf(0, 0, 64, 64), 32.0f, Vector2f(0.5f, 0.5f));
    objects.push_back(sp);
    dynamic_array<dynamic_array<Vector2f>> outlines(kMemTempAlloc);
    sp->GenerateOutline(0, 0, outlines, 0, 1.0f);
    ASSERT_EQ(outlines.size(), 1u);
    ASSERT_GE(outlines[0].size(), 8u);
    // Sprite units around the centre, 32 pixels per unit. The tracer always grows the shape by
    // the extrusion (at least one pixel) and places the outline one more pixel out, so the
    // points lie within a pixel of the circle two pixels wider than the one painted.
    for (const Vector2f& p : outlines[0])
    {
        const float radiusPixels = std::sqrt(p.x * p.x + p.y * p.y) * 32.0f;
        EXPECT_NEAR(radiusPixels, r + 2.0f, 1.0f) << p.x << "," << p.y;
    }
}

TEST_F(SpriteTransferTest, TextureRectangleRulesAndTheUnreadableMessage)
{
    Texture2D* texture = NewTexture(64, 64);
    // A solid block covering pixels x 10..30, y 3..11 and nothing else.
    Paint(*texture, [](float x, float y) { return x >= 10 && x < 31 && y >= 3 && y < 12; });
    dynamic_array<dynamic_array<Vector2f>> outlines(kMemTempAlloc);
    GenerateOutlineFromTexture(texture->GetInstanceID(), Rectf(10.5f, 3.2f, 20.0f, 8.6f), Vector2f(0, 0), 0, 0, 0,
                               100.0f, 1.0f, outlines);
    ASSERT_EQ(outlines.size(), 1u);
    // w = 21, h = 9: the centre shift is (10.5 - 0.5, 4.5 - 0.2); the block's corners lie on the
    // rectangle's corners, one pixel further out for the extrusion.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const Vector2f& p : outlines[0])
    {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    EXPECT_NEAR(maxX - minX, 21.0f, 2.01f);
    EXPECT_NEAR(maxY - minY, 9.0f, 2.01f);
    EXPECT_NEAR((minX + maxX) / 2, 0.5f, 0.01f);
    EXPECT_NEAR((minY + maxY) / 2, 0.2f, 0.01f);

    // Outside the texture: nothing (and no message).
    for (const Rectf& r : {Rectf(-0.5f, 0, 8, 8), Rectf(0, -1, 8, 8), Rectf(60, 0, 6, 8), Rectf(0, 0, 8, NAN)})
    {
        outlines.resize(3);
        GenerateOutlineFromTexture(texture->GetInstanceID(), r, Vector2f(0, 0), 0, 0, 0, 100.0f, 1.0f, outlines);
        EXPECT_TRUE(outlines.empty()) << r.x << "," << r.y;
    }
    // Past the width by less than a pixel is clamped.
    GenerateOutlineFromTexture(texture->GetInstanceID(), Rectf(0, 0, 64.5f, 64), Vector2f(0, 0), 0, 0, 0, 100.0f, 1.0f,
                               outlines);
    EXPECT_EQ(outlines.size(), 1u);
    EXPECT_TRUE(log.Entries().empty());

    // No texture: nothing.
    GenerateOutlineFromTexture(0, Rectf(0, 0, 8, 8), Vector2f(0, 0), 0, 0, 0, 100.0f, 1.0f, outlines);
    EXPECT_TRUE(outlines.empty());

    // Without CPU pixels: the message, and nothing.
    texture->Apply(false, true);
    GenerateOutlineFromTexture(texture->GetInstanceID(), Rectf(0, 0, 8, 8), Vector2f(0, 0), 0, 0, 0, 100.0f, 1.0f,
                               outlines);
    EXPECT_TRUE(outlines.empty());
    EXPECT_TRUE(log.Contains(kSpriteOutlineUnreadableMessage));
}

TEST_F(SpriteTransferTest, NonPositivePixelsPerUnitGiveNoOutlines)
{
    Texture2D* texture = NewTexture(16, 16);
    Paint(*texture, [](float, float) { return true; });
    Sprite* sp = s::MakeSprite(texture, Rectf(0, 0, 16, 16), 16.0f, Vector2f(0.5f, 0.5f));
    objects.push_back(sp);
    dynamic_array<dynamic_array<Vector2f>> outlines(kMemTempAlloc);
    sp->GenerateOutline(0, 0, outlines, -1, 1.0f);
    EXPECT_EQ(outlines.size(), 1u);
    for (float ppu : {0.0f, -16.0f})
    {
        sp->SetPixelsToUnits(ppu);
        sp->GenerateOutline(0, 0, outlines, -1, 1.0f);
        EXPECT_TRUE(outlines.empty()) << ppu;
    }
}

TEST_F(SpriteTransferTest, MeshBoundaryChainsTheQuadsCornersAndRefusesStrayIndices)
{
    const float positions[4][3] = {{0, 0, 9}, {1, 0, 9}, {1, 1, 9}, {0, 1, 9}};
    const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
    Polygon2DPath outline(kMemTempAlloc);
    GenerateOutlineFromMesh(quad, 6, reinterpret_cast<const uint8_t*>(positions), 12, 4, outline);
    ASSERT_EQ(outline.size(), 4u);
    // One closed chain through the four corners in turn: 0, 1, 2, 3.
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(outline[i].x, positions[i][0]);
        EXPECT_EQ(outline[i].y, positions[i][1]);
    }
    const uint16_t stray[6] = {0, 1, 2, 0, 2, 4};
    GenerateOutlineFromMesh(stray, 6, reinterpret_cast<const uint8_t*>(positions), 12, 4, outline);
    EXPECT_TRUE(outline.empty());
    GenerateOutlineFromMesh(quad, 0, reinterpret_cast<const uint8_t*>(positions), 12, 4, outline);
    EXPECT_TRUE(outline.empty());

    // A polygon sprite takes its render mesh (positions in units, not scaled).
    Texture2D* texture = NewTexture(16, 16);
    Sprite* sp = s::MakeSprite(texture, Rectf(0, 0, 16, 16), 16.0f, Vector2f(0.5f, 0.5f));
    objects.push_back(sp);
    sp->SetIsPolygon(true);
    dynamic_array<dynamic_array<Vector2f>> outlines(kMemTempAlloc);
    sp->GenerateOutline(0, 0, outlines, 0, 1.0f);
    ASSERT_EQ(outlines.size(), 1u);
    ASSERT_EQ(outlines[0].size(), 4u);
    for (const Vector2f& p : outlines[0])
    {
        EXPECT_EQ(std::fabs(p.x), 0.5f);
        EXPECT_EQ(std::fabs(p.y), 0.5f);
    }
    // Through the shape source the 2D physics side reads.
    Polygon2D polygon;
    polygon.GenerateFromSprite(SpriteShapeAdapter(*sp), Vector2f(1, 0), 0, 0, 1.0f);
    ASSERT_EQ(polygon.GetPathCount(), 1);
    EXPECT_EQ(polygon.GetPath(0).size(), 4u);
}
} // namespace spritetransfer_tests
