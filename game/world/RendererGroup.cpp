#include "game/world/RendererGroup.h"

#include <string>
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/SceneManager.h"
#include "framework/assets/AssetClasses.h"
#include "framework/assets/AssetManager.h"
#include "framework/assets/AssetRequests.h"
#include "framework/render/KeywordSet.h"
#include "framework/render/VelmoraRenderer.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace renderergroup_detail
{
RendererGroupServices g_Services;

struct CachedId
{
    const char* name;
    int32_t id;
    bool known;
};

int32_t IdOf(CachedId& cached)
{
    if (!cached.known)
    {
        cached.id = WorldCalls::PropertyToID(cached.name);
        cached.known = true;
    }
    return cached.id;
}

std::string Utf8(const managed::String* s) { return s ? managed::Utf8Of(managed::ViewOf(s)) : std::string(); }
} // namespace renderergroup_detail

void SetRendererGroupServices(const RendererGroupServices& services) { renderergroup_detail::g_Services = services; }

namespace renderergroup_detail
{
managed::Class* FrameworkRendererClass() { return VelmoraRuntime::RegisterVelmoraRendererClass(); }
void NameFlagKeyword(int32_t bit, const char* keyword) { VelmoraRuntime::KeywordSet::SetKeywordName(bit, keyword); }
} // namespace renderergroup_detail

void InstallRendererGroupServices()
{
    RendererGroupServices services;
    services.rendererClass = &renderergroup_detail::FrameworkRendererClass;
    services.setFlagKeyword = &renderergroup_detail::NameFlagKeyword;
    SetRendererGroupServices(services);
}
const RendererGroupServices& GetRendererGroupServices() { return renderergroup_detail::g_Services; }

managed::Class* VelmoraRendererClass()
{
    if (renderergroup_detail::g_Services.rendererClass != nullptr)
        return renderergroup_detail::g_Services.rendererClass();
    managed::Image* image = managed::GetOrCreateImage(gamenames::kFrameworkAssembly);
    return image != nullptr ? image->FindClass("VelmoraRuntime", "VelmoraRenderer") : nullptr;
}

RendererGroup::List& RendererGroup::All()
{
    static List all;
    return all;
}

managed::Array* RendererGroup::Children()
{
    if (!m_Children)
    {
        managed::Class* klass = VelmoraRendererClass();
        if (klass == nullptr)
            m_Children = managed::Array::New(QuarnEngine::RegisterComponentClass(), 0);
        else
        {
            managed::Ref<QuarnEngine::GameObject> go = QuarnEngine::GenericLookupCalls::OwnerOf(this);
            m_Children = managed::Ref<managed::Array>(
                QuarnEngine::GenericLookupCalls::GetComponentsInternal(go.Get(), klass, true, true, true, false, nullptr));
        }
    }
    return m_Children.Get();
}

void RendererGroup::OnEnable()
{
    if (m_Listed)
        return;
    All().push_back(this);
    m_Node = std::prev(All().end());
    m_Listed = true;
}

void RendererGroup::OnDisable()
{
    if (!m_Listed)
        return;
    All().erase(m_Node);
    m_Listed = false;
}

const char* const GameShaderIds::kTintColorName = "_TintColor";
const char* const GameShaderIds::kHitFlashName = "_HitFlash";
const char* const GameShaderIds::kDarkFactorName = "_DarkFactor";
const char* const GameShaderIds::kRimColorName = "_RimColor";
const char* const GameShaderIds::kFogBlendName = "_FogBlend";
const char* const GameShaderIds::kFlagKeywords[3] = {"SCENE_DARK_HALF", "SCENE_DARK_FULL", "HIT_FLASH_ON"};

namespace renderergroup_detail
{
CachedId g_Ids[] = {{GameShaderIds::kTintColorName, 0, false},
                    {GameShaderIds::kHitFlashName, 0, false},
                    {GameShaderIds::kDarkFactorName, 0, false},
                    {GameShaderIds::kRimColorName, 0, false},
                    {GameShaderIds::kFogBlendName, 0, false}};
} // namespace renderergroup_detail

int32_t GameShaderIds::TintColorId() { return renderergroup_detail::IdOf(renderergroup_detail::g_Ids[0]); }
int32_t GameShaderIds::HitFlashId() { return renderergroup_detail::IdOf(renderergroup_detail::g_Ids[1]); }
int32_t GameShaderIds::DarkFactorId() { return renderergroup_detail::IdOf(renderergroup_detail::g_Ids[2]); }
int32_t GameShaderIds::RimColorId() { return renderergroup_detail::IdOf(renderergroup_detail::g_Ids[3]); }
int32_t GameShaderIds::FogBlendId() { return renderergroup_detail::IdOf(renderergroup_detail::g_Ids[4]); }

void GameShaderIds::RegisterRendererKeywords()
{
    if (renderergroup_detail::g_Services.setFlagKeyword == nullptr)
        return;
    for (int32_t bit = 0; bit < 3; ++bit)
        renderergroup_detail::g_Services.setFlagKeyword(bit, kFlagKeywords[bit]);
}

std::string AdditiveSceneLoader::SceneNameOf(const std::string& assetName)
{
    const size_t slash = assetName.find_last_of("/\\");
    std::string name = slash == std::string::npos ? assetName : assetName.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

void AdditiveSceneLoader::LoadIfMissing()
{
    namespace d = renderergroup_detail;
    if (d::Utf8(sceneAsset.BundleName.Get()).empty() || d::Utf8(sceneAsset.AssetName.Get()).empty())
        return;
    if (LogSceneState())
        return;
    VelmoraRuntime::AssetManager::LoadScene(d::Utf8(sceneAsset.BundleName.Get()), d::Utf8(sceneAsset.AssetName.Get()),
                                            int32_t(QuarnEngine::LoadSceneMode::Additive));
}

bool AdditiveSceneLoader::LogSceneState()
{
    namespace d = renderergroup_detail;
    static managed::InternalCall<void (*)(managed::String*, QuarnEngine::Scene*)> byName(
        "QuarnEngine.SceneManagement.SceneManager::INTERNAL_CALL_GetSceneByName");
    static managed::InternalCall<bool (*)(int32_t)> isValid("QuarnEngine.SceneManagement.Scene::IsValidInternal");
    static managed::InternalCall<bool (*)(int32_t)> isLoaded("QuarnEngine.SceneManagement.Scene::GetIsLoadedInternal");
    const std::string name = SceneNameOf(d::Utf8(sceneAsset.AssetName.Get()));
    managed::Ref<managed::String> text = managed::String::NewUTF8(name.c_str());
    QuarnEngine::Scene scene;
    byName(text.Get(), &scene);
    const bool valid = isValid(scene.m_Handle);
    const bool loaded = isLoaded(scene.m_Handle);
    const std::string line = "AdditiveSceneLoader: scene " + name + " valid " + (valid ? "true" : "false") +
                             " loaded " + (loaded ? "true" : "false");
    managed::Ref<managed::String> message = managed::String::NewUTF8(line.c_str());
    QuarnEngine::Debug::Log(message.Get());
    return valid;
}

void RegisterRendererGroupClasses(managed::Image& image)
{
    if (RendererGroup::StaticClass() != nullptr)
        return;
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    managed::ClassBuilder<RendererGroup>(image, gamenames::kGameNamespace, "RendererGroup")
        .Parent(behaviour)
        .Method("OnEnable", &RendererGroup::OnEnable)
        .Method("OnDisable", &RendererGroup::OnDisable)
        .Method("OnDestroy", &RendererGroup::OnDestroy);
    VelmoraRuntime::RegisterAssetClasses();
    managed::ClassBuilder<AdditiveSceneLoader>(image, gamenames::kGameNamespace, "AdditiveSceneLoader")
        .Parent(behaviour)
        .Field("sceneAsset", &AdditiveSceneLoader::sceneAsset)
        .Method("Start", &AdditiveSceneLoader::Start);
}
} // namespace VelmoraGame
