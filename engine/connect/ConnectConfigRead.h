#pragma once
// Helpers of the configuration readers: a section is read by moving the JSON reader onto an
// object member for the duration of a nested read. Include only where a reader runs.
#include "engine/json/JSONReadTransfer.h"

namespace QuarnEngine { namespace Connect {
// Moves the reader onto `node` (with the type name the renames use) until the scope ends.
struct ConfigNodeScope
{
    ConfigNodeScope(JSONReadTransfer& r, const JSONValue* node, const char* typeName)
        : reader(r), savedNode(r.GetCurrentNode()), savedType(r.GetCurrentTypeName())
    {
        reader.SetCurrentNode(node);
        reader.SetCurrentTypeName(typeName);
    }
    ~ConfigNodeScope()
    {
        reader.SetCurrentNode(savedNode);
        reader.SetCurrentTypeName(savedType);
    }
    ConfigNodeScope(const ConfigNodeScope&) = delete;
    ConfigNodeScope& operator=(const ConfigNodeScope&) = delete;
    JSONReadTransfer& reader;
    const JSONValue* savedNode;
    const char* savedType;
};

// The member `name` of the current node when both are objects, else null.
inline const JSONValue* FindConfigObject(JSONReadTransfer& reader, const char* name)
{
    const JSONValue* current = reader.GetCurrentNode();
    if (current == nullptr || !current->IsObject())
        return nullptr;
    const JSONValue* member = reader.FindMember(name);
    return member != nullptr && member->IsObject() ? member : nullptr;
}
}} // namespace QuarnEngine::Connect
