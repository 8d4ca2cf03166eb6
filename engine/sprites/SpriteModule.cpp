#include "engine/sprites/SpriteModule.h"

#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/player/ModuleCallbacks.h"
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
    RegisterSpriteScriptingCalls();
    callbacks.initializeLate.Register(&d::SpritesModuleLateInitialize);
    callbacks.initialize.Register(&d::SpritesModuleInitialize);
    callbacks.cleanup.Register(&d::SpritesModuleCleanup);
}
