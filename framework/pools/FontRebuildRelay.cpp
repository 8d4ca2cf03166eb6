#include "framework/pools/FontRebuildRelay.h"

#include <algorithm>
#include "engine/scripting/api/NativeEntryPoints.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "framework/pools/Singleton.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace
{
// An engine object counts as null once its native object is gone.
bool FontRelayAlive(const QuarnEngine::Object* o) { return o != nullptr && o->m_CachedPtr != nullptr; }

const managed::Method* FindUIRebuildRoutine()
{
    // Opening the UI assembly runs its registrations; a program without the UI has none.
    managed::Assembly* ui = managed::OpenAssembly("QuarnEngine.UI.dll");
    managed::Class* tracker = ui != nullptr ? ui->image.FindClass("QuarnEngine.UI", "FontRebuildTracker") : nullptr;
    return tracker != nullptr ? managed::FindMethod(tracker, "OnTextureRebuilt", 1) : nullptr;
}
} // namespace

FontRebuildRelay::FontRebuildRelay()
{
    m_Rebuild = FindUIRebuildRoutine();
    managed::Class* klass = RegisterFontRebuildRelayClass();
    managed::Method* handler = managed::FindMethod(klass, "OnFontTextureRebuilt", 1);
    if (handler != nullptr)
    {
        QuarnEngine::Font::AddTextureRebuilt(
            managed::Delegate::Create(managed::Ref<managed::Object>(), handler, QuarnEngine::FontTextureRebuiltClass()));
        m_Subscribed = true;
    }
}

FontRebuildRelay* FontRebuildRelay::Instance() { return Singleton<FontRebuildRelay>::Instance(); }

void FontRebuildRelay::Register(QuarnEngine::Object* object)
{
    if (!FontRelayAlive(object))
        return;
    for (const auto& o : m_Registered)
        if (o.Get() == object)
            return;
    m_Registered.emplace_back(object);
}

void FontRebuildRelay::Unregister(QuarnEngine::Object* object)
{
    if (!FontRelayAlive(object))
        return;
    m_Registered.erase(std::remove_if(m_Registered.begin(), m_Registered.end(),
                                      [object](const managed::Ref<QuarnEngine::Object>& o) { return o.Get() == object; }),
                       m_Registered.end());
}

void FontRebuildRelay::OnFontTextureRebuilt(QuarnEngine::Font* font)
{
    if (Singleton<FontRebuildRelay>::HasInstance())
        Instance()->FontRebuilt(font);
}

void FontRebuildRelay::FontRebuilt(QuarnEngine::Font* font)
{
    if (!enabled || !FontRelayAlive(font))
        return;
    for (const auto& f : m_Pending)
        if (f.Get() == font)
            return;
    m_Pending.emplace_back(font);
}

void FontRebuildRelay::Check()
{
    if (!enabled || !active || m_Pending.empty())
        return;
    float now = EngineCalls::Time();
    // A clock that restarted behind the last run (a new play session under a singleton that
    // lives on) counts as a second gone; otherwise nothing would be handed on until the new clock
    // passed the old one.
    if (now >= m_LastRun && !(now - m_LastRun > 1.0f))
        return;
    managed::Ref<managed::Exception> failure;
    if (m_Rebuild != nullptr)
        for (const auto& font : m_Pending)
        {
            void* args[1] = {font.Get()};
            m_Rebuild->Invoke(nullptr, args, failure);
            if (failure)
                break;
        }
    m_LastRun = now;
    m_Pending.clear();
    if (failure)
        managed::Raise(failure);
}

managed::Class* RegisterFontRebuildRelayClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<FontRebuildRelay>(*image, "VelmoraRuntime", "FontRebuildRelay")
            .Method("Register", &FontRebuildRelay::Register)
            .Method("Unregister", &FontRebuildRelay::Unregister)
            .Method("Check", &FontRebuildRelay::Check)
            .Method("OnFontTextureRebuilt", &FontRebuildRelay::OnFontTextureRebuilt)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
