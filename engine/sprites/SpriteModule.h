#pragma once
// The sprite module's registration: the Sprite and SpriteAtlas classes, the scripting calls, the
// kind-3 render callbacks and the texture module's sprite hook.
struct ModuleCallbacks;

void RegisterSpritesModule(ModuleCallbacks& callbacks);
// Marks the render data of every loaded sprite stale (texels may have changed size).
void MarkAllSpriteRenderDataDirty();
// Fills the start-up splash's sprite entries left empty: a logo sprite's texture, rectangle in
// texture units and aspect, and the built-in engine logo "QuarnSplash-cube.png".
void InstallSplashSpriteHooks();
