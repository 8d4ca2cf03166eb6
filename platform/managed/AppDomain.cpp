// System.AppDomain: one immortal root domain object carrying the UnhandledException event.
#include "platform/managed/AppDomain.h"
#include "engine/core/log/Log.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/TextSupport.h"

namespace managed
{
namespace app_domain_detail
{
Class* g_HandlerClass = nullptr;

AppDomain* MakeDomain()
{
    // Immortal: the runtime's root domain lives as long as the process.
    Ref<AppDomain> d = New<AppDomain>();
    return d.Detach();
}

void LogHandlerFailure(const Exception* e)
{
    Ref<String> text = GetExceptionMessage(e);
    std::string message = "Exception in an UnhandledException handler: " + Utf8Of(ViewOf(text.Get()));
    WriteLogEntry(message.c_str(), 0, __FILE__, __LINE__, kLogModeError, 0, 0, nullptr);
}
} // namespace app_domain_detail

AppDomain* AppDomain::get_CurrentDomain()
{
    static AppDomain* domain = app_domain_detail::MakeDomain();
    return domain;
}

Ref<String> AppDomain::get_FriendlyName() const
{
    Domain* root = GetRootDomain();
    return String::NewUTF8(root != nullptr && root->name != nullptr ? root->name : "");
}

void AppDomain::add_UnhandledException(Delegate* handler)
{
    m_UnhandledException.Add(Ref<Delegate>(handler));
}

void AppDomain::remove_UnhandledException(Delegate* handler)
{
    m_UnhandledException.Remove(Ref<Delegate>(handler));
}

bool AppDomain::ReportUnhandledException(Object* exception, bool isTerminating)
{
    AppDomain* domain = get_CurrentDomain();
    Ref<Delegate> handlers = domain->m_UnhandledException.Get();
    if (!handlers)
        return false;
    Ref<UnhandledExceptionEventArgs> args = New<UnhandledExceptionEventArgs>(exception, isTerminating);
    // Each entry on its own, so one failing handler does not silence the others.
    for (int i = 0; i < handlers->GetInvocationCount(); ++i)
    {
        const Delegate::Entry& entry = handlers->GetEntry(i);
        Ref<Delegate> single = Delegate::OfEntry(entry, app_domain_detail::g_HandlerClass);
        void* callArgs[2] = {domain, args.Get()};
        Ref<Exception> error;
        if (single)
            single->Invoke(callArgs, error);
        if (error)
            app_domain_detail::LogHandlerFailure(error.Get());
    }
    return true;
}

Class* AppDomain::HandlerClass()
{
    Corlib();
    return app_domain_detail::g_HandlerClass;
}

void RegisterAppDomain(Image& image)
{
    Class* eventArgs = image.FindClass("System", "EventArgs");
    if (eventArgs == nullptr)
    {
        eventArgs = CreateClass(&image, "System", "EventArgs");
        eventArgs->parent = Corlib().object;
    }
    Class* handler = CreateClass(&image, "System", "UnhandledExceptionEventHandler");
    handler->parent = Corlib().multicastDelegate;
    handler->flags = kClassSealed;
    app_domain_detail::g_HandlerClass = handler;

    ClassBuilder<UnhandledExceptionEventArgs>(image, "System", "UnhandledExceptionEventArgs")
        .Parent(eventArgs)
        .Constructor<Object*, bool>()
        .Method("get_ExceptionObject", &UnhandledExceptionEventArgs::get_ExceptionObject)
        .Method("get_IsTerminating", &UnhandledExceptionEventArgs::get_IsTerminating);

    ClassBuilder<AppDomain> domain(image, "System", "AppDomain");
    domain.Flags(kClassSealed)
        .Method("get_CurrentDomain", &AppDomain::get_CurrentDomain)
        .Method("get_FriendlyName", &AppDomain::get_FriendlyName)
        .Method("add_UnhandledException", &AppDomain::add_UnhandledException)
        .Method("remove_UnhandledException", &AppDomain::remove_UnhandledException);
    for (Method* m : domain.Get()->methods)
        if (m->parameters.size() == 1 && m->parameters[0] == Corlib().multicastDelegate)
            m->parameters[0] = handler;
    // The domain is made by the runtime, never by `new AppDomain()`.
    domain.Get()->factory = nullptr;
}
} // namespace managed
