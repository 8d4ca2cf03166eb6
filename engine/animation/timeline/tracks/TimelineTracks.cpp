#include "engine/animation/timeline/tracks/TimelineTracks.h"

#include "engine/animation/timeline/SequencePlayable.h"
#include "engine/animation/timeline/tracks/ActivationTrack.h"
#include "engine/animation/timeline/tracks/AnimationTrack.h"
#include "engine/animation/timeline/tracks/AudioTrack.h"
#include "engine/animation/timeline/tracks/ControlTrack.h"
#include "platform/managed/Class.h"

namespace QuarnEngine
{
namespace Timeline
{
namespace timelinetracks_detail
{
void RegisterClasses(managed::Image& image)
{
    RegisterActivationTrackClasses(image);
    RegisterAnimationTrackClasses(image);
    RegisterAudioTrackClasses(image);
    RegisterControlTrackClasses(image);
}
} // namespace timelinetracks_detail

void RegisterTimelineTrackKinds()
{
    InstallAnimationOutputHooks();
    InstallAudioOutputHooks();
    static bool queued = false;
    if (queued)
        return;
    queued = true;
    RegisterTimelineAssembly();
    managed::AddAssemblyRegistration(kTimelineAssemblyName, &timelinetracks_detail::RegisterClasses);
}
} // namespace Timeline
} // namespace QuarnEngine
