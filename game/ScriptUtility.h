#pragma once
// ScriptUtility: small services for the Lua scripts (class `Velmora.Game.ScriptUtility` in
// "VelmoraGame.dll"): a global object store, the engine log filter, prefab instantiation
// through the prefab pool, web requests with Lua callbacks (GET, download to a file, upload of
// a file), a timing helper, screenshots, file deletion, audio item control and two game
// settings. Web operations run as coroutines on the bootstrap behaviour and dispose their
// request when they end, also when the coroutine is stopped; screenshots wait on the
// framework's scheduler. Files that scripts name are outside input: downloads and deletions
// stay inside the persistent data, caches and temporary folders. Main thread only.
#include <cstdint>
#include <string>
#include "platform/managed/Enumerator.h"
#include "platform/managed/Object.h"

namespace managed
{
class Delegate;
class Image;
class String;
class Class;
} // namespace managed
namespace QuarnEngine
{
class Object;
namespace Networking
{
class QuarnWebRequest;
}
} // namespace QuarnEngine

namespace VelmoraGame
{
// What the utility reaches in components that come later (the framework's audio items, the
// game's follow camera and effect triggers). A null entry is the absent path: not playing,
// nothing stopped, no zoom reset, no limit set.
struct ScriptUtilityHooks
{
    bool (*isAudioPlaying)(managed::Object* playItem) = nullptr;
    void (*stopAudio)(managed::Object* playItem) = nullptr;
    // Sets the field-of-view offset of the game camera component on the camera's game object or
    // one of its parents to 0; false when there is none.
    bool (*resetGameCameraZoom)(QuarnEngine::Object* cameraGameObject) = nullptr;
    void (*setEffectLimit)(int32_t limit) = nullptr;
};
ScriptUtilityHooks& GetScriptUtilityHooks();

class ScriptUtility : public managed::Object
{
    MANAGED_OBJECT(ScriptUtility)
public:
    // Texts the scripts see.
    static const char* const kInstantiateError;   // format: bundle, asset
    static const char* const kDownloadWriteError; // prefix of the logged exception message
    static const char* const kDownloadFailed;     // the callback's text after a failed write
    static const char* const kPathRefused;        // a path outside the allowed folders
    static const char* const kUploadReadError;    // prefix of the logged read failure
    static const char* const kMeasureFormat;      // name, whole milliseconds
    static const char* const kScreenshotFailed;
    static const char* const kPathSeparator;

    static void SetObject(managed::String* key, managed::Object* value);
    static void ClearObject(managed::String* key);
    static managed::Ref<managed::Object> GetObject(managed::String* key);
    static void SetLogFilter(int32_t logType);
    static void InstantiateAsset(managed::String* bundleName, managed::String* assetName, managed::Delegate* callback,
                                 bool mode);
    static void Ping(managed::String* url);
    static void HttpGet(managed::String* url, managed::Delegate* callback);
    static void Download(managed::String* url, managed::String* path, managed::Delegate* callback);
    static bool UploadFile(managed::String* url, managed::String* path, managed::Delegate* callback);
    static float Measure(managed::Delegate* action, managed::String* name, float thresholdMilliseconds);
    static bool IsAudioPlaying(managed::Object* playItem);
    static void StopAudio(managed::Object* playItem);
    static void TakeScreenshot(managed::String* fileName, managed::Delegate* callback, int32_t superSize);
    static void DeleteFile(managed::String* path);
    static void ResetCameraZoom();
    static void SetEffectLimit(int32_t limit);

    // The checked form of a script's file path: true with the absolute path (lexically
    // normalised, links of existing folders resolved) when it lies inside the persistent data,
    // temporary cache or system temporary folder.
    static bool ConfinePath(const std::string& path, std::string& confined);
    // The screenshot's name relative to the persistent data folder (every occurrence of the
    // folder followed by the separator removed).
    static std::string RelativeScreenshotName(const std::string& name);

private:
    ScriptUtility() = delete;
};

// One web operation's coroutine: waits on its request, then calls back once and disposes the
// request (the destructor disposes it when the coroutine was stopped before).
class ScriptWebOperation : public managed::IEnumerator
{
    MANAGED_OBJECT(ScriptWebOperation)
public:
    enum Kind : int32_t
    {
        kPing = 0,
        kGet = 1,
        kDownload = 2,
        kUpload = 3,
    };
    ~ScriptWebOperation() override;

    Kind kind = kPing;
    std::string path;
    managed::Ref<managed::Delegate> callback;
    managed::Ref<QuarnEngine::Networking::QuarnWebRequest> request;

    bool MoveNext() override;
    managed::Ref<managed::Object> get_Current() override { return nullptr; }
    void Reset() override {}

private:
    void Finish();
    void Complete();
};

// The screenshot's wait: until the file exists under the persistent data folder or more than
// one second of game time passed since the request.
class ScriptScreenshotWait : public managed::IEnumerator
{
    MANAGED_OBJECT(ScriptScreenshotWait)
public:
    std::string relativeName;
    std::string fullPath;
    float requestTime = 0.0f;
    managed::Ref<managed::Delegate> callback;
    bool done = false;
    // A file of the name (or a link's target) that was there before the request: it counts as
    // this capture's only once it has changed (written anew: the writer renames a new file over it).
    bool keptOld = false;
    uint64_t oldDevice = 0, oldInode = 0;
    int64_t oldSize = 0, oldModified = 0; // st_mtim in nanoseconds
    // The capture module was seen holding the request (pending or writing it): once it no longer
    // does, the answer is final with no grace.
    bool sawCapturerBusy = false;

    // Keeps the identity of an earlier file of the name, which stays; before the capture request.
    void RememberEarlierFile();
    // A regular file at the path that this capture wrote (not one from before the request).
    bool WrittenByThisCapture() const;

    bool MoveNext() override;
    managed::Ref<managed::Object> get_Current() override { return nullptr; }
    void Reset() override {}
};

// The class records in the game's assembly and the internal calls the Lua wrappers reach
// (with the bootstrap's, from RegisterGameAssembly).
void RegisterScriptUtilityClasses(managed::Image& image);
} // namespace VelmoraGame
