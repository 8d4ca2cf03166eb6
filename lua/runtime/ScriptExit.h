#pragma once
// os.exit in a state of the client: the C library's form calls exit() under the running frame,
// the process's exit handlers and static destructors running while the render and audio threads
// go on (the sound library aborts on its locks), and os.exit(code, true) closes the state that is
// running the call. Where the engine's quit is registered ("QuarnEngine.Application::Quit"), the
// replacement asks it -- the client ends by its own end, status 0, at the end of the frame -- and
// raises an error, so the script stops there as on any error (a pcall round it goes on, the end
// asked for all the same). Without the engine (a tool's state) it exits as before, never closing
// the state that runs it.
struct lua_State;

namespace VelmoraLua
{
// Replaces os.exit once the os library is present (again after it is opened later). The state's
// stack is left as it was.
void RouteScriptExit(lua_State* L);
} // namespace VelmoraLua
