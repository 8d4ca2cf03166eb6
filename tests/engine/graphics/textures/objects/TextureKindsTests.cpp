// Cube maps, cube-map arrays, 2D arrays and volume textures on the recording device: their
// creation refusals against the device limits, sizes (the 2 GB limits, in 64 bits), fresh
// contents, mip rebuilds, uploads and serialized forms.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/Cubemap.h"
#include "engine/graphics/textures/CubemapArray.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/Texture2DArray.h"
#include "engine/graphics/textures/Texture3D.h"
#include "engine/graphics/textures/TexelAccess.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/graphics/textures/GLTextureSettingsTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "tests/engine/graphics/textures/objects/TextureTestSupport.h"
#include "tests/engine/object/serialize/SerializeTestSupport.h"

namespace texturekinds_tests
{
class TextureKinds : public texture_tests::TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        savedCaps = GetRenderTextureCaps();
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.maxTextureSize = 16384;
        caps.maxCubeMapSize = 16384;
        caps.maxTextureArraySlices = 2048;
        GetRenderTextureCaps().hasCubeArray = true;
    }
    void TearDown() override
    {
        for (Object* o : objects)
            if (FindObjectInInstanceIDMap(o->GetInstanceID()) == o)
                DeleteObject(o);
        objects.clear();
        GetRenderTextureCaps() = savedCaps;
        TextureTest::TearDown();
    }
    template <typename T>
    T* New()
    {
        Object* o = Object::Produce(T::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectDefault);
        o->Reset();
        objects.push_back(o);
        return static_cast<T*>(o);
    }
    std::string LastError()
    {
        const auto entries = log.Entries();
        return entries.empty() ? std::string() : entries.back().message;
    }
    RenderTextureCaps savedCaps;
    std::vector<Object*> objects;
};

TEST_F(TextureKinds, CubemapFacesMustBeSquareAndPowerOfTwoUnlessAllowed)
{
    Cubemap* cube = New<Cubemap>();
    EXPECT_FALSE(cube->InitFaces(128, 64, kTexFormatRGBA32, 0, 6, 1));
    EXPECT_EQ(LastError(), "Cubemap faces must be square");
    GetTextureFormatDeviceCaps().npotSupport = 1;
    EXPECT_TRUE(cube->InitFaces(100, 100, kTexFormatRGBA32, 0, 6, 1));
    log.Clear();
    EXPECT_FALSE(cube->InitFaces(100, 100, kTexFormatRGBA32, kTextureCreateMipMaps, 6, 3));
    EXPECT_EQ(LastError(), "NPOT Cubemaps are not supported");
    // The image count passed in is ignored: six faces.
    EXPECT_TRUE(cube->InitFaces(8, 8, kTexFormatRGBA32, 0, 1, 1));
    EXPECT_EQ(cube->GetImageCount(), 6);
    EXPECT_EQ(cube->GetDimension(), kTextureDimensionCube);
}

TEST_F(TextureKinds, CubemapMipsRebuildFaceByFaceAndRefuseCompressed)
{
    Cubemap* cube = New<Cubemap>();
    ASSERT_TRUE(cube->InitFaces(4, 4, kTexFormatRGBA32, kTextureCreateMipMaps, 6, -1));
    for (int f = 0; f < 6; ++f)
    {
        ImageReference view;
        ASSERT_TRUE(cube->GetWriteImageReference(view, f, 0));
        view.ClearImage(ColorRGBA32(uint8_t(f * 40), 0, 0, 255), 3);
    }
    cube->RebuildMipMap();
    const TextureImageData& d = *cube->GetImageData();
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(d.GetLevelData(f, 2)[0], uint8_t(f * 40)) << "face " << f;
    cube->UploadTexture();
    EXPECT_EQ(device->CountCalls("UploadTextureCube"), 1);

    Cubemap* etc = New<Cubemap>();
    ASSERT_TRUE(etc->InitFaces(8, 8, 47, kTextureCreateMipMaps, 6, -1));
    const std::vector<uint8_t> before(etc->GetImageData()->pixels,
                                      etc->GetImageData()->pixels + etc->GetImageData()->GetDataSize());
    etc->RebuildMipMap();
    EXPECT_EQ(LastError(), "Rebuilding mipmaps of compressed textures is not supported");
    EXPECT_EQ(std::memcmp(before.data(), etc->GetImageData()->pixels, before.size()), 0);
}

TEST_F(TextureKinds, CubemapRoundTripsWithItsSourceTextures)
{
    Cubemap* a = New<Cubemap>();
    ASSERT_TRUE(a->InitFaces(2, 2, kTexFormatRGBA32, 0, 6, 1));
    for (uint64_t i = 0; i < a->GetImageData()->GetDataSize(); ++i)
        a->GetImageData()->pixels[i] = uint8_t(i);
    Texture2D* source = Make();
    a->GetSourceTextures().push_back(PPtr<Texture2D>(source));
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*a, buffer);
    Cubemap* b = New<Cubemap>();
    ReadObjectFromBuffer(*b, buffer);
    ASSERT_NE(b->GetImageData(), nullptr);
    EXPECT_EQ(b->GetImageCount(), 6);
    EXPECT_EQ(b->GetDimension(), kTextureDimensionCube);
    EXPECT_EQ(std::memcmp(a->GetImageData()->pixels, b->GetImageData()->pixels, 96), 0);
    ASSERT_EQ(b->GetSourceTextures().size(), 1u);
    EXPECT_EQ(b->GetSourceTextures()[0].GetInstanceID(), source->GetInstanceID());
}

struct ArrayRefusal
{
    int32_t width, height, depth, format;
    const char* message;
};

TEST_F(TextureKinds, Texture2DArrayRefusals)
{
    const ArrayRefusal cases[] = {
        {4, 4, 0, kTexFormatRGBA32, "Texture2DArray has out of range depth (got 0 max supported 2048)"},
        {0, 4, 1, kTexFormatRGBA32, "Texture2DArray has out of range width (got 0 max supported 16384)"},
        {4, 16385, 1, kTexFormatRGBA32, "Texture2DArray has out of range height (got 16385 max supported 16384)"},
        {4, 4, 1, 200, "Invalid texture format (200) for Texture2DArray"},
    };
    for (const ArrayRefusal& c : cases)
    {
        Texture2DArray* t = New<Texture2DArray>();
        log.Clear();
        EXPECT_FALSE(t->InitTexture(c.width, c.height, c.depth, c.format, false));
        EXPECT_EQ(LastError(), c.message);
        EXPECT_EQ(t->GetData(), nullptr);
    }
    GetRenderTextureCaps().has2DArray = false;
    EXPECT_FALSE(New<Texture2DArray>()->InitTexture(4, 4, 1, kTexFormatRGBA32, false));
    EXPECT_EQ(LastError(), "Texture2DArray is not supported on this platform/GPU");
}

TEST_F(TextureKinds, Texture2DArraySizesFreshContentsAndTwoGigabyteLimit)
{
    // 1024 x 1024 RGBAFloat with a full chain: 22 369 616 bytes a slice; 96 slices pass the
    // limit, 97 do not (checked without allocating: the sizes alone decide).
    EXPECT_EQ(ComputeMipChainSize(1024, 1024, 20, 11), 22369616u);
    Texture2DArray* big = New<Texture2DArray>();
    GetGraphicsCaps().supportsTextureFormat[20] = true;
    EXPECT_FALSE(big->InitTexture(1024, 1024, 97, 20, true));
    EXPECT_EQ(LastError(), "Texture2DArray is too large; only support up to 2GB sizes");

    Texture2DArray* t = New<Texture2DArray>();
    ASSERT_TRUE(t->InitTexture(4, 2, 3, kTexFormatRGBA32, true));
    EXPECT_EQ(t->GetSliceSize(), ComputeMipChainSize(4, 2, kTexFormatRGBA32, 3));
    EXPECT_EQ(t->GetDataSize(), t->GetSliceSize() * 3);
    for (uint64_t i = 0; i < t->GetDataSize(); ++i)
        ASSERT_EQ(t->GetData()[i], 0xFF) << i;
    // Mips of each slice are rebuilt from its own level 0.
    for (int s = 0; s < 3; ++s)
        std::memset(t->GetData() + s * t->GetSliceSize(), 20 * (s + 1), 32);
    t->RebuildMipMap();
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(t->GetData()[s * t->GetSliceSize() + 32], 20 * (s + 1));
    // A non-readable array drops its CPU data after the upload; rebuilds and extraction then do nothing.
    t->SetIsReadable(false);
    t->Apply(false);
    EXPECT_TRUE(t->IsUploaded());
    EXPECT_EQ(device->CountCalls("UploadTexture2DArray"), 1);
    EXPECT_EQ(t->GetData(), nullptr);
    EXPECT_EQ(t->GetSliceSize(), ComputeMipChainSize(4, 2, kTexFormatRGBA32, 3));
    Image out(4, 2, kTexFormatRGBA32);
    ImageReference view = out;
    EXPECT_FALSE(t->ExtractImage(view, 0, false, 0));

    Texture2DArray* etc = New<Texture2DArray>();
    GetGraphicsCaps().supportsTextureFormat[47] = true;
    ASSERT_TRUE(etc->InitTexture(8, 8, 2, 47, true));
    log.Clear();
    etc->RebuildMipMap();
    EXPECT_EQ(LastError(), "Rebuilding mipmaps of compressed 2DArray textures is not supported");
}

TEST_F(TextureKinds, Texture2DArrayRoundTripsAndDamagedSizesUploadNothing)
{
    Texture2DArray* a = New<Texture2DArray>();
    ASSERT_TRUE(a->InitTexture(2, 2, 2, kTexFormatRGBA32, false));
    for (uint64_t i = 0; i < a->GetDataSize(); ++i)
        a->GetData()[i] = uint8_t(i * 3);
    a->SetStoredColorSpace(1);
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*a, buffer);
    Texture2DArray* b = New<Texture2DArray>();
    ReadObjectFromBuffer(*b, buffer);
    EXPECT_EQ(b->GetDataDepth(), 2);
    EXPECT_EQ(b->GetSliceSize(), 16u);
    EXPECT_EQ(b->GetStoredColorSpace(), 1);
    ASSERT_EQ(b->GetDataSize(), 32u);
    EXPECT_EQ(std::memcmp(a->GetData(), b->GetData(), 32), 0);

    // A record claiming slices larger than its image data: nothing is read past the data.
    // m_DataSize is the seventh 32-bit word after the name (4-byte length, 0 characters).
    const size_t dataSizeOffset = 4 + 5 * 4;
    uint32_t huge = 0x10000000u;
    std::memcpy(buffer.data() + dataSizeOffset, &huge, 4);
    Texture2DArray* c = New<Texture2DArray>();
    ReadObjectFromBuffer(*c, buffer);
    c->UploadTexture();
    EXPECT_FALSE(c->IsUploaded());
    EXPECT_EQ(device->CountCalls("UploadTexture2DArray"), 0);
}

TEST_F(TextureKinds, Texture3DSizesAndRefusals)
{
    EXPECT_EQ(ComputeTexture3DSize(3, 4, 4, 4, kTexFormatRGBA32), 292u);
    EXPECT_EQ(ComputeTexture3DSize(0, 4, 4, 4, kTexFormatRGBA32), 0u);
    // Sides of 2048 in a 16-byte format: 2^37 bytes, which a 32-bit size would wrap.
    EXPECT_EQ(ComputeTexture3DSize(1, 2048, 2048, 2048, kTexFormatARGBFloat), 1ull << 37);

    Texture3D* t = New<Texture3D>();
    GetTextureFormatDeviceCaps().npotSupport = 1;
    EXPECT_FALSE(t->InitTexture(100, 64, 64, kTexFormatRGBA32, true));
    EXPECT_EQ(LastError(), "NPOT Texture3D is not supported (100x64x64)");
    EXPECT_TRUE(t->InitTexture(100, 64, 64, kTexFormatRGBA32, false));
    GetTextureFormatDeviceCaps().npotSupport = 2;
    for (int32_t w : {2049, -1})
    {
        log.Clear();
        EXPECT_FALSE(New<Texture3D>()->InitTexture(w, 1, 1, kTexFormatRGBA32, false));
        EXPECT_EQ(LastError(), "Texture3D has out of range width / height / depth (" + std::to_string(w) +
                                   "x1x1, max allowed 2048)");
    }
    EXPECT_FALSE(New<Texture3D>()->InitTexture(4, 4, 4, 47, false));
    EXPECT_EQ(LastError(), "Texture3D does not support compressed formats (format 47)");
    // Exactly 2 GiB is refused before anything is allocated; 1 GiB would be accepted.
    EXPECT_FALSE(New<Texture3D>()->InitTexture(1024, 1024, 512, kTexFormatRGBA32, false));
    EXPECT_EQ(LastError(), "Texture3D (1024x1024x512) is too large, currently up to 2GB is allowed");
    EXPECT_FALSE(New<Texture3D>()->InitTexture(2048, 2048, 2048, kTexFormatARGBFloat, false));
    EXPECT_EQ(LastError(), "Texture3D (2048x2048x2048) is too large, currently up to 2GB is allowed");

    Texture3D* v = New<Texture3D>();
    ASSERT_TRUE(v->InitTexture(4, 4, 4, kTexFormatRGBA32, true));
    EXPECT_EQ(v->CountMipmaps(), 3);
    EXPECT_EQ(v->GetDataSize(), 292u);
    // Every byte, the extra texel included, starts as 0xCD.
    for (uint64_t i = 0; i < 292 + 4; ++i)
        ASSERT_EQ(v->GetData()[i], 0xCD) << i;
    std::memset(v->GetData(), 60, 256);
    v->Apply(true);
    EXPECT_EQ(v->GetData()[256], 60);
    EXPECT_EQ(v->GetData()[288], 60);
    EXPECT_EQ(device->CountCalls("UploadTexture3D"), 1);
    // Without volume support nothing is uploaded and the data stays.
    GetRenderTextureCaps().has3DTextures = false;
    v->ReleaseDeviceTexture();
    v->UploadTexture();
    EXPECT_FALSE(v->IsUploaded());
    EXPECT_NE(v->GetData(), nullptr);
}

TEST_F(TextureKinds, Texture3DRoundTrips)
{
    Texture3D* a = New<Texture3D>();
    ASSERT_TRUE(a->InitTexture(2, 2, 2, kTexFormatAlpha8, false));
    for (int i = 0; i < 8; ++i)
        a->GetData()[i] = uint8_t(10 + i);
    a->GetSettingsForWrite().m_FilterMode = 0;
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*a, buffer);
    Texture3D* b = New<Texture3D>();
    ReadObjectFromBuffer(*b, buffer);
    EXPECT_EQ(b->GetDataDepth(), 2);
    EXPECT_EQ(b->GetFormat(), kTexFormatAlpha8);
    EXPECT_EQ(b->GetSettings().m_FilterMode, 0);
    ASSERT_EQ(b->GetDataSize(), 8u);
    EXPECT_EQ(std::memcmp(a->GetData(), b->GetData(), 8), 0);
}

TEST_F(TextureKinds, CubemapArrayRefusalsSizesAndUpload)
{
    CubemapArray* t = New<CubemapArray>();
    EXPECT_FALSE(t->InitArray(0, 0, 1, kTexFormatRGBA32, false));
    EXPECT_EQ(LastError(), "TextureCubeArray has out of range width (got 0 max supported 16384)");
    EXPECT_FALSE(t->InitArray(4, 4, 0, kTexFormatRGBA32, false));
    EXPECT_EQ(LastError(), "TextureCubeArray has out of range cubemap count (got 0 max supported 341)");
    // 2048-pixel faces of a 4-byte format with full mips: 16 cubes fit under 2^31, 17 do not.
    EXPECT_FALSE(t->InitArray(2048, 2048, 17, kTexFormatRGBA32, true));
    EXPECT_EQ(LastError(), "TextureCubeArray is too large; only support up to 2GB sizes");
    EXPECT_EQ(ComputeMipChainSize(2048, 2048, kTexFormatRGBA32, 12) * 16 * 6, (1ull << 31) - 128);

    ASSERT_TRUE(t->InitArray(2, 2, 2, kTexFormatRGBA32, false));
    EXPECT_EQ(t->GetFaceSize(), 16u);
    EXPECT_EQ(t->GetDataSize(), 192u);
    for (uint32_t i = 0; i < t->GetDataSize(); ++i)
        ASSERT_EQ(t->GetData()[i], 0xFF);
    t->SetIsReadable(false);
    t->Apply(false);
    EXPECT_TRUE(t->IsUploaded());
    EXPECT_EQ(t->GetData(), nullptr);
    Image out(2, 2, kTexFormatRGBA32);
    ImageReference view = out;
    EXPECT_FALSE(t->ExtractImage(view, 0, false, 0));
    t->RemoveFromDevice();
    EXPECT_FALSE(t->IsUploaded());
    EXPECT_EQ(device->CountCalls("DeleteTexture"), 1);
}

TEST_F(TextureKinds, CubemapArrayRoundTrips)
{
    CubemapArray* a = New<CubemapArray>();
    ASSERT_TRUE(a->InitArray(2, 2, 1, kTexFormatRGBA32, false));
    for (uint32_t i = 0; i < a->GetDataSize(); ++i)
        a->GetData()[i] = uint8_t(i);
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*a, buffer);
    CubemapArray* b = New<CubemapArray>();
    ReadObjectFromBuffer(*b, buffer);
    EXPECT_EQ(b->GetCubemapCount(), 1);
    EXPECT_EQ(b->GetFaceSize(), 16u);
    ASSERT_EQ(b->GetDataSize(), 96u);
    EXPECT_EQ(std::memcmp(a->GetData(), b->GetData(), 96), 0);
    b->Apply(false);
    EXPECT_TRUE(b->IsUploaded());
}
} // namespace texturekinds_tests

namespace texturekinds_tests
{
// A volume record of version 1, with `m_MipMap` where later records store `m_MipCount`.
struct VolumeVersion1
{
    core::string m_Name;
    int32_t m_Width = 16, m_Height = 8, m_Depth = 4, m_Format = kTexFormatAlpha8;
    bool m_MipMap = true;
    uint32_t m_DataSize = 0;
    GLTextureSettings m_TextureSettings;
    bool m_IsReadable = true;
    StreamingInfo m_StreamData;
    static const char* GetTypeString() { return "Texture3D"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(1);
        TRANSFER(m_Name);
        TRANSFER(m_Width);
        TRANSFER(m_Height);
        TRANSFER(m_Depth);
        TRANSFER(m_Format);
        TRANSFER(m_MipMap);
        transfer.Align();
        TRANSFER(m_DataSize);
        TRANSFER(m_TextureSettings);
        TRANSFER(m_IsReadable);
        transfer.Align();
        uint32_t n = 0;
        transfer.TransferTypeless(&n, "image data", 1);
        transfer.TransferTypelessData(n, nullptr);
        TRANSFER(m_StreamData);
    }
};

struct VolumeRef
{
    Texture3D* texture;
    static const char* GetTypeString() { return "Texture3D"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        texture->Transfer(transfer);
    }
};

TEST_F(TextureKinds, Texture3DVersionOneRecordGetsItsFullChainFromMipMap)
{
    VolumeVersion1 old;
    TypeTree tree;
    BuildTree(old, tree);
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(old);
    Texture3D* t = New<Texture3D>();
    VolumeRef ref{t};
    ASSERT_TRUE(ReadWithTree(tree, bytes, ref));
    EXPECT_EQ(t->CountMipmaps(), 5);
    EXPECT_EQ(t->GetDataDepth(), 4);
    // Readable without pixels: a buffer of the format's extra texel, no data.
    EXPECT_EQ(t->GetDataSize(), 0u);
}

// The first image of a 3D texture, a texture array and a cubemap array extracted into RGBA32 (the
// path of resampling and export): RGBA32 data is copied, RGB9e5 widened by the texel codec, and a
// format nothing converts (R16) fails; none answers success over the untouched destination.
TEST_F(TextureKinds, ExtractionOfEveryKindConvertsOrFails)
{
    struct Row
    {
        const char* kind;
        int32_t format;
        bool converts;
    };
    const Row rows[] = {{"Texture3D", kTexFormatRGBA32, true},     {"Texture3D", kTexFormatRGB9e5Float, true},
                        {"Texture3D", kTexFormatR16, false},       {"Texture2DArray", kTexFormatRGBA32, true},
                        {"Texture2DArray", kTexFormatRGB9e5Float, true}, {"Texture2DArray", kTexFormatR16, false},
                        {"CubemapArray", kTexFormatRGBA32, true},  {"CubemapArray", kTexFormatRGB9e5Float, true},
                        {"CubemapArray", kTexFormatR16, false}};
    GraphicsCaps& caps = GetGraphicsCaps();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.kind) + " format " + std::to_string(row.format));
        const bool supported = caps.supportsTextureFormat[row.format];
        caps.supportsTextureFormat[row.format] = true;
        const int32_t side = 4;
        Texture* texture = nullptr;
        uint8_t* data = nullptr;
        const std::string kind = row.kind;
        if (kind == "Texture3D")
        {
            Texture3D* t = New<Texture3D>();
            ASSERT_TRUE(t->InitTexture(side, side, 2, row.format, false));
            texture = t;
            data = t->GetData();
        }
        else if (kind == "Texture2DArray")
        {
            Texture2DArray* t = New<Texture2DArray>();
            ASSERT_TRUE(t->InitTexture(side, side, 2, row.format, false));
            texture = t;
            data = t->GetData();
        }
        else
        {
            CubemapArray* t = New<CubemapArray>();
            ASSERT_TRUE(t->InitArray(side, side, 1, row.format, false));
            texture = t;
            data = t->GetData();
        }
        ASSERT_NE(data, nullptr);
        // Every texel a known colour: RGBA32 (64, 128, 191, 255); RGB9e5 (0.5, 0.25, 1) encoded by
        // the codec; R16 half intensity.
        const int32_t bpp = GetBytesFromTextureFormat(row.format);
        ColorRGBAf colour(0.5f, 0.25f, 1.0f, 1.0f);
        std::vector<ColorRGBAf> colours(size_t(side) * side, colour);
        for (int32_t i = 0; i < side * side; ++i)
        {
            uint8_t* p = data + size_t(i) * bpp;
            if (row.format == kTexFormatRGBA32)
            {
                p[0] = 128;
                p[1] = 64;
                p[2] = 255;
                p[3] = 255;
            }
            else if (row.format == kTexFormatR16)
                p[0] = p[1] = 0x80;
        }
        if (row.format == kTexFormatRGB9e5Float)
        {
            ASSERT_TRUE(SetPixelsToImage(data, side, side, row.format, 0, 0, side, side, int64_t(colours.size()),
                                         colours.data()));
        }
        Image out(side, side, kTexFormatRGBA32);
        std::memset(out.GetImageData(), 0x5A, size_t(out.GetRowBytes()) * side);
        log.Clear();
        const bool ok = texture->ExtractImage(out, 0, false, 0);
        EXPECT_EQ(ok, row.converts);
        if (row.converts)
        {
            const uint8_t* p = out.GetImageData() + size_t(out.GetRowBytes()) * 3 + 4 * 3;
            EXPECT_NEAR(p[0], 128, 1);
            EXPECT_NEAR(p[1], 64, 1);
            EXPECT_EQ(p[2], 255);
            EXPECT_EQ(p[3], 255);
        }
        caps.supportsTextureFormat[row.format] = supported;
    }
}
} // namespace texturekinds_tests
