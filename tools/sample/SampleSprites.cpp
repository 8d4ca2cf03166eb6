#include "tools/sample/SampleSprites.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/sprites/Sprite.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleUIShaders.h"

namespace samplesprites_detail
{
std::string Join(const std::string& folder, const char* name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Positions (units around the pivot) and triangles of a sprite's mesh; texture coordinates are
// made from the positions by the render data.
void SetMesh(SpriteRenderData& rd, const float (*positions)[2], uint32_t count, const uint16_t* indices,
             uint32_t indexCount)
{
    SharedMeshData* mesh = rd.AcquireWritableMeshData();
    const uint32_t mask = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);
    mesh->vertexData.Resize(count, mask, 0xFFu & ~mask, kDefaultStreamMasks, kDefaultChannelFormats);
    for (uint32_t i = 0; i < count; ++i)
    {
        const float p[3] = {positions[i][0], positions[i][1], 0.0f};
        std::memcpy(mesh->vertexData.GetChannelPointer(kShaderChannelVertex, i).data, p, sizeof(p));
        std::memset(mesh->vertexData.GetChannelPointer(kShaderChannelTexCoord0, i).data, 0, 8);
    }
    mesh->indexBuffer.resize_uninitialized(size_t(indexCount) * 2);
    std::memcpy(mesh->indexBuffer.data(), indices, size_t(indexCount) * 2);
    mesh->subMeshes.clear();
    SubMesh sm;
    sm.indexCount = indexCount;
    sm.vertexCount = count;
    mesh->subMeshes.push_back(sm);
    mesh->Release();
    rd.MarkMeshChanged();
}

// A sprite over the 32 x 32 cell at `cellX` with a centred pivot.
void SetUp(Sprite& sprite, const char* name, int32_t textureID, float cellX)
{
    const float ppu = samplecontent::kSampleSpritePixelsPerUnit;
    sprite.SetName(name);
    sprite.SetRect(Rectf(cellX, 0, 32, 32));
    sprite.SetPivot(Vector2f(0.5f, 0.5f));
    sprite.SetPixelsToUnits(ppu);
    SpriteRenderData& rd = sprite.GetRenderData();
    rd.texture = PPtr<Texture2D>(textureID);
    rd.textureRect = Rectf(cellX, 0, 32, 32);
    // texel = position * pixels per unit + the pivot's texel.
    rd.uvTransform = Vector4f(ppu, cellX + 16.0f, ppu, 16.0f);
}
// A quad sprite over `rect` of the panel texture, centred pivot, with equal borders.
void SetUpPanelSprite(Sprite& sprite, const char* name, int32_t textureID, const Rectf& rect, float border)
{
    const float ppu = samplecontent::kSamplePanelPixelsPerUnit;
    sprite.Reset();
    sprite.SetName(name);
    sprite.SetRect(rect);
    sprite.SetPivot(Vector2f(0.5f, 0.5f));
    sprite.SetPixelsToUnits(ppu);
    sprite.SetBorder(Vector4f(border, border, border, border));
    SpriteRenderData& rd = sprite.GetRenderData();
    rd.texture = PPtr<Texture2D>(textureID);
    rd.textureRect = rect;
    rd.uvTransform = Vector4f(ppu, rect.x + rect.width * 0.5f, ppu, rect.y + rect.height * 0.5f);
    const float hx = rect.width * 0.5f / ppu, hy = rect.height * 0.5f / ppu;
    const float quad[4][2] = {{-hx, -hy}, {-hx, hy}, {hx, hy}, {hx, -hy}};
    const uint16_t quadIndices[6] = {0, 1, 2, 2, 3, 0};
    SetMesh(rd, quad, 4, quadIndices, 6);
}
} // namespace samplesprites_detail

namespace samplecontent
{
void SampleSpriteSheetTexel(int32_t x, int32_t y, uint8_t out[4])
{
    out[0] = out[1] = out[2] = out[3] = 0;
    if (x < 32)
    {
        // The gem: a diamond of radius 15 around (16, 16) in city-block distance.
        if (std::abs(2 * x + 1 - 32) + std::abs(2 * y + 1 - 32) <= 30)
        {
            out[0] = 40;
            out[1] = 200;
            out[2] = 90;
            out[3] = 255;
        }
        return;
    }
    // The coin: a disc of radius 14 around (48, 16).
    const float dx = float(x) + 0.5f - 48.0f, dy = float(y) + 0.5f - 16.0f;
    if (dx * dx + dy * dy <= 14.0f * 14.0f)
    {
        out[0] = 235;
        out[1] = 190;
        out[2] = 40;
        out[3] = 255;
    }
}

bool WriteSampleSpriteAssets(const std::string& dataFolder)
{
    namespace d = samplesprites_detail;
    PersistentManager& pm = GetPersistentManager();
    const int32_t textureID = pm.GetInstanceIDFromPathAndLocalID(kSampleSpritesFile, kSampleSpriteSheetLocalID);
    const int32_t gemID = pm.GetInstanceIDFromPathAndLocalID(kSampleSpritesFile, kSampleGemSpriteLocalID);
    const int32_t coinID = pm.GetInstanceIDFromPathAndLocalID(kSampleSpritesFile, kSampleCoinSpriteLocalID);
    Object* texObject = Object::Produce(&TypeStorage::Texture2D, textureID, kMemBaseObject, 0);
    Object* gemObject = Object::Produce(&TypeStorage::Sprite, gemID, kMemBaseObject, kCreateObjectDefault);
    Object* coinObject = Object::Produce(&TypeStorage::Sprite, coinID, kMemBaseObject, kCreateObjectDefault);
    const int32_t panelTextureID = pm.GetInstanceIDFromPathAndLocalID(kSampleSpritesFile, kSamplePanelTextureLocalID);
    Object* panelTexObject = Object::Produce(&TypeStorage::Texture2D, panelTextureID, kMemBaseObject, 0);
    Object* panelObject = Object::Produce(&TypeStorage::Sprite,
                                          pm.GetInstanceIDFromPathAndLocalID(kSampleSpritesFile, kSamplePanelSpriteLocalID),
                                          kMemBaseObject, kCreateObjectDefault);
    Object* barObject = Object::Produce(&TypeStorage::Sprite,
                                        pm.GetInstanceIDFromPathAndLocalID(kSampleSpritesFile, kSampleBarSpriteLocalID),
                                        kMemBaseObject, kCreateObjectDefault);
    const int32_t materialID = pm.GetInstanceIDFromPathAndLocalID(kSampleSpritesFile, kSampleSpriteMaterialLocalID);
    Object* materialObject = FastPropertyName::IsInitialized()
                                 ? Object::Produce(&TypeStorage::Material, materialID, kMemBaseObject, kCreateObjectDefault)
                                 : nullptr;
    bool ok = texObject != nullptr && gemObject != nullptr && coinObject != nullptr && materialObject != nullptr &&
              panelTexObject != nullptr && panelObject != nullptr && barObject != nullptr;
    if (ok)
    {
        Texture2D* texture = static_cast<Texture2D*>(texObject);
        texture->Reset();
        texture->SetName("SampleSpriteSheet");
        ok = texture->InitTexture(kSampleSpriteSheetWidth, kSampleSpriteSheetHeight, kTexFormatRGBA32, 0, 1, -1, 0);
        if (ok)
        {
            uint8_t* pixels = texture->GetImageData()->pixels;
            for (int32_t y = 0; y < kSampleSpriteSheetHeight; ++y)
                for (int32_t x = 0; x < kSampleSpriteSheetWidth; ++x)
                    SampleSpriteSheetTexel(x, y, pixels + (size_t(y) * kSampleSpriteSheetWidth + size_t(x)) * 4);
            // Outlines are traced from the pixels at run time: the sheet stays readable.
            texture->SetIsReadable(true);
            texture->GetSettingsForWrite().m_WrapU = 1;
            texture->GetSettingsForWrite().m_WrapV = 1;
        }

        Sprite* gem = static_cast<Sprite*>(gemObject);
        gem->Reset();
        d::SetUp(*gem, "SampleGem", textureID, 0.0f);
        gem->SetIsPolygon(true);
        const float diamond[4][2] = {{0, -0.46875f}, {0.46875f, 0}, {0, 0.46875f}, {-0.46875f, 0}};
        const uint16_t diamondIndices[6] = {0, 3, 2, 2, 1, 0};
        d::SetMesh(gem->GetRenderData(), diamond, 4, diamondIndices, 6);

        Sprite* coin = static_cast<Sprite*>(coinObject);
        coin->Reset();
        d::SetUp(*coin, "SampleCoin", textureID, 32.0f);
        const float quad[4][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
        const uint16_t quadIndices[6] = {0, 1, 2, 2, 3, 0};
        d::SetMesh(coin->GetRenderData(), quad, 4, quadIndices, 6);
        dynamic_array<dynamic_array<Vector2f>>& shape = coin->GetPhysicsShape();
        shape.resize(1);
        for (int i = 0; i < kSampleCoinShapePoints; ++i)
        {
            const float angle = 6.2831853f * float(i) / float(kSampleCoinShapePoints);
            shape[0].push_back(Vector2f(0.4375f * std::cos(angle), 0.4375f * std::sin(angle)));
        }
        Material* material = static_cast<Material*>(materialObject);
        material->Reset();
        material->SetName("SampleSpriteMaterial");
        material->GetSavedProperties().InsertColor(FastPropertyName::FromName("_Color"), Vector4f(1, 1, 1, 1));
        material->SetShaderReference(pm.GetInstanceIDFromPathAndLocalID(kSampleShadersFile, kSampleUIDefaultLocalID));
        // The panel: its own small texture, whole, with its borders for nine-slicing.
        Texture2D* panelTexture = static_cast<Texture2D*>(panelTexObject);
        panelTexture->Reset();
        panelTexture->SetName("SamplePanelTexture");
        ok = ok && panelTexture->InitTexture(kSamplePanelSize, kSamplePanelSize, kTexFormatRGBA32, 0, 1, -1, 0);
        if (ok)
        {
            uint8_t* pixels = panelTexture->GetImageData()->pixels;
            for (int32_t y = 0; y < kSamplePanelSize; ++y)
                for (int32_t x = 0; x < kSamplePanelSize; ++x)
                {
                    const bool frame = x < kSamplePanelBorder || y < kSamplePanelBorder ||
                                       x >= kSamplePanelSize - kSamplePanelBorder || y >= kSamplePanelSize - kSamplePanelBorder;
                    const uint8_t* c = frame ? kSamplePanelFrameColor : kSamplePanelCentreColor;
                    uint8_t* texel = pixels + (size_t(y) * kSamplePanelSize + size_t(x)) * 4;
                    texel[0] = c[0];
                    texel[1] = c[1];
                    texel[2] = c[2];
                    texel[3] = 255;
                }
            panelTexture->SetIsReadable(true);
            panelTexture->GetSettingsForWrite().m_WrapU = 1;
            panelTexture->GetSettingsForWrite().m_WrapV = 1;
        }
        Sprite* panel = static_cast<Sprite*>(panelObject);
        Sprite* bar = static_cast<Sprite*>(barObject);
        const float b = float(kSamplePanelBorder), side = float(kSamplePanelSize);
        d::SetUpPanelSprite(*panel, "SamplePanel", panelTextureID, Rectf(0, 0, side, side), b);
        d::SetUpPanelSprite(*bar, "SampleBar", panelTextureID, Rectf(b, b, side - 2 * b, side - 2 * b), 0.0f);
        // Texture coordinates from the positions, now that the texture resolves.
        for (Sprite* sprite : {gem, coin, panel, bar})
            sprite->GetRenderData().RefreshGeometry(true, sprite->GetPivot(), sprite->GetRect());
    }
    if (ok)
    {
        SerializedFileWriter writer;
        writer.SetStreamPathName(kSampleSpritesFile);
        writer.AddObject(kSampleSpriteSheetLocalID, *texObject);
        writer.AddObject(kSampleGemSpriteLocalID, *gemObject);
        writer.AddObject(kSampleCoinSpriteLocalID, *coinObject);
        writer.AddObject(kSampleSpriteMaterialLocalID, *materialObject);
        writer.AddObject(kSamplePanelTextureLocalID, *panelTexObject);
        writer.AddObject(kSamplePanelSpriteLocalID, *panelObject);
        writer.AddObject(kSampleBarSpriteLocalID, *barObject);
        ok = writer.WriteToFile(d::Join(dataFolder, kSampleSpritesFile).c_str());
    }
    if (!ok)
        WriteLogEntry("The sample sprites and their sheet cannot be written", 0, __FILE__, __LINE__, kLogModeError, 0);
    for (Object* o : {barObject, panelObject, panelTexObject, materialObject, coinObject, gemObject, texObject})
        if (o != nullptr)
            DeleteObject(o);
    pm.UnloadStream(kSampleSpritesFile);
    return ok;
}
} // namespace samplecontent
