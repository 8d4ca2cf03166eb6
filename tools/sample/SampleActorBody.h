#pragma once
// The sample actor's visible body and its attack swing. The actor's object ("Sample Actor",
// ids in SampleActor.h) draws the skinned body mesh of sampleskinned.assets through a skinned
// mesh renderer whose bones are its children "Hips" and "Hips/Spine" (the spine above the hips,
// both at the body's centre in the bind pose; the mesh's upper half follows the spine), with a
// framework renderer beside it, so that what tints the actor's framework renderers (its hit
// flash) reaches the skinned renderer. "SampleActorAttack" (sampleanimation.assets) swings the
// spine sideways and back; the actor's controller plays it in its attack state ("Spin").
#include <vector>
#include "tools/sample/SampleSkinning.h"

class AnimationClip;
class AnimatorController;
class GameObject;
class ManagedScript;
class SerializedFileWriter;
class Transform;

namespace samplecontent
{
class MadeObjects;

constexpr long long kSampleActorAttackClipLocalID = 5; // in sampleanimation.assets
constexpr const char* kSampleActorAttackClipName = "SampleActorAttack";
constexpr const char* kSampleActorHipsName = "Hips";
constexpr const char* kSampleActorSpineName = "Spine";
constexpr const char* kSampleActorSpinePath = "Hips/Spine";
// The swing: the spine turns about z (clockwise seen from the main camera, so the body's top
// bends to the right) to its full angle at half of the one-second clip and back.
constexpr float kSampleActorAttackLength = 1.0f;
constexpr float kSampleActorAttackDegrees = 70.0f;

struct SampleActorBody
{
    GameObject* object = nullptr;
    Transform* transform = nullptr;
    SkinnedBody skin;
};
// The actor's object and transform and its skinned renderer, written in their places; the
// bones are made now and written by AddSampleActorBodyLate. Without the skinned mesh renderer
// class the object has no body (skin not made); null members when the object cannot be made.
SampleActorBody AddSampleActorBody(MadeObjects& level, SerializedFileWriter& writer);
// The body's objects after every lower id of the actor: its framework renderer (when the
// VelmoraRenderer script is among `scripts`) and its bones.
bool AddSampleActorBodyLate(MadeObjects& level, SerializedFileWriter& writer, const SampleActorBody& body,
                            const std::vector<ManagedScript*>& scripts);

// The attack clip's keyed curves (the spine's rotation by path).
void FillSampleActorAttackClip(AnimationClip& clip);
// Gives a controller compiled from the sample controller's states the actor's clips: its Spin
// state's tree at Speed 1 (its default) plays the attack; its Idle state still plays
// "SampleIdle" (nothing of the actor is bound by it). Name, behaviours and timelines stay.
bool UseSampleActorAttack(AnimatorController& controller);
} // namespace samplecontent
