#pragma once
// The Animator's recorder: frame by frame copies of its avatar workspace and of its controller
// playable's state-machine memory, each one contiguous block, kept in a ring of at most 10000
// frames (or without limit), and looked up by time for playback.
#include <cstddef>
#include <cstdint>
#include "engine/animation/kinemo/KinemoMemory.h"
#include "engine/core/containers/DynamicArray.h"

namespace kinemo
{
struct ControllerMemory;
}
struct AnimatorWorkspace;

const int32_t kAnimatorRecorderMaxFrames = 10000;

class AvatarPlayback
{
public:
    struct Frame
    {
        AnimatorWorkspace* workspace = nullptr;
        size_t workspaceSize = 0;
        kinemo::ControllerMemory* controller = nullptr; // null when the controller has no memory
        float time = 0.0f;
    };

    explicit AvatarPlayback(MemLabelId label);
    virtual ~AvatarPlayback();

    // Frees every frame; frameCount <= 0 records without limit, else a ring of
    // min(frameCount, 10000) frames (a larger request is logged).
    void Reset(int32_t frameCount);
    // Stores a new frame (copies of both records); false (with its warning) when never prepared.
    bool Record(const AnimatorWorkspace& workspace, kinemo::ControllerMemory* controller, float deltaTime);
    // The frame at `time` (the last one not later, else the first); null when there is none.
    const Frame* Find(float time);
    float StartTime() const;
    float StopTime() const;
    int32_t FrameCount() const { return int32_t(frames.size()); }
    int32_t Capacity() const { return capacity; }

    dynamic_array<Frame> frames;
    int32_t capacity = -1;
    int32_t startIndex = -1;
    int32_t stopIndex = -1;
    int32_t currentIndex = -1;
    kinemo::memory::KinemoAllocator allocator;

private:
    void FreeFrame(Frame& frame);
    int32_t Next(int32_t index) const;
};
