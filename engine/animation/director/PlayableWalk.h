#pragma once
// A depth-first walk over a playable graph's inputs on an explicit stack: a long chain needs no
// call depth, each playable is entered once per walk (a shared input is walked from its first
// parent only; a walk may key its marks otherwise) and an input that leads back to a playable
// still being walked is a cycle.
#include <cstdint>
#include "engine/animation/director/Playable.h"
#include "engine/core/containers/DynamicArray.h"

enum class PlayableWalkMark : uint8_t
{
    None,
    // Its inputs are being walked: reaching it again closes a cycle.
    Open,
    Done,
};

// The walk's marks on the playables' visit stamps: each playable is entered once per walk.
struct PlayableStampMarks
{
    // Two stamps: "open" while a playable's inputs are walked, "done" after.
    uint64_t open = NextPlayableVisitStamp();
    uint64_t done = NextPlayableVisitStamp();

    template <typename Frame>
    PlayableWalkMark Get(const Frame& frame) const
    {
        const uint64_t stamp = frame.playable->visitStamp;
        return stamp == open ? PlayableWalkMark::Open : stamp == done ? PlayableWalkMark::Done : PlayableWalkMark::None;
    }
    template <typename Frame>
    void Set(const Frame& frame, PlayableWalkMark mark)
    {
        writer.Mark(*frame.playable, mark == PlayableWalkMark::Open ? open : done);
    }
    PlayableStampWriter writer;
};

// Frame: a copyable record with a `Playable* playable` member (what the walk carries down).
// enter(Frame&) -> int32_t: on first reaching a playable; answers the first input to walk.
// end(const Frame&) -> int32_t: one past the last input to walk, asked again before each input
//   (a callback of the walk may change a playable's inputs).
// child(const Frame& parent, int32_t index, Frame& out): false to skip input `index`, else fills
//   `out` (its playable not null).
// leave(Frame&): once the playable's inputs are done.
// marks: Get(frame) and Set(frame, mark), what a frame was reached as (PlayableStampMarks, or a
//   walk that may enter a playable once per something else).
// Answers false when an input closed a cycle; with stopAtCycle the walk then ends at once
// (leave is not called for the playables still open).
template <typename Frame, typename Marks, typename Enter, typename End, typename Child, typename Leave>
bool WalkPlayableInputs(const Frame& root, bool stopAtCycle, Marks& marks, Enter enter, End end, Child child,
                        Leave leave)
{
    struct Level
    {
        Frame frame;
        int32_t next;
    };
    dynamic_array<Level> stack;
    bool acyclic = true;
    auto push = [&](const Frame& frame) {
        Level level{frame, 0};
        marks.Set(level.frame, PlayableWalkMark::Open);
        level.next = enter(level.frame);
        stack.push_back(level);
    };
    push(root);
    while (!stack.empty())
    {
        Level& level = stack.back();
        if (level.next >= end(level.frame))
        {
            Frame frame = level.frame;
            stack.pop_back();
            marks.Set(frame, PlayableWalkMark::Done);
            leave(frame);
            continue;
        }
        Frame next;
        const int32_t index = level.next++;
        if (!child(level.frame, index, next))
            continue;
        const PlayableWalkMark mark = marks.Get(next);
        if (mark == PlayableWalkMark::Open)
        {
            acyclic = false;
            if (stopAtCycle)
                return false;
            continue;
        }
        if (mark == PlayableWalkMark::None)
            push(next);
    }
    return acyclic;
}

template <typename Frame, typename Enter, typename End, typename Child, typename Leave>
bool WalkPlayableInputs(const Frame& root, bool stopAtCycle, Enter enter, End end, Child child, Leave leave)
{
    PlayableStampMarks marks;
    return WalkPlayableInputs(root, stopAtCycle, marks, enter, end, child, leave);
}
