#include "tools/sample/SampleLines.h"

#include "engine/graphics/lines/LineParameters.h"
#include "engine/graphics/lines/LineRenderer.h"
#include "engine/graphics/lines/TrailRenderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleSprites.h"

namespace samplelines_detail
{
GameObject* MakeHolder(samplecontent::MadeObjects& level, long long objectID, long long transformID, const char* name,
                       const Vector3f& position, Transform*& transform)
{
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, objectID));
    transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, transformID));
    if (go == nullptr || transform == nullptr)
        return nullptr;
    go->SetName(name);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    transform->SetLocalPosition(position);
    return go;
}

void UseSpriteMaterial(Renderer& renderer)
{
    renderer.SetMaterialCount(1);
    renderer.SetMaterial(GetPersistentManager().GetInstanceIDFromPathAndLocalID(samplecontent::kSampleSpritesFile,
                                                                                samplecontent::kSampleSpriteMaterialLocalID),
                         0);
}
} // namespace samplelines_detail

namespace samplecontent
{
bool AddSampleLines(MadeObjects& level, SerializedFileWriter& writer)
{
    namespace d = samplelines_detail;
    auto* line = static_cast<LineRenderer*>(level.Make(&TypeStorage::LineRenderer, kSampleLineRendererLocalID));
    auto* trail = static_cast<TrailRenderer*>(level.Make(&TypeStorage::TrailRenderer, kSampleTrailRendererLocalID));
    if (line == nullptr || trail == nullptr)
        return true;
    Transform* lineTransform = nullptr;
    GameObject* lineObject = d::MakeHolder(level, kSampleLineObjectLocalID, kSampleLineTransformLocalID,
                                           kSampleLineObjectName, Vector3f(0, 0, 0), lineTransform);
    Transform* trailTransform = nullptr;
    GameObject* trailObject =
        d::MakeHolder(level, kSampleTrailObjectLocalID, kSampleTrailTransformLocalID, kSampleTrailObjectName,
                      Vector3f(kSampleTrailStart[0], kSampleTrailStart[1], kSampleTrailStart[2]), trailTransform);
    if (lineObject == nullptr || trailObject == nullptr)
        return false;

    // The line: two points until the script sets its zig-zag.
    lineObject->AddComponentInternal(line);
    d::UseSpriteMaterial(*line);
    line->SetUseWorldSpace(true);
    LineParameters& lp = line->GetWritableParameters();
    lp.widthMultiplier = kSampleLineWidth;
    lp.numCornerVertices = 3;
    lp.numCapVertices = 3;
    lp.SetTwoColorGradient(ColorRGBAf(1, 0.1f, 0.1f, 1), ColorRGBAf(0.8f, 0, 0, 1));

    trailObject->AddComponentInternal(trail);
    d::UseSpriteMaterial(*trail);
    trail->SetTime(kSampleTrailTime);
    trail->SetMinVertexDistance(0.05f);
    LineParameters& tp = trail->GetWritableParameters();
    tp.widthMultiplier = kSampleTrailWidth;
    tp.SetWidthCurveKeys(1.0f, 0.2f);
    tp.SetTwoColorGradient(ColorRGBAf(1, 0.9f, 0.1f, 1), ColorRGBAf(0.2f, 0.3f, 1, 0));

    writer.AddObject(kSampleLineObjectLocalID, *lineObject);
    writer.AddObject(kSampleLineTransformLocalID, *lineTransform);
    writer.AddObject(kSampleLineRendererLocalID, *line);
    writer.AddObject(kSampleTrailObjectLocalID, *trailObject);
    writer.AddObject(kSampleTrailTransformLocalID, *trailTransform);
    writer.AddObject(kSampleTrailRendererLocalID, *trail);
    return true;
}
} // namespace samplecontent
