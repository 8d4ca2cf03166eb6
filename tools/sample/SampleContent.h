#pragma once
// The serialized files of the sample project's data folder: the managers file
// ("globalgamemanagers" with its "globalgamemanagers.assets"), the first scene ("level0") and
// its shared assets ("sharedassets0.assets"). Objects are made from the engine's own classes,
// so the engine's classes must be registered first (InitializeEngineNoGraphics) and a
// persistent manager must exist; every object made here is destroyed and its stream unloaded
// again before a function returns, so the player can load the files in the same process.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include "engine/scripting/ScriptingTypes.h"

class ManagedRuntimeManager;
class ManagedScript;
class Object;
class Type;
namespace managed
{
class Class;
}

namespace samplecontent
{
struct ProjectSettings
{
    std::string productName = "Velmora Sample";
    std::string companyName = "Velmora";
    std::string version = "1.0.0";
    // Script assemblies the managed runtime manager loads, by registered name.
    std::vector<std::string> assemblies;
    // Script classes whose behaviours the first scene's root object carries, in order; each
    // also gets its script in the managers file. A class with a field named by
    // gamenames::kBootstrapCompanionField of a game-object class gets the companion prefab.
    std::vector<ScriptingClassPtr> rootScripts;
    // Script classes the managers file lists after the root scripts without placing them on any
    // object: the game adds their behaviours at run time.
    std::vector<ScriptingClassPtr> runtimeScripts;
    // Script execution orders the project gives classes among those scripts (0 for the rest):
    // a lower order's Update runs first in every frame.
    std::vector<std::pair<ScriptingClassPtr, int32_t>> executionOrders;
    // Objects of other files (file, local identifier) the managers' preload table loads at
    // start-up: a scene behaviour's managed field finds its referenced asset only when it is
    // already loaded while the scene is read.
    std::vector<std::pair<std::string, long long>> preloadAssets;
    // The player settings show the start-up splash with the sample's logo (SampleSplash.h);
    // otherwise the splash is off.
    bool splashScreen = false;
    // The stack-trace mode of plain log lines (the log type "Log"; 0 none, 1 script only, 2
    // full); warnings, errors, asserts and exceptions keep the player's default.
    int plainLogStackTrace = 1;
    // The connected services' settings are in test mode with both endpoints on 127.0.0.1 at
    // this port ("/config" and "/v1/events"); nothing needs to listen there.
    int connectPort = 8087;
    // Scenes after the first, at build index 1 on (level file "level<index>"), each with the
    // writer of its level file.
    struct ExtraScene
    {
        std::string path;
        bool (*write)(const std::string& dataFolder, const ProjectSettings& settings);
    };
    std::vector<ExtraScene> extraScenes;
};

// The project settings of the sample: product, company and version; the game assembly; the
// bootstrap class as root script when that class is registered (it is not yet: the first
// scene's root object then carries no behaviour).
ProjectSettings DefaultSampleSettings();

// "globalgamemanagers" and "globalgamemanagers.assets" in the data folder. Every project-wide
// manager whose class this program has is written in its slot (local identifier slot + 1);
// settings that the player reads are filled in. False when a file cannot be written.
bool WriteManagersFiles(const std::string& dataFolder, const ProjectSettings& settings);
// "level0" (the root object with its transform and behaviours) and "sharedassets0.assets"
// (the companion prefab).
bool WriteFirstScene(const std::string& dataFolder, const ProjectSettings& settings);

// Objects made for one serialized file, with the instance identifiers of (stream, local
// identifier): when it goes, they are destroyed and the stream is forgotten.
class MadeObjects
{
public:
    explicit MadeObjects(std::string streamName) : m_Stream(std::move(streamName)) {}
    ~MadeObjects();
    MadeObjects(const MadeObjects&) = delete;
    MadeObjects& operator=(const MadeObjects&) = delete;
    // A reset object of the type, or null when this program has no such class.
    Object* Make(const Type* type, long long localID);
    const std::string& Stream() const { return m_Stream; }
    // A reset stand-in for an object of another file (its references are stored as that file's
    // object), deleted with this list's objects.
    Object* MakeStandIn(const Type* type, const char* stream, long long localID);
    // A script object for the class, named after it and loaded (null for a null class or when
    // this program has no script class).
    ManagedScript* MakeScript(long long localID, managed::Class* klass);

private:
    std::string m_Stream;
    std::vector<int32_t> m_IDs;
};

// Script classes resolve by name only among the loaded script assemblies, and engine objects
// get their managed wrappers only from a loaded scripting manager: while a file with script
// objects is written, a scripting manager with the project's assemblies is in place unless one
// already is.
class ScriptingScope
{
public:
    explicit ScriptingScope(const ProjectSettings& settings);
    ~ScriptingScope();
    ScriptingScope(const ScriptingScope&) = delete;
    ScriptingScope& operator=(const ScriptingScope&) = delete;

private:
    ManagedRuntimeManager* m_Manager = nullptr;
};

// Local identifiers of the script objects in the managers' assets file (after its preload table).
constexpr long long kFirstScriptLocalID = 100;
} // namespace samplecontent
