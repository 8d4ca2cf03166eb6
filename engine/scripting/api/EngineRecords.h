#pragma once
// Small records, attributes and forwarders of the scripting API: Resolution, IntRange,
// ResourceRequest (over the managed AsyncOperation), Shader's engine-made wrapper,
// EngineClock, the ContextMenu attribute, the player's do-nothing DrivenPropertyTracker, and
// the asset bundle loading overloads with their argument checks.
#include <cstdint>
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/YieldInstruction.h"
#include "platform/managed/DateTime.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
struct Resolution
{
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_RefreshRate = 0;
    int32_t get_width() const { return m_Width; }
    int32_t get_height() const { return m_Height; }
    int32_t get_refreshRate() const { return m_RefreshRate; }
    managed::Ref<managed::String> ToString() const;
};

struct IntRange
{
    int32_t start = 0;
    int32_t length = 0;
    int32_t get_end() const { return int32_t(uint32_t(start) + uint32_t(length)); }
};

// The managed asynchronous operation: its native operation pointer, of which it owns one
// reference, given back from the finaliser on the main thread. Created by the engine's load
// calls (unless another group registered it first).
class AsyncOperation : public YieldInstruction
{
    MANAGED_OBJECT(AsyncOperation)
public:
    AsyncOperation() { SetFlags(kFlagReleaseOnMainThread); }
    void* m_Ptr = nullptr;

    bool get_isDone();
    float get_progress();
    int32_t get_priority();
    void set_priority(int32_t value);
    bool get_allowSceneActivation();
    void set_allowSceneActivation(bool value);

protected:
    void Finalize() override;
};

class ResourceRequest : public AsyncOperation
{
    MANAGED_OBJECT(ResourceRequest)
public:
    managed::Ref<managed::String> m_Path;
    managed::Ref<managed::TypeObject> m_Type;
    // "QuarnEngine.Resources::Load(System.String,System.Type)" of the path and type, asked
    // each time the asset is read.
    managed::Ref<QuarnEngine::Object> get_asset() const;
};

class Shader : public Object
{
    MANAGED_OBJECT(Shader)
};

struct EngineClock
{
    static managed::DateTime get_now() { return managed::DateTime::get_Now(); }
    // 1970-01-01 00:00:00, universal time.
    static managed::DateTime Epoch();
};

class ContextMenu : public managed::Object
{
    MANAGED_OBJECT(ContextMenu)
public:
    static const int32_t kDefaultPriority = 1000000;
    explicit ContextMenu(managed::String* itemName = nullptr, bool isValidateFunction = false,
                         int32_t priority = kDefaultPriority)
        : menuItem(itemName), validate(isValidateFunction), priority(priority)
    {
    }
    managed::Ref<managed::String> menuItem;
    bool validate;
    int32_t priority;
};

// Layout components call it freely; in the player every operation does nothing.
struct DrivenPropertyTracker
{
    void Add(Object* driver, Object* rectTransform, int32_t drivenProperties)
    {
        (void)driver, (void)rectTransform, (void)drivenProperties;
    }
    void Clear() {}
    static void StartRecording() {}
    static void StopRecording() {}
};

class AssetBundle : public Object
{
    MANAGED_OBJECT(AssetBundle)
public:
    // Crc 0 (no check), offset 0.
    static managed::Ref<QuarnEngine::Object> LoadFromFile(managed::String* path);
    static managed::Ref<managed::Object> LoadFromFileAsync(managed::String* path);
    static managed::Ref<QuarnEngine::Object> LoadFromMemory(managed::Array* bytes);
    // With the expected CRC-32 of the uncompressed payload (0: no check) and the archive's offset
    // inside the file.
    static managed::Ref<QuarnEngine::Object> LoadFromFile(managed::String* path, uint32_t crc, uint64_t offset = 0);
    static managed::Ref<managed::Object> LoadFromFileAsync(managed::String* path, uint32_t crc, uint64_t offset = 0);
    static managed::Ref<QuarnEngine::Object> LoadFromMemory(managed::Array* bytes, uint32_t crc);
    // Checks in order: null name, empty name, null type; then the internal call.
    managed::Ref<QuarnEngine::Object> LoadAsset(managed::String* name, managed::TypeObject* type);
    managed::Ref<managed::Object> LoadAssetAsync(managed::String* name, managed::TypeObject* type);
    void Unload(bool unloadAllLoadedObjects);
    managed::Ref<managed::Array> GetAllAssetNames();
};

extern const char* const kEmptyAssetNameMessage;

void RegisterEngineRecords(managed::Image& image);
} // namespace QuarnEngine
