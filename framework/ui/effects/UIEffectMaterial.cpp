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
typedef VelmoraRuntime::UIEffectMaterialKey Key;

int32_t FloatHash(float f)
{
    if (f == 0.0f)
        return 0; // 0 and -0 are equal, so they hash alike
    if (std::isnan(f))
        f = NAN;
    int32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

int32_t Step(int32_t h, int32_t field)
{
    return int32_t((uint32_t(h) * 397u) ^ uint32_t(field));
}

struct KeyHash
{
    size_t operator()(const Key& k) const { return size_t(uint32_t(k.GetHashCode())); }
};

struct Entry
{
    managed::Ref<QuarnEngine::Material> material;
    int32_t users = 0;
};

struct CacheMaps
{
    std::unordered_map<Key, Entry, KeyHash> byKey;
    std::vector<std::pair<QuarnEngine::Material*, Key>> byMaterial;

    std::pair<QuarnEngine::Material*, Key>* FindMaterial(QuarnEngine::Material* m)
    {
        for (auto& pair : byMaterial)
            if (pair.first == m)
                return &pair;
        return nullptr;
    }
};
CacheMaps& Maps()
{
    static CacheMaps maps;
    return maps;
}

managed::Ref<managed::String> Str(const char* text)
{
    return managed::String::NewUTF8(text);
}

void EnableKeyword(QuarnEngine::Material* m, const char* keyword)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::String*)> call("QuarnEngine.Material::EnableKeyword");
    managed::Ref<managed::String> k = Str(keyword);
    call(m, k.Get());
}

void SetFloat(QuarnEngine::Material* m, const char* name, float v)
{
    managed::Ref<managed::String> n = Str(name);
    QuarnEngine::MaterialMembers::SetFloat(m, n.Get(), v);
}

void SetInt(QuarnEngine::Material* m, const char* name, int32_t v)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, int32_t)> call("QuarnEngine.Material::SetIntImpl");
    managed::Ref<managed::String> n = Str(name);
    call(m, QuarnEngine::ShaderMembers::PropertyToID(n.Get()), v);
}

void SetColor(QuarnEngine::Material* m, const char* name, const QuarnEngine::Color& c)
{
    managed::Ref<managed::String> n = Str(name);
    QuarnEngine::MaterialMembers::SetColor(m, n.Get(), c);
}

bool Alive(const QuarnEngine::Object* o)
{
    return o != nullptr && QuarnEngine::ObjectIdentity::IsAlive(o);
}
} // namespace effectmaterial_detail

namespace VelmoraRuntime
{
namespace emd = effectmaterial_detail;

const char* const UIEffectShaderNames::kShader = "Velmora/UI/Effect";
const char* const UIEffectShaderNames::kBlurKeyword = "VELMORA_UI_BLUR";
const char* const UIEffectShaderNames::kOverlayKeyword = "VELMORA_UI_OVERLAY";
const char* const UIEffectShaderNames::kOverlayStrengthKeyword = "VELMORA_UI_OVERLAY_STRENGTH";
const char* const UIEffectShaderNames::kBevelKeyword = "VELMORA_UI_BEVEL";
const char* const UIEffectShaderNames::kGreyKeyword = "VELMORA_UI_GREY";
const char* const UIEffectShaderNames::kGreyPartialKeyword = "VELMORA_UI_GREY_PARTIAL";

bool UIEffectMaterialKey::operator==(const UIEffectMaterialKey& o) const
{
    return Blur == o.Blur && OverlayTexture.Get() == o.OverlayTexture.Get() && OverlayMode == o.OverlayMode &&
           OverlayStrength == o.OverlayStrength && BevelEnabled == o.BevelEnabled &&
           QuarnEngine::Color::Equal(HighlightColor, o.HighlightColor) && HighlightMode == o.HighlightMode &&
           QuarnEngine::Color::Equal(ShadowColor, o.ShadowColor) && ShadowMode == o.ShadowMode &&
           QuarnEngine::Vector2::Equal(BevelDistance, o.BevelDistance) && Grey == o.Grey;
}

int32_t UIEffectMaterialKey::GetHashCode() const
{
    int32_t h = emd::FloatHash(Blur);
    if (OverlayTexture)
        h = emd::Step(h, OverlayTexture->GetHashCode());
    h = emd::Step(h, OverlayMode);
    h = emd::Step(h, emd::FloatHash(OverlayStrength));
    h = emd::Step(h, BevelEnabled ? 1 : 0);
    h = emd::Step(h, HighlightColor.GetHashCode());
    h = emd::Step(h, HighlightMode);
    h = emd::Step(h, ShadowColor.GetHashCode());
    h = emd::Step(h, ShadowMode);
    h = emd::Step(h, BevelDistance.GetHashCode());
    return emd::Step(h, Grey);
}

bool UIEffectMaterialKey::NeedsMaterial() const
{
    return Blur > 0 || OverlayTexture || BevelEnabled || Grey != 0;
}

managed::Ref<QuarnEngine::Material> UIEffectMaterialKey::CreateMaterial() const
{
    typedef UIEffectShaderNames N;
    if (!NeedsMaterial())
        return nullptr;
    static managed::InternalCall<managed::Object* (*)(managed::String*)> find("QuarnEngine.Shader::Find");
    managed::Ref<managed::String> name = emd::Str(N::kShader);
    managed::Ref<managed::Object> shader(find(name.Get()));
    if (!shader)
    {
        UICore::UILog::Error("UIEffectMaterialCache: the effect shader \"Velmora/UI/Effect\" is missing", nullptr);
        return nullptr;
    }
    managed::Ref<QuarnEngine::Material> m = QuarnEngine::MaterialMembers::ConstructWithShader(shader.Get());
    if (!m)
        return nullptr;
    if (Blur > 0)
    {
        emd::EnableKeyword(m.Get(), N::kBlurKeyword);
        emd::SetFloat(m.Get(), "_BlurAmount", Blur);
    }
    if (OverlayTexture)
    {
        if (OverlayStrength > 0)
        {
            emd::EnableKeyword(m.Get(), N::kOverlayStrengthKeyword);
            emd::SetFloat(m.Get(), "_OverlayStrength", OverlayStrength);
        }
        else
        {
            emd::EnableKeyword(m.Get(), N::kOverlayKeyword);
            // A shader without keyword variants reads the plain variant as full strength.
            emd::SetFloat(m.Get(), "_OverlayStrength", 1.0f);
        }
        managed::Ref<managed::String> tex = emd::Str("_OverlayTex");
        QuarnEngine::MaterialMembers::SetTexture(m.Get(), tex.Get(), OverlayTexture.Get());
        emd::SetInt(m.Get(), "_OverlayMode", OverlayMode);
    }
    if (BevelEnabled)
    {
        emd::EnableKeyword(m.Get(), N::kBevelKeyword);
        emd::SetColor(m.Get(), "_HighlightColor", HighlightColor);
        emd::SetInt(m.Get(), "_HighlightMode", HighlightMode);
        emd::SetColor(m.Get(), "_ShadowColor", ShadowColor);
        emd::SetInt(m.Get(), "_ShadowMode", ShadowMode);
        managed::Ref<managed::String> off = emd::Str("_BevelOffset");
        QuarnEngine::MaterialMembers::SetVector(m.Get(), off.Get(),
                                                QuarnEngine::Vector4(BevelDistance.x, BevelDistance.y, 0, 0));
    }
    if (Grey == 255)
    {
        emd::EnableKeyword(m.Get(), N::kGreyKeyword);
        // A shader without keyword variants reads the kept share of the colour: none.
        emd::SetFloat(m.Get(), "_GreyAmount", 0.0f);
    }
    else if (Grey != 0)
    {
        emd::EnableKeyword(m.Get(), N::kGreyPartialKeyword);
        emd::SetFloat(m.Get(), "_GreyAmount", 1.0f - float(Grey) / 255.0f);
    }
    return m;
}

managed::Ref<QuarnEngine::Material> EffectMaterialCache::Get(const UIEffectMaterialKey& key)
{
    emd::CacheMaps& maps = emd::Maps();
    auto found = maps.byKey.find(key);
    if (found != maps.byKey.end())
    {
        ++found->second.users;
        return found->second.material;
    }
    managed::Ref<QuarnEngine::Material> m = key.CreateMaterial();
    if (!m)
        return nullptr;
    maps.byKey.emplace(key, emd::Entry{m, 1});
    maps.byMaterial.emplace_back(m.Get(), key);
    return m;
}

void EffectMaterialCache::Release(QuarnEngine::Material* material)
{
    emd::CacheMaps& maps = emd::Maps();
    auto* pair = material != nullptr ? maps.FindMaterial(material) : nullptr;
    if (pair == nullptr)
    {
        UICore::UILog::Error("UIEffectMaterialCache: releasing a material the cache does not know", nullptr);
        return;
    }
    auto entry = maps.byKey.find(pair->second);
    if (entry == maps.byKey.end())
    {
        UICore::UILog::Error("UIEffectMaterialCache: the released material's key is gone", nullptr);
        return;
    }
    if (--entry->second.users >= 1)
        return;
    managed::Ref<QuarnEngine::Material> keep = entry->second.material;
    maps.byKey.erase(entry);
    maps.byMaterial.erase(maps.byMaterial.begin() + (pair - maps.byMaterial.data()));
    if (emd::Alive(keep.Get()))
    {
        if (EngineCalls::IsPlaying())
            UICore::UIObjectCalls::Destroy(keep.Get());
        else
            UICore::UIObjectCalls::DestroyImmediate(keep.Get());
    }
}

int32_t EffectMaterialCache::UserCount(QuarnEngine::Material* material)
{
    emd::CacheMaps& maps = emd::Maps();
    auto* pair = maps.FindMaterial(material);
    if (pair == nullptr)
        return 0;
    auto entry = maps.byKey.find(pair->second);
    return entry == maps.byKey.end() ? 0 : entry->second.users;
}

int32_t EffectMaterialCache::EntryCount()
{
    return int32_t(emd::Maps().byKey.size());
}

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
    key.Blur = m_BlurAmount;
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
    key.Grey = uint8_t(uint32_t(m_GreyLevel) & 0xFFu);
    m->SetKey(key);
    m->SetMaterialDirty();
}

void GrayScale::OnDisable()
{
    managed::Ref<UIEffectMaterial> m = EffectMaterialAccess::Find(this, m_EffectMaterial);
    if (!m)
        return;
    UIEffectMaterialKey key = m->GetKey();
    key.Grey = 0;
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
    key.BevelEnabled = enabled;
    key.HighlightColor = m_HighlightColor;
    key.HighlightMode = m_HighlightMode;
    key.ShadowColor = m_ShadowColor;
    key.ShadowMode = m_ShadowMode;
    key.BevelDistance = QuarnEngine::Vector2(m_BevelDistance.x / 500.0f, m_BevelDistance.y / 500.0f);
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
    key.OverlayTexture = m_Texture;
    key.OverlayMode = m_OverlayMode;
    key.OverlayStrength = m_Strength;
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
    key.OverlayTexture = nullptr;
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
