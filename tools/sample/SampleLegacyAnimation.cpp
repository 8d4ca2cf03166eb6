#include "tools/sample/SampleLegacyAnimation.h"

#include "engine/animation/AnimationClip.h"
#include "engine/animation/legacy/Animation.h"
#include "engine/graphics/lines/LineParameters.h"
#include "engine/graphics/lines/LineRenderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleAnimation.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleSprites.h"

namespace samplelegacyanimation_detail
{
GameObject* MakeNode(samplecontent::MadeObjects& level, long long objectID, long long transformID, const char* name,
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
} // namespace samplelegacyanimation_detail

namespace samplecontent
{
void FillSampleBobClip(AnimationClip& clip)
{
    clip.SetName(kSampleBobClipName);
    clip.SetLegacy(true);
    clip.SetWrapMode(2);
    clip.SetSampleRate(30.0f);
    Vector3Curve bob;
    bob.path = kSampleLegacyChildName;
    bob.curve.AddKey(KeyframeT<Vector3f>(0.0f, Vector3f(0, 0, 0)));
    bob.curve.AddKey(KeyframeT<Vector3f>(kSampleBobLength * 0.5f, Vector3f(0, kSampleBobHeight, 0)));
    bob.curve.AddKey(KeyframeT<Vector3f>(kSampleBobLength, Vector3f(0, 0, 0)));
    clip.GetPositionCurves().push_back(bob);
}

bool AddSampleLegacyAnimation(MadeObjects& level, SerializedFileWriter& writer)
{
    namespace d = samplelegacyanimation_detail;
    auto* animation = static_cast<Animation*>(level.Make(&TypeStorage::Animation, kSampleLegacyAnimationLocalID));
    auto* line = static_cast<LineRenderer*>(level.Make(&TypeStorage::LineRenderer, kSampleLegacyChildLineLocalID));
    if (animation == nullptr || line == nullptr)
        return true;
    Transform* holderTransform = nullptr;
    GameObject* holder = d::MakeNode(level, kSampleLegacyObjectLocalID, kSampleLegacyTransformLocalID,
                                     kSampleLegacyObjectName,
                                     Vector3f(kSampleLegacyPosition[0], kSampleLegacyPosition[1], kSampleLegacyPosition[2]),
                                     holderTransform);
    Transform* childTransform = nullptr;
    GameObject* child = d::MakeNode(level, kSampleLegacyChildObjectLocalID, kSampleLegacyChildTransformLocalID,
                                    kSampleLegacyChildName, Vector3f(0, 0, 0), childTransform);
    if (holder == nullptr || child == nullptr)
        return false;
    childTransform->SetParent(holderTransform, LocalValuesStay);

    const int32_t clipID = GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleAnimationFile, kSampleBobClipLocalID);
    holder->AddComponentInternal(animation);
    animation->SetClip(PPtr<AnimationClip>(clipID));
    animation->SetClips({PPtr<AnimationClip>(clipID)});
    animation->SetPlayAutomatically(true);

    child->AddComponentInternal(line);
    line->SetMaterialCount(1);
    line->SetMaterial(GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleSpritesFile,
                                                                           kSampleSpriteMaterialLocalID),
                      0);
    line->SetUseWorldSpace(false);
    const Vector3f points[2] = {Vector3f(0, -0.2f, 0), Vector3f(0, 0.2f, 0)};
    line->SetPositions(points, 2);
    LineParameters& lp = line->GetWritableParameters();
    lp.widthMultiplier = 0.12f;
    lp.SetTwoColorGradient(ColorRGBAf(1, 0.2f, 0.2f, 1), ColorRGBAf(1, 0.5f, 0.1f, 1));

    writer.AddObject(kSampleLegacyObjectLocalID, *holder);
    writer.AddObject(kSampleLegacyTransformLocalID, *holderTransform);
    writer.AddObject(kSampleLegacyAnimationLocalID, *animation);
    writer.AddObject(kSampleLegacyChildObjectLocalID, *child);
    writer.AddObject(kSampleLegacyChildTransformLocalID, *childTransform);
    writer.AddObject(kSampleLegacyChildLineLocalID, *line);
    return true;
}
} // namespace samplecontent
