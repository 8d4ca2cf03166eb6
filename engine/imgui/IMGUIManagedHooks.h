#pragma once
// What the native immediate-mode GUI calls on its managed side (the GUIUtility, Event,
// GUITargetAttribute and SendMouseEvents entry points). The managed GUI classes fill the table
// when they register; a null entry is the absent method: captures and the master event are not
// told, BeginGUI/EndGUI do nothing, an exception from OnGUI counts as an error (logged) and
// every behaviour draws on display 0 only (target mask 1).
#include <cstdint>
#include "engine/scripting/ScriptingTypes.h"

struct IMGUIManagedHooks
{
    // GUIUtility.TakeCapture / GUIUtility.RemoveCapture (static, no arguments).
    void (*takeCapture)() = nullptr;
    void (*removeCapture)() = nullptr;
    // Event.Internal_MakeMasterEventCurrent (display): the managed side hands its master event's
    // record to Event::Internal_SetNativeEvent.
    void (*makeMasterEventCurrent)(int32_t display) = nullptr;
    // GUIUtility.BeginGUI (skinMode, instanceID, layoutType) and GUIUtility.EndGUI (layoutType).
    void (*beginGUI)(int32_t skinMode, int32_t instanceID, int32_t layoutType) = nullptr;
    void (*endGUI)(int32_t layoutType) = nullptr;
    // GUIUtility.EndGUIFromException (exception): true when the exception was the managed exit
    // request (nothing to log).
    bool (*endGUIFromException)(ScriptingExceptionPtr exception) = nullptr;
    // GUITargetAttribute.GetGUITargetAttrValue (class, "OnGUI"); false when the method is absent or
    // raised.
    bool (*getGUITargetAttrValue)(ScriptingClassPtr klass, const char* methodName, int32_t& value) = nullptr;
    // SendMouseEvents.SetMouseMoved (static, no arguments).
    void (*setMouseMoved)() = nullptr;
    // The managed GUIStyle and GUISkin classes (null while not registered).
    ScriptingClassPtr (*getGUIStyleClass)() = nullptr;
    ScriptingClassPtr (*getGUISkinClass)() = nullptr;
};

IMGUIManagedHooks& GetIMGUIManagedHooks();
