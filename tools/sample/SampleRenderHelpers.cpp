#include "tools/sample/SampleRenderHelpers.h"

#include <algorithm>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "framework/render/VelmoraRenderer.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tools/content/SerializedFileWriter.h"
#include "game/GameNames.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleShaders.h"

namespace samplerenderhelpers_detail
{
long long ScriptLocal(const std::vector<ManagedScript*>& scripts)
{
    for (size_t i = 0; i < scripts.size(); ++i)
        if (scripts[i] != nullptr && scripts[i]->GetScriptClassName() == "VelmoraRenderer" &&
            scripts[i]->GetNamespace() == "VelmoraRuntime")
            return samplecontent::kFirstScriptLocalID + (long long)i;
    return 0;
}

// A cube of the standard material with the framework renderer drawing it.
bool AddProp(samplecontent::MadeObjects& level, SerializedFileWriter& writer, long long first, long long scriptID,
             const char* name, const Vector3f& position, bool keyword, long long scriptLocal, managed::Object* material,
             const std::vector<ManagedScript*>& scripts)
{
    const samplecontent::MeshObject prop = samplecontent::AddMeshObject(
        level, writer, first, name, samplecontent::kSampleMeshesFile, samplecontent::kSampleCubeMeshLocalID,
        samplecontent::kSampleMaterialsFile, samplecontent::kSampleStandardMaterialLocalID);
    if (prop.renderer == nullptr)
        return false;
    prop.transform->SetLocalPosition(position);
    prop.transform->SetLocalScale(Vector3f(0.8f, 0.8f, 0.8f));
    prop.renderer->SetLightProbeUsage(0);
    GameObject* go = prop.transform->GetGameObjectPtr();
    ManagedBehaviour* behaviour = static_cast<ManagedBehaviour*>(level.Make(&TypeStorage::ManagedBehaviour, scriptID));
    if (go == nullptr || behaviour == nullptr)
        return false;
    go->AddComponentInternal(behaviour);
    behaviour->SetScript(scripts[size_t(scriptLocal - samplecontent::kFirstScriptLocalID)]->GetInstanceID());
    writer.AddObject(scriptID, *behaviour, writer.AddScriptType(1, scriptLocal));
    auto* framework = dynamic_cast<VelmoraRuntime::VelmoraRenderer*>(static_cast<managed::Object*>(behaviour->GetInstance()));
    if (framework == nullptr)
        return false;
    // The origin material is the one the renderer was given.
    managed::Ref<managed::Array> origins = managed::Array::New(QuarnEngine::Material::StaticClass(), 1);
    origins->SetRef(0, material);
    framework->OriginMaterials = origins;
    if (keyword)
        framework->Keywords.Set(samplecontent::kSampleRenderPropKeywordBit);
    // The culling box: the prop's own cube, or for the culled prop a box far below every view.
    managed::Ref<managed::Array> boxes = managed::Array::New(managed::ClassOf<QuarnEngine::Bounds>(), 1);
    const Vector3f centre = keyword ? position : Vector3f(position.x, -1000.0f, position.z);
    boxes->Data<QuarnEngine::Bounds>()[0] =
        QuarnEngine::Bounds(QuarnEngine::Vector3(centre.x, centre.y, centre.z), QuarnEngine::Vector3(0.8f, 0.8f, 0.8f));
    framework->SerializedCullBounds = boxes;
    return true;
}
} // namespace samplerenderhelpers_detail

namespace samplecontent
{
void AddRenderHelperScripts(ProjectSettings& settings)
{
    managed::Class* klass = VelmoraRuntime::RegisterVelmoraRendererClass();
    VelmoraRuntime::RegisterFrameworkRenderClasses();
    if (std::find(settings.runtimeScripts.begin(), settings.runtimeScripts.end(), klass) == settings.runtimeScripts.end())
        settings.runtimeScripts.push_back(klass);
}

bool AddSampleRenderProps(MadeObjects& level, MadeObjects& materialAssets, SerializedFileWriter& writer,
                          const std::vector<ManagedScript*>& scripts)
{
    namespace d = samplerenderhelpers_detail;
    const long long script = d::ScriptLocal(scripts);
    if (script == 0)
        return true;
    // The stored reference names the materials file's standard material; a stand-in gives it a
    // wrapper now.
    Object* standIn = materialAssets.Make(&TypeStorage::Material, kSampleStandardMaterialLocalID);
    managed::Object* material = standIn != nullptr ? static_cast<managed::Object*>(GetScriptingWrapperForObject(standIn)) : nullptr;
    if (material == nullptr)
        return false;
    const Vector3f centre(kSampleRenderPropsCentre[0], kSampleRenderPropsCentre[1], kSampleRenderPropsCentre[2]);
    return d::AddProp(level, writer, kSampleKeywordPropALocalID, kSampleKeywordPropAScriptLocalID,
                      kSampleKeywordPropAName, centre + Vector3f(-1.0f, 0, 0), true, script, material, scripts) &&
           d::AddProp(level, writer, kSampleKeywordPropBLocalID, kSampleKeywordPropBScriptLocalID,
                      kSampleKeywordPropBName, centre + Vector3f(1.0f, 0, 0), true, script, material, scripts) &&
           d::AddProp(level, writer, kSampleCulledPropLocalID, kSampleCulledPropScriptLocalID, kSampleCulledPropName,
                      centre + Vector3f(0, -1.0f, 0), false, script, material, scripts);
}
} // namespace samplecontent
