#include "tools/sample/SampleTextLabel.h"

#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/text/layout/TextComponents.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleFonts.h"

namespace samplecontent
{
bool AddSampleTextLabel(MadeObjects& level, SerializedFileWriter& writer)
{
    // A program without the text module's classes writes the scene without the label.
    const ClassImplementation* textMesh = GetClassImplementation(TypeStorage::TextMesh);
    if (textMesh == nullptr || textMesh->factory == nullptr)
        return true;
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kSampleLabelObjectLocalID));
    Transform* transform =
        static_cast<Transform*>(level.Make(&TypeStorage::Transform, kSampleLabelTransformLocalID));
    MeshRenderer* renderer =
        static_cast<MeshRenderer*>(level.Make(&TypeStorage::MeshRenderer, kSampleLabelRendererLocalID));
    auto* text = static_cast<TextRenderingPrivate::TextMesh*>(
        level.Make(&TypeStorage::TextMesh, kSampleLabelTextMeshLocalID));
    if (go == nullptr || transform == nullptr || renderer == nullptr || text == nullptr)
        return false;
    PersistentManager& pm = GetPersistentManager();
    go->SetName(kSampleLabelObjectName);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    // Above the display cube, facing the main camera.
    transform->SetLocalPosition(Vector3f(0.0f, 2.2f, -10.0f + kDisplayCubeDistance));
    go->AddComponentInternal(renderer);
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(pm.GetInstanceIDFromPathAndLocalID(kSampleBuiltinResourcesStream, kSampleFontMaterialLocalID),
                          0);
    go->AddComponentInternal(text);
    // Fields only: the mesh is generated when the scene loads in the client.
    text->Reset();
    text->SetFontIDNoApply(pm.GetInstanceIDFromPathAndLocalID(kSampleBuiltinResourcesStream, kSampleFontLocalID));
    text->SetFieldsNoApply(core::string(kSampleLabelText), 4, 1, 0.25f);
    writer.AddObject(kSampleLabelObjectLocalID, *go);
    writer.AddObject(kSampleLabelTransformLocalID, *transform);
    writer.AddObject(kSampleLabelRendererLocalID, *renderer);
    writer.AddObject(kSampleLabelTextMeshLocalID, *text);
    return true;
}
} // namespace samplecontent
