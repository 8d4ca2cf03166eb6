// Recording an Animator's evaluation state frame by frame and playing it back by time.
#include "engine/animation/animator/AnimatorRecorder.h"

#include <cstring>
#include <new>
#include "engine/animation/animator/Animator.h"
#include "engine/animation/kinemo/RuntimeMemory.h"
#include "engine/animation/playables/AnimatorControllerPlayable.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"

AvatarPlayback::AvatarPlayback(MemLabelId label) : frames(label), allocator(label) {}

AvatarPlayback::~AvatarPlayback()
{
    for (Frame& frame : frames)
        FreeFrame(frame);
}

void AvatarPlayback::FreeFrame(Frame& frame)
{
    if (frame.workspace != nullptr)
        allocator.Deallocate(frame.workspace);
    if (frame.controller != nullptr)
        allocator.Deallocate(frame.controller);
    frame = Frame();
}

int32_t AvatarPlayback::Next(int32_t index) const
{
    const int32_t next = index + 1;
    return capacity > 0 ? next % capacity : next;
}

void AvatarPlayback::Reset(int32_t frameCount)
{
    for (Frame& frame : frames)
        FreeFrame(frame);
    frames.clear();
    if (frameCount <= 0)
        capacity = 0;
    else
    {
        if (frameCount > kAnimatorRecorderMaxFrames)
            WriteLogEntry("Could not allocate requested frameCount for Animator Recording. 10000 frames where allocated.",
                          0, __FILE__, __LINE__, kLogModeWarning, 0);
        const int32_t count = frameCount < kAnimatorRecorderMaxFrames ? frameCount : kAnimatorRecorderMaxFrames;
        frames.resize_initialized(size_t(count), Frame());
        capacity = int32_t(frames.size());
    }
    startIndex = -1;
    stopIndex = -1;
    currentIndex = -1;
}

bool AvatarPlayback::Record(const AnimatorWorkspace& workspace, kinemo::ControllerMemory* controller, float deltaTime)
{
    if (capacity == -1)
    {
        WriteLogEntry("Could not record Animator. Frame allocation has failed.", 0, __FILE__, __LINE__,
                      kLogModeWarning, 0);
        return false;
    }
    Frame frame;
    frame.time = startIndex == -1 ? 0.0f : frames[size_t(currentIndex)].time + deltaTime;
    frame.workspace = kinemo::CopyBlob(const_cast<AnimatorWorkspace&>(workspace), allocator, frame.workspaceSize);
    if (frame.workspace == nullptr)
        return false;
    if (controller != nullptr)
    {
        size_t size = 0;
        frame.controller = kinemo::CopyBlob(*controller, allocator, size);
        if (frame.controller == nullptr)
        {
            allocator.Deallocate(frame.workspace);
            return false;
        }
    }
    currentIndex = Next(currentIndex);
    if (startIndex == -1 || startIndex == currentIndex)
        startIndex = startIndex == -1 ? 0 : Next(startIndex);
    stopIndex = currentIndex;
    if (capacity > 0)
    {
        FreeFrame(frames[size_t(currentIndex)]);
        frames[size_t(currentIndex)] = frame;
    }
    else
        frames.push_back(frame);
    return true;
}

const AvatarPlayback::Frame* AvatarPlayback::Find(float time)
{
    if (startIndex == -1)
        return nullptr;
    int32_t found = stopIndex;
    int32_t previous = -1;
    for (int32_t i = startIndex;; i = Next(i))
    {
        if (frames[size_t(i)].time > time)
        {
            found = previous != -1 ? previous : i;
            break;
        }
        previous = i;
        if (i == stopIndex)
            break;
    }
    currentIndex = found;
    Frame& frame = frames[size_t(found)];
    // The restored state machines rebuild their playables' state on the next step.
    if (frame.controller != nullptr)
        for (uint32_t m = 0; m < frame.controller->m_StateMachineCount; ++m)
            if (kinemo::StateMachineMemory* record = frame.controller->m_StateMachineMemory[m].Get())
                record->m_ResetPlayableGraph = true;
    return &frame;
}

float AvatarPlayback::StartTime() const
{
    return currentIndex == -1 ? -1.0f : frames[size_t(startIndex)].time;
}

float AvatarPlayback::StopTime() const
{
    return currentIndex == -1 ? -1.0f : frames[size_t(stopIndex)].time;
}

// ---- the Animator's side -----------------------------------------------------------------------

namespace animatorrecorder_detail
{
bool HasControllerPlayable(const Animator& a)
{
    return a.m_Controller.GetInstanceID() != 0 && a.controllerPlayable != nullptr;
}
} // namespace animatorrecorder_detail

void Animator::MakeStateContiguous()
{
    if (!animatorrecorder_detail::HasControllerPlayable(*this))
        return;
    if (evaluationSet.workspace != nullptr && evaluationSet.workspaceBlockSize == 0)
    {
        size_t size = 0;
        AnimatorWorkspace* copy = kinemo::CopyBlob(*evaluationSet.workspace, allocator, size);
        if (copy != nullptr)
        {
            allocator.Deallocate(evaluationSet.workspace);
            evaluationSet.workspace = copy;
            evaluationSet.workspaceBlockSize = size;
        }
    }
    controllerPlayable->CompactMemory();
}

void Animator::StartRecording(int32_t frameCount)
{
    if (!IsInitialised())
        return;
    MakeStateContiguous();
    if (recorderMode == 1)
        return;
    if (recorder == nullptr)
        recorder = QUARN_NEW(AvatarPlayback, kMemAnimation)(kMemAnimation);
    recorder->Reset(frameCount);
    recorderMode = 2;
}

void Animator::StopRecording()
{
    recorderMode = 0;
    // A backwards recording stepped the controller itself; the graph takes over again.
    if (controllerPlayable != nullptr)
        controllerPlayable->SetSteppedByAnimator(false);
}

void Animator::StartPlayback()
{
    if (recorderMode == 2)
        return;
    recorderMode = 1;
    if (animatorrecorder_detail::HasControllerPlayable(*this))
        controllerPlayable->SetSteppedByAnimator(true);
}

void Animator::StopPlayback()
{
    recorderMode = 0;
    if (!(speed > 0.0f))
        speed = 0.0f;
    if (controllerPlayable != nullptr)
        controllerPlayable->SetSteppedByAnimator(false);
}

float Animator::GetPlaybackTime() const
{
    return recorderMode == 1 ? playbackTime : -1.0f;
}

void Animator::SetPlaybackTime(float time)
{
    if (!IsInitialised() || controllerPlayable == nullptr || recorderMode != 1)
        return;
    EnsureInitialised();
    PlaybackAt(time);
}

float Animator::GetRecorderStartTime() const
{
    return recorder != nullptr ? recorder->StartTime() : -1.0f;
}

float Animator::GetRecorderStopTime() const
{
    return recorder != nullptr ? recorder->StopTime() : -1.0f;
}

void Animator::RecordFrame(float deltaTime)
{
    if (recorder == nullptr)
    {
        WriteLogEntry("Could not record Animator. Frame allocation has failed.", 0, __FILE__, __LINE__,
                      kLogModeWarning, GetInstanceID());
        return;
    }
    if (evaluationSet.workspace == nullptr)
        return;
    kinemo::ControllerMemory* memory =
        controllerPlayable != nullptr ? controllerPlayable->GetEvaluation().memory : nullptr;
    recorder->Record(*evaluationSet.workspace, memory, deltaTime);
}

void Animator::PlaybackAt(float time)
{
    const AvatarPlayback::Frame* frame = recorder != nullptr ? recorder->Find(time) : nullptr;
    if (frame == nullptr)
    {
        playbackRemainder = 0.0f;
        playbackTime = 0.0f;
        return;
    }
    MakeStateContiguous();
    playbackTime = time;
    if (frame->workspace != nullptr)
    {
        if (evaluationSet.workspace != nullptr && frame->workspaceSize <= evaluationSet.workspaceBlockSize)
            std::memcpy(static_cast<void*>(evaluationSet.workspace), frame->workspace, frame->workspaceSize);
        else
        {
            // The old block stays until the new one exists: a failed allocation leaves the
            // Animator as it was.
            void* block = allocator.Allocate(frame->workspaceSize, 16);
            if (block == nullptr)
            {
                playbackRemainder = 0.0f;
                playbackTime = 0.0f;
                return;
            }
            std::memcpy(block, frame->workspace, frame->workspaceSize);
            if (evaluationSet.workspace != nullptr)
                allocator.Deallocate(evaluationSet.workspace);
            evaluationSet.workspace = static_cast<AnimatorWorkspace*>(block);
            evaluationSet.workspaceBlockSize = frame->workspaceSize;
        }
    }
    playbackRemainder = time - frame->time;
    if (frame->controller != nullptr && controllerPlayable != nullptr)
        controllerPlayable->RestoreMemory(*frame->controller);
}
