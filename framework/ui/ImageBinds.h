#pragma once
// The image variable binds: an Asset variable's sprite into an Image (with an optional Float
// variable driving its fill amount) and its texture into a RawImage, loaded through the
// framework's reference-counted caches. Answers that arrive after the variable moved on are
// judged against the bind's current id, and every reference a load handed out goes back.
// Main thread only.
#include <cstdint>
#include "framework/assets/AssetID.h"
#include "framework/ui/VariableBinds.h"

namespace VelmoraRuntime
{
// The caches the image binds load through; tests replace them (null: the framework's shared
// sprite and texture caches).
struct ImageBindCaches
{
    // Answers the cache's request (the load's coroutine; null while it waits in the queue).
    managed::Ref<managed::Object> (*loadSprite)(const AssetID& id, std::function<void(QuarnEngine::Object*)> done,
                                                bool flag) = nullptr;
    void (*releaseSprite)(QuarnEngine::Object* sprite, bool unloadNow) = nullptr;
    void (*setImageSprite)(QuarnEngine::Object* image, QuarnEngine::Object* sprite) = nullptr;
    void (*loadTexture)(const AssetID& id, std::function<void(QuarnEngine::Object*)> done, bool flag) = nullptr;
    void (*releaseTexture)(QuarnEngine::Object* texture, bool unloadNow) = nullptr;
};
ImageBindCaches& GetImageBindCaches();
// The hooks with the shared caches filled in where a test left them empty.
ImageBindCaches EffectiveImageBindCaches();

class VariableBindImage : public UIVariableBind
{
    MANAGED_OBJECT(VariableBindImage)
public:
    managed::Ref<managed::String> spriteVariableName;
    managed::Ref<managed::String> fillVariableName;
    bool setNativeSize = false;
    bool autoDisable = true;

    void Awake() override;
    void BindVariables() override;
    void UnbindVariables() override;
    void SpriteRefresh();
    void FillRefresh();
    const AssetID& GetCurrentId() const { return m_Current; }

private:
    void OnSprite(const AssetID& requested, QuarnEngine::Object* sprite);
    void ApplyAutoDisable();
    VariableHook m_Sprite;
    VariableHook m_Fill;
    AssetID m_Current;
    managed::Ref<QuarnEngine::Object> m_Image;
    friend struct ImageBindAnswers;
};

class VariableBindRawImage : public UIVariableBind
{
    MANAGED_OBJECT(VariableBindRawImage)
public:
    managed::Ref<managed::String> variableName;
    bool setNativeSize = false;
    bool loadFlag = false;
    bool releaseFlag = false;

    void Awake() override;
    void BindVariables() override;
    void UnbindVariables() override;
    void Update();
    void TextureRefresh();
    bool IsDirty() const { return m_Dirty; }
    QuarnEngine::Object* GetHeldTexture() const { return m_Held.Get(); }

private:
    void OnTexture(const AssetID& requested, QuarnEngine::Object* texture);
    VariableHook m_Hook;
    AssetID m_Current;
    managed::Ref<QuarnEngine::Object> m_Held;
    managed::Ref<QuarnEngine::Object> m_RawImage;
    bool m_Dirty = false;
    friend struct ImageBindAnswers;
};

void RegisterImageBindClasses();
} // namespace VelmoraRuntime
