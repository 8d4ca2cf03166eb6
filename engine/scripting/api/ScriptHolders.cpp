#include "engine/scripting/api/ScriptHolders.h"

#include <algorithm>
#include <vector>

namespace scriptholders_detail
{
std::vector<QuarnEngine::ScriptHolders::Query>& Queries()
{
    static std::vector<QuarnEngine::ScriptHolders::Query>* queries = new std::vector<QuarnEngine::ScriptHolders::Query>();
    return *queries;
}
std::vector<QuarnEngine::ScriptHolders::Walker>& Walkers()
{
    static std::vector<QuarnEngine::ScriptHolders::Walker>* walkers = new std::vector<QuarnEngine::ScriptHolders::Walker>();
    return *walkers;
}
} // namespace scriptholders_detail

namespace QuarnEngine::ScriptHolders
{
void Add(Query query)
{
    auto& queries = scriptholders_detail::Queries();
    if (query != nullptr && std::find(queries.begin(), queries.end(), query) == queries.end())
        queries.push_back(query);
}

void Remove(Query query)
{
    auto& queries = scriptholders_detail::Queries();
    queries.erase(std::remove(queries.begin(), queries.end(), query), queries.end());
}

bool AnyHolds(const managed::Object* object)
{
    if (object == nullptr)
        return false;
    for (Query query : scriptholders_detail::Queries())
        if (query(object))
            return true;
    return false;
}

void AddWalker(Walker walker)
{
    auto& walkers = scriptholders_detail::Walkers();
    if (walker != nullptr && std::find(walkers.begin(), walkers.end(), walker) == walkers.end())
        walkers.push_back(walker);
}

void RemoveWalker(Walker walker)
{
    auto& walkers = scriptholders_detail::Walkers();
    walkers.erase(std::remove(walkers.begin(), walkers.end(), walker), walkers.end());
}

void ForEachHeld(Each each, void* user)
{
    // A copy: a walker may not add or remove walkers, but a visit must not see a moved vector.
    const std::vector<Walker> walkers = scriptholders_detail::Walkers();
    for (Walker walker : walkers)
        walker(each, user);
}
} // namespace QuarnEngine::ScriptHolders
