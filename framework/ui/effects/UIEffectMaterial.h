#pragma once
// The effect material: blur, grey, an overlay texture and an inner bevel need a special material.
// Their settings form one record per graphic (the shared MaterialKey: blur is its strength, the
// overlay its effect texture, the bevel its colour pair and offset, grey its fade) held by
// UIEffectMaterial, which swaps the graphic's material for a shared one built from the record by
// the one EffectMaterialCache (equal records share a material; it is destroyed with its last
// user). UIBlur, GrayScale,
// InnerBevel and OverlayTexture each write their part of the record. Main thread only.
#include <cstdint>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/core/Graphic.h"
#include "engine/ui/core/UIComponentBase.h"
#include "framework/render/EffectMaterialCache.h"
#include "framework/ui/effects/MeshEffectFrame.h"

namespace QuarnEngine
{
class Material;
class Texture;
} // namespace QuarnEngine

namespace VelmoraRuntime
{
// The UI's names of the shared effect key, shader names and cache.
typedef MaterialKey UIEffectMaterialKey;
typedef EffectShaderNames UIEffectShaderNames;
typedef EffectMaterialCache UIEffectMaterialCache;

class UIEffectMaterial : public UICore::UIComponentBase, public UICore::IMaterialAdjuster
{
    MANAGED_OBJECT(UIEffectMaterial)
public:
    const UIEffectMaterialKey& GetKey() const { return m_Key; }
    void SetKey(const UIEffectMaterialKey& key);
    void SetMaterialDirty();
    managed::Ref<UICore::Graphic> GetGraphic();
    managed::Ref<QuarnEngine::Material> AdjustMaterial(QuarnEngine::Material* baseMaterial) override;
    managed::Ref<QuarnEngine::Material> GetModifiedMaterial(QuarnEngine::Material* baseMaterial)
    {
        return AdjustMaterial(baseMaterial);
    }
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    managed::Ref<UICore::Graphic> m_Graphic;
    UIEffectMaterialKey m_Key;
    managed::Ref<QuarnEngine::Material> m_Material;
};

// What the four effect components share: their UIEffectMaterial, found or added on first use.
struct EffectMaterialAccess
{
    static managed::Ref<UIEffectMaterial> Find(UICore::UIComponentBase* effect, managed::Ref<UIEffectMaterial>& cached);
};

class UIBlur : public UICore::UIComponentBase
{
    MANAGED_OBJECT(UIBlur)
public:
    float GetBlurAmount() const { return m_BlurAmount; }
    void SetBlurAmount(float v);
    void Refresh();
    void OnEnable() override { Refresh(); }
    float m_BlurAmount = 0;
    managed::Ref<UIEffectMaterial> m_EffectMaterial;
};

class GrayScale : public UICore::UIComponentBase
{
    MANAGED_OBJECT(GrayScale)
public:
    int32_t GetGreyLevel() const { return m_GreyLevel; }
    // Stores a change; an enabled effect refreshes the key at once.
    void SetGreyLevel(int32_t v);
    void Refresh();
    void OnEnable() override { Refresh(); }
    void OnDisable() override;
    int32_t m_GreyLevel = 0;
    managed::Ref<UIEffectMaterial> m_EffectMaterial;
};

class InnerBevel : public ListMeshEffect
{
    MANAGED_OBJECT(InnerBevel)
public:
    QuarnEngine::Color GetHighlightColor() const { return m_HighlightColor; }
    void SetHighlightColor(const QuarnEngine::Color& v);
    int32_t GetHighlightMode() const { return m_HighlightMode; }
    void SetHighlightMode(int32_t v);
    QuarnEngine::Color GetShadowColor() const { return m_ShadowColor; }
    void SetShadowColor(const QuarnEngine::Color& v);
    int32_t GetShadowMode() const { return m_ShadowMode; }
    void SetShadowMode(int32_t v);
    QuarnEngine::Vector2 GetBevelDistance() const { return m_BevelDistance; }
    void SetBevelDistance(QuarnEngine::Vector2 v);
    void Refresh() { Refresh(IsActive()); }
    void OnEnable() override;
    void OnDisable() override;
    void Start() override { Refresh(); }

    QuarnEngine::Color m_HighlightColor = QuarnEngine::Color(1, 1, 1, 1);
    int32_t m_HighlightMode = 0;
    QuarnEngine::Color m_ShadowColor = QuarnEngine::Color(0, 0, 0, 1);
    int32_t m_ShadowMode = 0;
    QuarnEngine::Vector2 m_BevelDistance = QuarnEngine::Vector2(1, 1);
    managed::Ref<UIEffectMaterial> m_EffectMaterial;

protected:
    managed::Ref<UIVertexList> Transform(UIVertexList* list) override;

private:
    void Refresh(bool enabled);
};

class OverlayTexture : public ListMeshEffect
{
    MANAGED_OBJECT(OverlayTexture)
public:
    managed::Ref<QuarnEngine::Texture> GetTexture() const { return m_Texture; }
    void SetTexture(QuarnEngine::Texture* v);
    int32_t GetOverlayMode() const { return m_OverlayMode; }
    void SetOverlayMode(int32_t v);
    int32_t GetUVMode() const { return m_UVMode; }
    void SetUVMode(int32_t v) { Change(m_UVMode, v); }
    float GetStrength() const { return m_Strength; }
    void SetStrength(float v);
    void Refresh();
    void OnEnable() override;
    void OnDisable() override;

    managed::Ref<QuarnEngine::Texture> m_Texture;
    int32_t m_OverlayMode = 0;
    int32_t m_UVMode = 0;
    float m_Strength = 0;
    managed::Ref<UIEffectMaterial> m_EffectMaterial;

protected:
    managed::Ref<UIVertexList> Transform(UIVertexList* list) override;
};

} // namespace VelmoraRuntime
