#pragma once
// Whether a script can still reach an object. The script bridges answer for the references they
// keep (the Lua bridge: its object maps' entries), so native code that recycles objects, such as
// a pool of UI pieces, never hands out again one that a script still refers to. Main thread only.
namespace managed
{
class Object;
}

namespace QuarnEngine::ScriptHolders
{
using Query = bool (*)(const managed::Object* object);
// A bridge adds its query while it holds references and removes it when it holds none.
void Add(Query query);
void Remove(Query query);
// True when any bridge's query answers that it refers to the object.
bool AnyHolds(const managed::Object* object);
} // namespace QuarnEngine::ScriptHolders
