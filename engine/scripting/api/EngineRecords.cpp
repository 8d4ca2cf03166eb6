#include "engine/scripting/api/EngineRecords.h"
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

managed::DateTime EngineClock::Epoch()
{
    return managed::DateTime::FromParts(1970, 1, 1, 0, 0, 0, 0, managed::kDateTimeKindUtc);
}

managed::Ref<QuarnEngine::Object> AssetBundle::LoadFromFile(managed::String* path)
{
    static managed::InternalCall<QuarnEngine::Object* (*)(managed::String*, uint32_t, uint64_t)> call(
        "QuarnEngine.AssetBundle::LoadFromFile(System.String,System.UInt32,System.UInt64)");
    return managed::Ref<QuarnEngine::Object>(call(path, 0, 0));
}

managed::Ref<managed::Object> AssetBundle::LoadFromFileAsync(managed::String* path)
{
    static managed::InternalCall<managed::Object* (*)(managed::String*, uint32_t, uint64_t)> call(
        "QuarnEngine.AssetBundle::LoadFromFileAsync(System.String,System.UInt32,System.UInt64)");
    return managed::Ref<managed::Object>(call(path, 0, 0));
}

managed::Ref<QuarnEngine::Object> AssetBundle::LoadFromMemory(managed::Array* bytes)
{
    static managed::InternalCall<QuarnEngine::Object* (*)(managed::Array*, uint32_t)> call(
        "QuarnEngine.AssetBundle::LoadFromMemory(System.Byte[],System.UInt32)");
    return managed::Ref<QuarnEngine::Object>(call(bytes, 0));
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
            .Method("LoadFromFile", &AssetBundle::LoadFromFile)
            .Method("LoadFromFileAsync", &AssetBundle::LoadFromFileAsync)
            .Method("LoadFromMemory", &AssetBundle::LoadFromMemory)
            .Method("LoadAsset", &AssetBundle::LoadAsset)
            .Method("LoadAssetAsync", &AssetBundle::LoadAssetAsync);
}
} // namespace QuarnEngine
