#pragma once
// The managed GUI classes' native layouts as far as the internal calls read them: Event,
// GUIStyle and GUIStyleState hold their native record's pointer as the first field; GUIContent
// holds its text, image and tooltip. The managed GUI classes add their members to these.
#include "engine/scripting/api/ModuleClasses.h"
#include "platform/managed/Object.h"
#include "platform/managed/Runtime.h"

namespace managed
{
class Image;
} // namespace managed

namespace QuarnEngine
{
class Event : public managed::Object
{
    MANAGED_OBJECT(Event)
public:
    void* m_Ptr = nullptr;
};

class GUIStyleState : public managed::Object
{
    MANAGED_OBJECT(GUIStyleState)
public:
    void* m_Ptr = nullptr;
};

class GUIStyle : public managed::Object
{
    MANAGED_OBJECT(GUIStyle)
public:
    void* m_Ptr = nullptr;
};

class GUIContent : public managed::Object
{
    MANAGED_OBJECT(GUIContent)
public:
    managed::Ref<managed::String> m_Text;
    managed::Ref<Texture> m_Image;
    managed::Ref<managed::String> m_Tooltip;
};

// Registers the four classes (each once).
void RegisterIMGUIScriptingClasses(managed::Image& image);
} // namespace QuarnEngine
