#include "game/world/interaction/SceneAndAnimation.h"

#include "framework/render/VelmoraRenderer.h"

#include <limits>
#include <map>
#include <string>
#include <vector>
#include "engine/animation/animator/bindings/AnimatorBindings.h"
#include "engine/animation/animator/bindings/StateMachineBehaviourBindings.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/SceneManager.h"
#include "engine/scripting/api/Transform.h"
#include "framework/assets/AssetManager.h"
#include "game/world/RendererGroup.h"
#include "game/world/WorldCalls.h"
#include "game/world/interaction/InteractionCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/List.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace sceneandanimation_detail
{
using MObj = managed::Object;
bool Alive(const managed::Object* o) { return WorldCalls::IsAlive(static_cast<const QuarnEngine::Object*>(o)); }
std::string Utf8(managed::String* s)
{
    return s == nullptr ? std::string() : managed::Utf8Of(std::u16string_view(s->GetChars(), size_t(s->GetLength())));
}

managed::Ref<QuarnEngine::Component> AnimatorOf(QuarnEngine::Object* gameObject)
{
    if (QuarnEngine::Animator::StaticClass() == nullptr)
        return managed::Ref<QuarnEngine::Component>();
    managed::Ref<managed::Object> a = InteractionCalls::GetComponent(gameObject, QuarnEngine::Animator::StaticClass());
    return managed::Ref<QuarnEngine::Component>(static_cast<QuarnEngine::Component*>(a.Get()));
}
AnimatorStateRecord CurrentState(QuarnEngine::Component* animator, int32_t layer)
{
    static managed::InternalCall<QuarnEngine::AnimatorStateInfo (*)(MObj*, int32_t)> call(
        "QuarnEngine.Animator::GetCurrentAnimatorStateInfo");
    const QuarnEngine::AnimatorStateInfo info = call(animator, layer);
    return AnimatorStateRecord{info.m_FullPath, info.m_Length, info.m_Speed};
}
void SetSpeed(QuarnEngine::Component* animator, float speed)
{
    static managed::InternalCall<void (*)(MObj*, float)> call("QuarnEngine.Animator::set_speed");
    call(animator, speed);
}
void Play(QuarnEngine::Component* animator, int32_t hash, int32_t layer, float time)
{
    static managed::InternalCall<void (*)(MObj*, int32_t, int32_t, float)> call("QuarnEngine.Animator::Play");
    call(animator, hash, layer, time);
}
void Update(QuarnEngine::Component* animator, float seconds)
{
    static managed::InternalCall<void (*)(MObj*, float)> call("QuarnEngine.Animator::Update");
    call(animator, seconds);
}
int32_t StringToHash(const std::string& name)
{
    static managed::InternalCall<int32_t (*)(managed::String*)> call("QuarnEngine.Animator::StringToHash");
    managed::Ref<managed::String> text = managed::String::NewUTF8(name.c_str(), name.size());
    return call(text.Get());
}
void LoadScene(const VelmoraRuntime::AssetID& id, int32_t mode, std::function<void()> done)
{
    VelmoraRuntime::AssetManager::LoadSceneWithCallback(id, mode, std::move(done));
}
int32_t SceneByName(const std::string& name)
{
    static managed::InternalCall<void (*)(managed::String*, QuarnEngine::Scene*)> call(
        "QuarnEngine.SceneManagement.SceneManager::INTERNAL_CALL_GetSceneByName");
    managed::Ref<managed::String> text = managed::String::NewUTF8(name.c_str(), name.size());
    QuarnEngine::Scene scene;
    call(text.Get(), &scene);
    return scene.m_Handle;
}
bool SceneValid(int32_t handle)
{
    static managed::InternalCall<bool (*)(int32_t)> call("QuarnEngine.SceneManagement.Scene::IsValidInternal");
    return call(handle);
}
// The scene's root game objects, through the engine's list-filling call.
managed::Ref<managed::Array> SceneRoots(int32_t handle)
{
    typedef managed::List<managed::Ref<QuarnEngine::GameObject>> RootList;
    static managed::InternalCall<void (*)(int32_t, managed::Object*)> call(
        "QuarnEngine.SceneManagement.Scene::GetRootGameObjectsInternal");
    managed::Ref<RootList> list = managed::New<RootList>();
    call(handle, list.Get());
    managed::Ref<managed::Array> roots = managed::Array::New(QuarnEngine::GameObject::StaticClass(), uint64_t(list->Count()));
    for (int32_t i = 0; i < list->Count(); ++i)
        roots->SetRef(i, list->Get(i).Get());
    return roots;
}
// SceneManager.UnloadSceneAsync: the engine's unload operation, left to finish on its own.
void UnloadScene(int32_t handle)
{
    static managed::InternalCall<managed::Object* (*)(QuarnEngine::Scene*)> call(
        "QuarnEngine.SceneManagement.SceneManager::INTERNAL_CALL_UnloadSceneAsyncInternal");
    QuarnEngine::Scene scene;
    scene.m_Handle = handle;
    managed::Ref<managed::Object> operation(call(&scene));
}
void SetSharedMaterials(QuarnEngine::Component* renderer, managed::Array* materials)
{
    static managed::InternalCall<void (*)(MObj*, managed::Array*)> call("QuarnEngine.Renderer::set_sharedMaterials");
    call(renderer, materials);
}
} // namespace sceneandanimation_detail
namespace sad = sceneandanimation_detail;

InteractionServices& GetInteractionServices()
{
    static InteractionServices services;
    return services;
}

void InstallEngineInteractionServices()
{
    InteractionServices& s = GetInteractionServices();
    s.animatorOf = &sad::AnimatorOf;
    s.currentState = &sad::CurrentState;
    s.setSpeed = &sad::SetSpeed;
    s.play = &sad::Play;
    s.update = &sad::Update;
    s.stringToHash = &sad::StringToHash;
    s.loadScene = &sad::LoadScene;
    s.sceneByName = &sad::SceneByName;
    s.sceneValid = &sad::SceneValid;
    s.sceneRoots = &sad::SceneRoots;
    s.unloadScene = &sad::UnloadScene;
    s.setFrameworkMaterials = [](QuarnEngine::Object* renderer, managed::Array* materials) {
        static_cast<VelmoraRuntime::VelmoraRenderer*>(static_cast<managed::Object*>(renderer))->SetOriginMaterials(materials);
    };
    s.setSharedMaterials = &sad::SetSharedMaterials;
}

const char* const SceneAssetLoader::kSceneSuffix = ".scene";

std::string SceneAssetLoader::SceneName(const std::string& assetName)
{
    const std::string suffix(kSceneSuffix);
    if (assetName.size() >= suffix.size() && assetName.compare(assetName.size() - suffix.size(), suffix.size(), suffix) == 0)
        return assetName.substr(0, assetName.size() - suffix.size());
    return assetName;
}

void SceneAssetLoader::SetRootsActive(int32_t handle, bool active)
{
    InteractionServices& s = GetInteractionServices();
    if (s.sceneRoots == nullptr)
        return;
    managed::Ref<managed::Array> roots = s.sceneRoots(handle);
    for (uint64_t i = 0; roots && i < roots->GetLength(); ++i)
    {
        auto* go = static_cast<QuarnEngine::Object*>(roots->GetRef(int64_t(i)));
        if (WorldCalls::IsAlive(go))
            InteractionCalls::SetActive(go, active);
    }
}

bool SceneAssetLoader::Valid(int32_t handle) const
{
    InteractionServices& s = GetInteractionServices();
    return s.sceneValid != nullptr && s.sceneValid(handle);
}

namespace sceneandanimation_detail
{
// The loaders of one scene asset share one load and one scene: the loaders holding it (the scene
// goes when the last lets go) and, while its load runs, the loaders waiting for it. Without it a
// second loader started a second copy nobody unloaded, or unloaded the first's scene under it.
struct SharedScene
{
    int32_t handle = 0;
    int holders = 0;
    bool loading = false;
    std::vector<managed::Ref<SceneAssetLoader>> waiting;
};
std::map<std::string, SharedScene>& SharedScenes()
{
    // Never freed: the references it may still hold must not outlive the managed runtime.
    static auto* scenes = new std::map<std::string, SharedScene>();
    return *scenes;
}
} // namespace sceneandanimation_detail

void SceneAssetLoader::OnEnable()
{
    InteractionServices& s = GetInteractionServices();
    if (loading)
        return;
    if (holding && Valid(scene))
    {
        SetRootsActive(scene, true);
        return;
    }
    holding = false;
    const std::string name = SceneName(sad::Utf8(sceneAsset.AssetName.Get()));
    sad::SharedScene& shared = sad::SharedScenes()[name];
    if (!shared.loading && !Valid(shared.handle))
    {
        // Gone meanwhile (or never had): the scene is looked for again, perhaps loaded otherwise.
        shared.handle = s.sceneByName != nullptr ? s.sceneByName(name) : 0;
        shared.holders = 0;
    }
    if (!shared.loading && Valid(shared.handle))
    {
        scene = shared.handle;
        holding = true;
        ++shared.holders;
        SetRootsActive(scene, true);
        return;
    }
    if (!shared.loading)
    {
        if (s.loadScene == nullptr)
        {
            sad::SharedScenes().erase(name);
            return;
        }
        shared.loading = true;
    }
    loading = true;
    shared.waiting.emplace_back(this);
    if (shared.waiting.size() == 1)
        s.loadScene(sceneAsset, int32_t(QuarnEngine::LoadSceneMode::Additive), [name] { LoadEnded(name); });
}

void SceneAssetLoader::LoadEnded(const std::string& name)
{
    InteractionServices& services = GetInteractionServices();
    auto it = sad::SharedScenes().find(name);
    if (it == sad::SharedScenes().end())
        return;
    sad::SharedScene& shared = it->second;
    shared.loading = false;
    shared.handle = services.sceneByName != nullptr ? services.sceneByName(name) : 0;
    std::vector<managed::Ref<SceneAssetLoader>> waiting;
    waiting.swap(shared.waiting);
    const int32_t handle = shared.handle;
    const bool valid = !waiting.empty() && waiting[0]->Valid(handle);
    static managed::InternalCall<bool (*)(managed::Object*)> enabled("QuarnEngine.Behaviour::get_enabled");
    for (managed::Ref<SceneAssetLoader>& loader : waiting)
    {
        loader->loading = false;
        loader->scene = handle;
        // Destroyed meanwhile: it holds nothing; disabled: the roots stay hidden for it.
        if (!valid || loader->destroyed || !WorldCalls::IsAlive(loader.Get()))
            continue;
        loader->holding = true;
        ++shared.holders;
        SetRootsActive(handle, enabled(loader.Get()));
    }
    if (!valid)
    {
        sad::SharedScenes().erase(it);
        return;
    }
    // Every waiting loader went before the load ended: the scene goes again at once.
    if (shared.holders == 0)
    {
        sad::SharedScenes().erase(it);
        if (services.unloadScene != nullptr)
            services.unloadScene(handle);
    }
}

void SceneAssetLoader::OnDisable()
{
    if (holding && Valid(scene))
        SetRootsActive(scene, false);
}

void SceneAssetLoader::OnDestroy()
{
    destroyed = true;
    if (!holding)
        return;
    holding = false;
    auto it = sad::SharedScenes().find(SceneName(sad::Utf8(sceneAsset.AssetName.Get())));
    if (it == sad::SharedScenes().end() || it->second.handle != scene || --it->second.holders > 0)
        return;
    sad::SharedScenes().erase(it);
    if (Valid(scene) && GetInteractionServices().unloadScene != nullptr)
        GetInteractionServices().unloadScene(scene);
}

void AnimatorTimeFitter::Start()
{
    InteractionServices& s = GetInteractionServices();
    if (!sad::Alive(animator.Get()) || s.currentState == nullptr)
        return;
    const AnimatorStateRecord state = s.currentState(animator.Get(), 0);
    recordedSpeed = state.speed;
    recordedLength = state.length;
}

void AnimatorTimeFitter::PlayFitted(float start, float duration)
{
    InteractionServices& s = GetInteractionServices();
    const float smallest = std::numeric_limits<float>::denorm_min();
    if (!sad::Alive(animator.Get()) || !(duration > smallest) || s.currentState == nullptr)
        return;
    const AnimatorStateRecord state = s.currentState(animator.Get(), 0);
    s.setSpeed(animator.Get(), recordedLength / duration * recordedSpeed);
    s.play(animator.Get(), state.fullPathHash, 0, (start > smallest ? start : 0.0f) / duration);
}

void AnimatorTimeFitter::SetSize(float width, float height)
{
    if ((width == 0.0f && height == 0.0f) || (referenceSize.x == 0.0f && referenceSize.y == 0.0f))
        return;
    WorldCalls::SetLocalScale(WorldCalls::TransformOf(this).Get(),
                              QuarnEngine::Vector3{width / referenceSize.x, height / referenceSize.y, height / referenceSize.y});
}

void AnimatorTimeFitter::SetYaw(float degrees)
{
    managed::Ref<QuarnEngine::Transform> t = WorldCalls::TransformOf(this);
    const QuarnEngine::Vector3 e = WorldCalls::EulerAngles(t->get_rotation());
    t->set_rotation(WorldCalls::Euler(e.x, degrees, e.z));
}

void MaterialSwitcher::Apply(int32_t index)
{
    if (index < 0 || !materialSets || materialSets->GetLength() == 0 || uint64_t(index) >= materialSets->GetLength())
        return;
    auto* set = dynamic_cast<MaterialRecord*>(materialSets->GetRef(index));
    if (set == nullptr)
        managed::ThrowNullReference();
    ApplySet(*set);
}

void MaterialSwitcher::ApplyNamed(managed::String* name)
{
    if (!materialSets)
        return;
    for (uint64_t i = 0; i < materialSets->GetLength(); ++i)
    {
        auto* set = dynamic_cast<MaterialRecord*>(materialSets->GetRef(int64_t(i)));
        if (set != nullptr && set->name && name != nullptr && set->name->Equals(name))
        {
            ApplySet(*set);
            return;
        }
    }
}

void MaterialSwitcher::ApplySet(const MaterialRecord& set)
{
    if (!sad::Alive(targetRenderer.Get()))
        managed::ThrowNullReference();
    InteractionServices& s = GetInteractionServices();
    managed::Class* frameworkClass = VelmoraRendererClass();
    if (frameworkClass != nullptr && s.setFrameworkMaterials != nullptr)
    {
        managed::Ref<managed::Object> fr =
            InteractionCalls::GetComponent(WorldCalls::GameObjectOf(targetRenderer.Get()).Get(), frameworkClass);
        if (sad::Alive(fr.Get()))
        {
            s.setFrameworkMaterials(static_cast<QuarnEngine::Object*>(fr.Get()), set.materials.Get());
            return;
        }
    }
    s.setSharedMaterials(targetRenderer.Get(), set.materials.Get());
}

void RegisterSceneAndAnimationClasses(managed::Image& image)
{
    if (SceneAssetLoader::StaticClass() != nullptr)
        return;
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    managed::ClassBuilder<SceneAssetLoader>(image, gamenames::kGameNamespace, "SceneAssetLoader")
        .Parent(behaviour)
        .Field("sceneAsset", &SceneAssetLoader::sceneAsset)
        .Method("OnEnable", &SceneAssetLoader::OnEnable)
        .Method("OnDisable", &SceneAssetLoader::OnDisable)
        .Method("OnDestroy", &SceneAssetLoader::OnDestroy);
    managed::ClassBuilder<AnimatorTimeFitter>(image, gamenames::kGameNamespace, "AnimatorTimeFitter")
        .Parent(behaviour)
        .Field("referenceSize", &AnimatorTimeFitter::referenceSize)
        .Field("animator", &AnimatorTimeFitter::animator)
        .Method("Start", &AnimatorTimeFitter::Start);
    managed::ClassBuilder<MaterialRecord>(image, gamenames::kGameNamespace, "MaterialRecord")
        .Flags(managed::kClassSerializable)
        .Constructor()
        .Field("name", &MaterialRecord::name)
        .Field("materials", &MaterialRecord::materials);
    managed::ClassBuilder<MaterialSwitcher>(image, gamenames::kGameNamespace, "MaterialSwitcher")
        .Parent(behaviour)
        .Field("targetRenderer", &MaterialSwitcher::targetRenderer)
        .Field("materialSets", &MaterialSwitcher::materialSets, managed::ClassOf<MaterialRecord>()->GetArrayClass(),
               managed::kFieldPublic);
}
} // namespace VelmoraGame
