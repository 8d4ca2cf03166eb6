#include "tests/framework/native/NativeTestSupport.h"

#include <mutex>
#include "framework/native/NativeTypes.h"
#include "framework/scheduling/Scheduler.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/framework/support/FoundationTestSupport.h"

namespace nativetest
{
namespace support_detail
{
std::mutex g_NotesLock;
std::string Text(const managed::String* s)
{
    return s == nullptr ? "<null>" : Utf8(s);
}
void Note(const NoteTaker* taker, const std::string& what)
{
    {
        std::lock_guard<std::mutex> hold(g_NotesLock);
        Notes().push_back(taker->name + (what.empty() ? "" : ":" + what));
        NoteThreads().push_back(std::this_thread::get_id());
    }
    if (taker->throws)
        managed::RaiseException("System", "InvalidOperationException", ("handler " + taker->name + " failed").c_str());
}
managed::Class* TakerClass()
{
    static managed::Class* k = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraNativeTests.dll");
        return managed::ClassBuilder<NoteTaker>(*image, "VelmoraNativeTests", "NoteTaker")
            .Method("OnVoid", &NoteTaker::OnVoid)
            .Method("OnBool", &NoteTaker::OnBool)
            .Method("OnText", &NoteTaker::OnText)
            .Method("OnPicked", &NoteTaker::OnPicked)
            .Get();
    }();
    return k;
}
} // namespace support_detail

void NoteTaker::OnVoid()
{
    support_detail::Note(this, "");
}
void NoteTaker::OnBool(bool value)
{
    support_detail::Note(this, value ? "true" : "false");
}
void NoteTaker::OnText(managed::String* text)
{
    support_detail::Note(this, support_detail::Text(text));
}
void NoteTaker::OnPicked(managed::String* large, managed::String* small)
{
    support_detail::Note(this, support_detail::Text(large) + "|" + support_detail::Text(small));
}

std::vector<std::string>& Notes()
{
    static std::vector<std::string>* notes = new std::vector<std::string>();
    return *notes;
}
std::vector<std::thread::id>& NoteThreads()
{
    static std::vector<std::thread::id>* threads = new std::vector<std::thread::id>();
    return *threads;
}
std::string JoinedNotes()
{
    std::string out;
    for (const std::string& n : Notes())
        out += (out.empty() ? "" : " ") + n;
    return out;
}

void Start()
{
    fwtest::Start();
    VelmoraNative::RegisterVelmoraNativeClasses();
    support_detail::TakerClass();
    VelmoraRuntime::Scheduler::ClearAll();
    Notes().clear();
    NoteThreads().clear();
}

managed::Ref<NoteTaker> Taker(const char* name, bool throws)
{
    support_detail::TakerClass();
    managed::Ref<NoteTaker> t = managed::New<NoteTaker>();
    t->name = name;
    t->throws = throws;
    return t;
}

managed::Ref<managed::Delegate> HandlerOf(managed::Class* delegateClass, NoteTaker* taker)
{
    const char* method = "OnVoid";
    if (delegateClass == VelmoraNative::NativeBoolActionClass())
        method = "OnBool";
    else if (delegateClass == VelmoraNative::NativeTextActionClass())
        method = "OnText";
    else if (delegateClass == VelmoraNative::NativePickedActionClass())
        method = "OnPicked";
    managed::Method* m = managed::FindMethod(support_detail::TakerClass(), method, -1);
    return managed::Delegate::Create(managed::Ref<managed::Object>(taker), m, delegateClass);
}

managed::Ref<managed::Delegate> Handler(managed::Class* delegateClass, const char* name, bool throws)
{
    managed::Ref<NoteTaker> taker = Taker(name, throws);
    return HandlerOf(delegateClass, taker.Get());
}

std::string Utf8(const managed::String* s)
{
    return fwtest::Utf8(s);
}
managed::Ref<managed::String> Str(const char* utf8)
{
    return managed::String::NewUTF8(utf8);
}
} // namespace nativetest
