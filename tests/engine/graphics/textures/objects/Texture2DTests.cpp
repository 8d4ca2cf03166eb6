// Texture and Texture2D on the recording device: creation checks, sampler rules and policies,
// the id registry, uploads (mip skipping, resampling and padding, the fallback pixel), the CPU
// copy, mip rebuilding and 32-bit pixel reads.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/MipMap.h"
#include "tests/engine/graphics/textures/objects/TextureTestSupport.h"

namespace texture2d_tests
{
using texture_tests::TextureTest;

const RecordingGfxDevice::CpuTexture* Uploaded(RecordingGfxDevice& device, TextureID id)
{
    return device.FindTexture(id);
}

TEST_F(TextureTest, InitTextureChecksSizesAndFormats)
{
    Texture2D* t = Make();
    EXPECT_TRUE(t->InitTexture(16384, 1, kTexFormatAlpha8, 0, 1, -1, 0));
    for (int32_t side : {16385, -1})
    {
        log.Clear();
        EXPECT_FALSE(t->InitTexture(side, 4, kTexFormatRGBA32, 0, 1, -1, 0)) << side;
        EXPECT_EQ(log.Count("Texture has out of range width / height"), 1) << side;
    }
    log.Clear();
    EXPECT_FALSE(t->InitTexture(4, 4, 0, 0, 1, -1, 0));
    EXPECT_EQ(log.Count("TextureFormat is invalid!"), 1);
    GetGraphicsCaps().supportsTextureFormat[kTexFormatRGBAHalf] = false;
    log.Clear();
    EXPECT_FALSE(t->InitTexture(4, 4, kTexFormatRGBAHalf, 0, 1, -1, 0));
    EXPECT_EQ(log.Count("TextureFormat 17 is not supported on this platform"), 1);
}

TEST_F(TextureTest, MipCountsOfCreation)
{
    Texture2D* t = Make();
    ASSERT_TRUE(t->InitTexture(256, 256, kTexFormatRGBA32, kTextureCreateMipMaps, 1, 12, 0));
    EXPECT_EQ(t->CountMipmaps(), 1);
    ASSERT_TRUE(t->InitTexture(256, 256, kTexFormatRGBA32, kTextureCreateMipMaps, 1, 5, 0));
    EXPECT_EQ(t->CountMipmaps(), 5);
    EXPECT_EQ(uint64_t(t->GetCompleteImageSize()), ComputeMipChainSize(256, 256, kTexFormatRGBA32, 5));
    ASSERT_TRUE(t->InitTexture(256, 256, kTexFormatRGBA32, kTextureCreateMipMaps, 1, -1, 0));
    EXPECT_EQ(t->CountMipmaps(), 9);
    // New pixel memory is filled with 0xCD unless asked not to.
    EXPECT_EQ(t->GetImageData()->pixels[0], 0xCD);
}

TEST_F(TextureTest, SettersReapplyOnlyOnChange)
{
    Texture2D* t = Make();
    ASSERT_TRUE(t->InitTexture(8, 8, kTexFormatRGBA32, 0, 1, -1, 0));
    device->samplingCalls = 0;
    t->SetFilterMode(1);
    t->SetAnisoLevel(1);
    t->SetMipMapBias(0.0f);
    t->SetWrapMode(0);
    t->SetWrapModeU(0);
    EXPECT_EQ(device->samplingCalls, 0);
    t->SetWrapModeU(1);
    EXPECT_EQ(device->samplingCalls, 1);
    // Only U is 1: setting all three to 1 is a change.
    t->SetWrapMode(1);
    EXPECT_EQ(device->samplingCalls, 2);
    EXPECT_EQ(device->sampling[t->GetTextureID()].wrapV, 1);
}

TEST_F(TextureTest, AnisotropyRules)
{
    struct Case
    {
        int32_t aniso, filter, mode, expected;
    };
    const Case cases[] = {{4, 0, 1, 1}, {4, 1, 2, 9}, {30, 1, 1, 16}, {30, 1, 0, 1}, {0, 1, 2, 1}, {5, 1, 1, 5}};
    for (const Case& c : cases)
    {
        Texture::ResetGlobalStateForTests();
        Texture::SetAnisotropicFilteringMode(c.mode, true);
        GLTextureSettings s;
        s.m_Aniso = c.aniso;
        s.m_FilterMode = c.filter;
        ApplyTextureSettings(s, 99, 2, true, 0, 2, false);
        EXPECT_EQ(device->sampling[99].anisoLevel, c.expected) << c.aniso << " " << c.filter << " " << c.mode;
    }
}

TEST_F(TextureTest, AnisoBoundsAndLimits)
{
    Texture2D* t = Make();
    ASSERT_TRUE(t->InitTexture(8, 8, kTexFormatRGBA32, 0, 1, -1, 0));
    device->samplingCalls = 0;
    Texture::SetGlobalAnisoLimits(-1, -1);
    EXPECT_EQ(device->samplingCalls, 0);
    Texture::SetGlobalAnisoLimits(4, 8);
    EXPECT_GE(device->samplingCalls, 1);
    Texture::SetAnisotropicFilteringMode(2);
    int32_t lo = 0, hi = 0;
    Texture::GetUserAnisoBounds(lo, hi);
    EXPECT_EQ(lo, 4);
    EXPECT_EQ(hi, 8);
    log.Clear();
    Texture::SetGlobalAnisoLimits(0, 20);
    EXPECT_EQ(log.Count("gUserMinAniso < 1"), 1);
    EXPECT_EQ(log.Count("gUserMaxAniso > 16"), 1);
    Texture::GetUserAnisoBounds(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 20);
}

TEST_F(TextureTest, FilterWrapAndPowerOfTwoRules)
{
    GLTextureSettings s;
    s.m_FilterMode = 2;
    s.m_WrapU = 7;
    s.m_WrapV = 2;
    ApplyTextureSettings(s, 50, 2, false, 0, 2, false);
    EXPECT_EQ(device->sampling[50].filterMode, 1);
    EXPECT_EQ(device->sampling[50].wrapU, 3);
    EXPECT_EQ(s.m_FilterMode, 2);
    GetTextureFormatDeviceCaps().npotSupport = 1;
    ApplyTextureSettings(s, 51, 2, false, 0, 2, true);
    EXPECT_EQ(device->sampling[51].wrapU, 1);
    EXPECT_EQ(device->sampling[51].wrapV, 1);
    EXPECT_EQ(device->sampling[51].wrapW, 1);
}

TEST_F(TextureTest, CheckConsistencyClampsFilterAndWraps)
{
    Texture2D* t = Make();
    GLTextureSettings& s = t->GetSettingsForWrite();
    s = {9, 40, 2.5f, -3, 8, 2};
    t->CheckConsistency();
    EXPECT_EQ(s.m_FilterMode, 2);
    EXPECT_EQ(s.m_WrapU, 0);
    EXPECT_EQ(s.m_WrapV, 3);
    EXPECT_EQ(s.m_Aniso, 40);
    EXPECT_EQ(s.m_MipBias, 2.5f);
}

TEST_F(TextureTest, RegistryFollowsUploadAndDestruction)
{
    Texture2D* t = Make();
    ASSERT_TRUE(t->InitTexture(8, 8, kTexFormatRGBA32, 0, 1, -1, 0));
    const TextureID id = t->GetTextureID();
    EXPECT_EQ(Texture::FindTextureByID(id), nullptr);
    t->UploadTexture();
    EXPECT_EQ(Texture::FindTextureByID(id), t);
    texture_tests::DestroyTexture(made[0]);
    EXPECT_EQ(Texture::FindTextureByID(id), nullptr);
    EXPECT_EQ(Uploaded(*device, id), nullptr);
}

TEST_F(TextureTest, MasterTextureLimitSkipsTopLevels)
{
    Texture2D* big = Make();
    ASSERT_TRUE(big->InitTexture(512, 512, kTexFormatRGBA32, kTextureCreateMipMaps, 1, 10, 0));
    Texture2D* small = Make();
    ASSERT_TRUE(small->InitTexture(32, 16, kTexFormatRGBA32, kTextureCreateMipMaps, 1, -1, 0));
    Texture::SetMasterTextureLimit(2, false);
    EXPECT_EQ(Uploaded(*device, big->GetTextureID()), nullptr); // stored only
    big->UploadTexture();
    const RecordingGfxDevice::CpuTexture* b = Uploaded(*device, big->GetTextureID());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width, 128);
    EXPECT_EQ(b->mipCount, 8);
    // The data sent starts at level 2.
    EXPECT_EQ(b->size, size_t(ComputeMipChainSize(512, 512, 4, 10) - ComputeMipChainSize(512, 512, 4, 2)));
    Texture::SetMasterTextureLimit(3, false);
    small->UploadTexture();
    const RecordingGfxDevice::CpuTexture* s = Uploaded(*device, small->GetTextureID());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 16);
    EXPECT_EQ(s->height, 8);
    // Setting a limit with reload uploads every texture again.
    device->ClearCalls();
    Texture::SetMasterTextureLimit(0, true);
    EXPECT_EQ(device->CountCalls("UploadTexture2D"), 2);
    EXPECT_EQ(Uploaded(*device, big->GetTextureID())->width, 512);
    device->ClearCalls();
    Texture::SetMasterTextureLimit(0, true);
    EXPECT_EQ(device->CountCalls("UploadTexture2D"), 0);
}

TEST_F(TextureTest, TooLargeForTheDeviceUploadsTheFallbackPixel)
{
    GetGraphicsCaps().maxTextureSize = 8192;
    Texture2D* t = Make();
    ASSERT_TRUE(t->InitTexture(16384, 16384, kTexFormatAlpha8, kTextureCreateNoFill, 1, -1, 0));
    t->UploadTexture();
    const RecordingGfxDevice::CpuTexture* u = Uploaded(*device, t->GetTextureID());
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->width, 1);
    EXPECT_EQ(u->height, 1);
    EXPECT_EQ(u->format, kTexFormatARGB32);
    ASSERT_EQ(u->size, 4u);
    EXPECT_EQ(std::vector<uint8_t>(u->data, u->data + 4), (std::vector<uint8_t>{0xFF, 0x80, 0x80, 0xFF}));
}

TEST_F(TextureTest, RestrictedNonPowerOfTwoResamplesAndPads)
{
    GetTextureFormatDeviceCaps().npotSupport = 1;
    Texture2D* t = Make();
    ASSERT_TRUE(t->InitTexture(100, 60, kTexFormatRGBA32, kTextureCreateMipMaps, 1, -1, 0));
    // Level 0: a red left half and blue right half.
    TextureImageData* data = t->GetImageData();
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
        {
            uint8_t* p = data->pixels + (y * 100 + x) * 4;
            p[0] = x < 50 ? 255 : 0;
            p[1] = 0;
            p[2] = x < 50 ? 0 : 255;
            p[3] = 255;
        }
    t->UploadTexture();
    const RecordingGfxDevice::CpuTexture* main = Uploaded(*device, t->GetTextureID());
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->width, 128);
    EXPECT_EQ(main->height, 64);
    EXPECT_TRUE(t->HasUnscaledTexture());
    const RecordingGfxDevice::CpuTexture* padded = Uploaded(*device, t->GetUnscaledTextureID());
    ASSERT_NE(padded, nullptr);
    EXPECT_NE(t->GetUnscaledTextureID(), t->GetTextureID());
    EXPECT_EQ(padded->width, 128);
    EXPECT_EQ(padded->height, 64);
    // Padding repeats the last column (blue) and row; the data keeps the top-left corner.
    EXPECT_EQ(padded->data[(10 * 128 + 120) * 4 + 2], 255);
    EXPECT_EQ(padded->data[(63 * 128 + 10) * 4 + 0], 255);
    EXPECT_EQ(padded->data[(10 * 128 + 10) * 4 + 0], 255);
    // Resampled: the middle of the left half stays red.
    EXPECT_EQ(main->data[(32 * 128 + 30) * 4 + 0], 255);
    const Vector2f unscaledTexel = t->GetUnscaledTexelSize();
    EXPECT_FLOAT_EQ(unscaledTexel.x, 1.0f / 100.0f);
    EXPECT_FLOAT_EQ(unscaledTexel.y, 1.0f / 60.0f);

    // Usage mode 6: only the padded image, with its own texel size.
    Texture2D* padOnly = Make();
    ASSERT_TRUE(padOnly->InitTexture(100, 60, kTexFormatRGBA32, kTextureCreateMipMaps, 1, -1, 0));
    padOnly->SetUsageMode(6);
    padOnly->UploadTexture();
    EXPECT_FALSE(padOnly->HasUnscaledTexture());
    EXPECT_EQ(Uploaded(*device, padOnly->GetTextureID())->width, 128);
    EXPECT_FLOAT_EQ(padOnly->GetTexelSize().x, 1.0f / 128.0f);
    EXPECT_FLOAT_EQ(padOnly->GetTexelSize().y, 1.0f / 64.0f);
}

TEST_F(TextureTest, NonReadableTextureDropsItsCopyAfterUpload)
{
    Texture2D* t = Make();
    ASSERT_TRUE(t->InitTexture(8, 8, kTexFormatRGBA32, 0, 1, -1, 0));
    t->SetIsReadable(false);
    t->UploadTexture();
    EXPECT_EQ(t->GetImageData(), nullptr);
    EXPECT_TRUE(t->IsUploaded());
    // Made at run time: nothing to reload from.
    EXPECT_FALSE(t->CanReloadData());
    log.Clear();
    std::vector<ColorRGBA32> out(64);
    EXPECT_FALSE(t->GetPixels32(0, out.data(), 64));
    EXPECT_TRUE(log.Entries().empty());
    t->UploadTexture();
    EXPECT_EQ(log.Count("No texture data available to upload"), 1);
}

TEST_F(TextureTest, ImageDataIsSharedWithUploadsAndUnsharedForWriters)
{
    Texture2D* t = Make();
    ASSERT_TRUE(t->InitTexture(8, 8, kTexFormatRGBA32, kTextureCreateMipMaps, 1, -1, 0));
    TextureImageData* shared = t->GetImageData();
    shared->AddRef(); // another holder, as an upload in flight
    t->RebuildMipMap();
    EXPECT_NE(t->GetImageData(), shared);
    EXPECT_EQ(shared->GetReferenceCount(), 1);
    // The other holder's bytes are untouched by the rebuild.
    EXPECT_EQ(shared->GetLevelData(0, 1)[0], 0xCD);
    shared->Release();
}

TEST_F(TextureTest, RebuildMipMapBoxFiltersAndRefusesCompressed)
{
    Texture2D* t = Make();
    ASSERT_TRUE(t->InitTexture(4, 4, kTexFormatRGBA32, kTextureCreateMipMaps, 1, -1, 0));
    std::memset(t->GetImageData()->pixels, 100, 64);
    t->RebuildMipMap();
    EXPECT_EQ(t->GetImageData()->GetLevelData(0, 2)[0], 100);
    // A chain shorter than the full one: its levels are rebuilt, nothing past them is written.
    Texture2D* partial = Make();
    ASSERT_TRUE(partial->InitTexture(16, 16, kTexFormatRGBA32, kTextureCreateMipMaps, 2, 2, 0));
    TextureImageData* data = partial->GetImageData();
    std::memset(data->GetLevelData(0, 0), 40, 16 * 16 * 4);
    std::memset(data->GetLevelData(1, 0), 80, 16 * 16 * 4);
    partial->RebuildMipMap();
    EXPECT_EQ(data->GetLevelData(0, 1)[0], 40);
    EXPECT_EQ(data->GetLevelData(1, 1)[0], 80);
    EXPECT_EQ(data->GetLevelData(1, 0)[0], 80); // image 1's level 0 untouched by image 0's rebuild
    Texture2D* c = Make();
    ASSERT_TRUE(c->InitTexture(8, 8, 47, kTextureCreateMipMaps, 1, -1, 0));
    log.Clear();
    c->RebuildMipMap();
    EXPECT_EQ(log.Count("Rebuilding mipmaps of compressed textures is not supported"), 1);
}

TEST_F(TextureTest, GetPixels32ConvertsAndChecksCapacity)
{
    Texture2D* t = Make();
    ASSERT_TRUE(t->InitTexture(2, 2, kTexFormatRGB24, 0, 1, -1, 0));
    const uint8_t rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::memcpy(t->GetImageData()->pixels, rgb, 12);
    std::vector<ColorRGBA32> out(4);
    ASSERT_TRUE(t->GetPixels32(0, out.data(), 4));
    EXPECT_EQ(out[3].r, 10);
    EXPECT_EQ(out[3].b, 12);
    EXPECT_EQ(out[3].a, 255);
    log.Clear();
    EXPECT_FALSE(t->GetPixels32(0, out.data(), 3));
    EXPECT_EQ(log.Count("GetPixels32 failed: insufficent pixel buffer size (3), must be at least 2 x 2"), 1);
    // A compressed 8 x 8 texture read at level 2 (2 x 2) is decoded at the 4 x 4 minimum.
    Texture2D* c = Make();
    ASSERT_TRUE(c->InitTexture(8, 8, 47, kTextureCreateMipMaps, 1, -1, 0));
    std::vector<ColorRGBA32> small(16);
    log.Clear();
    EXPECT_FALSE(c->GetPixels32(2, small.data(), 15));
    EXPECT_EQ(log.Count("GetPixels32 failed: insufficent pixel buffer size (15), must be at least 4 x 4"), 1);
    EXPECT_TRUE(c->GetPixels32(2, small.data(), 16));
}

TEST_F(TextureTest, ExtractImageNeedsTheCpuCopy)
{
    Texture2D* t = Make();
    ASSERT_TRUE(t->InitTexture(4, 4, kTexFormatRGBA32, 0, 1, -1, 0));
    Image out(4, 4, kTexFormatRGBA32);
    EXPECT_TRUE(t->ExtractImage(out, 0, false, 0));
    t->SetIsReadable(false);
    t->UploadTexture();
    log.Clear();
    EXPECT_FALSE(t->ExtractImage(out, 0, false, 0));
    EXPECT_EQ(log.Count("Texture is not accessible."), 1);
}

TEST_F(TextureTest, DeviceHooksReloadAndReleaseImageData)
{
    Texture2D* t = Make();
    ASSERT_TRUE(t->InitTexture(8, 8, kTexFormatRGBA32, 0, 1, -1, 0));
    RegisterTextureClasses();
    ASSERT_NE(GetGfxModuleHooks().reloadAllTextures, nullptr);
    GetGfxModuleHooks().reloadAllTextures(true, true);
    EXPECT_TRUE(t->IsUploaded());
    EXPECT_NE(Uploaded(*device, t->GetTextureID()), nullptr);
    // The device gives a reference back through the hook.
    TextureImageData* data = t->GetImageData();
    data->AddRef();
    device->ReleaseSharedTextureData(data);
    EXPECT_EQ(data->GetReferenceCount(), 1);
}

TEST_F(TextureTest, StreamedTextureWithoutPathNeverQueues)
{
    Texture2D* t = Make();
    int queued = 0;
    struct Counter
    {
        static int*& Target()
        {
            static int* target = nullptr;
            return target;
        }
        static bool Queue(const AsyncTextureUploadRequest& request, void** handle, int32_t* version)
        {
            static int request_slot = 0;
            *handle = &request_slot;
            *version = 3;
            EXPECT_EQ(request.kindFlag, 1);
            ++*Target();
            return true;
        }
    };
    Counter::Target() = &queued;
    TextureAsyncUploadHooks hooks;
    hooks.queueRequest = &Counter::Queue;
    SetTextureAsyncUploadHooks(hooks);
    t->PostLoadThreaded();
    EXPECT_EQ(queued, 0);
    EXPECT_FALSE(t->CompleteAsyncUpload());
    t->GetStreamDataForWrite().path = "x.resS";
    t->PostLoadThreaded();
    EXPECT_EQ(queued, 1);
    EXPECT_TRUE(t->HasPendingAsyncUpload());
}
ShaderPropertySheet*& GlobalSheet()
{
    static ShaderPropertySheet* sheet = nullptr;
    return sheet;
}

TEST_F(TextureTest, DestructionClearsTheGlobalSheetAndTheDeviceName)
{
    ShaderPropertySheet sheet(kMemShader);
    GlobalSheet() = &sheet;
    TextureModuleServices services;
    services.getGlobalPropertySheet = [] { return GlobalSheet(); };
    SetTextureModuleServices(services);
    Texture2D* t = Make();
    ASSERT_TRUE(t->InitTexture(4, 4, kTexFormatRGBA32, 0, 1, -1, 0));
    t->UploadTexture();
    const int32_t id = int32_t(t->GetTextureID());
    sheet.SetTexture(7, id, 2, 0);
    sheet.SetTexture(8, id + 1000, 2, 0);
    const int32_t offset7 = sheet.GetOrCreateTextureProperty(TexturePropertyNameSet(7));
    const int32_t offset8 = sheet.GetOrCreateTextureProperty(TexturePropertyNameSet(8));
    ASSERT_EQ(sheet.GetTexEnvAt(offset7)->textureId, id);
    // Renaming an uploaded texture names its device texture.
    device->ClearCalls();
    t->SetName("Renamed");
    EXPECT_EQ(device->CountCalls("SetTextureName"), 1);
    t->SetName("Renamed");
    EXPECT_EQ(device->CountCalls("SetTextureName"), 1);
    texture_tests::DestroyTexture(made[0]);
    EXPECT_EQ(sheet.GetTexEnvAt(offset7)->textureId, 0);
    EXPECT_EQ(sheet.GetTexEnvAt(offset8)->textureId, id + 1000);
    GlobalSheet() = nullptr;
}
// Without an entry of its own, the module clears destroyed ids from the shaders' global sheet,
// which exists from graphics start-up on.
TEST_F(TextureTest, TheModulesGlobalSheetIsTheShadersGlobalState)
{
    const TextureModuleServices saved = GetTextureModuleServices();
    SetTextureModuleServices(TextureModuleServices());
    RegisterTextureClasses();
    const TextureModuleServices& services = GetTextureModuleServices();
    ASSERT_NE(services.getGlobalPropertySheet, nullptr);
    GlobalShaderState::Destroy();
    EXPECT_EQ(services.getGlobalPropertySheet(), nullptr);
    GlobalShaderState::Create();
    ShaderPropertySheet* sheet = services.getGlobalPropertySheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet, GlobalShaderState::Get()->m_Properties);
    Texture2D* t = Make();
    ASSERT_TRUE(t->InitTexture(4, 4, kTexFormatRGBA32, 0, 1, -1, 0));
    t->UploadTexture();
    const int32_t id = int32_t(t->GetTextureID());
    sheet->SetTexture(7, id, 2, 0);
    const int32_t offset = sheet->GetOrCreateTextureProperty(TexturePropertyNameSet(7));
    texture_tests::DestroyTexture(made[0]);
    EXPECT_EQ(sheet->GetTexEnvAt(offset)->textureId, 0);
    GlobalShaderState::Destroy();
    SetTextureModuleServices(saved);
}
TEST_F(TextureTest, ExternalNativeTextureIsRegisteredWithoutCpuData)
{
    Texture2D* t = Make();
    ASSERT_TRUE(t->InitTexture(4, 4, kTexFormatRGBA32, 0, 1, -1, 1234));
    EXPECT_EQ(t->GetImageData(), nullptr);
    EXPECT_NE(t->GetCreationFlags() & kTextureCreateExternalNative, 0);
    EXPECT_EQ(device->CountCalls("RegisterNativeTexture"), 1);
    // Created again over another native texture: the old one is unregistered first, so the
    // new registration stays.
    device->ClearCalls();
    ASSERT_TRUE(t->InitTexture(4, 4, kTexFormatRGBA32, 0, 1, -1, 5678));
    int unregisterAt = -1, registerAt = -1;
    for (size_t i = 0; i < device->GetCallCount(); ++i)
    {
        const core::string call = device->GetCall(i);
        if (std::strncmp(call.c_str(), "UnregisterNativeTexture", 23) == 0)
            unregisterAt = int(i);
        if (std::strncmp(call.c_str(), "RegisterNativeTexture", 21) == 0)
            registerAt = int(i);
    }
    EXPECT_GE(unregisterAt, 0);
    EXPECT_GT(registerAt, unregisterAt);
}
} // namespace texture2d_tests
