#include "framework/render/EffectMaterialCache.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "engine/scripting/api/Vector4.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/Runtime.h"

namespace effectmaterialcache_detail
{
typedef VelmoraRuntime::MaterialKey Key;
typedef managed::Object MObj;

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
    std::unordered_map<QuarnEngine::Material*, Key> byMaterial;
};
CacheMaps& Maps()
{
    static CacheMaps* maps = new CacheMaps();
    return *maps;
}

managed::Ref<managed::String> Str(const char* text)
{
    return managed::String::NewUTF8(text);
}

void LogError(const char* text)
{
    managed::Ref<managed::String> message = Str(text);
    QuarnEngine::Debug::LogError(message.Get());
}

void EnableKeyword(QuarnEngine::Material* m, const char* keyword)
{
    static managed::InternalCall<void (*)(MObj*, managed::String*)> call("QuarnEngine.Material::EnableKeyword");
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
    static managed::InternalCall<void (*)(MObj*, int32_t, int32_t)> call("QuarnEngine.Material::SetIntImpl");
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

void DestroyMaterial(QuarnEngine::Material* m)
{
    if (VelmoraRuntime::EngineCalls::IsPlaying())
    {
        static managed::InternalCall<void (*)(QuarnEngine::Object*, float)> destroy("QuarnEngine.Object::Destroy");
        destroy(m, 0.0f);
    }
    else
    {
        static managed::InternalCall<void (*)(MObj*, bool)> immediate("QuarnEngine.Object::DestroyImmediate");
        immediate(m, false);
    }
}
} // namespace effectmaterialcache_detail

namespace VelmoraRuntime
{
namespace emcd = effectmaterialcache_detail;


// The texture compares by identity, not by the engine's null rule: a stored key whose texture is
// destroyed must keep its hash and equality, or its entry could never be found again.
bool MaterialKey::operator==(const MaterialKey& o) const
{
    return Strength == o.Strength && EffectTexture.Get() == o.EffectTexture.Get() &&
           TextureMode == o.TextureMode && TextureStrength == o.TextureStrength && PairEnabled == o.PairEnabled &&
           QuarnEngine::Color::Equal(FirstColor, o.FirstColor) && FirstMode == o.FirstMode &&
           QuarnEngine::Color::Equal(SecondColor, o.SecondColor) && SecondMode == o.SecondMode &&
           QuarnEngine::Vector2::Equal(Offset, o.Offset) && Fade == o.Fade;
}

int32_t MaterialKey::GetHashCode() const
{
    int32_t h = emcd::FloatHash(Strength);
    if (EffectTexture)
        h = emcd::Step(h, EffectTexture->GetHashCode());
    h = emcd::Step(h, TextureMode);
    h = emcd::Step(h, emcd::FloatHash(TextureStrength));
    h = emcd::Step(h, PairEnabled ? 1 : 0);
    h = emcd::Step(h, FirstColor.GetHashCode());
    h = emcd::Step(h, FirstMode);
    h = emcd::Step(h, SecondColor.GetHashCode());
    h = emcd::Step(h, SecondMode);
    h = emcd::Step(h, Offset.GetHashCode());
    return emcd::Step(h, Fade);
}

bool MaterialKey::NeedsMaterial() const
{
    return Strength > 0 || EffectTexture || PairEnabled || Fade != 0;
}

managed::Ref<QuarnEngine::Material> MaterialKey::CreateMaterial() const
{
    typedef EffectShaderNames N;
    if (!NeedsMaterial())
        return nullptr;
    static managed::InternalCall<managed::Object* (*)(managed::String*)> find("QuarnEngine.Shader::Find");
    managed::Ref<managed::String> name = emcd::Str(N::kShader);
    managed::Ref<managed::Object> shader(find(name.Get()));
    if (!shader)
    {
        emcd::LogError("EffectMaterialCache: the effect shader \"Velmora/UI/Effect\" is missing");
        return nullptr;
    }
    managed::Ref<QuarnEngine::Material> m = QuarnEngine::MaterialMembers::ConstructWithShader(shader.Get());
    if (!m)
        return nullptr;
    if (Strength > 0)
    {
        emcd::EnableKeyword(m.Get(), N::kStrengthKeyword);
        emcd::SetFloat(m.Get(), N::kStrengthProperty, Strength);
    }
    if (EffectTexture)
    {
        if (TextureStrength > 0)
        {
            emcd::EnableKeyword(m.Get(), N::kTextureStrengthKeyword);
            emcd::SetFloat(m.Get(), N::kTextureStrengthProperty, TextureStrength);
        }
        else
        {
            emcd::EnableKeyword(m.Get(), N::kTextureKeyword);
            // A shader without keyword variants reads the plain variant as full strength.
            emcd::SetFloat(m.Get(), N::kTextureStrengthProperty, 1.0f);
        }
        managed::Ref<managed::String> tex = emcd::Str(N::kTextureProperty);
        QuarnEngine::MaterialMembers::SetTexture(m.Get(), tex.Get(), EffectTexture.Get());
        emcd::SetInt(m.Get(), N::kTextureModeProperty, TextureMode);
    }
    if (PairEnabled)
    {
        emcd::EnableKeyword(m.Get(), N::kPairKeyword);
        emcd::SetColor(m.Get(), N::kFirstColorProperty, FirstColor);
        emcd::SetInt(m.Get(), N::kFirstModeProperty, FirstMode);
        emcd::SetColor(m.Get(), N::kSecondColorProperty, SecondColor);
        emcd::SetInt(m.Get(), N::kSecondModeProperty, SecondMode);
        managed::Ref<managed::String> off = emcd::Str(N::kOffsetProperty);
        QuarnEngine::MaterialMembers::SetVector(m.Get(), off.Get(), QuarnEngine::Vector4(Offset.x, Offset.y, 0, 0));
    }
    if (Fade == 255)
    {
        emcd::EnableKeyword(m.Get(), N::kFadeKeyword);
        // A shader without keyword variants reads the kept share of the colour: none.
        emcd::SetFloat(m.Get(), N::kFadeProperty, 0.0f);
    }
    else if (Fade != 0)
    {
        emcd::EnableKeyword(m.Get(), N::kFadePartialKeyword);
        emcd::SetFloat(m.Get(), N::kFadeProperty, 1.0f - float(Fade) / 255.0f);
    }
    return m;
}

managed::Ref<QuarnEngine::Material> EffectMaterialCache::Get(const MaterialKey& key)
{
    emcd::CacheMaps& maps = emcd::Maps();
    auto found = maps.byKey.find(key);
    if (found != maps.byKey.end())
    {
        ++found->second.users;
        return found->second.material;
    }
    managed::Ref<QuarnEngine::Material> m = key.CreateMaterial();
    if (!m)
        return nullptr;
    maps.byKey.emplace(key, emcd::Entry{m, 1});
    maps.byMaterial.emplace(m.Get(), key);
    return m;
}

void EffectMaterialCache::Release(QuarnEngine::Material* material)
{
    emcd::CacheMaps& maps = emcd::Maps();
    auto known = material != nullptr ? maps.byMaterial.find(material) : maps.byMaterial.end();
    if (known == maps.byMaterial.end())
    {
        emcd::LogError("EffectMaterialCache: releasing a material the cache does not know");
        return;
    }
    auto entry = maps.byKey.find(known->second);
    if (entry == maps.byKey.end())
    {
        emcd::LogError("EffectMaterialCache: the released material's key is gone");
        return;
    }
    if (--entry->second.users >= 1)
        return;
    managed::Ref<QuarnEngine::Material> keep = entry->second.material;
    maps.byKey.erase(entry);
    maps.byMaterial.erase(known);
    if (emcd::Alive(keep.Get()))
        emcd::DestroyMaterial(keep.Get());
}

int32_t EffectMaterialCache::UserCount(QuarnEngine::Material* material)
{
    emcd::CacheMaps& maps = emcd::Maps();
    auto known = maps.byMaterial.find(material);
    if (known == maps.byMaterial.end())
        return 0;
    auto entry = maps.byKey.find(known->second);
    return entry == maps.byKey.end() ? 0 : entry->second.users;
}

int32_t EffectMaterialCache::EntryCount()
{
    return int32_t(emcd::Maps().byKey.size());
}
} // namespace VelmoraRuntime
