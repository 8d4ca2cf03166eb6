#pragma once
// The world components' registration into the game's assembly, and the tween kit's frame step.
namespace managed
{
class Image;
}

namespace VelmoraGame
{
// Registers every world class (once) and installs the tween kit's step.
void RegisterGameWorldClasses(managed::Image& image);
// Steps the tween kit once a frame after the scripts' update (the player loop's slot after the
// coroutines that follow Update; a callback already there still runs first). Idempotent.
void InstallTweenFrameStep();
// The step itself: scaled and unscaled frame time from the time manager.
void StepTweens();
} // namespace VelmoraGame
