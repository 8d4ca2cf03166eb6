// Conversions of the framework lists (see the header).
#include "lua/bind/FrameworkBindSupport.h"

#include <utility>
#include "engine/core/utility/CommandLine.h"
#include "engine/scripting/api/Component.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "framework/assets/AssetID.h"
#include "framework/assets/AssetManager.h"
#include "framework/assets/RemoteIndex.h"
#include "platform/managed/Boxed.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraLua
{
namespace frameworkbind_detail
{
const char kEmptyAssetName[] = "The asset name must not be empty.";

// Calls the delegate; its failure goes on to the caller.
void Call(const managed::Ref<managed::Delegate>& callback, void** args)
{
    managed::Ref<managed::Exception> error;
    callback->Invoke(args, error);
    if (error)
        managed::Raise(error);
}

struct Registration
{
    managed::Ref<managed::Delegate> callback;
    int32_t id;
};
typedef std::vector<Registration> Registrations;
Registrations& Started()
{
    static Registrations* list = new Registrations();
    return *list;
}
Registrations& Finished()
{
    static Registrations* list = new Registrations();
    return *list;
}

// The last registration of an equal delegate, removed; -1 when there is none.
int32_t TakeLast(Registrations& list, managed::Delegate* callback)
{
    for (size_t i = list.size(); i-- > 0;)
        if (managed::ObjectEquals(list[i].callback.Get(), callback))
        {
            int32_t id = list[i].id;
            list.erase(list.begin() + ptrdiff_t(i));
            return id;
        }
    return -1;
}
} // namespace frameworkbind_detail

std::string FrameworkBind::Name(const managed::String* text, const char* parameter)
{
    if (text == nullptr)
        managed::Raise(managed::NewArgumentNullException(parameter));
    return managed::Utf8Of(managed::ViewOf(text));
}

std::string FrameworkBind::TextOrEmpty(const managed::String* text)
{
    return text == nullptr ? std::string() : managed::Utf8Of(managed::ViewOf(text));
}

managed::Ref<managed::String> FrameworkBind::Text(const std::string& text)
{
    return managed::String::NewUTF8(text.c_str(), text.size());
}

managed::Ref<managed::Array> FrameworkBind::Strings(const std::vector<std::string>& items)
{
    managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().string, items.size());
    for (size_t i = 0; i < items.size(); ++i)
        a->SetRef(int64_t(i), Text(items[i]).Get());
    return a;
}

managed::Ref<managed::Array> FrameworkBind::CommandLineArgs()
{
    std::vector<std::string> items;
    for (const core::string& arg : GetCommandLineArguments())
        items.emplace_back(arg.c_str());
    return Strings(items);
}

std::vector<std::string> FrameworkBind::StringList(const managed::Array* items)
{
    std::vector<std::string> out;
    if (items == nullptr)
        return out;
    const uint64_t n = items->GetLength();
    out.reserve(n);
    for (uint64_t i = 0; i < n; ++i)
        out.push_back(TextOrEmpty(static_cast<const managed::String*>(items->GetRef(int64_t(i)))));
    return out;
}

managed::TypeObject* FrameworkBind::TypeOf(managed::Object* type)
{
    if (type == nullptr)
        managed::Raise(managed::NewArgumentNullException("type"));
    return static_cast<managed::TypeObject*>(type);
}

std::string FrameworkBind::AssetName(const managed::String* name, const char* parameter)
{
    std::string text = Name(name, parameter);
    if (text.empty())
        managed::RaiseException("System", "ArgumentException", frameworkbind_detail::kEmptyAssetName);
    return text;
}

const VelmoraRuntime::AssetID& FrameworkBind::CheckedId(const VelmoraRuntime::AssetID& id)
{
    AssetName(id.AssetName.Get(), "AssetName");
    return id;
}

std::function<void(QuarnEngine::Object*)> FrameworkBind::ObjectCallback(managed::Delegate* callback)
{
    managed::Ref<managed::Delegate> d(callback);
    return [d](QuarnEngine::Object* asset) {
        if (!d)
            return;
        void* args[] = {static_cast<managed::Object*>(asset)};
        frameworkbind_detail::Call(d, args);
    };
}

std::function<void(QuarnEngine::Object*)> FrameworkBind::RequiredObjectCallback(managed::Delegate* callback)
{
    if (callback == nullptr)
        return nullptr;
    return ObjectCallback(callback);
}

std::function<void(const std::string&)> FrameworkBind::TextCallback(managed::Delegate* callback)
{
    managed::Ref<managed::Delegate> d(callback);
    return [d](const std::string& text) {
        if (!d)
            return;
        managed::Ref<managed::String> s = Text(text);
        void* args[] = {s.Get()};
        frameworkbind_detail::Call(d, args);
    };
}

std::function<void()> FrameworkBind::Callback(managed::Delegate* callback)
{
    managed::Ref<managed::Delegate> d(callback);
    return [d]() {
        if (d)
            frameworkbind_detail::Call(d, nullptr);
    };
}

std::function<void(float)> FrameworkBind::ProgressCallback(managed::Delegate* callback)
{
    if (callback == nullptr)
        return nullptr;
    managed::Ref<managed::Delegate> d(callback);
    return [d](float progress) {
        void* args[] = {&progress};
        frameworkbind_detail::Call(d, args);
    };
}

std::function<void(float, int32_t, int32_t, int32_t)> FrameworkBind::DownloadProgress(managed::Delegate* callback)
{
    // No callback: no function, so the download helper adds no frame listener for it.
    if (callback == nullptr)
        return nullptr;
    managed::Ref<managed::Delegate> d(callback);
    return [d](float progress, int32_t speed, int32_t bytes, int32_t fourth) {
        void* args[] = {&progress, &speed, &bytes, &fourth};
        frameworkbind_detail::Call(d, args);
    };
}

std::function<void(const std::string&, VelmoraRuntime::RemoteIndex*)> FrameworkBind::IndexCallback(
    managed::Delegate* callback)
{
    managed::Ref<managed::Delegate> d(callback);
    return [d](const std::string& error, VelmoraRuntime::RemoteIndex* index) {
        if (!d)
            return;
        managed::Ref<managed::String> s = Text(error);
        void* args[] = {s.Get(), static_cast<managed::Object*>(index)};
        frameworkbind_detail::Call(d, args);
    };
}

void FrameworkBind::AddDownloadStarted(managed::Delegate* callback)
{
    if (callback == nullptr)
        return;
    std::function<void(const std::string&)> call = TextCallback(callback);
    int32_t id = VelmoraRuntime::AssetManager::AddDownloadStarted(call);
    frameworkbind_detail::Started().push_back({managed::Ref<managed::Delegate>(callback), id});
}

void FrameworkBind::RemoveDownloadStarted(managed::Delegate* callback)
{
    int32_t id = frameworkbind_detail::TakeLast(frameworkbind_detail::Started(), callback);
    if (id >= 0)
        VelmoraRuntime::AssetManager::RemoveDownloadStarted(id);
}

void FrameworkBind::AddDownloadFinished(managed::Delegate* callback)
{
    if (callback == nullptr)
        return;
    std::function<void(const std::string&)> call = TextCallback(callback);
    int32_t id = VelmoraRuntime::AssetManager::AddDownloadFinished(call);
    frameworkbind_detail::Finished().push_back({managed::Ref<managed::Delegate>(callback), id});
}

void FrameworkBind::RemoveDownloadFinished(managed::Delegate* callback)
{
    int32_t id = frameworkbind_detail::TakeLast(frameworkbind_detail::Finished(), callback);
    if (id >= 0)
        VelmoraRuntime::AssetManager::RemoveDownloadFinished(id);
}

QuarnEngine::Object* FrameworkBind::ParentObject(QuarnEngine::Object* parent)
{
    if (parent == nullptr)
        return nullptr;
    managed::Class* component = QuarnEngine::RegisterComponentClass();
    if (parent->GetClass() == nullptr || !parent->GetClass()->IsSubclassOf(component))
        return parent;
    static managed::InternalCall<managed::Object* (*)(const managed::Object*)> gameObjectOf(
        "QuarnEngine.Component::get_gameObject");
    return static_cast<QuarnEngine::Object*>(gameObjectOf(parent));
}

managed::Ref<AssetResetWait> AssetResetWait::Start()
{
    return managed::New<AssetResetWait>(VelmoraRuntime::AssetManager::Reset().Get());
}
} // namespace VelmoraLua
