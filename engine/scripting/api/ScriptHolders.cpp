#include "engine/scripting/api/ScriptHolders.h"

#include <algorithm>
#include <vector>

namespace scriptholders_detail
{
// The registered functions of one kind: each once, in the order added. Never freed (used up to
// the process's end).
template <typename F> std::vector<F>& Registered()
{
    static std::vector<F>* functions = new std::vector<F>();
    return *functions;
}

template <typename F> void AddOnce(F function)
{
    std::vector<F>& functions = Registered<F>();
    if (function != nullptr && std::find(functions.begin(), functions.end(), function) == functions.end())
        functions.push_back(function);
}

template <typename F> void RemoveAll(F function)
{
    std::vector<F>& functions = Registered<F>();
    functions.erase(std::remove(functions.begin(), functions.end(), function), functions.end());
}
} // namespace scriptholders_detail

namespace QuarnEngine::ScriptHolders
{
void Add(Query query)
{
    scriptholders_detail::AddOnce(query);
}

void Remove(Query query)
{
    scriptholders_detail::RemoveAll(query);
}

bool AnyHolds(const managed::Object* object)
{
    if (object == nullptr)
        return false;
    for (Query query : scriptholders_detail::Registered<Query>())
        if (query(object))
            return true;
    return false;
}

void AddWalker(Walker walker)
{
    scriptholders_detail::AddOnce(walker);
}

void RemoveWalker(Walker walker)
{
    scriptholders_detail::RemoveAll(walker);
}

void ForEachHeld(Each each, void* user)
{
    // A copy: a walker that adds or removes walkers leaves this walk's list as it was.
    const std::vector<Walker> walkers = scriptholders_detail::Registered<Walker>();
    for (Walker walker : walkers)
        walker(each, user);
}

void AddSettle(Settle settle)
{
    scriptholders_detail::AddOnce(settle);
}

void RemoveSettle(Settle settle)
{
    scriptholders_detail::RemoveAll(settle);
}

void SettleAll()
{
    const std::vector<Settle> settles = scriptholders_detail::Registered<Settle>();
    for (Settle settle : settles)
        settle();
}
} // namespace QuarnEngine::ScriptHolders
