#pragma once
// LuaUpdateForwarder: the behaviour that turns the engine's frame messages into the scripts'
// beats (Update with the delta and unscaled delta time, LateUpdate, FixedUpdate with the fixed
// delta time), lets the state collect released references after each good Update, and holds
// the scripts' three beat event tables. The Lua host adds it to its game object.
#include <cstdint>
#include "engine/scripting/api/ManagedBehaviour.h"

namespace VelmoraLua
{
class LuaState;
class LuaEventTable;
// The beat event: a Lua event table with its add and remove functions.
using BeatEvent = LuaEventTable;

class LuaUpdateForwarder : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(LuaUpdateForwarder)
public:
    // Global names of the beat event tables, in the order update, late update, fixed update.
    static const char* const kEventNames[3];
    // The missing-table text (the state's warning for a missing value).
    static const char kMissingTableFormat[];

    LuaUpdateForwarder();
    ~LuaUpdateForwarder() override;

    // Engine messages.
    void Start();
    void Update();
    void LateUpdate();
    void FixedUpdate();
    void OnDestroy();

    // With the state still open: disposes the held events (update, late, fixed) and forgets
    // them, then forgets the state. Not named Release: that would hide the runtime's reference
    // release, and no managed reference to a forwarder would ever let go of it.
    void ReleaseEvents();

    BeatEvent* get_UpdateEvent() const { return m_Events[0].Get(); }
    void set_UpdateEvent(BeatEvent* e);
    BeatEvent* get_LateUpdateEvent() const { return m_Events[1].Get(); }
    void set_LateUpdateEvent(BeatEvent* e);
    BeatEvent* get_FixedUpdateEvent() const { return m_Events[2].Get(); }
    void set_FixedUpdateEvent(BeatEvent* e);
    LuaState* GetState() const { return m_State.Get(); }
    void SetState(LuaState* state);

    static managed::Class* RegisterClass();

private:
    managed::Ref<BeatEvent> GetEvent(const char* name);
    // The failed beat's message (with its traceback) and the managed cause; the stack back at
    // `top` before the exception leaves.
    [[noreturn]] void BeatFailed(int32_t top);

    managed::Ref<BeatEvent> m_Events[3];
    managed::Ref<LuaState> m_State;
};
} // namespace VelmoraLua
