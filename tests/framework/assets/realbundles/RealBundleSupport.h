#pragma once
// What the test programs over real bundle files share (the asset manager's, the pools' and the
// Lua asset wrappers'): the folders and clock the engine's calls read, and archives written with
// the content tools (text-asset bundles, manifest bundles, the writing objects behind them). Each
// program keeps its own bundle names and contents: the engine keeps a bundle it has read for the
// rest of the process.
#include <cstdint>
#include <string>
#include <vector>
#include "engine/files/bundles/AssetBundle.h"
#include "engine/object/Object.h"
#include "tools/content/SerializedFileWriter.h"

namespace managed
{
class Enumerator;
class Object;
class String;
} // namespace managed

namespace realbundlesupport
{
// The program's folders and clock; a program's own environment derives from it.
struct Folders
{
    std::string root;
    std::string persistent;
    std::string streaming;
    float time = 0.0f;
};

// A managed text kept alive for the caller (the engine's text calls answer these).
managed::String* KeepText(const std::string& text);
// The bundle requests' frame time.
float DeltaTime();
// Registers Application.persistentDataPath and streamingAssetsPath, Time.time and
// realtimeSinceStartup (all read from `folders`, which must outlive the process's tests), the
// hash's text form when no one has, and the bundle requests' frame time.
void RegisterFolderCalls(Folders* folders);
// A fresh temporary root "<prefix>-XXXXXX" with persistent/ and streaming/ below it; false when
// it cannot be made.
bool MakeFolders(Folders& folders, const char* prefix);
// Removes the temporary root and everything below it.
void RemoveFolders(const Folders& folders);
// The streaming assets' package list (what the application package holds); false when the
// file cannot be written.
bool WritePackageList(const Folders& folders, const std::string& text);

// The engine's file, read, persistent and bundle managers, the bundle and async-operation
// bindings and the bundle scripting classes (after the object model has started).
void StartBundleManagers();
// One frame of coroutine stepping: each routine whose yielded wait has ended (or that yielded
// no wait) moves on; those still running stay in `routines`, after any a step started.
void StepRoutines(std::vector<managed::Enumerator>& routines);

// The engine's start for the text-bundle programs: the managed runtime, the object model with
// the bundle and text asset classes, the file, read, persistent and bundle managers and the
// bundle bindings (optional core classes the program lacks log quietly). Defined in
// RealBundleEngine.cpp, which only programs with the web scripting support compile.
void StartTextBundleEngine();

// ---- bundle files written with the content tools ------------------------------------------
// Objects made under a stream name for writing only; destroyed with their stream afterwards
// (game objects first: they take their components and children).
class WrittenObjects
{
public:
    explicit WrittenObjects(std::string stream);
    ~WrittenObjects();
    WrittenObjects(const WrittenObjects&) = delete;
    WrittenObjects& operator=(const WrittenObjects&) = delete;
    // The object at `localID` of the stream, reset when asked; null when it cannot be made.
    Object* Produce(const Type* type, long long localID, bool reset);
    template <typename T>
    T* Make(const Type* type, long long localID)
    {
        return static_cast<T*>(Produce(type, localID, false));
    }
    int32_t IdOf(long long localID) const;

private:
    std::string m_Stream;
    std::vector<int32_t> m_IDs;
};

// The archive node of a bundle ("CAB-<hash of the name>") and its stream path.
std::string NodeName(const std::string& bundleName);
std::string StreamOf(const std::string& bundleName);
// The bundle object (local ID 1) named after the bundle.
AssetBundle* MakeBundleObject(WrittenObjects& objects, const std::string& bundleName);
// A container entry preloading the one object `asset`.
void AddContainerEntry(AssetBundle& bundle, const std::string& path, int32_t asset);
// The writer's serialized file as one LZ4 block of an archive at `path` (folders made).
bool WriteArchive(const std::string& path, const std::string& node, SerializedFileWriter& writer);

struct TextEntry
{
    std::string path; // container path
    std::string name; // the text asset's object name
    std::string text;
};
bool WriteTextBundle(const std::string& path, const std::string& bundleName, const std::vector<TextEntry>& entries);

struct ManifestEntry
{
    std::string name;
    std::vector<int32_t> dependencies; // indices into the entries
};
// Each bundle's hash is the hash of its name.
bool WriteManifestBundle(const std::string& path, const std::string& bundleName, const std::vector<ManifestEntry>& entries);

// Where the asset manager keeps bundle `name`: under the hash the loaded manifest gives it, or
// (Hashed) under the hash of its name, the hash the written manifests give every bundle.
std::string LocalPath(const std::string& name);
std::string HashedLocalPath(const std::string& name);

// A loaded text asset's text (empty for anything else).
std::string TextOf(managed::Object* asset);
} // namespace realbundlesupport
