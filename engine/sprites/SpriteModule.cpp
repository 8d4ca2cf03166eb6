#include "engine/sprites/SpriteModule.h"

#include "engine/graphics/renderer/EngineSplash.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/player/settings/BuiltinResourceManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/sprites/SortingGroup.h"
#include "engine/sprites/SpriteMask.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteRenderer.h"
#include "engine/sprites/SpriteRendererDrawing.h"
#include "engine/sprites/bindings/SpriteBindings.h"

namespace spritemodule_detail
{
void SpritesModuleInitialize()
{
    SpriteRendererDrawing::RegisterRenderCallbacks();
    TextureModuleServices services = GetTextureModuleServices();
    services.markSpriteRenderDataDirty = &MarkAllSpriteRenderDataDirty;
    SetTextureModuleServices(services);
}
void SpritesModuleLateInitialize() {}

// The splash's logos: a sprite's texture, its rectangle in texture units and its aspect.
bool ResolveSplashSprite(int32_t spriteInstanceID, EngineSplashSprite& out)
{
    Sprite* sprite = PPtr<Sprite>(spriteInstanceID).Dereference();
    if (sprite == nullptr)
        return false;
    Texture2D* texture = sprite->GetRenderData().texture.Dereference();
    if (texture == nullptr || texture->GetDataWidth() <= 0 || texture->GetDataHeight() <= 0)
        return false;
    const Rectf& r = sprite->GetRenderData().textureRect;
    const float w = float(texture->GetDataWidth()), h = float(texture->GetDataHeight());
    out.texture = texture;
    out.uv[0] = r.x / w;
    out.uv[1] = r.y / h;
    out.uv[2] = r.width / w;
    out.uv[3] = r.height / h;
    const Rectf& rect = sprite->GetRect();
    out.aspect = rect.height > 0.0f ? rect.width / rect.height : 1.0f;
    return true;
}

// The built-in engine logo, "QuarnSplash-cube.png" of the engine's resources (0 when absent).
int32_t EngineSplashLogoSprite()
{
    return GetBuiltinResourceManager().GetResourceInstanceID(&TypeStorage::Sprite, "QuarnSplash-cube.png");
}

void SpritesModuleCleanup()
{
    SpriteRendererDrawing::UnregisterRenderCallbacks();
    TextureModuleServices services = GetTextureModuleServices();
    if (services.markSpriteRenderDataDirty == &MarkAllSpriteRenderDataDirty)
    {
        services.markSpriteRenderDataDirty = nullptr;
        SetTextureModuleServices(services);
    }
}
} // namespace spritemodule_detail

void InstallSplashSpriteHooks()
{
    namespace d = spritemodule_detail;
    EngineSplashHooks& hooks = GetEngineSplashHooks();
    if (hooks.resolveSprite == nullptr)
        hooks.resolveSprite = &d::ResolveSplashSprite;
    if (hooks.engineLogoSprite == nullptr)
        hooks.engineLogoSprite = &d::EngineSplashLogoSprite;
}

void MarkAllSpriteRenderDataDirty()
{
    ObjectArray sprites(kMemTempAlloc);
    FindObjectsOfType(&TypeStorage::Sprite, sprites, false);
    for (Object* o : sprites)
        static_cast<Sprite*>(o)->MarkRenderDataDirty();
}

void RegisterSpritesModule(ModuleCallbacks& callbacks)
{
    namespace d = spritemodule_detail;
    RegisterSpriteClasses();
    RegisterSpriteRendererClass();
    RegisterSortingGroupClass();
    RegisterSpriteMaskClass();
    RegisterSpriteScriptingCalls();
    InstallSplashSpriteHooks();
    callbacks.initializeLate.Register(&d::SpritesModuleLateInitialize);
    callbacks.initialize.Register(&d::SpritesModuleInitialize);
    callbacks.cleanup.Register(&d::SpritesModuleCleanup);
}
