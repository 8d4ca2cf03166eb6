#include "tools/sample/SampleSplash.h"

#include <cstdlib>
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/sprites/Sprite.h"
#include "tools/sample/SampleSprites.h"

namespace samplecontent
{
void SampleSplashLogoTexel(int x, int y, unsigned char out[4])
{
    // A square frame with its diagonal: two pixels wide, inset by four.
    const int lo = 4, hi = kSampleSplashLogoSize - 5;
    const bool inside = x >= lo && x <= hi && y >= lo && y <= hi;
    const bool edge = inside && (x - lo < 2 || hi - x < 2 || y - lo < 2 || hi - y < 2 || std::abs(x - y) < 2);
    out[0] = out[1] = out[2] = 235;
    out[3] = edge ? 255 : 0;
}

bool AddSampleSplashLogo(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned)
{
    PersistentManager& pm = GetPersistentManager();
    const int32_t textureID = pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleSplashLogoTextureLocalID);
    auto* texture = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, textureID, kMemBaseObject, 0));
    if (texture == nullptr)
        return false;
    owned.emplace_back(kSampleSplashLogoTextureLocalID, texture);
    auto* sprite = static_cast<Sprite*>(
        Object::Produce(&TypeStorage::Sprite, pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleSplashLogoSpriteLocalID),
                        kMemBaseObject, kCreateObjectDefault));
    if (sprite == nullptr)
        return false;
    owned.emplace_back(kSampleSplashLogoSpriteLocalID, sprite);
    texture->Reset();
    texture->SetName("QuarnSplash-cube.png");
    const int size = kSampleSplashLogoSize;
    if (!texture->InitTexture(size, size, kTexFormatRGBA32, 0, 1, -1, 0))
        return false;
    uint8_t* pixels = texture->GetImageData()->pixels;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            SampleSplashLogoTexel(x, y, pixels + (size_t(y) * size + size_t(x)) * 4);
    texture->GetSettingsForWrite().m_WrapU = 1;
    texture->GetSettingsForWrite().m_WrapV = 1;
    sprite->Reset();
    sprite->SetName("QuarnSplash-cube.png");
    const Rectf whole(0.0f, 0.0f, float(size), float(size));
    sprite->SetRect(whole);
    sprite->SetPivot(Vector2f(0.5f, 0.5f));
    sprite->SetPixelsToUnits(float(size));
    sprite->GetRenderData().texture = PPtr<Texture2D>(textureID);
    sprite->GetRenderData().textureRect = whole;
    return true;
}

void SampleWatermarkTexel(int x, int y, unsigned char out[4])
{
    // Vertical bars three texels wide with one-texel gaps, inset by two rows.
    const bool bar = y >= 2 && y < kSampleWatermarkHeight - 2 && x % 4 != 3;
    out[0] = out[1] = out[2] = 250;
    out[3] = bar ? 255 : 64;
}

bool AddSampleWatermark(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned)
{
    PersistentManager& pm = GetPersistentManager();
    const int32_t id = pm.GetInstanceIDFromPathAndLocalID(streamPath, kSampleWatermarkLocalID);
    auto* texture = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, id, kMemBaseObject, 0));
    if (texture == nullptr)
        return false;
    owned.emplace_back(kSampleWatermarkLocalID, texture);
    texture->Reset();
    texture->SetName("QuarnWaterMark-dev.png");
    if (!texture->InitTexture(kSampleWatermarkWidth, kSampleWatermarkHeight, kTexFormatRGBA32, 0, 1, -1, 0))
        return false;
    uint8_t* pixels = texture->GetImageData()->pixels;
    for (int y = 0; y < kSampleWatermarkHeight; ++y)
        for (int x = 0; x < kSampleWatermarkWidth; ++x)
            SampleWatermarkTexel(x, y, pixels + (size_t(y) * kSampleWatermarkWidth + size_t(x)) * 4);
    texture->GetSettingsForWrite().m_WrapU = 1;
    texture->GetSettingsForWrite().m_WrapV = 1;
    return true;
}

void FillSampleSplashSettings(PlayerSettings& settings)
{
    SplashScreenSettings& splash = settings.GetSplashScreenSettingsForWrite();
    splash.m_ShowQuarnSplashScreen = true;
    splash.m_ShowQuarnSplashLogo = true;
    splash.m_SplashScreenLogos.clear();
    SplashScreenLogo logo;
    logo.logo = GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleSpritesFile, kSampleGemSpriteLocalID);
    logo.duration = kSampleSplashLogoSeconds;
    splash.m_SplashScreenLogos.push_back(logo);
}
} // namespace samplecontent
