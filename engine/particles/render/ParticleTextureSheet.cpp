// The texture-sheet module on the rendering side: the sprite table and the renderer's main
// texture in sprite mode, and the hooks through which the geometry reads frames and sprites.
#include <cstring>
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/Object.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/render/ParticleGeometry.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "engine/sprites/Sprite.h"

namespace particletexturesheet_detail
{
int32_t g_MainTexName = -1;

int32_t MainTexName()
{
    if (g_MainTexName < 0 && FastPropertyName::IsInitialized())
        FastPropertyName::Init(g_MainTexName, "_MainTex");
    return g_MainTexName;
}

void EvaluateFrames(const ParticleSystemModules& modules, const ParticleBuffer& ps, float* frames)
{
    modules.uv.Update(ps, frames);
}

void RefreshSprites(ParticleSystemModules& modules, ParticleSystemRenderer& renderer)
{
    modules.uv.PrepareSprites(renderer);
}

const ParticleSheetSprite* GetSprites(const ParticleSystemModules& modules, uint32_t& count)
{
    count = uint32_t(modules.uv.spriteFrames.size());
    return count != 0 ? modules.uv.spriteFrames.data() : nullptr;
}
} // namespace particletexturesheet_detail

void UVModule::ReplaceSpriteFrames(const dynamic_array<SpriteFrame>& fresh)
{
    if (fresh.size() == spriteFrames.size() &&
        (fresh.empty() || std::memcmp(fresh.data(), spriteFrames.data(), fresh.size() * sizeof(SpriteFrame)) == 0))
        return;
    WaitForParticleGeometryJobs();
    spriteFrames.assign(fresh.begin(), fresh.end());
}

void UVModule::PrepareSprites(ParticleSystemRenderer& renderer)
{
    namespace d = particletexturesheet_detail;
    if (!(enabled && mode == 1))
    {
        if (spriteTextureApplied)
        {
            renderer.ClearPropertyBlock();
            spriteTextureApplied = false;
        }
        return;
    }
    // Geometry jobs of an earlier camera may still read the table: it is built aside and only
    // replaced, after those jobs are done, when it really changed (the next camera of the same
    // frame finds it equal and leaves it alone).
    dynamic_array<SpriteFrame> fresh(kMemTempAlloc);
    fresh.reserve(sprites.size());
    const Texture2D* referenceTexture = nullptr;
    int32_t referenceTextureID = 0;
    float referenceWidth = 0.0f;
    bool oneTexture = true;
    for (const ParticleSpriteData& entry : sprites)
    {
        // Null, destroyed and non-sprite entries are left out.
        Object* o = InstanceIDToObjectThreadSafe(entry.sprite.instanceID, false);
        if (o == nullptr || !o->Is<Sprite>())
            continue;
        const Sprite& sprite = *static_cast<const Sprite*>(o);
        const SpriteRenderData& rd = sprite.GetRenderData();
        const Texture2D* texture = rd.texture.Dereference();
        const Rectf& r = rd.textureRect;
        if (fresh.empty())
        {
            referenceTexture = texture;
            referenceTextureID = rd.texture.GetInstanceID();
            referenceWidth = r.width;
        }
        else if (rd.texture.GetInstanceID() != referenceTextureID)
            oneTexture = false;
        const float W = texture != nullptr ? float(texture->GetDataWidth()) : 1.0f;
        const float H = texture != nullptr ? float(texture->GetDataHeight()) : 1.0f;
        const float refW = referenceWidth != 0.0f ? referenceWidth : 1.0f;
        SpriteFrame f;
        f.uMin = r.x / W;
        f.vMin = r.y / H;
        f.uMax = (r.x + r.width) / W;
        f.vMax = (r.y + r.height) / H;
        f.pivotX = 0.5f - sprite.GetPivot().x;
        f.pivotY = 0.5f - sprite.GetPivot().y;
        f.sizeX = r.width / refW;
        f.sizeY = r.height / refW;
        fresh.push_back(f);
    }
    if (fresh.empty())
    {
        fresh.push_back(SpriteFrame{0, 0, 0, 0, 0, 0, 1, 1});
        ReplaceSpriteFrames(fresh);
        if (spriteTextureApplied)
        {
            renderer.ClearPropertyBlock();
            spriteTextureApplied = false;
        }
        return;
    }
    // Sprites of several textures cannot share one draw: every frame shows the first.
    if (fresh.size() >= 2 && !oneTexture)
        for (size_t k = 1; k < fresh.size(); ++k)
            fresh[k] = fresh[0];
    ReplaceSpriteFrames(fresh);
    const int32_t name = d::MainTexName();
    if (name >= 0)
    {
        ShaderPropertySheet& sheet = renderer.GetWritablePropertySheet();
        sheet.SetTexture(name, referenceTexture != nullptr ? int32_t(referenceTexture->GetTextureID()) : 0,
                         kTexDim2D, 0);
        sheet.ComputeHash();
    }
    spriteTextureApplied = true;
}

void InstallParticleTextureSheetHooks()
{
    namespace d = particletexturesheet_detail;
    ParticleTextureSheetHooks& hooks = GetParticleTextureSheetHooks();
    hooks.evaluateFrames = &d::EvaluateFrames;
    hooks.refreshSprites = &d::RefreshSprites;
    hooks.getSprites = &d::GetSprites;
}
