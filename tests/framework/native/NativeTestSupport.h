#pragma once
// Shared by the binding tests: the runtime with the framework's fakes and the module's
// classes, managed handlers of the four delegate types that note their calls (and the thread
// they ran on), and the scheduler's drain as the main thread's frame.
#include <string>
#include <thread>
#include <vector>
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"

namespace nativetest
{
// A managed handler object: each call appends "<name>:<arguments>" to the shared notes.
class NoteTaker : public managed::Object
{
    MANAGED_OBJECT(NoteTaker)
public:
    NoteTaker() = default;
    std::string name;
    bool throws = false;
    void OnVoid();
    void OnBool(bool value);
    void OnText(managed::String* text);
    void OnPicked(managed::String* large, managed::String* small);
};

// Notes of every handler, and the threads the handlers ran on.
std::vector<std::string>& Notes();
std::vector<std::thread::id>& NoteThreads();
std::string JoinedNotes();

// Runtime, fakes and classes (once), then the notes cleared and the scheduler emptied.
void Start();
// A handler of the delegate class (NativeAction and its kin) calling the taker's method.
managed::Ref<managed::Delegate> Handler(managed::Class* delegateClass, const char* name, bool throws = false);
// A delegate of the class over one taker object (same object: equal for removal).
managed::Ref<managed::Delegate> HandlerOf(managed::Class* delegateClass, NoteTaker* taker);
managed::Ref<NoteTaker> Taker(const char* name, bool throws = false);

std::string Utf8(const managed::String* s);
managed::Ref<managed::String> Str(const char* utf8);
} // namespace nativetest
