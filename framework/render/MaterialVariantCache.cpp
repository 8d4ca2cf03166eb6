#include "framework/render/MaterialVariantCache.h"

#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "framework/pools/Singleton.h"
#include "platform/managed/Runtime.h"
#include "platform/managed/WeakReference.h"

namespace materialvariant_detail
{
typedef managed::Object MObj;

void SetHideFlags(MObj* o, int32_t flags)
{
    static managed::InternalCall<void (*)(MObj*, int32_t)> call("QuarnEngine.Object::set_hideFlags");
    call(o, flags);
}

void SetRenderQueue(MObj* m, int32_t queue)
{
    static managed::InternalCall<void (*)(MObj*, int32_t)> call("QuarnEngine.Material::set_renderQueue");
    call(m, queue);
}

void EnableKeyword(MObj* m, const std::string& keyword)
{
    static managed::InternalCall<void (*)(MObj*, managed::String*)> call("QuarnEngine.Material::EnableKeyword");
    managed::Ref<managed::String> k = managed::String::NewUTF8(keyword.c_str());
    call(m, k.Get());
}
} // namespace materialvariant_detail

namespace VelmoraRuntime
{
MaterialVariantCache& MaterialVariantCache::Instance()
{
    return *Singleton<MaterialVariantCache>::Instance();
}

managed::Ref<QuarnEngine::Material> MaterialVariantCache::GetMaterial(QuarnEngine::Material* material,
                                                                      int32_t renderQueue, KeywordSet keywords)
{
    if (material == nullptr)
        managed::ThrowNullReference();
    MaterialVariantKey key;
    key.MaterialId = QuarnEngine::ObjectIdentity::GetInstanceID(material);
    key.RenderQueue = renderQueue;
    key.Keywords = keywords;
    auto it = m_Entries.find(key);
    if (it != m_Entries.end())
    {
        managed::Ref<managed::Object> target = it->second->get_Target();
        if (auto* live = dynamic_cast<QuarnEngine::Material*>(target.Get()))
            if (QuarnEngine::ObjectIdentity::IsAlive(live))
                return managed::Ref<QuarnEngine::Material>(live);
        m_Entries.erase(it);
    }
    managed::Ref<QuarnEngine::Material> variant = CreateMaterial(material, renderQueue, keywords);
    if (variant)
        m_Entries.emplace(key, managed::New<managed::WeakReference>(variant.Get()));
    return variant;
}

managed::Ref<QuarnEngine::Material> MaterialVariantCache::CreateMaterial(QuarnEngine::Material* material,
                                                                         int32_t renderQueue, KeywordSet keywords)
{
    namespace d = materialvariant_detail;
    managed::Ref<QuarnEngine::Material> variant = QuarnEngine::MaterialMembers::ConstructWithMaterial(material);
    if (!variant)
        return variant;
    // Not saved in the editor or in builds, not unloaded with unused assets.
    d::SetHideFlags(variant.Get(), 52);
    if (renderQueue != -1)
        d::SetRenderQueue(variant.Get(), renderQueue);
    KeywordSet::Enumerator bits = keywords.GetEnumerator();
    while (bits.MoveNext())
        d::EnableKeyword(variant.Get(), KeywordSet::GetKeywordName(bits.Current()));
    return variant;
}
} // namespace VelmoraRuntime
