#include "framework/scene/SceneScripting.h"

#include "engine/scripting/api/ModuleClasses.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "framework/scene/AmbianceAudio.h"
#include "framework/scene/Footprint.h"
#include "framework/scene/SceneCalls.h"
#include "framework/scene/SimpleShadow.h"
#include "framework/scene/TextureFactory.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace SceneScripting
{
namespace
{
bool SceneIsA(managed::Object* o, managed::Class* klass)
{
    managed::Class* k = o != nullptr ? o->GetClass() : nullptr;
    return k != nullptr && klass != nullptr && (k == klass || k->IsSubclassOf(klass, false));
}
} // namespace

QuarnEngine::Material* AsMaterial(managed::Object* o)
{
    return SceneIsA(o, QuarnEngine::Material::StaticClass()) ? static_cast<QuarnEngine::Material*>(o) : nullptr;
}

Footprint* AsFootprint(managed::Object* o)
{
    return SceneIsA(o, RegisterFootprintClasses()) ? static_cast<Footprint*>(o) : nullptr;
}

void AddFootprint(managed::Object* footprint, float px, float py, float pz, float fx, float fy, float fz, float rx,
                  float ry, float rz)
{
    FootprintManager::Instance()->Add(AsFootprint(footprint), QuarnEngine::Vector3(px, py, pz),
                                      QuarnEngine::Vector3(fx, fy, fz), QuarnEngine::Vector3(rx, ry, rz));
}
managed::Ref<SimpleShadow> AddShadow(managed::Object* gameObject, managed::Object* material, QuarnEngine::Vector2 size)
{
    if (gameObject == nullptr)
        managed::ThrowNullReference();
    managed::Ref<QuarnEngine::Object> added = SceneCalls::AddComponentTo(gameObject, RegisterSimpleShadowClasses());
    managed::Ref<SimpleShadow> shadow(dynamic_cast<SimpleShadow*>(added.Get()));
    if (!shadow)
        return shadow;
    shadow->SetSize(size);
    // Added enabled without a material it is not registered yet: the setter registers it.
    shadow->SetMaterial(AsMaterial(material));
    return shadow;
}

managed::Ref<Footprint> NewFootprint(managed::Object* material, QuarnEngine::Vector2 size, float duration, float fadeOut)
{
    static managed::InternalCall<managed::Object* (*)(managed::TypeObject*)> make(
        "QuarnEngine.ScriptableObject::CreateInstanceFromType");
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(RegisterFootprintClasses());
    managed::Ref<Footprint> footprint(dynamic_cast<Footprint*>(make(type.Get())));
    if (!footprint)
        return footprint;
    footprint->material = AsMaterial(material);
    footprint->size = size;
    footprint->duration = duration;
    footprint->fadeOut = fadeOut;
    return footprint;
}

managed::Ref<managed::Object> AddAmbiance(managed::Object* gameObject, managed::String* bundle, managed::String* asset)
{
    if (gameObject == nullptr)
        managed::ThrowNullReference();
    managed::Ref<QuarnEngine::Object> added = SceneCalls::AddComponentTo(gameObject, RegisterAmbianceAudioClasses());
    AmbianceAudio* ambiance = dynamic_cast<AmbianceAudio*>(added.Get());
    if (ambiance == nullptr)
        return managed::Ref<managed::Object>();
    // Its first enable saw no asset id: enabled again with one.
    ambiance->audioAsset = AssetID(bundle, asset);
    static managed::InternalCall<void (*)(managed::Object*, bool)> setEnabled("QuarnEngine.Behaviour::set_enabled");
    setEnabled(ambiance, false);
    setEnabled(ambiance, true);
    return managed::Ref<managed::Object>(added.Get());
}

managed::Ref<managed::Object> NewDisc(int32_t n, const QuarnEngine::Color& inside, const QuarnEngine::Color& outside)
{
    ::Texture2D* disc = TextureFactory::CreateDisc(n, ColorRGBAf(inside.r, inside.g, inside.b, inside.a),
                                                   ColorRGBAf(outside.r, outside.g, outside.b, outside.a));
    return managed::Ref<managed::Object>(disc != nullptr ? static_cast<managed::Object*>(GetScriptingWrapperForObject(disc)) : nullptr);
}
} // namespace SceneScripting
} // namespace VelmoraRuntime
