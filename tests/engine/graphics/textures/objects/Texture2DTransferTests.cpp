// The serialized form of Texture2D and of its sampler settings through the transfer kinds:
// round trips, the form of a texture without CPU data, byte-swapped reads, older records read
// through their type tree, and the refusal of records whose sizes do not hold together.
#include <gtest/gtest.h>
#include <cstring>
#include "engine/graphics/textures/GLTextureSettingsTransfer.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "tests/engine/graphics/textures/objects/TextureTestSupport.h"
#include "tests/engine/object/serialize/SerializeTestSupport.h"

namespace texture2dtransfer_tests
{
using texture_tests::TextureTest;

// The record as stored, field by field, so tests can write any values in either byte order.
struct StoredRecord
{
    core::string m_Name;
    int32_t m_Width = 4, m_Height = 2, m_CompleteImageSize = 16, m_TextureFormat = kTexFormatRGB565, m_MipCount = 1;
    bool m_IsReadable = true;
    int32_t m_ImageCount = 1, m_TextureDimension = 2;
    GLTextureSettings m_TextureSettings;
    int32_t m_LightmapFormat = 0, m_ColorSpace = 1;
    dynamic_array<uint8_t> pixels;
    StreamingInfo m_StreamData;

    static const char* GetTypeString() { return "Texture2D"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(2);
        TRANSFER(m_Name);
        TRANSFER(m_Width);
        TRANSFER(m_Height);
        TRANSFER(m_CompleteImageSize);
        TRANSFER(m_TextureFormat);
        TRANSFER(m_MipCount);
        TRANSFER(m_IsReadable);
        transfer.Align();
        TRANSFER(m_ImageCount);
        TRANSFER(m_TextureDimension);
        TRANSFER(m_TextureSettings);
        TRANSFER(m_LightmapFormat);
        TRANSFER(m_ColorSpace);
        uint32_t n = uint32_t(pixels.size());
        transfer.TransferTypeless(&n, "image data", 1);
        transfer.TransferTypelessData(n, pixels.data());
        TRANSFER(m_StreamData);
    }
};

// Version 1: `m_MipMap` in place of `m_MipCount`, one wrap mode in the settings.
struct OldSettings
{
    int32_t m_FilterMode = 2, m_Aniso = 3;
    float m_MipBias = 0.5f;
    int32_t m_WrapMode = 1;
    static const char* GetTypeString() { return "GLTextureSettings"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(1);
        TRANSFER(m_FilterMode);
        TRANSFER(m_Aniso);
        TRANSFER(m_MipBias);
        TRANSFER(m_WrapMode);
    }
};

struct OldRecord
{
    core::string m_Name;
    int32_t m_Width = 100, m_Height = 60, m_CompleteImageSize = 0, m_TextureFormat = kTexFormatRGBA32;
    bool m_MipMap = true;
    bool m_IsReadable = false;
    int32_t m_ImageCount = 0, m_TextureDimension = 2;
    OldSettings m_TextureSettings;
    static const char* GetTypeString() { return "Texture2D"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(1);
        TRANSFER(m_Name);
        TRANSFER(m_Width);
        TRANSFER(m_Height);
        TRANSFER(m_CompleteImageSize);
        TRANSFER(m_TextureFormat);
        TRANSFER(m_MipMap);
        TRANSFER(m_IsReadable);
        transfer.Align();
        TRANSFER(m_ImageCount);
        TRANSFER(m_TextureDimension);
        TRANSFER(m_TextureSettings);
    }
};

// Reads into a live texture through a value wrapper, so the helpers' "Base" root is used.
struct TextureRef
{
    Texture2D* texture;
    static const char* GetTypeString() { return "Texture2D"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        texture->Transfer(transfer);
    }
};

StoredRecord Rgb565Record()
{
    StoredRecord r;
    for (uint8_t i = 0; i < 16; ++i)
        r.pixels.push_back(i);
    return r;
}

TEST_F(TextureTest, ReadableTextureRoundTrips)
{
    Texture2D* a = Make();
    ASSERT_TRUE(a->InitTexture(8, 4, kTexFormatRGB24, kTextureCreateMipMaps, 1, -1, 0));
    for (uint64_t i = 0; i < a->GetImageData()->GetDataSize(); ++i)
        a->GetImageData()->pixels[i] = uint8_t(i * 7);
    a->SetWrapModeV(2);
    a->SetAnisoLevel(5);
    a->SetUsageMode(3);
    a->SetStoredColorSpace(1);
    a->GetStreamDataForWrite().path = "unused.resS";
    a->GetStreamDataForWrite().path.clear();
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*a, buffer);
    Texture2D* b = Make();
    ReadObjectFromBuffer(*b, buffer);
    ASSERT_NE(b->GetImageData(), nullptr);
    EXPECT_EQ(b->GetDataWidth(), 8);
    EXPECT_EQ(b->GetDataHeight(), 4);
    EXPECT_EQ(b->GetTextureFormat(), kTexFormatRGB24);
    EXPECT_EQ(b->CountMipmaps(), 4);
    EXPECT_EQ(b->GetSettings().m_WrapV, 2);
    EXPECT_EQ(b->GetSettings().m_Aniso, 5);
    EXPECT_EQ(b->GetUsageMode(), 3);
    EXPECT_EQ(b->GetStoredColorSpace(), 1);
    ASSERT_EQ(b->GetImageData()->GetDataSize(), a->GetImageData()->GetDataSize());
    EXPECT_EQ(std::memcmp(b->GetImageData()->pixels, a->GetImageData()->pixels, size_t(a->GetImageData()->GetDataSize())), 0);
}

TEST_F(TextureTest, TextureWithoutCpuDataWritesEmptySizes)
{
    Texture2D* a = Make();
    ASSERT_TRUE(a->InitTexture(8, 8, kTexFormatRGBA32, 0, 1, -1, 0));
    a->SetIsReadable(false);
    a->UploadTexture();
    a->GetStreamDataForWrite() = StreamingInfo{12, 256, core::string("tex.resS")};
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*a, buffer);
    StoredRecord r;
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(buffer, r));
    EXPECT_EQ(r.m_Width, 0);
    EXPECT_EQ(r.m_Height, 0);
    EXPECT_EQ(r.m_CompleteImageSize, 0);
    EXPECT_EQ(r.m_TextureFormat, 0);
    EXPECT_EQ(r.m_ImageCount, 0);
    EXPECT_EQ(r.m_MipCount, 1);
    EXPECT_TRUE(r.pixels.empty());
    EXPECT_EQ(r.m_StreamData.offset, 12u);
    EXPECT_EQ(r.m_StreamData.size, 256u);
    EXPECT_STREQ(r.m_StreamData.path.c_str(), "tex.resS");
}

TEST_F(TextureTest, SettingsBinaryFormOfTheDefaults)
{
    GLTextureSettings s;
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(s);
    const uint8_t expected[24] = {1, 0, 0, 0, 1, 0, 0, 0};
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(std::memcmp(bytes.data(), expected, 24), 0);
    // Read values are kept as stored: nothing is clamped by the read.
    GLTextureSettings odd;
    odd.m_FilterMode = 7;
    bytes = WriteValue<BinaryWriteTransfer>(odd);
    GLTextureSettings back;
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, back));
    EXPECT_EQ(back.m_FilterMode, 7);
}

TEST_F(TextureTest, SwappedReadSwapsPixelsByFormat)
{
    StoredRecord r = Rgb565Record();
    dynamic_array<uint8_t> bytes = WriteValue<SwappedBinaryWriteTransfer>(r);
    Texture2D* t = Make();
    TextureRef ref{t};
    ASSERT_TRUE(ReadValue<SwappedBinaryReadTransfer>(bytes, ref, kSwapEndianess));
    ASSERT_NE(t->GetImageData(), nullptr);
    EXPECT_EQ(t->GetDataWidth(), 4);
    EXPECT_EQ(t->GetImageData()->pixels[0], 1);
    EXPECT_EQ(t->GetImageData()->pixels[1], 0);
    // Format 4: nothing to swap.
    r.m_TextureFormat = kTexFormatRGBA32;
    r.m_Height = 1;
    bytes = WriteValue<SwappedBinaryWriteTransfer>(r);
    ASSERT_TRUE(ReadValue<SwappedBinaryReadTransfer>(bytes, ref, kSwapEndianess));
    EXPECT_EQ(t->GetImageData()->pixels[0], 0);
    EXPECT_EQ(t->GetImageData()->pixels[1], 1);
}

TEST_F(TextureTest, RecordWithoutPixelBytesLeavesItsArrayToTheStreamRead)
{
    // Neither readability nor the allocate-without-data option allocates sizes that no stored
    // bytes back: a huge record would otherwise claim gigabytes before its stream is checked.
    for (uint32_t options : {0u, 1u << 24})
        for (bool readable : {false, true})
        {
            StoredRecord r;
            r.m_IsReadable = readable;
            r.m_StreamData = StreamingInfo{0, 16, core::string("x.resS")};
            dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(r);
            Texture2D* t = Make();
            TextureRef ref{t};
            ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, ref, options));
            ASSERT_NE(t->GetImageData(), nullptr);
            EXPECT_FALSE(t->GetImageData()->HasPixels()) << readable << " " << options;
            EXPECT_EQ(t->GetDataWidth(), 4);
            EXPECT_STREQ(t->GetStreamData().path.c_str(), "x.resS");
        }
}

TEST_F(TextureTest, RecordsWhoseSizesDisagreeAreRefused)
{
    struct Case
    {
        const char* what;
        void (*change)(StoredRecord&);
    };
    const Case cases[] = {
        {"byte count above image size x count", [](StoredRecord& r) { r.pixels.push_back(0); r.pixels.push_back(0); }},
        {"image size below the chain", [](StoredRecord& r) { r.m_CompleteImageSize = 8; r.pixels.resize_initialized(8); }},
        {"mip chain needs more than the image",
         [](StoredRecord& r) { r.m_MipCount = 3; }},
        {"32-bit overflow of image size x count",
         [](StoredRecord& r) { r.m_CompleteImageSize = 0x40000000; r.m_ImageCount = 8; r.pixels.clear(); }},
        {"side above the creation limit",
         [](StoredRecord& r) { r.m_Width = 16385; r.pixels.clear(); }},
        {"negative height", [](StoredRecord& r) { r.m_Height = -4; }},
    };
    for (const Case& c : cases)
    {
        StoredRecord r = Rgb565Record();
        c.change(r);
        r.m_StreamData.path = "after.resS";
        dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(r);
        Texture2D* t = Make();
        TextureRef ref{t};
        log.Clear();
        EXPECT_TRUE(ReadValue<BinaryReadTransfer>(bytes, ref)) << c.what;
        EXPECT_EQ(t->GetImageData(), nullptr) << c.what;
        EXPECT_TRUE(log.Contains("Texture2D record refused")) << c.what;
        // The fields after the pixels are still read in place.
        EXPECT_STREQ(t->GetStreamData().path.c_str(), "after.resS") << c.what;
        // Nothing to upload.
        t->UploadTexture();
        EXPECT_EQ(device->FindTexture(t->GetTextureID()), nullptr) << c.what;
    }
}

TEST_F(TextureTest, VersionOneRecordThroughItsTypeTree)
{
    for (int npot : {0, 2})
    {
        GetTextureFormatDeviceCaps().npotSupport = npot;
        OldRecord old;
        TypeTree tree;
        BuildTree(old, tree);
        dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(old);
        Texture2D* t = Make();
        TextureRef ref{t};
        ASSERT_TRUE(ReadWithTree(tree, bytes, ref));
        EXPECT_EQ(t->CountMipmaps(), npot == 0 ? 8 : 7) << npot;
        EXPECT_EQ(t->GetSettings().m_WrapU, 1);
        EXPECT_EQ(t->GetSettings().m_WrapV, 1);
        EXPECT_EQ(t->GetSettings().m_WrapW, 1);
        EXPECT_EQ(t->GetSettings().m_FilterMode, 2);
        EXPECT_EQ(t->GetSettings().m_MipBias, 0.5f);
    }
}

TEST_F(TextureTest, TypeTreeReadKeepsAbsentWrapAndReadsCurrentLayout)
{
    StoredRecord r = Rgb565Record();
    r.m_TextureSettings.m_WrapU = 2;
    TypeTree tree;
    BuildTree(r, tree);
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(r);
    Texture2D* t = Make();
    t->GetSettingsForWrite().m_WrapW = 3;
    TextureRef ref{t};
    ASSERT_TRUE(ReadWithTree(tree, bytes, ref));
    EXPECT_EQ(t->GetSettings().m_WrapU, 2);
    EXPECT_EQ(t->GetSettings().m_WrapW, 0);
    ASSERT_NE(t->GetImageData(), nullptr);
    EXPECT_EQ(t->GetImageData()->pixels[5], 5);
    // Byte-swapped data through the tree: the 16-bit pixels are swapped back.
    bytes = WriteValue<SwappedBinaryWriteTransfer>(r);
    ASSERT_TRUE(ReadWithTree(tree, bytes, ref, kSwapEndianess));
    ASSERT_NE(t->GetImageData(), nullptr);
    EXPECT_EQ(t->GetImageData()->pixels[0], 1);
    EXPECT_EQ(t->GetDataWidth(), 4);
}
} // namespace texture2dtransfer_tests
