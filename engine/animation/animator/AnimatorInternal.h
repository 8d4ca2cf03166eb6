#pragma once
// What the Animator's source files share among themselves.
#include <cstdint>

class Animator;

// Leaves the renderers: property blocks of animated renderers cleared, visibility callbacks
// removed from the watched ones.
void AnimatorLeaveRenderers(Animator& animator);
bool AnimatorSendBehaviourMessages(Animator& animator, uint32_t mask);
