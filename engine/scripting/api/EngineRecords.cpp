#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/Coroutine.h"
#include "engine/scripting/api/FormatHelper.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
const char* const kEmptyAssetNameMessage = "The asset name must not be empty.";

namespace enginerecords_detail
{
void CheckAssetArguments(managed::String* name, managed::TypeObject* type)
{
    if (name == nullptr)
        managed::Raise(managed::NewArgumentNullException("name"));
    if (name->GetLength() == 0)
        managed::RaiseException("System", "ArgumentException", kEmptyAssetNameMessage);
    if (type == nullptr)
        managed::Raise(managed::NewArgumentNullException("type"));
}

managed::Ref<managed::String> ResolutionText(Resolution* self)
{
    return self->ToString();
}
managed::DateTime GetNow()
{
    return EngineClock::get_now();
}
} // namespace enginerecords_detail

managed::Ref<managed::String> Resolution::ToString() const
{
    managed::Ref<managed::Object> w(managed::Box(m_Width).Get()), h(managed::Box(m_Height).Get()),
        r(managed::Box(m_RefreshRate).Get());
    managed::Object* args[3] = {w.Get(), h.Get(), r.Get()};
    return FormatHelper::Format(u"{0}x{1}, {2} Hz", args, 3);
}

managed::Ref<QuarnEngine::Object> ResourceRequest::get_asset() const
{
    static managed::InternalCall<QuarnEngine::Object* (*)(managed::String*, managed::TypeObject*)> load(
        "QuarnEngine.Resources::Load(System.String,System.Type)");
    return managed::Ref<QuarnEngine::Object>(load(m_Path.Get(), m_Type.Get()));
}

bool AsyncOperation::get_isDone()
{
    static managed::InternalCall<bool (*)(AsyncOperation*)> call("QuarnEngine.AsyncOperation::get_isDone()");
    return call(this);
}

float AsyncOperation::get_progress()
{
    static managed::InternalCall<float (*)(AsyncOperation*)> call("QuarnEngine.AsyncOperation::get_progress()");
    return call(this);
}

int32_t AsyncOperation::get_priority()
{
    static managed::InternalCall<int32_t (*)(AsyncOperation*)> call("QuarnEngine.AsyncOperation::get_priority()");
    return call(this);
}

void AsyncOperation::set_priority(int32_t value)
{
    static managed::InternalCall<void (*)(AsyncOperation*, int32_t)> call(
        "QuarnEngine.AsyncOperation::set_priority(System.Int32)");
    call(this, value);
}

bool AsyncOperation::get_allowSceneActivation()
{
    static managed::InternalCall<bool (*)(AsyncOperation*)> call(
        "QuarnEngine.AsyncOperation::get_allowSceneActivation()");
    return call(this);
}

void AsyncOperation::set_allowSceneActivation(bool value)
{
    static managed::InternalCall<void (*)(AsyncOperation*, bool)> call(
        "QuarnEngine.AsyncOperation::set_allowSceneActivation(System.Boolean)");
    call(this, value);
}

void AsyncOperation::Finalize()
{
    static const char kName[] = "QuarnEngine.AsyncOperation::InternalDestroy()";
    // A program without the operation bindings has nothing to give the reference back to.
    if (m_Ptr != nullptr && managed::FindInternalCall(kName) != nullptr)
    {
        static managed::InternalCall<void (*)(AsyncOperation*)> call(kName);
        managed::Ref<managed::Exception> failure;
        try
        {
            call(this);
        }
        catch (const managed::ManagedExceptionThrow& thrown)
        {
            failure = thrown.exception;
        }
        if (failure)
            LogFinaliserReleaseFailure(failure.Get());
    }
    YieldInstruction::Finalize();
}

managed::DateTime EngineClock::Epoch()
{
    return managed::DateTime::FromParts(1970, 1, 1, 0, 0, 0, 0, managed::kDateTimeKindUtc);
}

managed::Ref<QuarnEngine::Object> AssetBundle::LoadFromFile(managed::String* path)
{
    return LoadFromFile(path, 0, 0);
}

managed::Ref<QuarnEngine::Object> AssetBundle::LoadFromFile(managed::String* path, uint32_t crc, uint64_t offset)
{
    static managed::InternalCall<QuarnEngine::Object* (*)(managed::String*, uint32_t, uint64_t)> call(
        "QuarnEngine.AssetBundle::LoadFromFile(System.String,System.UInt32,System.UInt64)");
    return managed::Ref<QuarnEngine::Object>(call(path, crc, offset));
}

managed::Ref<managed::Object> AssetBundle::LoadFromFileAsync(managed::String* path)
{
    return LoadFromFileAsync(path, 0, 0);
}

managed::Ref<managed::Object> AssetBundle::LoadFromFileAsync(managed::String* path, uint32_t crc, uint64_t offset)
{
    static managed::InternalCall<managed::Object* (*)(managed::String*, uint32_t, uint64_t)> call(
        "QuarnEngine.AssetBundle::LoadFromFileAsync(System.String,System.UInt32,System.UInt64)");
    return managed::Ref<managed::Object>(call(path, crc, offset));
}

managed::Ref<QuarnEngine::Object> AssetBundle::LoadFromMemory(managed::Array* bytes)
{
    return LoadFromMemory(bytes, 0);
}

managed::Ref<QuarnEngine::Object> AssetBundle::LoadFromMemory(managed::Array* bytes, uint32_t crc)
{
    static managed::InternalCall<QuarnEngine::Object* (*)(managed::Array*, uint32_t)> call(
        "QuarnEngine.AssetBundle::LoadFromMemory(System.Byte[],System.UInt32)");
    return managed::Ref<QuarnEngine::Object>(call(bytes, crc));
}

managed::Ref<QuarnEngine::Object> AssetBundle::LoadAsset(managed::String* name, managed::TypeObject* type)
{
    enginerecords_detail::CheckAssetArguments(name, type);
    static managed::InternalCall<QuarnEngine::Object* (*)(AssetBundle*, managed::String*, managed::TypeObject*)> call(
        "QuarnEngine.AssetBundle::LoadAsset_Internal(System.String,System.Type)");
    return managed::Ref<QuarnEngine::Object>(call(this, name, type));
}

managed::Ref<managed::Object> AssetBundle::LoadAssetAsync(managed::String* name, managed::TypeObject* type)
{
    enginerecords_detail::CheckAssetArguments(name, type);
    static managed::InternalCall<managed::Object* (*)(AssetBundle*, managed::String*, managed::TypeObject*)> call(
        "QuarnEngine.AssetBundle::LoadAssetAsync_Internal(System.String,System.Type)");
    return managed::Ref<managed::Object>(call(this, name, type));
}

void AssetBundle::Unload(bool unloadAllLoadedObjects)
{
    static managed::InternalCall<void (*)(AssetBundle*, bool)> call("QuarnEngine.AssetBundle::Unload(System.Boolean)");
    call(this, unloadAllLoadedObjects);
}

managed::Ref<managed::Array> AssetBundle::GetAllAssetNames()
{
    static managed::InternalCall<managed::Array* (*)(AssetBundle*)> call("QuarnEngine.AssetBundle::GetAllAssetNames()");
    return managed::Ref<managed::Array>(call(this));
}

void RegisterEngineRecords(managed::Image& image)
{
    namespace d = enginerecords_detail;
    managed::ClassBuilder<Resolution>(image, "QuarnEngine", "Resolution")
        .Field("m_Width", &Resolution::m_Width, managed::kFieldPrivate)
        .Field("m_Height", &Resolution::m_Height, managed::kFieldPrivate)
        .Field("m_RefreshRate", &Resolution::m_RefreshRate, managed::kFieldPrivate)
        .Method("get_width", &Resolution::get_width)
        .Method("get_height", &Resolution::get_height)
        .Method("get_refreshRate", &Resolution::get_refreshRate)
        .SelfMethod("ToString", &d::ResolutionText, managed::kMethodPublic | managed::kMethodVirtual);
    managed::ClassBuilder<IntRange>(image, "QuarnEngine", "IntRange")
        .Field("start", &IntRange::start)
        .Field("length", &IntRange::length)
        .Method("get_end", &IntRange::get_end);

    RegisterYieldInstructions();
    managed::Class* operation = image.FindClass("QuarnEngine", "AsyncOperation");
    if (operation == nullptr)
        operation = managed::ClassBuilder<AsyncOperation>(image, "QuarnEngine", "AsyncOperation")
                        .Parent(YieldInstruction::StaticClass())
                        .Field("m_Ptr", &AsyncOperation::m_Ptr, managed::Corlib().intPtr, managed::kFieldPrivate)
                        .Method("get_isDone", &AsyncOperation::get_isDone)
                        .Method("get_progress", &AsyncOperation::get_progress)
                        .Method("get_priority", &AsyncOperation::get_priority)
                        .Method("set_priority", &AsyncOperation::set_priority)
                        .Method("get_allowSceneActivation", &AsyncOperation::get_allowSceneActivation)
                        .Method("set_allowSceneActivation", &AsyncOperation::set_allowSceneActivation)
                        .Get();
    managed::ClassBuilder<ResourceRequest>(image, "QuarnEngine", "ResourceRequest")
        .Parent(operation)
        .Field("m_Path", &ResourceRequest::m_Path, managed::kFieldPrivate)
        .Field("m_Type", &ResourceRequest::m_Type, managed::kFieldPrivate)
        .Method("get_asset", &ResourceRequest::get_asset);

    if (image.FindClass("QuarnEngine", "Shader") == nullptr)
        managed::ClassBuilder<Shader>(image, "QuarnEngine", "Shader")
            .Parent(RegisterObjectClass())
            .Flags(managed::kClassSealed);

    managed::Class* clock = managed::CreateClass(&image, "QuarnEngine", "EngineClock");
    clock->flags |= managed::kClassAbstract | managed::kClassSealed;
    managed::AddMethod(clock, "get_now", &d::GetNow);
    managed::AddMethod(clock, "get_epoch", &EngineClock::Epoch);

    managed::ClassBuilder<ContextMenu>(image, "QuarnEngine", "ContextMenu")
        .Parent(managed::Corlib().attribute)
        .Flags(managed::kClassSealed)
        .Field("menuItem", &ContextMenu::menuItem)
        .Field("validate", &ContextMenu::validate)
        .Field("priority", &ContextMenu::priority)
        .Constructor<managed::String*>()
        .Constructor<managed::String*, bool>()
        .Constructor<managed::String*, bool, int32_t>();

    managed::ClassBuilder<DrivenPropertyTracker>(image, "QuarnEngine", "DrivenPropertyTracker")
        .Method("Add", &DrivenPropertyTracker::Add)
        .Method("Clear", &DrivenPropertyTracker::Clear)
        .Method("StartRecording", &DrivenPropertyTracker::StartRecording)
        .Method("StopRecording", &DrivenPropertyTracker::StopRecording);

    if (image.FindClass("QuarnEngine", "AssetBundle") == nullptr)
        managed::ClassBuilder<AssetBundle>(image, "QuarnEngine", "AssetBundle")
            .Parent(RegisterObjectClass())
            .Flags(managed::kClassSealed)
            .Method("LoadFromFile", static_cast<managed::Ref<QuarnEngine::Object> (*)(managed::String*)>(
                                        &AssetBundle::LoadFromFile))
            .Method("LoadFromFile",
                    static_cast<managed::Ref<QuarnEngine::Object> (*)(managed::String*, uint32_t, uint64_t)>(
                        &AssetBundle::LoadFromFile))
            .Method("LoadFromFileAsync", static_cast<managed::Ref<managed::Object> (*)(managed::String*)>(
                                             &AssetBundle::LoadFromFileAsync))
            .Method("LoadFromFileAsync",
                    static_cast<managed::Ref<managed::Object> (*)(managed::String*, uint32_t, uint64_t)>(
                        &AssetBundle::LoadFromFileAsync))
            .Method("LoadFromMemory", static_cast<managed::Ref<QuarnEngine::Object> (*)(managed::Array*)>(
                                          &AssetBundle::LoadFromMemory))
            .Method("LoadFromMemory", static_cast<managed::Ref<QuarnEngine::Object> (*)(managed::Array*, uint32_t)>(
                                          &AssetBundle::LoadFromMemory))
            .Method("LoadAsset", &AssetBundle::LoadAsset)
            .Method("LoadAssetAsync", &AssetBundle::LoadAssetAsync)
            .Method("Unload", &AssetBundle::Unload)
            .Method("GetAllAssetNames", &AssetBundle::GetAllAssetNames);
}
} // namespace QuarnEngine
