#include "tools/sample/SampleWorld.h"

#include <initializer_list>
#include "engine/graphics/camera/Camera.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Transform.h"
#include "game/world/GameCamera.h"
#include "game/world/PostEffect.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tools/content/SerializedFileWriter.h"
#include "game/GameNames.h"
#include "tools/sample/SampleBlitShaders.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleUIControls.h"

namespace samplecontent
{
namespace sampleworld_detail
{
long long ScriptLocalOf(const std::vector<ManagedScript*>& scripts, const char* className)
{
    for (size_t i = 0; i < scripts.size(); ++i)
        if (scripts[i] != nullptr && scripts[i]->GetScriptClassName() == className &&
            scripts[i]->GetNamespace() == gamenames::kGameNamespace)
            return kFirstScriptLocalID + (long long)i;
    return 0;
}

managed::Ref<VelmoraGame::CameraTransform> Placement(const char* name, float fov, QuarnEngine::Vector3 offset, float pitch)
{
    managed::Ref<VelmoraGame::CameraTransform> p = managed::New<VelmoraGame::CameraTransform>();
    p->name = managed::Ref<managed::String>(managed::String::NewUTF8(name));
    p->fieldOfView = fov;
    p->offset = offset;
    p->pitch = pitch;
    p->lerpSpeed = 1.5f;
    return p;
}

// A shader of the sample's shaders file as the scene stores it.
managed::Ref<managed::Object> ShaderRef(MadeObjects& level, long long local)
{
    Object* shader = level.MakeStandIn(&TypeStorage::Shader, kSampleShadersFile, local);
    return managed::Ref<managed::Object>(shader != nullptr ? static_cast<managed::Object*>(GetScriptingWrapperForObject(shader))
                                                           : nullptr);
}

managed::Ref<managed::Array> Flags(std::initializer_list<bool> values)
{
    managed::Ref<managed::Array> a = managed::Array::New(managed::ClassOf<bool>(), values.size());
    size_t i = 0;
    for (bool v : values)
        a->Data<bool>()[i++] = v;
    return a;
}

// The rig camera's post effect with the five sample shaders: a muted, vignetted look, the bloom
// on at the top quality level only.
bool AddRigPostEffect(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts,
                      GameObject& go)
{
    const long long effectScript = ScriptLocalOf(scripts, kPostEffectClassName);
    const long long qualityScript = ScriptLocalOf(scripts, kPostEffectQualityClassName);
    if (effectScript == 0 || qualityScript == 0)
        return true;
    auto* effect = dynamic_cast<VelmoraGame::PostEffect*>(
        AddUIScriptBehaviour(level, writer, go, kSampleRigPostEffectLocalID, effectScript, scripts));
    if (effect == nullptr)
        return false;
    effect->downSampleShader = ShaderRef(level, kSamplePostDownSampleLocalID);
    effect->brightPassShader = ShaderRef(level, kSamplePostBrightPassLocalID);
    effect->blurShader = ShaderRef(level, kSamplePostBlurLocalID);
    effect->combineShader = ShaderRef(level, kSamplePostCombineLocalID);
    effect->waveShader = ShaderRef(level, kSamplePostWaveLocalID);
    effect->enableSaturation = true;
    effect->saturation = 0.45f;
    effect->enableVignette = true;
    effect->vignetteIntensity = 0.9f;
    effect->bloomThreshold = 0.6f;
    effect->bloomIntensity = 0.6f;
    auto* quality = dynamic_cast<VelmoraGame::PostEffectQuality*>(
        AddUIScriptBehaviour(level, writer, go, kSampleRigPostEffectQualityLocalID, qualityScript, scripts));
    if (quality == nullptr)
        return false;
    quality->bloomByLevel = Flags({false, false, true});
    quality->colorCurvesByLevel = Flags({false, false, false});
    quality->saturationByLevel = Flags({false, true, true});
    quality->vignetteByLevel = Flags({true, true, true});
    return true;
}

// The rig: a camera over the top-right corner, drawn after the main camera, whose game camera
// follows the walker with a near and a far placement (the script switches between them).
bool AddRigImpl(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts, Transform& walker)
{
    const long long script = ScriptLocalOf(scripts, kGameCameraClassName);
    if (script == 0)
        return true;
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kSampleRigObjectLocalID));
    Transform* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kSampleRigObjectLocalID + 1));
    Camera* camera = static_cast<Camera*>(level.Make(&TypeStorage::Camera, kSampleRigObjectLocalID + 2));
    if (go == nullptr || transform == nullptr || camera == nullptr)
        return false;
    go->SetName(kSampleRigObjectName);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    go->AddComponentInternal(camera);
    transform->SetLocalPosition(walker.GetLocalPosition() + Vector3f(2.5f, 3.0f, -3.0f));
    camera->SetDepth(2.0f);
    camera->SetNormalizedViewportRect(Rectf(0.75f, 0.75f, 0.25f, 0.25f));
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBAf(0.08f, 0.1f, 0.16f, 1.0f));
    writer.AddObject(kSampleRigObjectLocalID, *go);
    writer.AddObject(kSampleRigObjectLocalID + 1, *transform);
    writer.AddObject(kSampleRigObjectLocalID + 2, *camera);
    auto* rig = dynamic_cast<VelmoraGame::GameCamera*>(
        AddUIScriptBehaviour(level, writer, *go, kSampleRigObjectLocalID + 3, script, scripts));
    if (rig == nullptr)
        return false;
    rig->target = managed::Ref<QuarnEngine::Transform>(
        static_cast<QuarnEngine::Transform*>(GetScriptingWrapperForObject(&walker)));
    managed::Ref<managed::Array> placements = managed::Array::New(VelmoraGame::CameraTransform::StaticClass(), 2);
    placements->SetRef(0, Placement("Near", 45.0f, QuarnEngine::Vector3(2.0f, 2.5f, -2.5f), 40.0f).Get());
    placements->SetRef(1, Placement("Far", 35.0f, QuarnEngine::Vector3(4.0f, 5.5f, -5.0f), 45.0f).Get());
    rig->followTransforms = placements;
    return AddRigPostEffect(level, writer, scripts, *go);
}
} // namespace sampleworld_detail

bool AddSampleRig(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts, Transform& walker)
{
    return sampleworld_detail::AddRigImpl(level, writer, scripts, walker);
}
} // namespace samplecontent
