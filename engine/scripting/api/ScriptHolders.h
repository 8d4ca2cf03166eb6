#pragma once
// Whether a script can still reach an object. The script bridges answer for the references they
// keep (the Lua bridge: its object maps' entries), so native code that recycles objects, such as
// a pool of UI pieces, never hands out again one that a script still refers to, and the
// unused-asset pass keeps what they hold. Main thread only.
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

// A bridge's enumeration of every object it refers to: `each` is called once per reference.
using Each = void (*)(managed::Object* object, void* user);
using Walker = void (*)(Each each, void* user);
void AddWalker(Walker walker);
void RemoveWalker(Walker walker);
void ForEachHeld(Each each, void* user);

// A bridge's own collection, run before the unused-asset pass looks at anything: what its
// script can no longer reach is let go first (its finalisers empty the object map's slots), so
// a walk reports only what the script still reaches, as a tracing walk from roots would.
using Settle = void (*)();
void AddSettle(Settle settle);
void RemoveSettle(Settle settle);
void SettleAll();
} // namespace QuarnEngine::ScriptHolders
