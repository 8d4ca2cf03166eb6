#include "framework/assets/WebTextRequest.h"

#include "engine/web/scripting/ManagedWebRequest.h"
#include "platform/managed/Format.h"

namespace VelmoraRuntime
{
namespace
{
std::string WebTextUtf8(const managed::Ref<managed::String>& s)
{
    return s ? managed::Utf8Of(managed::ViewOf(s.Get())) : std::string();
}
} // namespace

WebTextRequest::WebTextRequest(WebTextOwner* owner) : m_Owner(owner) {}

WebTextRequest::WebTextRequest(WebTextOwner* owner, managed::Ref<QuarnEngine::Networking::QuarnWebRequest> request)
    : m_Owner(owner), m_Request(std::move(request))
{
}

managed::Ref<WebTextRequest> WebTextRequest::Download(WebTextOwner* owner, const std::string& url)
{
    if (owner == nullptr || owner->IsLoaded())
        return managed::New<WebTextRequest>(owner);
    managed::Ref<managed::String> text = managed::String::NewUTF8(url.c_str());
    managed::Ref<QuarnEngine::Networking::QuarnWebRequest> web = QuarnEngine::Networking::QuarnWebRequest::Get(text.Get());
    web->BeginSend();
    return managed::New<WebTextRequest>(owner, web);
}

WebTextRequest::~WebTextRequest() { Dispose(); }

bool WebTextRequest::HasWebRequest() const { return bool(m_Request); }

void WebTextRequest::Dispose()
{
    if (m_Request)
    {
        m_Request->Dispose();
        m_Request = nullptr;
    }
}

bool WebTextRequest::KeepWaiting()
{
    if (m_Owner == nullptr || m_Owner->IsLoaded())
        return false;
    if (!m_Request)
        return false; // already answered (or disposed): never wait on nothing
    QuarnEngine::Networking::QuarnWebRequest* web = m_Request.Get();
    if (!web->get_isDone())
        return true;
    const int64_t code = web->get_responseCode();
    if (web->get_isNetworkError())
        m_Error = WebTextUtf8(web->get_error());
    else if (!web->get_isHttpError() && code >= 0 && code < 400)
    {
        managed::Ref<QuarnEngine::Networking::DownloadHandler> handler = web->get_downloadHandler();
        std::string text = handler ? WebTextUtf8(handler->get_text()) : std::string();
        Dispose();
        if (!m_Owner->ParseText(text))
            m_Error = m_Owner->ParseErrorText();
        return false;
    }
    else
        m_Error = kHttpErrorFormat + std::to_string(code);
    if (m_Error.empty())
        m_Error = kHttpErrorFormat + std::to_string(code);
    Dispose();
    return false;
}
} // namespace VelmoraRuntime
