#pragma once
// The JSON serialization module: command providers of the JSON read and write transfers for
// script objects' serialized fields, and the hooks that install them.
#include <cstdint>
#include "engine/scripting/ScriptingTypes.h"

struct ModuleCallbacks;
struct ManagedTransferCommandProvider;
struct ManagedTransferCommandCache;
struct ManagedScriptCache;
class JSONReadTransfer;
class JSONWriteTransfer;

const uint16_t kManagedTransferJSONWrite = 8;
const uint16_t kManagedTransferJSONRead = 9;

// Adds the initialise hook, a hook that does nothing and the clean-up hook to the record.
void RegisterJSONSerializeModule(ModuleCallbacks& callbacks);
// Initialise: OnAssembliesLoaded joins the assemblies-loaded event, BuildJSONCommandLists the
// command builders. Clean-up removes both.
void JSONSerializeModuleInitialize();
void JSONSerializeModuleCleanup();
namespace jsonserializemodule
{
// Makes and registers the providers of kinds 9 and 8, replacing (and freeing) earlier ones.
// In a namespace: other modules may name their handlers of the same event alike.
void OnAssembliesLoaded();
} // namespace jsonserializemodule
// Appends the class's kind-9 list, then its kind-8 list, to its command cache.
void BuildJSONCommandLists(ScriptingClassPtr klass, ManagedTransferCommandCache& cache, uint8_t& depthFlag);

// Each clears the provider and fills its 27 rows and special entries.
void FillJSONReadCommandProvider(ManagedTransferCommandProvider& provider);
void FillJSONWriteCommandProvider(ManagedTransferCommandProvider& provider);

// Convenience: run a script object's kind-9 or kind-8 commands (entry may be null: the list is
// then built for this call only).
void ReadManagedObjectFromJSON(JSONReadTransfer& transfer, ScriptingObjectPtr object, ManagedScriptCache* entry);
void WriteManagedObjectToJSON(JSONWriteTransfer& transfer, ScriptingObjectPtr object, ManagedScriptCache* entry);
