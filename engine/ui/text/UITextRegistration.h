#pragma once
// Registration of the UI text and text entry classes in "QuarnEngine.UI.dll" (after the UI core
// and the event system, whose classes they derive from).
namespace managed
{
class Image;
}

namespace UICore
{
// Queues the classes with the UI assembly's registration (once); registers the UI core and the
// event system first.
void RegisterUITextScripting();
// The members of Text, InputField and Dropdown as internal calls for the Lua wrappers.
void RegisterUITextCalls();
} // namespace UICore
