#pragma once
// The channel agent: the object through which the game reaches the publisher's channel
// services. The configured agent class ("Velmora_ChannelAgent") is created by name from the
// bridge's registry; without one every call goes to a fresh do-nothing DefaultChannelAgent.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmoraios
{
class ChannelAgent;

// Forwards the application's life-cycle events to an agent (agentClass); without one each
// event answers its default. Platform objects (application, options, tokens, activities) are
// opaque here.
class AppDelegateEventListener
{
public:
    virtual ~AppDelegateEventListener() = default;

    static AppDelegateEventListener& getInstance();
    // agentClass = ChannelAgentAccessor::getAgent().
    void setClass();
    std::shared_ptr<ChannelAgent> agentClass() const;
    void setAgentClass(std::shared_ptr<ChannelAgent> agent);

    virtual bool applicationDidFinishLaunchingWithOptions(void* application, void* options);
    virtual void applicationWillResignActive(void* application);
    virtual void applicationDidEnterBackground(void* application);
    virtual void applicationWillEnterForeground(void* application);
    virtual void applicationDidBecomeActive(void* application);
    virtual void applicationWillTerminate(void* application);
    virtual bool applicationContinueUserActivity(void* application, void* activity, void* restorationHandler);
    virtual int applicationSupportedInterfaceOrientationsForWindow(void* application, void* window);
    virtual void applicationDidRegisterForRemoteNotificationsWithDeviceToken(void* application, void* token);
    virtual void applicationDidReceiveLocalNotification(void* application, void* notification);
    virtual void applicationDidReceiveRemoteNotification(void* application, void* userInfo);
    virtual void applicationDidReceiveRemoteNotificationFetchCompletionHandler(void* application, void* userInfo,
                                                                               void* completionHandler);
    virtual void applicationDidFailToRegisterForRemoteNotificationsWithError(void* application, void* error);
    virtual void applicationDidReceiveMemoryWarning(void* application);
    virtual bool applicationOpenURLSourceApplicationAnnotation(void* application, const std::string& url,
                                                               const std::string& sourceApplication, void* annotation);
    virtual bool applicationOpenURLOptions(void* application, const std::string& url, void* options);
    virtual bool applicationHandleOpenURL(void* application, const std::string& url);

private:
    std::shared_ptr<ChannelAgent> m_AgentClass;
};

// Every agent: an event listener that answers the channel operations.
class ChannelAgent : public AppDelegateEventListener
{
public:
    virtual std::optional<std::string> ChannelID() = 0;
    virtual std::optional<std::string> AgentID() = 0;
    virtual std::optional<std::string> InitUrl() = 0;
    virtual void initialize() = 0;
    virtual void login(const std::string& parameter) = 0;
    virtual void logout(const std::string& parameter) = 0;
    virtual void pay(const std::string& payText, const std::string& orderID, const std::string& productID,
                     double amount) = 0;
    virtual void ReportEnterZone(const std::string& json) = 0;
    virtual void ReportCreateRole(const std::string& json) = 0;
    virtual void ReportLoginRole(const std::string& json) = 0;
    virtual void ReportLogoutRole(const std::string& json) = 0;
    virtual void ReportLevelUp(const std::string& json) = 0;
    virtual void OpenUrlWithUrl(const std::string& url) = 0;
    virtual void FacebookActiveWithType(const std::string& type) = 0;
};

// The do-nothing agent; its getters answer the configuration.
class DefaultChannelAgent : public ChannelAgent
{
public:
    std::optional<std::string> ChannelID() override;
    std::optional<std::string> AgentID() override;
    std::optional<std::string> InitUrl() override;
    void initialize() override {}
    void login(const std::string&) override {}
    void logout(const std::string&) override {}
    void pay(const std::string&, const std::string&, const std::string&, double) override {}
    void ReportEnterZone(const std::string&) override {}
    void ReportCreateRole(const std::string&) override {}
    void ReportLoginRole(const std::string&) override {}
    void ReportLogoutRole(const std::string&) override {}
    void ReportLevelUp(const std::string&) override {}
    void OpenUrlWithUrl(const std::string&) override {}
    void FacebookActiveWithType(const std::string&) override {}
};

typedef std::function<std::shared_ptr<ChannelAgent>()> ChannelAgentFactory;

// Agent classes by name: "DefaultChannelAgent" and "LocalChannelAgent" are always there.
class ChannelAgentRegistry
{
public:
    static void Register(const std::string& className, ChannelAgentFactory factory);
    static void Unregister(const std::string& className);
    // Null when no class of that name is known or its factory makes nothing.
    static std::shared_ptr<ChannelAgent> Create(const std::string& className);
};

class ChannelAgentAccessor
{
public:
    // Never null; called on the main thread.
    static std::shared_ptr<ChannelAgent> getAgent();
    // Tests: empties the process-wide slot.
    static void ResetForTesting();
};

// The client's handlers and the entry points an agent reports through (from any thread).
// Slots are guarded: the main thread may set them while an agent's thread reads them, and an
// entry point whose slot is empty does nothing.
class ChannelAgentEvent
{
public:
    typedef std::function<void(bool)> InitCallback;
    typedef std::function<void(const char*)> TextCallback;

    static InitCallback initCallback();
    static void setInitCallback(InitCallback callback);
    static TextCallback loginCallback();
    static void setLoginCallback(TextCallback callback);
    static TextCallback logoutCallback();
    static void setLogoutCallback(TextCallback callback);
    static TextCallback reserveCallback();
    static void setReserveCallback(TextCallback callback);

    static void initialized(bool success);
    // Null text: the handler gets a null pointer.
    static void login(const char* text);
    static void logout(const char* text);
    static void reserve(const char* text);
};
} // namespace velmoraios
