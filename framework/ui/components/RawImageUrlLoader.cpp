#include "framework/ui/components/RawImageUrlLoader.h"

#include <cstring>
#include <fstream>
#include <string>
#include "engine/scripting/api/ConditionalYield.h"
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/core/UILog.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/web/scripting/ManagedWebRequest.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/ui/UIBindCalls.h"
#include "framework/ui/VariableBinds.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace rawimageurl_detail
{
const int32_t kRGB24 = 3, kRGBA32 = 4, kWrapClamp = 1;

std::string Utf8(const managed::String* s) { return s != nullptr ? managed::Utf8Of(managed::ViewOf(s)) : std::string(); }
bool EmptyText(const managed::String* s) { return s == nullptr || s->GetLength() == 0; }
bool SameText(const managed::String* a, const managed::String* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return managed::ViewOf(a) == managed::ViewOf(b);
}

// Waits while the request runs.
class DownloadWait : public QuarnEngine::ConditionalYield
{
    MANAGED_OBJECT(DownloadWait)
public:
    explicit DownloadWait(QuarnEngine::Networking::QuarnWebRequest* request) : m_Request(request) {}
    bool KeepWaiting() override { return !m_Request->get_isDone(); }

private:
    managed::Ref<QuarnEngine::Networking::QuarnWebRequest> m_Request;
};

managed::Enumerator Download(managed::Ref<managed::String> url, managed::Ref<RawImageUrlLoader> loader)
{
    namespace net = QuarnEngine::Networking;
    managed::Ref<net::QuarnWebRequest> request = net::QuarnWebRequest::Get(url.Get());
    // Not kept readable: the picture only goes to the screen.
    request->set_downloadHandler(managed::New<net::DownloadHandlerTexture>(false).Get());
    request->BeginSend();
    if (!request->get_isDone())
        co_yield managed::Ref<managed::Object>(managed::New<DownloadWait>(request.Get()).Get());
    loader->DownloadFinished();
    // A transport failure or an HTTP error status (whose body is an error page, not the picture)
    // is logged; when the loader still wants this text its image is emptied.
    if (request->get_isNetworkError() || request->get_isHttpError())
    {
        const std::string why = request->get_isNetworkError() ? Utf8(request->get_error().Get())
                                                              : "HTTP status " + std::to_string(request->get_responseCode());
        managed::Ref<managed::String> line =
            managed::String::NewUTF8(("RawImageUrlLoader download of " + Utf8(url.Get()) + " failed: " + why).c_str());
        QuarnEngine::Debug::LogError(line.Get());
        request->Dispose();
        if (UIBindCalls::IsAlive(loader.Get()))
            loader->OnDownloaded(url.Get(), nullptr, true);
        co_return;
    }
    if (!UIBindCalls::IsAlive(loader.Get()) || !SameText(loader->Url.Get(), url.Get()))
    {
        request->Dispose();
        co_return;
    }
    managed::Ref<QuarnEngine::Object> texture = net::DownloadHandlerTexture::ContentOf(request.Get());
    RawImageBytesInfo info;
    managed::Ref<net::DownloadHandler> handler = request->get_downloadHandler();
    managed::Ref<managed::Array> body = handler ? handler->ReadData() : nullptr;
    if (body)
        info = InspectRawImageBytes(body->Data<uint8_t>(), size_t(body->GetLength()));
    // Bytes no decoder reads give no texture; those are refused and logged like a wrong one.
    texture = loader->Checked(texture.Get(), info, "the download of " + Utf8(url.Get()));
    request->Dispose();
    loader->OnDownloaded(url.Get(), texture.Get(), true);
}

bool DecodeInto(QuarnEngine::Object* texture, const std::vector<uint8_t>& bytes)
{
    static managed::InternalCall<bool (*)(managed::Object*, managed::Array*, bool)> load(
        "QuarnEngine.ImageConversion::LoadImage");
    managed::Ref<managed::Array> data = managed::Array::New(managed::Corlib().byte, int64_t(bytes.size()));
    if (!bytes.empty())
        std::copy(bytes.begin(), bytes.end(), data->Data<uint8_t>());
    return load(texture, data.Get(), true);
}

void SetClamp(QuarnEngine::Object* texture)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t)> wrap("QuarnEngine.Texture::set_wrapMode");
    wrap(texture, kWrapClamp);
}
} // namespace rawimageurl_detail

const char* const RawImageUrlLoader::kWebMarker = "://";

QuarnEngine::Object* RawImageUrlLoader::Checked(QuarnEngine::Object* texture, const RawImageBytesInfo& info,
                                                const std::string& what)
{
    auto* tex = dynamic_cast<QuarnEngine::Texture*>(texture);
    if (tex != nullptr && info.ok && UICore::UITextureAccess::GetWidth(tex) == info.width &&
        UICore::UITextureAccess::GetHeight(tex) == info.height)
        return texture;
    UICore::UILog::Error(("RawImageUrlLoader: " + what + " is not a picture it can show").c_str(), this);
    if (texture != nullptr && UIBindCalls::IsAlive(texture))
        UICore::UIObjectCalls::DestroyImmediate(texture);
    return nullptr;
}

int32_t RawImageFormatFor(const uint8_t* bytes, size_t size)
{
    if (bytes == nullptr || size < 4)
        return rawimageurl_detail::kRGB24;
    return bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G' ? rawimageurl_detail::kRGBA32 : rawimageurl_detail::kRGB24;
}

UICore::RawImage* RawImageUrlLoader::FindImage()
{
    if (!Image)
        Image = QuarnEngine::ComponentLookups::GetComponent<UICore::RawImage>(this);
    return UIBindCalls::IsAlive(Image.Get()) ? Image.Get() : nullptr;
}

void RawImageUrlLoader::SetUrl(managed::String* url)
{
    if (rawimageurl_detail::SameText(Url.Get(), url))
        return;
    Url = url;
    if (!rawimageurl_detail::EmptyText(url))
        Load(url);
}

void RawImageUrlLoader::SetUrlUtf8(const char* url)
{
    managed::Ref<managed::String> text = url != nullptr ? managed::String::NewUTF8(url) : nullptr;
    SetUrl(text.Get());
}

void RawImageUrlLoader::Awake() { FindImage(); }

void RawImageUrlLoader::OnEnable()
{
    UICore::RawImage* image = FindImage();
    if (image == nullptr || image->GetTexture())
        return;
    // The picture made for this Url before the image was cleared is shown again, not loaded
    // (or downloaded) once more.
    if (m_Made && UIBindCalls::IsAlive(m_Made.Get()) && rawimageurl_detail::SameText(m_MadeFor.Get(), Url.Get()))
    {
        Apply(m_Made.Get(), true);
        return;
    }
    if (!rawimageurl_detail::EmptyText(Url.Get()))
        Load(Url.Get());
    else if (AutoShow)
        UIBindCalls::SetEnabled(image, false);
}

void RawImageUrlLoader::OnDisable()
{
    if (UICore::RawImage* image = FindImage())
        image->SetTexture(nullptr);
}

void RawImageUrlLoader::OnDestroy()
{
    if (UICore::RawImage* image = FindImage())
        image->SetTexture(nullptr);
    Replace(nullptr);
}

void RawImageUrlLoader::Replace(QuarnEngine::Object* texture)
{
    if (m_Made && m_Made.Get() != texture && UIBindCalls::IsAlive(m_Made.Get()))
        UICore::UIObjectCalls::DestroyImmediate(m_Made.Get());
    if (m_Made.Get() != texture)
        m_MadeFor = nullptr;
    m_Made = texture;
}

void RawImageUrlLoader::Empty()
{
    UICore::RawImage* image = FindImage();
    if (image != nullptr)
    {
        image->SetTexture(nullptr);
        if (AutoShow)
            UIBindCalls::SetEnabled(image, false);
    }
    Replace(nullptr);
}

void RawImageUrlLoader::Load(managed::String* text)
{
    if (managed::ViewOf(text).find(u"://") != std::u16string_view::npos)
    {
        ++m_Pending;
        Scheduler::RunCoroutine(
            rawimageurl_detail::Download(managed::Ref<managed::String>(text), managed::Ref<RawImageUrlLoader>(this)).Get());
        return;
    }
    LoadFile(text);
}

void RawImageUrlLoader::LoadFile(managed::String* text)
{
    const std::string path = rawimageurl_detail::Utf8(text);
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::streamoff size = in ? std::streamoff(in.tellg()) : std::streamoff(-1);
    if (!in || size < 0 || uint64_t(size) > kMaxFileBytes)
    {
        // Logged instead of raised into whoever set Url (a binding, a screen's start-up).
        const std::string why = size > 0 ? "is larger than the loader takes" : "cannot be read";
        UICore::UILog::Error(("RawImageUrlLoader: the file " + path + " " + why).c_str(), this);
        Empty();
        return;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size))
    {
        UICore::UILog::Error(("RawImageUrlLoader: the file " + path + " cannot be read").c_str(), this);
        Empty();
        return;
    }
    const RawImageBytesInfo info = InspectRawImageBytes(bytes.data(), bytes.size());
    if (!info.ok)
    {
        UICore::UILog::Error(("RawImageUrlLoader: the file " + path + " is not a picture it can show").c_str(), this);
        Empty();
        return;
    }
    const int32_t format = RawImageFormatFor(bytes.data(), bytes.size());
    managed::Ref<QuarnEngine::Texture2D> texture = QuarnEngine::Texture2D::Construct(2, 2, format, false);
    const bool decoded = texture && rawimageurl_detail::DecodeInto(texture.Get(), bytes);
    QuarnEngine::Object* shown = decoded ? Checked(texture.Get(), info, "the file " + path) : nullptr;
    if (shown == nullptr)
    {
        if (texture && UIBindCalls::IsAlive(texture.Get()))
            UICore::UIObjectCalls::DestroyImmediate(texture.Get());
        Empty();
        return;
    }
    rawimageurl_detail::SetClamp(shown);
    Apply(shown, true);
    m_MadeFor = managed::Ref<managed::String>(text);
}

void RawImageUrlLoader::OnDownloaded(managed::String* text, QuarnEngine::Object* texture, bool)
{
    if (!rawimageurl_detail::SameText(Url.Get(), text))
    {
        if (texture != nullptr)
            UICore::UIObjectCalls::DestroyImmediate(texture);
        return;
    }
    if (texture == nullptr)
    {
        Empty();
        return;
    }
    Apply(texture, false);
    m_MadeFor = managed::Ref<managed::String>(text);
}

void RawImageUrlLoader::Apply(QuarnEngine::Object* texture, bool)
{
    UICore::RawImage* image = FindImage();
    auto* tex = dynamic_cast<QuarnEngine::Texture*>(texture);
    if (image == nullptr || tex == nullptr)
    {
        if (texture != nullptr)
            UICore::UIObjectCalls::DestroyImmediate(texture);
        return;
    }
    image->SetTexture(tex);
    Replace(texture);
    if (AutoShow)
        UIBindCalls::SetEnabled(image, true);
    if (NativeSize)
        image->SizeToContent();
    if (FitAspect)
    {
        const float w = float(UICore::UITextureAccess::GetWidth(tex)), h = float(UICore::UITextureAccess::GetHeight(tex));
        if (h > 0)
            if (managed::Ref<UICore::AspectRatioFitter> fitter =
                    QuarnEngine::ComponentLookups::GetComponent<UICore::AspectRatioFitter>(image))
                fitter->SetRatio(w / h);
    }
}

namespace rawimageurl_detail
{
QuarnEngine::Object* FindLoader(managed::Object* bind)
{
    managed::Ref<managed::Object> found = UIBindCalls::GetComponentOn(bind, RawImageUrlLoader::StaticClass());
    return dynamic_cast<QuarnEngine::Object*>(found.Get());
}
void SetLoaderUrl(QuarnEngine::Object* loader, managed::String* url)
{
    if (auto* l = dynamic_cast<RawImageUrlLoader*>(loader))
        l->SetUrl(url);
}
} // namespace rawimageurl_detail

void RegisterRawImageUrlLoaderClass()
{
    static bool done = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        managed::ClassBuilder<RawImageUrlLoader>(*image, "VelmoraRuntime", "RawImageUrlLoader")
            .Parent(UICore::UIComponentBase::StaticClass())
            .Field("url", &RawImageUrlLoader::Url, managed::kFieldPrivate)
            .Field("nativeSize", &RawImageUrlLoader::NativeSize, managed::kFieldPrivate)
            .Field("fitAspect", &RawImageUrlLoader::FitAspect, managed::kFieldPrivate)
            .Field("autoShow", &RawImageUrlLoader::AutoShow, managed::kFieldPrivate)
            .Method("get_Url", &RawImageUrlLoader::GetUrl)
            .Method("set_Url", &RawImageUrlLoader::SetUrl);
        managed::ClassBuilder<rawimageurl_detail::DownloadWait>(*image, "VelmoraRuntime", "RawImageUrlDownloadWait")
            .Parent(QuarnEngine::ConditionalYield::StaticClass());
        RawImageURLHooks& hooks = GetRawImageURLHooks();
        hooks.find = &rawimageurl_detail::FindLoader;
        hooks.setURL = &rawimageurl_detail::SetLoaderUrl;
        return true;
    }();
    (void)done;
}
} // namespace VelmoraRuntime
