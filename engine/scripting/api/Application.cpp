#include "engine/scripting/api/Application.h"
#include <map>
#include <mutex>
#include <string>
#include "engine/scripting/api/EventCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Collections.h"
#include "platform/managed/DelegateBinding.h"
#include "platform/managed/Format.h"

namespace QuarnEngine
{
namespace application_detail
{
managed::Class* g_LogCallbackClass = nullptr;
managed::Class* g_LowMemoryCallbackClass = nullptr;

// The chains live for the process (reachable from these pointers).
DelegateSlot& MainThreadSlot()
{
    static DelegateSlot* slot = new DelegateSlot;
    return *slot;
}
DelegateSlot& ThreadedSlot()
{
    static DelegateSlot* slot = new DelegateSlot;
    return *slot;
}
DelegateSlot& BeforeRenderSlot()
{
    static DelegateSlot* slot = new DelegateSlot;
    return *slot;
}
DelegateSlot& LowMemorySlot()
{
    static DelegateSlot* slot = new DelegateSlot;
    return *slot;
}

// The target of a native low-memory subscriber's delegate: calls the function.
class NativeLowMemoryHandler : public managed::Object
{
    MANAGED_OBJECT(NativeLowMemoryHandler)
public:
    void (*function)() = nullptr;
    void Invoke()
    {
        if (function != nullptr)
            function();
    }
};

// One target per function for the process, so a later unsubscribe names the same entry.
struct NativeLowMemoryTargets
{
    std::mutex lock;
    std::map<void (*)(), managed::Ref<NativeLowMemoryHandler>> targets;
};
NativeLowMemoryTargets& LowMemoryTargets()
{
    static NativeLowMemoryTargets* targets = new NativeLowMemoryTargets;
    return *targets;
}

// The handler delegate of the function; null when the classes are not registered. Without
// `create`, null too when the function never subscribed.
managed::Ref<managed::Delegate> NativeLowMemoryDelegate(void (*function)(), bool create)
{
    if (function == nullptr || g_LowMemoryCallbackClass == nullptr || NativeLowMemoryHandler::StaticClass() == nullptr)
        return nullptr;
    managed::Ref<NativeLowMemoryHandler> target;
    {
        NativeLowMemoryTargets& t = LowMemoryTargets();
        std::lock_guard<std::mutex> hold(t.lock);
        auto it = t.targets.find(function);
        if (it != t.targets.end())
            target = it->second;
        else if (create)
        {
            target = managed::New<NativeLowMemoryHandler>();
            target->function = function;
            t.targets.emplace(function, target);
        }
    }
    if (!target)
        return nullptr;
    return managed::CreateDelegate(g_LowMemoryCallbackClass, managed::Ref<managed::Object>(target.Get()),
                                   managed::FindMethod(NativeLowMemoryHandler::StaticClass(), "Invoke", 0));
}

void SetLogCallbackDefined(bool defined)
{
    static managed::InternalCall<void (*)(bool)> call("QuarnEngine.Application::SetLogCallbackDefined(System.Boolean)");
    call(defined);
}

void InvokeLog(const managed::Ref<managed::Delegate>& chain, managed::String* condition, managed::String* stackTrace,
               int32_t type)
{
    void* args[3] = {condition, stackTrace, &type};
    chain->Call(args);
}

void AppendEscaped(std::u16string& out, const char16_t* chars, int32_t length)
{
    // Escapes first (the backslash before the others), then characters a JavaScript string
    // literal cannot hold are dropped.
    std::u16string text(chars, size_t(length));
    struct Replacement
    {
        std::u16string from, to;
    };
    const Replacement replacements[7] = {
        {u"\\", u"\\\\"}, {u"\"", u"\\\""}, {u"\n", u"\\n"}, {u"\r", u"\\r"}, {std::u16string(1, u'\0'), u""},
        {u"\u2028", u""}, {u"\u2029", u""},
    };
    for (const Replacement& r : replacements)
    {
        std::u16string replaced;
        size_t at = 0;
        for (size_t hit; (hit = text.find(r.from, at)) != std::u16string::npos; at = hit + r.from.size())
            replaced.append(text, at, hit - at).append(r.to);
        replaced.append(text, at, std::u16string::npos);
        text.swap(replaced);
    }
    out.push_back(u'"');
    out.append(text);
    out.push_back(u'"');
}

void AppendLiteral(std::u16string& out, managed::Object* value);

void AppendList(std::u16string& out, managed::Object* value)
{
    out.append(u"[");
    if (auto* list = dynamic_cast<managed::IList*>(value))
    {
        for (int32_t i = 0; i < list->get_Count(); ++i)
        {
            if (i > 0)
                out.append(u",");
            managed::Ref<managed::Object> item = list->GetItemObject(i);
            AppendLiteral(out, item.Get());
        }
    }
    else
    {
        auto* array = static_cast<managed::Array*>(value);
        managed::Class* element = array->GetElementClass();
        for (uint64_t i = 0; i < array->GetLength(); ++i)
        {
            if (i > 0)
                out.append(u",");
            if (element->IsValueType())
            {
                managed::Ref<managed::BoxedValue> item =
                    managed::BoxedValue::New(element, array->ElementAddress(int32_t(i), element->ArrayElementSize()));
                AppendLiteral(out, item.Get());
            }
            else
                AppendLiteral(out, array->GetRef(int64_t(i)));
        }
    }
    out.append(u"]");
}

void AppendLiteral(std::u16string& out, managed::Object* value)
{
    const managed::CorlibClasses& k = managed::Corlib();
    if (value == nullptr)
    {
        out.append(u"null");
        return;
    }
    managed::Class* klass = value->GetClass();
    if (klass == k.string)
    {
        auto* s = static_cast<managed::String*>(value);
        AppendEscaped(out, s->GetChars(), s->GetLength());
        return;
    }
    if (klass == k.int16 || klass == k.int32 || klass == k.int64 || klass == k.uint16 || klass == k.uint32 ||
        klass == k.single || klass == k.doubleType)
    {
        // Boxed values print with the invariant culture: a decimal point, no grouping.
        managed::Ref<managed::String> text = value->ToString();
        out.append(text->GetChars(), size_t(text->GetLength()));
        return;
    }
    if (klass == k.charType)
    {
        char16_t c = managed::Unbox<char16_t>(value);
        if (c == u'"')
            out.append(u"\"\\\"\"");
        else
        {
            out.push_back(u'"');
            out.push_back(c);
            out.push_back(u'"');
        }
        return;
    }
    if (dynamic_cast<managed::IList*>(value) != nullptr || klass->kind == managed::kClassKindArray)
    {
        AppendList(out, value);
        return;
    }
    managed::Ref<managed::String> text = value->ToString();
    AppendLiteral(out, text.Get());
}

void AddChecked(DelegateSlot& slot, const managed::Ref<managed::Delegate>& handler)
{
    slot.Add(handler, LogCallbackClass());
}

int32_t GetStackTraceLogType(int32_t logType)
{
    static managed::InternalCall<int32_t (*)(int32_t)> call(
        "QuarnEngine.Application::GetStackTraceLogType(QuarnEngine.LogType)");
    return call(logType);
}
void SetStackTraceLogType(int32_t logType, int32_t stackTraceType)
{
    static managed::InternalCall<void (*)(int32_t, int32_t)> call(
        "QuarnEngine.Application::SetStackTraceLogType(QuarnEngine.LogType,QuarnEngine.StackTraceLogType)");
    call(logType, stackTraceType);
}
int32_t GetBackgroundLoadingPriority()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.Application::get_backgroundLoadingPriority()");
    return call();
}
void SetBackgroundLoadingPriority(int32_t priority)
{
    static managed::InternalCall<void (*)(int32_t)> call(
        "QuarnEngine.Application::set_backgroundLoadingPriority(QuarnEngine.ThreadPriority)");
    call(priority);
}
int32_t GetInternetReachability()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.Application::get_internetReachability()");
    return call();
}
managed::Ref<managed::Object> RequestUserAuthorization(int32_t mode)
{
    static managed::InternalCall<managed::Object* (*)(int32_t)> call(
        "QuarnEngine.Application::RequestUserAuthorization(QuarnEngine.UserAuthorization)");
    return managed::Ref<managed::Object>(call(mode));
}
bool HasUserAuthorization(int32_t mode)
{
    static managed::InternalCall<bool (*)(int32_t)> call(
        "QuarnEngine.Application::HasUserAuthorization(QuarnEngine.UserAuthorization)");
    return call(mode);
}
void AddLog(managed::Delegate* h)
{
    Application::AddMainThreadLogCallback(managed::Ref<managed::Delegate>(h));
}
void RemoveLog(managed::Delegate* h)
{
    Application::RemoveMainThreadLogCallback(managed::Ref<managed::Delegate>(h));
}
void AddLogThreaded(managed::Delegate* h)
{
    Application::AddThreadedLogCallback(managed::Ref<managed::Delegate>(h));
}
void RemoveLogThreaded(managed::Delegate* h)
{
    Application::RemoveThreadedLogCallback(managed::Ref<managed::Delegate>(h));
}
void AddLowMemory(managed::Delegate* h)
{
    Application::AddLowMemoryEvent(managed::Ref<managed::Delegate>(h));
}
void RemoveLowMemory(managed::Delegate* h)
{
    Application::RemoveLowMemoryEvent(managed::Ref<managed::Delegate>(h));
}
void AddRender(managed::Delegate* h)
{
    Application::AddBeforeRender(managed::Ref<managed::Delegate>(h));
}
void RemoveRender(managed::Delegate* h)
{
    Application::RemoveBeforeRender(managed::Ref<managed::Delegate>(h));
}
} // namespace application_detail

void Application::AddMainThreadLogCallback(const managed::Ref<managed::Delegate>& handler)
{
    application_detail::AddChecked(application_detail::MainThreadSlot(), handler);
    application_detail::SetLogCallbackDefined(true);
}

void Application::RemoveMainThreadLogCallback(const managed::Ref<managed::Delegate>& handler)
{
    application_detail::MainThreadSlot().Remove(handler, LogCallbackClass());
}

void Application::AddThreadedLogCallback(const managed::Ref<managed::Delegate>& handler)
{
    application_detail::AddChecked(application_detail::ThreadedSlot(), handler);
    application_detail::SetLogCallbackDefined(true);
}

void Application::RemoveThreadedLogCallback(const managed::Ref<managed::Delegate>& handler)
{
    application_detail::ThreadedSlot().Remove(handler, LogCallbackClass());
}

void Application::CallLogCallback(managed::String* condition, managed::String* stackTrace, int32_t type,
                                  bool invokedOnMainThread)
{
    if (invokedOnMainThread)
    {
        managed::Ref<managed::Delegate> main = application_detail::MainThreadSlot().Load();
        if (main)
            application_detail::InvokeLog(main, condition, stackTrace, type);
    }
    managed::Ref<managed::Delegate> threaded = application_detail::ThreadedSlot().Load();
    if (threaded)
        application_detail::InvokeLog(threaded, condition, stackTrace, type);
}

void Application::AddBeforeRender(const managed::Ref<managed::Delegate>& handler)
{
    application_detail::BeforeRenderSlot().Add(handler, EventActionClass());
}

void Application::RemoveBeforeRender(const managed::Ref<managed::Delegate>& handler)
{
    application_detail::BeforeRenderSlot().Remove(handler, EventActionClass());
}

void Application::InvokeOnBeforeRender()
{
    managed::Ref<managed::Delegate> chain = application_detail::BeforeRenderSlot().Load();
    if (chain)
        chain->Call(nullptr);
}

void Application::AddLowMemoryEvent(const managed::Ref<managed::Delegate>& handler)
{
    application_detail::LowMemorySlot().Add(handler, LowMemoryCallbackClass());
}

void Application::RemoveLowMemoryEvent(const managed::Ref<managed::Delegate>& handler)
{
    application_detail::LowMemorySlot().Remove(handler, LowMemoryCallbackClass());
}

void Application::CallLowMemory()
{
    managed::Ref<managed::Delegate> chain = application_detail::LowMemorySlot().Load();
    if (chain)
        chain->Call(nullptr);
}

bool Application::SubscribeLowMemory(void (*handler)())
{
    managed::Ref<managed::Delegate> d = application_detail::NativeLowMemoryDelegate(handler, true);
    if (!d)
        return false;
    AddLowMemoryEvent(d);
    return true;
}

bool Application::UnsubscribeLowMemory(void (*handler)())
{
    if (handler == nullptr || LowMemoryCallbackClass() == nullptr)
        return false;
    managed::Ref<managed::Delegate> d = application_detail::NativeLowMemoryDelegate(handler, false);
    if (d)
        RemoveLowMemoryEvent(d);
    return true;
}

managed::Ref<managed::Delegate> Application::LowMemoryEvent()
{
    return application_detail::LowMemorySlot().Load();
}

managed::Ref<managed::Delegate> Application::MainThreadLogCallbacks()
{
    return application_detail::MainThreadSlot().Load();
}

managed::Ref<managed::Delegate> Application::ThreadedLogCallbacks()
{
    return application_detail::ThreadedSlot().Load();
}

managed::Ref<managed::Delegate> Application::BeforeRender()
{
    return application_detail::BeforeRenderSlot().Load();
}

managed::Ref<managed::String> Application::ToScriptLiteral(managed::Object* value)
{
    std::u16string out;
    application_detail::AppendLiteral(out, value);
    return managed::String::NewUTF16(out.data(), int32_t(out.size()));
}

managed::Ref<managed::String> Application::BuildInvocation(managed::String* functionName, managed::Array* arguments)
{
    std::u16string out;
    if (functionName != nullptr)
        out.append(functionName->GetChars(), size_t(functionName->GetLength()));
    out.append(u"(");
    if (arguments == nullptr)
        managed::ThrowNullReference();
    managed::Class* element = arguments->GetElementClass();
    for (uint64_t i = 0; i < arguments->GetLength(); ++i)
    {
        if (i > 0)
            out.append(u",");
        if (element->IsValueType())
        {
            managed::Ref<managed::BoxedValue> item =
                managed::BoxedValue::New(element, arguments->ElementAddress(int32_t(i), element->ArrayElementSize()));
            application_detail::AppendLiteral(out, item.Get());
        }
        else
            application_detail::AppendLiteral(out, arguments->GetRef(int64_t(i)));
    }
    out.append(u")");
    out.append(u";");
    return managed::String::NewUTF16(out.data(), int32_t(out.size()));
}

void Application::ExternalCall(managed::String* functionName, managed::Array* arguments)
{
    managed::Ref<managed::String> text = BuildInvocation(functionName, arguments);
    static managed::InternalCall<void (*)(managed::String*)> call(
        "QuarnEngine.Application::Internal_ExternalCall(System.String)");
    call(text.Get());
}

managed::Class* LogCallbackClass()
{
    return application_detail::g_LogCallbackClass;
}

managed::Class* LowMemoryCallbackClass()
{
    return application_detail::g_LowMemoryCallbackClass;
}

void RegisterApplication(managed::Image& image)
{
    namespace d = application_detail;
    managed::Class* application = image.FindClass("QuarnEngine", "Application");
    if (application == nullptr)
    {
        application = managed::CreateClass(&image, "QuarnEngine", "Application");
        application->flags |= managed::kClassSealed;
    }
    managed::Class* logType = image.FindClass("QuarnEngine", "LogType");
    managed::Class* parameters[3] = {managed::Corlib().string, managed::Corlib().string,
                                     logType != nullptr ? logType : managed::Corlib().int32};
    managed::Class* callback =
        managed::DefineDelegateType(&image, "QuarnEngine", "LogCallback", nullptr, parameters, 3);
    callback->declaringClass = application;
    application->nested.push_back(callback);
    d::g_LogCallbackClass = callback;

    managed::Class* lowMemory = managed::DefineDelegateType(&image, "QuarnEngine", "LowMemoryCallback", nullptr, nullptr, 0);
    lowMemory->declaringClass = application;
    application->nested.push_back(lowMemory);
    d::g_LowMemoryCallbackClass = lowMemory;
    managed::ClassBuilder<d::NativeLowMemoryHandler>(image, "QuarnEngine", "NativeLowMemoryHandler")
        .Method("Invoke", &d::NativeLowMemoryHandler::Invoke);

    AddStaticReference(application, "s_MainThreadLogCallbacks", callback, d::MainThreadSlot().Storage());
    AddStaticReference(application, "s_ThreadedLogCallbacks", callback, d::ThreadedSlot().Storage());
    AddStaticReference(application, "s_BeforeRender", EventActionClass(), d::BeforeRenderSlot().Storage());
    AddStaticReference(application, "s_LowMemoryEvent", lowMemory, d::LowMemorySlot().Storage());
    managed::AddMethod(application, "add_MainThreadLogCallbacks", &d::AddLog)->parameters[0] = callback;
    managed::AddMethod(application, "remove_MainThreadLogCallbacks", &d::RemoveLog)->parameters[0] = callback;
    managed::AddMethod(application, "add_ThreadedLogCallbacks", &d::AddLogThreaded)->parameters[0] = callback;
    managed::AddMethod(application, "remove_ThreadedLogCallbacks", &d::RemoveLogThreaded)->parameters[0] = callback;
    managed::AddMethod(application, "CallLogCallback", &Application::CallLogCallback, managed::kMethodPrivate);
    managed::AddMethod(application, "add_BeforeRender", &d::AddRender)->parameters[0] = EventActionClass();
    managed::AddMethod(application, "remove_BeforeRender", &d::RemoveRender)->parameters[0] = EventActionClass();
    managed::AddMethod(application, "InvokeOnBeforeRender", &Application::InvokeOnBeforeRender,
                       managed::kMethodPrivate);
    managed::AddMethod(application, "add_LowMemoryEvent", &d::AddLowMemory)->parameters[0] = lowMemory;
    managed::AddMethod(application, "remove_LowMemoryEvent", &d::RemoveLowMemory)->parameters[0] = lowMemory;
    managed::AddMethod(application, "CallLowMemory", &Application::CallLowMemory, managed::kMethodPrivate);
    managed::AddMethod(application, "ExternalCall", &Application::ExternalCall);
    managed::AddMethod(application, "BuildInvocation", &Application::BuildInvocation, managed::kMethodPrivate);
    managed::AddMethod(application, "ToScriptLiteral", &Application::ToScriptLiteral, managed::kMethodPrivate);
    managed::AddMethod(application, "GetStackTraceLogType", &d::GetStackTraceLogType);
    managed::AddMethod(application, "SetStackTraceLogType", &d::SetStackTraceLogType);
    managed::AddMethod(application, "get_backgroundLoadingPriority", &d::GetBackgroundLoadingPriority);
    managed::AddMethod(application, "set_backgroundLoadingPriority", &d::SetBackgroundLoadingPriority);
    managed::AddMethod(application, "get_internetReachability", &d::GetInternetReachability);
    managed::AddMethod(application, "RequestUserAuthorization", &d::RequestUserAuthorization);
    managed::AddMethod(application, "HasUserAuthorization", &d::HasUserAuthorization);
}
} // namespace QuarnEngine
