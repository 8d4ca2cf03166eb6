#include "Classes/Quarn/WebRequestTransportSetup.h"

#include "Classes/Quarn/WWWConnection.h"
#include "engine/webrequest/WebRequestPlatform.h"

namespace webrequesttransportsetup_detail
{
void* MakeHeaderDictionary(int32_t count)
{
    return QuarnMakeHeaderDictionary(count);
}
void SetHeaderValue(void* dictionary, const core::string& name, const core::string& value)
{
    QuarnSetHeaderValue(static_cast<QuarnWWWHeaderDictionary*>(dictionary), name, value);
}
void ReleaseHeaderDictionary(void* dictionary)
{
    QuarnReleaseHeaderDictionary(static_cast<QuarnWWWHeaderDictionary*>(dictionary));
}
void* CreateConnection(void* transport, const char* method, const void* headers, const char* url)
{
    return QuarnWWWCreateConnection(transport, method, static_cast<const QuarnWWWHeaderDictionary*>(headers), url);
}
void StartConnection(void* connection, const void* body, uint32_t bodyLength, uint8_t blocking, uint64_t timeout)
{
    QuarnWWWStartConnection(static_cast<QuarnWWWConnectionDelegate*>(connection), body, bodyLength, blocking, timeout);
}
void WaitForConnection(void* connection)
{
    QuarnWWWWaitForConnection(static_cast<QuarnWWWConnectionDelegate*>(connection));
}
void CancelConnection(void* connection)
{
    QuarnWWWCancelConnection(static_cast<QuarnWWWConnectionDelegate*>(connection));
}
void DestroyConnection(void* connection)
{
    QuarnWWWDestroyConnection(static_cast<QuarnWWWConnectionDelegate*>(connection));
}

QuarnWWWTransportHooks g_Hooks;
} // namespace webrequesttransportsetup_detail

void QuarnInstallWebRequestTransport()
{
    namespace d = webrequesttransportsetup_detail;
    static const WebRequestPlatformCalls calls = {&d::MakeHeaderDictionary, &d::SetHeaderValue,
                                                  &d::ReleaseHeaderDictionary, &d::CreateConnection,
                                                  &d::StartConnection,   &d::WaitForConnection,
                                                  &d::CancelConnection,  &d::DestroyConnection};
    SetWebRequestPlatformCalls(&calls);
    const WebRequestTransportHooks& hooks = GetWebRequestTransportHooks();
    d::g_Hooks.OnResponse = hooks.OnResponse;
    d::g_Hooks.OnHttpErrorStatus = hooks.OnHttpErrorStatus;
    d::g_Hooks.OnFailure = hooks.OnFailure;
    d::g_Hooks.OnReceivedData = hooks.OnReceivedData;
    d::g_Hooks.OnSentBodyData = hooks.OnSentBodyData;
    d::g_Hooks.OnConnectionEnded = hooks.OnConnectionEnded;
    QuarnSetWWWTransportHooks(&d::g_Hooks);
}
