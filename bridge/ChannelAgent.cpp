#include "bridge/ChannelAgent.h"

#include "bridge/BundelHelper.h"
#include "bridge/Splash.h"
#include "platform/pal/PalLog.h"

#include <map>
#include <mutex>

namespace velmoraios
{
namespace channelagent_detail
{
struct Registry
{
    std::mutex mutex;
    std::map<std::string, ChannelAgentFactory> factories;
};

std::shared_ptr<ChannelAgent> MakeLocalChannelAgent(); // LocalChannelAgent.cpp

Registry& GetRegistry()
{
    static Registry* registry = [] {
        Registry* r = new Registry;
        r->factories["DefaultChannelAgent"] = [] { return std::make_shared<DefaultChannelAgent>(); };
        r->factories["LocalChannelAgent"] = [] { return MakeLocalChannelAgent(); };
        return r;
    }();
    return *registry;
}

std::mutex g_AgentMutex;
std::shared_ptr<ChannelAgent> g_Agent;

struct EventSlots
{
    std::mutex mutex;
    ChannelAgentEvent::InitCallback init;
    ChannelAgentEvent::TextCallback login;
    ChannelAgentEvent::TextCallback logout;
    ChannelAgentEvent::TextCallback reserve;
};

EventSlots& GetSlots()
{
    static EventSlots* slots = new EventSlots;
    return *slots;
}

template <typename T>
T ReadSlot(T EventSlots::*slot)
{
    EventSlots& s = GetSlots();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.*slot;
}

template <typename T>
void WriteSlot(T EventSlots::*slot, T value)
{
    EventSlots& s = GetSlots();
    T replaced;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        replaced = std::move(s.*slot);
        s.*slot = std::move(value);
    }
    // The replaced closure is released outside the lock.
}
} // namespace channelagent_detail

// ---- AppDelegateEventListener ----

AppDelegateEventListener& AppDelegateEventListener::getInstance()
{
    static AppDelegateEventListener* instance = [] {
        AppDelegateEventListener* l = new AppDelegateEventListener;
        l->setClass();
        return l;
    }();
    return *instance;
}

void AppDelegateEventListener::setClass()
{
    setAgentClass(ChannelAgentAccessor::getAgent());
}

std::shared_ptr<ChannelAgent> AppDelegateEventListener::agentClass() const
{
    return m_AgentClass;
}

void AppDelegateEventListener::setAgentClass(std::shared_ptr<ChannelAgent> agent)
{
    m_AgentClass = std::move(agent);
}

bool AppDelegateEventListener::applicationDidFinishLaunchingWithOptions(void* application, void* options)
{
    SplashView::getInstance().ShowSplash();
    if (m_AgentClass)
        return m_AgentClass->applicationDidFinishLaunchingWithOptions(application, options);
    return true;
}

#define VELMORAIOS_FORWARD_VOID(call)                                                                                  \
    if (m_AgentClass)                                                                                                  \
        m_AgentClass->call;

void AppDelegateEventListener::applicationWillResignActive(void* a) { VELMORAIOS_FORWARD_VOID(applicationWillResignActive(a)) }
void AppDelegateEventListener::applicationDidEnterBackground(void* a) { VELMORAIOS_FORWARD_VOID(applicationDidEnterBackground(a)) }
void AppDelegateEventListener::applicationWillEnterForeground(void* a) { VELMORAIOS_FORWARD_VOID(applicationWillEnterForeground(a)) }
void AppDelegateEventListener::applicationDidBecomeActive(void* a) { VELMORAIOS_FORWARD_VOID(applicationDidBecomeActive(a)) }
void AppDelegateEventListener::applicationWillTerminate(void* a) { VELMORAIOS_FORWARD_VOID(applicationWillTerminate(a)) }

bool AppDelegateEventListener::applicationContinueUserActivity(void* a, void* activity, void* handler)
{
    return m_AgentClass ? m_AgentClass->applicationContinueUserActivity(a, activity, handler) : true;
}

int AppDelegateEventListener::applicationSupportedInterfaceOrientationsForWindow(void* a, void* window)
{
    return m_AgentClass ? m_AgentClass->applicationSupportedInterfaceOrientationsForWindow(a, window) : 30;
}

void AppDelegateEventListener::applicationDidRegisterForRemoteNotificationsWithDeviceToken(void* a, void* token)
{
    VELMORAIOS_FORWARD_VOID(applicationDidRegisterForRemoteNotificationsWithDeviceToken(a, token))
}

void AppDelegateEventListener::applicationDidReceiveLocalNotification(void* a, void* notification)
{
    VELMORAIOS_FORWARD_VOID(applicationDidReceiveLocalNotification(a, notification))
}

void AppDelegateEventListener::applicationDidReceiveRemoteNotification(void* a, void* userInfo)
{
    VELMORAIOS_FORWARD_VOID(applicationDidReceiveRemoteNotification(a, userInfo))
}

void AppDelegateEventListener::applicationDidReceiveRemoteNotificationFetchCompletionHandler(void* a, void* userInfo,
                                                                                            void* handler)
{
    // Without an agent the completion handler is not called.
    VELMORAIOS_FORWARD_VOID(applicationDidReceiveRemoteNotificationFetchCompletionHandler(a, userInfo, handler))
}

void AppDelegateEventListener::applicationDidFailToRegisterForRemoteNotificationsWithError(void* a, void* error)
{
    VELMORAIOS_FORWARD_VOID(applicationDidFailToRegisterForRemoteNotificationsWithError(a, error))
}

void AppDelegateEventListener::applicationDidReceiveMemoryWarning(void* a)
{
    VELMORAIOS_FORWARD_VOID(applicationDidReceiveMemoryWarning(a))
}

#undef VELMORAIOS_FORWARD_VOID

bool AppDelegateEventListener::applicationOpenURLSourceApplicationAnnotation(void* a, const std::string& url,
                                                                             const std::string& source, void* annotation)
{
    return m_AgentClass ? m_AgentClass->applicationOpenURLSourceApplicationAnnotation(a, url, source, annotation) : true;
}

bool AppDelegateEventListener::applicationOpenURLOptions(void* a, const std::string& url, void* options)
{
    return m_AgentClass ? m_AgentClass->applicationOpenURLOptions(a, url, options) : true;
}

bool AppDelegateEventListener::applicationHandleOpenURL(void* a, const std::string& url)
{
    return m_AgentClass ? m_AgentClass->applicationHandleOpenURL(a, url) : true;
}

// ---- DefaultChannelAgent ----

std::optional<std::string> DefaultChannelAgent::ChannelID()
{
    return BundelHelper::findValue("ChannelID");
}

std::optional<std::string> DefaultChannelAgent::AgentID()
{
    return BundelHelper::findValue("AgentID");
}

std::optional<std::string> DefaultChannelAgent::InitUrl()
{
    return BundelHelper::findValue("Velmora_InitUrl");
}

// ---- registry and accessor ----

void ChannelAgentRegistry::Register(const std::string& className, ChannelAgentFactory factory)
{
    channelagent_detail::Registry& r = channelagent_detail::GetRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.factories[className] = std::move(factory);
}

void ChannelAgentRegistry::Unregister(const std::string& className)
{
    channelagent_detail::Registry& r = channelagent_detail::GetRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.factories.erase(className);
}

std::shared_ptr<ChannelAgent> ChannelAgentRegistry::Create(const std::string& className)
{
    ChannelAgentFactory factory;
    {
        channelagent_detail::Registry& r = channelagent_detail::GetRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.factories.find(className);
        if (it == r.factories.end())
            return nullptr;
        factory = it->second;
    }
    return factory ? factory() : nullptr;
}

std::shared_ptr<ChannelAgent> ChannelAgentAccessor::getAgent()
{
    std::shared_ptr<ChannelAgent> agent;
    {
        std::lock_guard<std::mutex> lock(channelagent_detail::g_AgentMutex);
        agent = channelagent_detail::g_Agent;
    }
    if (!agent)
    {
        std::optional<std::string> className = BundelHelper::findValue("Velmora_ChannelAgent");
        if (!className || !className->empty())
        {
            if (className)
                agent = ChannelAgentRegistry::Create(*className);
            if (agent)
            {
                std::lock_guard<std::mutex> lock(channelagent_detail::g_AgentMutex);
                channelagent_detail::g_Agent = agent;
            }
            else
                pal::Log(pal::LogLevel::kError, "Create ChannelAgent with class: %s failed",
                         className ? className->c_str() : "(null)");
        }
    }
    if (agent)
        return agent;
    return std::make_shared<DefaultChannelAgent>();
}

void ChannelAgentAccessor::ResetForTesting()
{
    std::shared_ptr<ChannelAgent> old;
    std::lock_guard<std::mutex> lock(channelagent_detail::g_AgentMutex);
    old.swap(channelagent_detail::g_Agent);
}

// ---- ChannelAgentEvent ----

ChannelAgentEvent::InitCallback ChannelAgentEvent::initCallback()
{
    return channelagent_detail::ReadSlot(&channelagent_detail::EventSlots::init);
}

void ChannelAgentEvent::setInitCallback(InitCallback callback)
{
    channelagent_detail::WriteSlot(&channelagent_detail::EventSlots::init, std::move(callback));
}

ChannelAgentEvent::TextCallback ChannelAgentEvent::loginCallback()
{
    return channelagent_detail::ReadSlot(&channelagent_detail::EventSlots::login);
}

void ChannelAgentEvent::setLoginCallback(TextCallback callback)
{
    channelagent_detail::WriteSlot(&channelagent_detail::EventSlots::login, std::move(callback));
}

ChannelAgentEvent::TextCallback ChannelAgentEvent::logoutCallback()
{
    return channelagent_detail::ReadSlot(&channelagent_detail::EventSlots::logout);
}

void ChannelAgentEvent::setLogoutCallback(TextCallback callback)
{
    channelagent_detail::WriteSlot(&channelagent_detail::EventSlots::logout, std::move(callback));
}

ChannelAgentEvent::TextCallback ChannelAgentEvent::reserveCallback()
{
    return channelagent_detail::ReadSlot(&channelagent_detail::EventSlots::reserve);
}

void ChannelAgentEvent::setReserveCallback(TextCallback callback)
{
    channelagent_detail::WriteSlot(&channelagent_detail::EventSlots::reserve, std::move(callback));
}

void ChannelAgentEvent::initialized(bool success)
{
    // A copy is called, so a handler may replace its own slot.
    if (InitCallback callback = initCallback())
        callback(success ? true : false);
}

void ChannelAgentEvent::login(const char* text)
{
    if (TextCallback callback = loginCallback())
        callback(text);
}

void ChannelAgentEvent::logout(const char* text)
{
    if (TextCallback callback = logoutCallback())
        callback(text);
}

void ChannelAgentEvent::reserve(const char* text)
{
    if (TextCallback callback = reserveCallback())
        callback(text);
}
} // namespace velmoraios
