#include "game/ui/WebImageLoaders.h"

#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/web/scripting/WebDownload.h"
#include "framework/assets/AssetClasses.h"
#include "framework/assets/AssetManager.h"
#include "framework/assets/AssetRequests.h"
#include "framework/ui/components/RawImageBytes.h"
#include "framework/logging/LogChannel.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace webimageloaders_detail
{
typedef managed::Object MObj;
using UICore::UIObjectCalls;

bool Alive(const managed::Object* o)
{
    return o != nullptr && QuarnEngine::ObjectIdentity::IsAlive(static_cast<const QuarnEngine::Object*>(o));
}

std::string Utf8(managed::String* s)
{
    return s != nullptr ? managed::Utf8Of(std::u16string_view(s->GetChars(), size_t(s->GetLength()))) : std::string();
}

managed::Ref<VelmoraRuntime::LogChannel> Channel()
{
    static managed::Ref<VelmoraRuntime::LogChannel> channel =
        VelmoraRuntime::LogChannel::Get(VelmoraGame::RawImageWebLoader::kChannelName);
    return channel;
}

void LogError(const char* format, std::initializer_list<managed::Object*> args)
{
    managed::Ref<managed::Array> list = managed::Array::New(managed::Corlib().object, uint64_t(args.size()));
    int64_t i = 0;
    for (managed::Object* a : args)
        list->SetRef(i++, a);
    managed::Ref<managed::String> text = managed::String::NewUTF8(format);
    if (managed::Ref<VelmoraRuntime::LogChannel> c = Channel())
        c->ErrorFormat(text.Get(), list.Get());
}

// ImageConversion.LoadImage into a new 2 x 2 texture, for bytes whose structure holds as a PNG or
// JPEG. The engine's load answers anything it cannot decode with its error picture and success,
// so a texture of another size than the bytes claim is refused as well.
managed::Ref<QuarnEngine::Texture2D> Decode(managed::Array* bytes)
{
    static managed::InternalCall<bool (*)(MObj*, managed::Array*, bool)> load("QuarnEngine.ImageConversion::LoadImage");
    static managed::InternalCall<int32_t (*)(MObj*)> width("QuarnEngine.Texture::Internal_GetWidth");
    static managed::InternalCall<int32_t (*)(MObj*)> height("QuarnEngine.Texture::Internal_GetHeight");
    if (bytes == nullptr)
        return nullptr;
    const VelmoraRuntime::RawImageBytesInfo info =
        VelmoraRuntime::InspectRawImageBytes(static_cast<const uint8_t*>(bytes->GetData()), size_t(bytes->GetLength()));
    if (!info.ok)
        return nullptr;
    managed::Ref<QuarnEngine::Texture2D> texture = QuarnEngine::Texture2D::Construct(2, 2);
    if (load(texture.Get(), bytes, false) && width(texture.Get()) == info.width && height(texture.Get()) == info.height)
        return texture;
    UIObjectCalls::Destroy(texture.Get());
    return nullptr;
}

managed::Enumerator Download(managed::Ref<managed::String> address, managed::Ref<UICore::RawImage> image,
                             managed::Ref<managed::Delegate> callback)
{
    const std::string url = VelmoraGame::RawImageWebLoader::NormaliseAddress(Utf8(address.Get()));
    managed::Ref<managed::String> urlText = managed::String::NewUTF8(url.c_str());
    managed::Ref<QuarnEngine::WebDownload> www = managed::New<QuarnEngine::WebDownload>(urlText.Get());
    // The request goes however the routine ends (stopped, gone image, error).
    struct Disposer
    {
        QuarnEngine::WebDownload* w;
        ~Disposer() { w->Dispose(); }
    } disposer{www.Get()};
    while (!www->get_isDone())
        co_yield managed::Ref<managed::Object>();
    if (!Alive(image.Get()))
        co_return;
    managed::Ref<managed::String> error = www->get_error();
    if (error && error->GetLength() > 0)
    {
        LogError(VelmoraGame::RawImageWebLoader::kDownloadErrorFormat, {urlText.Get(), error.Get()});
        co_return;
    }
    managed::Ref<managed::Array> bytes = www->get_bytes();
    managed::Ref<QuarnEngine::Texture2D> texture = Decode(bytes.Get());
    if (!texture)
    {
        LogError(VelmoraGame::RawImageWebLoader::kNoTextureFormat, {urlText.Get()});
        co_return;
    }
    managed::Ref<QuarnEngine::Texture> previous = image->GetTexture();
    if (Alive(previous.Get()))
        UIObjectCalls::Destroy(previous.Get());
    image->SetTexture(texture.Get());
    if (!callback)
        managed::ThrowNullReference();
    callback->Call(nullptr);
}

managed::Enumerator LoadChild(managed::Ref<VelmoraGame::AssetChildLoader> self)
{
    static managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(QuarnEngine::RegisterGameObjectClass());
    managed::Ref<VelmoraRuntime::LoadObjectRequest> request = VelmoraRuntime::AssetManager::LoadObject(self->asset, type.Get());
    if (request)
        co_yield managed::Ref<managed::Object>(request.Get());
    managed::Ref<QuarnEngine::Object> loaded = request ? request->GetAsset() : nullptr;
    if (Alive(self.Get()))
        self->Adopt(loaded.Get());
}
} // namespace webimageloaders_detail

namespace VelmoraGame
{
namespace wil = webimageloaders_detail;

const char* const RawImageWebLoader::kChannelName = "RawImageWebLoader";
const char* const RawImageWebLoader::kLocalFilePrefix = "file://";
const char* const RawImageWebLoader::kWebPrefix = "http";
const char* const RawImageWebLoader::kDownloadErrorFormat = "Download of the image {0} failed: {1}";
const char* const RawImageWebLoader::kNoTextureFormat = "The image {0} gave no texture";
const char* const RawImageWebLoader::kExtraArgumentFormat =
    "RawImageWebLoader.LoadRawImage takes an image, an address and a callback; not {0}";

std::string RawImageWebLoader::NormaliseAddress(const std::string& address)
{
    if (address.rfind(kLocalFilePrefix, 0) == 0 || address.rfind(kWebPrefix, 0) == 0)
        return address;
    return std::string(kLocalFilePrefix) + address;
}

void RawImageWebLoader::LoadRawImage(UICore::RawImage* image, managed::String* address, managed::Delegate* callback)
{
    managed::Enumerator routine = wil::Download(managed::Ref<managed::String>(address), managed::Ref<UICore::RawImage>(image),
                                                managed::Ref<managed::Delegate>(callback));
    VelmoraRuntime::Scheduler::RunCoroutine(routine.Get());
}

void RawImageWebLoader::LoadRawImage(UICore::RawImage*, managed::String*, managed::Delegate*, managed::Object* extra)
{
    managed::Ref<managed::Array> args = managed::Array::New(managed::Corlib().object, 1);
    args->SetRef(0, extra);
    managed::Ref<managed::String> format = managed::String::NewUTF8(kExtraArgumentFormat);
    QuarnEngine::Debug::LogErrorFormat(format.Get(), args.Get());
}

void AssetChildLoader::Start()
{
    if (instance || m_Loading)
        return;
    m_Loading = true;
    managed::Enumerator routine = wil::LoadChild(managed::Ref<AssetChildLoader>(this));
    VelmoraRuntime::EngineCalls::StartCoroutine(this, routine.Get());
}

void AssetChildLoader::GetInstance(managed::Delegate* callback)
{
    if (wil::Alive(instance.Get()))
    {
        void* args[1] = {static_cast<managed::Object*>(instance.Get())};
        if (callback != nullptr)
            callback->Call(args);
        return;
    }
    pending = managed::Ref<managed::Delegate>(callback);
}

void AssetChildLoader::Adopt(QuarnEngine::Object* loaded)
{
    m_Loading = false;
    managed::Ref<QuarnEngine::GameObject> go = wil::UIObjectCalls::GameObjectOf(this);
    managed::Ref<QuarnEngine::Transform> parent = go ? wil::UIObjectCalls::TransformOf(go.Get()) : nullptr;
    // Not a game object: the engine's instantiation reports it, and nobody is answered.
    managed::Ref<QuarnEngine::Object> made =
        wil::UIObjectCalls::CloneWithParent(dynamic_cast<QuarnEngine::GameObject*>(loaded), parent.Get(), false);
    instance = managed::Ref<QuarnEngine::GameObject>(dynamic_cast<QuarnEngine::GameObject*>(made.Get()));
    if (!instance)
        return;
    managed::Ref<managed::Delegate> call = pending;
    pending = nullptr;
    if (call)
    {
        void* args[1] = {static_cast<managed::Object*>(instance.Get())};
        call->Call(args);
    }
}

void RegisterWebImageLoaderClasses(managed::Image& image)
{
    managed::ClassBuilder<AssetChildLoader>(image, gamenames::kGameNamespace, "AssetChildLoader")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Field("asset", &AssetChildLoader::asset, VelmoraRuntime::RegisterAssetClasses(), managed::kFieldPublic)
        .Method("Start", &AssetChildLoader::Start);
    using wil::MObj;
    managed::RegisterTypedInternalCall("Velmora.Game.RawImageWebLoader::LoadRawImage",
                                       +[](MObj* image, managed::String* address, managed::Ref<managed::Delegate> callback) {
                                           RawImageWebLoader::LoadRawImage(dynamic_cast<UICore::RawImage*>(image), address,
                                                                           callback.Get());
                                       });
    managed::RegisterTypedInternalCall(
        "Velmora.Game.RawImageWebLoader::LoadRawImageWithExtra",
        +[](MObj* image, managed::String* address, managed::Ref<managed::Delegate> callback, MObj* extra) {
            RawImageWebLoader::LoadRawImage(dynamic_cast<UICore::RawImage*>(image), address, callback.Get(), extra);
        });
    managed::RegisterTypedInternalCall("Velmora.Game.AssetChildLoader::get_asset", +[](MObj* self, VelmoraRuntime::AssetID* out) {
        auto* l = dynamic_cast<AssetChildLoader*>(self);
        if (l == nullptr || out == nullptr)
            managed::ThrowNullReference();
        *out = l->asset;
    });
    managed::RegisterTypedInternalCall("Velmora.Game.AssetChildLoader::set_asset", +[](MObj* self, const VelmoraRuntime::AssetID* id) {
        auto* l = dynamic_cast<AssetChildLoader*>(self);
        if (l == nullptr || id == nullptr)
            managed::ThrowNullReference();
        l->asset = *id;
    });
    managed::RegisterTypedInternalCall("Velmora.Game.AssetChildLoader::GetInstance",
                                       +[](MObj* self, managed::Ref<managed::Delegate> callback) {
                                           auto* l = dynamic_cast<AssetChildLoader*>(self);
                                           if (l == nullptr)
                                               managed::ThrowNullReference();
                                           l->GetInstance(callback.Get());
                                       });
}
} // namespace VelmoraGame
