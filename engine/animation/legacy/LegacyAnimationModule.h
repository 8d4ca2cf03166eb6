#pragma once
// The legacy animation module: the two update lists of Animation components (frame and fixed
// step) walked from player-loop slots 65 and 42, the clip-change hook, the field renames of the
// component's older data, the network state provider, and the module's shutdown.
#include <cstdint>
#include "engine/object/ModuleInterfaces.h"

class Animation;
struct AnimationUpdateLink;

// Frame list first, fixed-step list second; each head is empty when it points at itself.
struct AnimationUpdateLists;
// Null outside the module's lifetime.
AnimationUpdateLists* GetAnimationUpdateLists();
// Makes both lists, fills slots 42 and 65 and publishes the network provider.
void CreateAnimationUpdateLists();
// Frees the lists (every member unlinked) and the provider, unpublishes it and clears the slots.
void ShutdownLegacyAnimationModule();
// Moves the component to the end of the fixed-step or the frame list; nothing without lists.
void JoinAnimationUpdateList(Animation& animation, bool fixedStep);
// The number of components in the frame or the fixed-step list (0 without lists).
int CountAnimationUpdateList(bool fixedStep);
// Updates every member of the list the time manager's state selects (the fixed-step list inside
// a fixed step) once, at the current time; members that join meanwhile wait for the next call.
void UpdateAnimationList(AnimationUpdateLists& lists);
// The two player-loop callbacks: the list walk while the world plays this frame.
void UpdateFixedStepAnimations();
void UpdateFrameAnimations();

class AnimationStateNetworkProvider : public IAnimationStateNetworkProvider
{
public:
    int32_t GetNetworkAnimationStateCount(Animation& animation) override;
    // A count beyond the component's states is clamped to them (the count comes from peers).
    void GetNetworkAnimationStates(Animation& animation, NetworkAnimationState* out, int32_t count) override;
    void SetNetworkAnimationStates(Animation& animation, const NetworkAnimationState* in, int32_t count) override;
};
