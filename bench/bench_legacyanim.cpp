// The legacy Animation component: 50 components of 30 bones each cross-fading two looping
// states (the fast path), updated once per frame, against a hand-written loop that evaluates the
// same curves with EvaluateClamp, blends them with the same weights (rotations sign-corrected and
// normalised) and writes and notifies the same transforms.
#include "bench/BenchPrograms.h"
#include <cmath>
#include <string>
#include <vector>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/legacy/Animation.h"
#include "engine/animation/legacy/AnimationState.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/object/Behaviour.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TagManager.h"
#include "engine/object/transform/Transform.h"

namespace
{
const int kComponents = 50;
const int kBones = 30;

void EnsureObjectModel()
{
    static const bool started = [] {
        RegisterAnimationClipClasses();
        RegisterLegacyAnimationClasses();
        SetGameObjectClassImplementation();
        SetBehaviourClassImplementation();
        SetTransformClassImplementations();
        TagManager::RegisterClassImplementation();
        InitializeObjectModelRuntime();
        RegisterAndNumberNativeClasses();
        Animation::InitializeClass();
        return true;
    }();
    (void)started;
}

// A one-second looping legacy clip: position and rotation of every bone, five keys each.
AnimationClip* MakeClip(const char* name, float phase)
{
    AnimationClip* clip = static_cast<AnimationClip*>(
        Object::Produce(&TypeStorage::AnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    clip->SetName(name);
    clip->SetLegacy(true);
    clip->SetWrapMode(kLegacyWrapLoop);
    for (int b = 0; b < kBones; ++b)
    {
        const std::string path = std::string("B").append(std::to_string(b));
        Vector3Curve position;
        position.path = path.c_str();
        QuaternionCurve rotation;
        rotation.path = path.c_str();
        for (int k = 0; k < 5; ++k)
        {
            const float t = 0.25f * float(k);
            const float a = phase + 0.7f * t + 0.01f * float(b);
            KeyframeT<Vector3f> p(t, Vector3f(std::sin(a), std::cos(a), 0.1f * float(b)));
            p.inSlope = p.outSlope = Vector3f(0.5f, -0.5f, 0.0f);
            position.curve.AddKey(p);
            rotation.curve.AddKey(KeyframeT<Quaternionf>(t, Quaternionf(0, std::sin(a * 0.5f), 0, std::cos(a * 0.5f))));
        }
        clip->GetPositionCurves().push_back(position);
        clip->GetRotationCurves().push_back(rotation);
    }
    clip->ClipWasModified(false);
    return clip;
}

struct Rig
{
    GameObject* root;
    std::vector<Transform*> bones;
    Animation* animation;
};

struct Scene
{
    AnimationClip* walk;
    AnimationClip* run;
    std::vector<Rig> rigs;
    Scene()
    {
        EnsureObjectModel();
        walk = MakeClip("Walk", 0.0f);
        run = MakeClip("Run", 1.3f);
        for (int c = 0; c < kComponents; ++c)
        {
            Rig rig;
            rig.root = CreateGameObjectWithComponents("Rig", "Transform", nullptr);
            for (int b = 0; b < kBones; ++b)
            {
                GameObject* bone = CreateGameObjectWithComponents(std::string("B").append(std::to_string(b)).c_str(), "Transform", nullptr);
                bone->GetTransform().SetParent(&rig.root->GetTransform(), WorldPositionStays);
                rig.bones.push_back(&bone->GetTransform());
            }
            rig.animation = static_cast<Animation*>(AddComponentOfType(*rig.root, &TypeStorage::Animation));
            rig.animation->SetClips({PPtr<AnimationClip>(walk), PPtr<AnimationClip>(run)});
            rig.animation->Play(core::string("Walk"));
            rig.animation->UpdateAnimation(0.0);
            // A fade far longer than the run: both states blend on every frame.
            rig.animation->CrossFade(core::string("Run"), 1000.0f, Animation::kStopSameLayer);
            rigs.push_back(rig);
        }
    }
    ~Scene()
    {
        for (Rig& rig : rigs)
            DestroyObjectImmediate(rig.root);
        DestroyObjectImmediate(walk);
        DestroyObjectImmediate(run);
    }
};

void BM_LegacyAnimationCrossFade(benchmark::State& state)
{
    Scene scene;
    double now = 0.0;
    for (auto _ : state)
    {
        now += 1.0 / 60.0;
        for (Rig& rig : scene.rigs)
            rig.animation->UpdateAnimation(now);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kComponents);
}
BENCHMARK(BM_LegacyAnimationCrossFade);

// The same curves, weights and writes without the component.
void BM_HandWrittenCrossFade(benchmark::State& state)
{
    Scene scene;
    double now = 0.0;
    for (auto _ : state)
    {
        now += 1.0 / 60.0;
        const float wRun = std::fmin(1.0f, float(now) / 1000.0f);
        const float wWalk = 1.0f - wRun;
        const float t = float(std::fmod(now, 1.0));
        for (Rig& rig : scene.rigs)
            for (int b = 0; b < kBones; ++b)
            {
                const Vector3Curve& pw = scene.walk->GetPositionCurves()[size_t(b)];
                const Vector3Curve& pr = scene.run->GetPositionCurves()[size_t(b)];
                const QuaternionCurve& rw = scene.walk->GetRotationCurves()[size_t(b)];
                const QuaternionCurve& rr = scene.run->GetRotationCurves()[size_t(b)];
                const Vector3f p = pw.curve.EvaluateClamp(t) * wWalk + pr.curve.EvaluateClamp(t) * wRun;
                const Quaternionf qa = rw.curve.EvaluateClamp(t);
                const Quaternionf qb = rr.curve.EvaluateClamp(t);
                Quaternionf q = qa * wWalk;
                q = Dot(q, qb) < 0.0f ? q - qb * wRun : q + qb * wRun;
                const float length = Magnitude(q);
                q = length < 1e-5f ? Quaternionf::identity() : q / length;
                Transform* bone = rig.bones[size_t(b)];
                bone->SetLocalPositionWithoutNotification(p);
                bone->SetLocalRotationWithoutNotification(q);
                bone->SendTransformChanged(3);
            }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kComponents);
}
BENCHMARK(BM_HandWrittenCrossFade);
} // namespace

BENCHMARK_MAIN();
