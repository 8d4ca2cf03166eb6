#include "framework/ui/effects/UIEffectMaterial.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "engine/scripting/api/Vector4.h"
#include "engine/ui/core/UILog.h"
#include "engine/ui/masking/UIMasking.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/Runtime.h"

namespace effectmaterial_detail
{
bool Alive(const QuarnEngine::Object* o)
{
    return o != nullptr && QuarnEngine::ObjectIdentity::IsAlive(o);
}
} // namespace effectmaterial_detail

namespace VelmoraRuntime
{
namespace emd = effectmaterial_detail;

// ---- UIEffectMaterial ----
managed::Ref<UICore::Graphic> UIEffectMaterial::GetGraphic()
{
    if (!emd::Alive(m_Graphic.Get()))
        m_Graphic = QuarnEngine::ComponentLookups::GetComponent<UICore::Graphic>(this);
    return m_Graphic;
}

void UIEffectMaterial::Awake()
{
    GetGraphic();
}

void UIEffectMaterial::SetKey(const UIEffectMaterialKey& key)
{
    if (key == m_Key)
        return;
    m_Key = key;
    if (m_Material)
    {
        managed::Ref<QuarnEngine::Material> old = m_Material;
        m_Material = nullptr;
        EffectMaterialCache::Release(old.Get());
    }
}

void UIEffectMaterial::SetMaterialDirty()
{
    managed::Ref<UICore::Graphic> g = GetGraphic();
    if (emd::Alive(g.Get()))
        g->MarkMaterialDirty();
}

void UIEffectMaterial::OnEnable()
{
    SetMaterialDirty();
}

void UIEffectMaterial::OnDisable()
{
    SetMaterialDirty();
}

void UIEffectMaterial::OnDestroy()
{
    // The shared material's user goes with the component.
    if (m_Material)
    {
        managed::Ref<QuarnEngine::Material> old = m_Material;
        m_Material = nullptr;
        EffectMaterialCache::Release(old.Get());
    }
}

managed::Ref<QuarnEngine::Material> UIEffectMaterial::AdjustMaterial(QuarnEngine::Material* baseMaterial)
{
    managed::Ref<QuarnEngine::Material> chosen(baseMaterial);
    if (UICore::UIObjectCalls::GetEnabled(this))
    {
        if (!m_Material)
            m_Material = EffectMaterialCache::Get(m_Key);
        if (m_Material)
            chosen = m_Material;
    }
    managed::Ref<UICore::Graphic> g = GetGraphic();
    if (UICore::ClippableGraphic* maskable = dynamic_cast<UICore::ClippableGraphic*>(g.Get()))
        return maskable->AdjustMaterial(chosen.Get());
    return chosen;
}

managed::Ref<UIEffectMaterial> EffectMaterialAccess::Find(UICore::UIComponentBase* effect,
                                                          managed::Ref<UIEffectMaterial>& cached)
{
    if (!emd::Alive(cached.Get()))
    {
        cached = QuarnEngine::ComponentLookups::GetComponent<UIEffectMaterial>(effect);
        if (!cached)
        {
            managed::Ref<QuarnEngine::GameObject> go = QuarnEngine::ComponentAccess::GetGameObject(effect);
            cached = QuarnEngine::GameObjectLookups::AddComponent<UIEffectMaterial>(go.Get());
        }
    }
    return cached;
}

// ---- UIBlur ----
void UIBlur::SetBlurAmount(float v)
{
    if (v == m_BlurAmount)
        return;
    m_BlurAmount = v;
    if (IsActive())
        Refresh();
}

void UIBlur::Refresh()
{
    managed::Ref<UIEffectMaterial> m = EffectMaterialAccess::Find(this, m_EffectMaterial);
    if (!m)
        return;
    UIEffectMaterialKey key = m->GetKey();
    // The amount goes in as the float it is (0 to 0.25): a whole number would be 0, no blur.
    key.Strength = m_BlurAmount;
    m->SetKey(key);
    m->SetMaterialDirty();
}

// ---- GrayScale ----
void GrayScale::SetGreyLevel(int32_t v)
{
    if (v == m_GreyLevel)
        return;
    m_GreyLevel = v;
    if (IsActive())
        Refresh();
}

void GrayScale::Refresh()
{
    managed::Ref<UIEffectMaterial> m = EffectMaterialAccess::Find(this, m_EffectMaterial);
    if (!m)
        return;
    UIEffectMaterialKey key = m->GetKey();
    key.Fade = uint8_t(uint32_t(m_GreyLevel) & 0xFFu);
    m->SetKey(key);
    m->SetMaterialDirty();
}

void GrayScale::OnDisable()
{
    managed::Ref<UIEffectMaterial> m = EffectMaterialAccess::Find(this, m_EffectMaterial);
    if (!m)
        return;
    UIEffectMaterialKey key = m->GetKey();
    key.Fade = 0;
    m->SetKey(key);
    m->SetMaterialDirty();
}

// ---- InnerBevel ----
void InnerBevel::Refresh(bool enabled)
{
    managed::Ref<UIEffectMaterial> m = EffectMaterialAccess::Find(this, m_EffectMaterial);
    if (!m)
        return;
    UIEffectMaterialKey key = m->GetKey();
    key.PairEnabled = enabled;
    key.FirstColor = m_HighlightColor;
    key.FirstMode = m_HighlightMode;
    key.SecondColor = m_ShadowColor;
    key.SecondMode = m_ShadowMode;
    key.Offset = QuarnEngine::Vector2(m_BevelDistance.x / 500.0f, m_BevelDistance.y / 500.0f);
    m->SetKey(key);
    m->SetMaterialDirty();
}

void InnerBevel::OnEnable()
{
    ListMeshEffect::OnEnable();
    Refresh(true);
}

void InnerBevel::OnDisable()
{
    ListMeshEffect::OnDisable();
    Refresh(false);
}

void InnerBevel::SetHighlightColor(const QuarnEngine::Color& v)
{
    if (SameValue(v, m_HighlightColor))
        return;
    m_HighlightColor = v;
    Refresh();
}
void InnerBevel::SetHighlightMode(int32_t v)
{
    if (v == m_HighlightMode)
        return;
    m_HighlightMode = v;
    Refresh();
}
void InnerBevel::SetShadowColor(const QuarnEngine::Color& v)
{
    if (SameValue(v, m_ShadowColor))
        return;
    m_ShadowColor = v;
    Refresh();
}
void InnerBevel::SetShadowMode(int32_t v)
{
    if (v == m_ShadowMode)
        return;
    m_ShadowMode = v;
    Refresh();
}
void InnerBevel::SetBevelDistance(QuarnEngine::Vector2 v)
{
    if (SameValue(v, m_BevelDistance))
        return;
    m_BevelDistance = v;
    Refresh();
}

managed::Ref<UIVertexList> InnerBevel::Transform(UIVertexList* list)
{
    const int32_t n = list->Count();
    for (int32_t q = 0; 6 * q < n; ++q)
    {
        const int32_t base = 6 * q;
        if (base + 2 >= n)
            break;
        const QuarnEngine::Vector2 uv0 = list->Get(base).uv0, uv1 = list->Get(base + 1).uv0, uv2 = list->Get(base + 2).uv0;
        const QuarnEngine::Vector2 a = QuarnEngine::Vector2(uv1.x - uv0.x, uv1.y - uv0.y).Normalized();
        const QuarnEngine::Vector2 b = QuarnEngine::Vector2(uv1.x - uv2.x, uv1.y - uv2.y).Normalized();
        for (int32_t i = base; i < base + 6 && i < n; ++i)
        {
            QuarnEngine::UIVertex v = list->Get(i);
            v.tangent = QuarnEngine::Vector4(a.x, a.y, b.x, b.y);
            if (v.uv1.x == 0 && v.uv1.y == 0)
                v.uv1 = QuarnEngine::Vector2(1, 1);
            list->Set(i, v);
        }
    }
    return managed::Ref<UIVertexList>(list);
}

// ---- OverlayTexture ----
void OverlayTexture::Refresh()
{
    managed::Ref<UIEffectMaterial> m = EffectMaterialAccess::Find(this, m_EffectMaterial);
    if (!m)
        return;
    UIEffectMaterialKey key = m->GetKey();
    key.EffectTexture = m_Texture;
    key.TextureMode = m_OverlayMode;
    key.TextureStrength = m_Strength;
    m->SetKey(key);
    m->SetMaterialDirty();
}

void OverlayTexture::OnEnable()
{
    ListMeshEffect::OnEnable();
    Refresh();
}

void OverlayTexture::OnDisable()
{
    ListMeshEffect::OnDisable();
    managed::Ref<UIEffectMaterial> m = EffectMaterialAccess::Find(this, m_EffectMaterial);
    if (!m)
        return;
    UIEffectMaterialKey key = m->GetKey();
    key.EffectTexture = nullptr;
    m->SetKey(key);
    m->SetMaterialDirty();
}

void OverlayTexture::SetTexture(QuarnEngine::Texture* v)
{
    if (v == m_Texture.Get())
        return;
    m_Texture = v;
    if (IsActive())
        Refresh();
}
void OverlayTexture::SetOverlayMode(int32_t v)
{
    if (v == m_OverlayMode)
        return;
    m_OverlayMode = v;
    if (IsActive())
        Refresh();
}
void OverlayTexture::SetStrength(float v)
{
    if (v == m_Strength)
        return;
    m_Strength = v;
    if (IsActive())
        Refresh();
}

managed::Ref<UIVertexList> OverlayTexture::Transform(UIVertexList* list)
{
    if (m_UVMode == 1 || m_UVMode == 2)
    {
        const EffectBounds b =
            m_UVMode == 2 ? EffectBounds::FromRect(FindRectTransform().Get()) : EffectBounds::FromVertices(list);
        const float w = b.Width(), h = b.Height();
        for (int32_t i = 0; i < list->Count(); ++i)
        {
            QuarnEngine::UIVertex v = list->Get(i);
            // A flat extent maps to the overlay's first texel row or column.
            const float u = w != 0 ? (v.position.x - b.xMin) / w : 0.0f;
            const float t = h != 0 ? 1 - (b.yMax - v.position.y) / h : 0.0f;
            v.uv1 = QuarnEngine::Vector2(u, t);
            list->Set(i, v);
        }
        return managed::Ref<UIVertexList>(list);
    }
    static const float corners[6][2] = {{0, 1}, {1, 1}, {1, 0}, {1, 0}, {0, 0}, {0, 1}};
    for (int32_t i = 0; i < list->Count(); ++i)
    {
        QuarnEngine::UIVertex v = list->Get(i);
        v.uv1 = QuarnEngine::Vector2(corners[i % 6][0], corners[i % 6][1]);
        list->Set(i, v);
    }
    return managed::Ref<UIVertexList>(list);
}
} // namespace VelmoraRuntime
