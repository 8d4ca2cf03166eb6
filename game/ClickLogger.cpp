#include "game/ClickLogger.h"

#include <string>
#include "engine/scripting/api/Debug.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
const char* const ClickLogger::kPrefix = "ClickLogger: ";

void ClickLogger::Write(const char* message)
{
    static managed::InternalCall<managed::String* (*)(managed::Object*)> name("QuarnEngine.Object::get_name");
    managed::Ref<managed::String> objectName(name(this));
    std::string text = kPrefix;
    text += objectName ? managed::Utf8Of(managed::ViewOf(objectName.Get())) : std::string();
    text += " ";
    text += message;
    managed::Ref<managed::String> line = managed::String::NewUTF8(text.c_str());
    QuarnEngine::Debug::Log(line.Get());
}

void ClickLogger::OnMouseDown() { Write("OnMouseDown"); }
void ClickLogger::OnMouseUp() { Write("OnMouseUp"); }
void ClickLogger::OnMouseUpAsButton() { Write("OnMouseUpAsButton"); }
void ClickLogger::OnMouseEnter() { Write("OnMouseEnter"); }
void ClickLogger::OnMouseExit() { Write("OnMouseExit"); }

void RegisterClickLoggerClass(managed::Image& image)
{
    managed::ClassBuilder<ClickLogger>(image, gamenames::kGameNamespace, "ClickLogger")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Method("OnMouseDown", &ClickLogger::OnMouseDown)
        .Method("OnMouseUp", &ClickLogger::OnMouseUp)
        .Method("OnMouseUpAsButton", &ClickLogger::OnMouseUpAsButton)
        .Method("OnMouseEnter", &ClickLogger::OnMouseEnter)
        .Method("OnMouseExit", &ClickLogger::OnMouseExit);
}
} // namespace VelmoraGame
