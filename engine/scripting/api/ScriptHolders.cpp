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
} // namespace QuarnEngine::ScriptHolders
