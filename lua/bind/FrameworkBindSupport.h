#pragma once
// Conversions the framework lists need where the framework's C++ forms speak std::string,
// std::vector and std::function: texts and text arrays both ways, delegates (from Lua
// functions) as the callbacks the asset manager, the caches and the pools call, the asset
// manager's download-started and download-finished lists as script events, and the Reset wait
// as a yield object scripts can hold. Main thread.
#include <functional>
#include <string>
#include <vector>
#include "engine/scripting/api/ConditionalYield.h"

namespace managed
{
class Array;
class Delegate;
class String;
class TypeObject;
} // namespace managed

namespace QuarnEngine
{
class Object;
}

namespace VelmoraRuntime
{
class RemoteIndex;
struct AssetID;
}

namespace VelmoraLua
{
struct FrameworkBind
{
    // ---- texts ----
    // A name argument: null raises System.ArgumentNullException naming the parameter.
    static std::string Name(const managed::String* text, const char* parameter);
    // A text that may be null (null reads as empty).
    static std::string TextOrEmpty(const managed::String* text);
    static managed::Ref<managed::String> Text(const std::string& text);
    static managed::Ref<managed::Array> Strings(const std::vector<std::string>& items);
    // The process's arguments as the engine stored them, the program path first
    // (System.Environment.GetCommandLineArgs); empty before the command line is set up.
    static managed::Ref<managed::Array> CommandLineArgs();
    // A string array (null: empty; null elements: empty texts).
    static std::vector<std::string> StringList(const managed::Array* items);
    // A Type argument as the runtime type object the framework takes; null raises
    // System.ArgumentNullException ("type").
    static managed::TypeObject* TypeOf(managed::Object* type);
    // The asset or scene name of a load: null raises System.ArgumentNullException, empty
    // System.ArgumentException, at the script's call; the asset manager itself would only end
    // the request with the engine's error a frame later.
    static std::string AssetName(const managed::String* name, const char* parameter);
    static const VelmoraRuntime::AssetID& CheckedId(const VelmoraRuntime::AssetID& id);

    // ---- callbacks over delegates (a null delegate gives a callback that does nothing) ----
    // A failure of the delegate is raised to whoever called the callback.
    static std::function<void(QuarnEngine::Object*)> ObjectCallback(managed::Delegate* callback);
    // As ObjectCallback, but a null delegate gives an empty function, for the operations whose
    // callback is required (they fail with a null reference when it is missing).
    static std::function<void(QuarnEngine::Object*)> RequiredObjectCallback(managed::Delegate* callback);
    static std::function<void(const std::string&)> TextCallback(managed::Delegate* callback);
    static std::function<void()> Callback(managed::Delegate* callback);
    // Null delegate: an empty function (the caller then registers no progress listener); the
    // same for the download progress.
    static std::function<void(float)> ProgressCallback(managed::Delegate* callback);
    static std::function<void(float, int32_t, int32_t, int32_t)> DownloadProgress(managed::Delegate* callback);
    static std::function<void(const std::string&, VelmoraRuntime::RemoteIndex*)> IndexCallback(managed::Delegate* callback);

    // ---- the asset manager's download lists as events ----
    // Adds the delegate (called with the URL); removing takes off the last registration of an
    // equal delegate (nothing when none).
    static void AddDownloadStarted(managed::Delegate* callback);
    static void RemoveDownloadStarted(managed::Delegate* callback);
    static void AddDownloadFinished(managed::Delegate* callback);
    static void RemoveDownloadFinished(managed::Delegate* callback);

    // ---- the pools: a parent given as a transform or a game object, as the game object ----
    static QuarnEngine::Object* ParentObject(QuarnEngine::Object* parent);
};

// The asset manager's Reset wait behind a yield object of a listed class (the facade's own
// wait type is private to it).
class AssetResetWait : public QuarnEngine::ConditionalYield
{
    MANAGED_OBJECT(AssetResetWait)
public:
    explicit AssetResetWait(QuarnEngine::ConditionalYield* inner) : m_Inner(inner) {}
    AssetResetWait() = default;
    bool KeepWaiting() override { return m_Inner && m_Inner->KeepWaiting(); }
    // AssetManager.Reset, wrapped.
    static managed::Ref<AssetResetWait> Start();

private:
    managed::Ref<QuarnEngine::ConditionalYield> m_Inner;
};
} // namespace VelmoraLua
