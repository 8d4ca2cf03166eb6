#pragma once
// Relays the engine's font-texture-rebuilt event to the UI's rebuild-for-font routine: fonts are
// queued while enabled and handed on at most once a second while enabled and active, so texts
// refresh their glyph geometry once per burst of rebuilds. Main thread only.
#include <vector>
#include "platform/managed/Object.h"

namespace managed
{
class Method;
}
namespace QuarnEngine
{
class Object;
class Font;
} // namespace QuarnEngine

namespace VelmoraRuntime
{
class FontRebuildRelay : public managed::Object
{
    MANAGED_OBJECT(FontRebuildRelay)
public:
    // Finds the rebuild routine and subscribes to the engine's font event (never removed).
    FontRebuildRelay();
    static FontRebuildRelay* Instance();

    bool enabled = false;
    bool active = false;

    void Register(QuarnEngine::Object* object);
    void Unregister(QuarnEngine::Object* object);
    // The once-a-second hand-on; an exception of the routine is raised again after clearing.
    void Check();
    // The event's handler (static: the engine calls it with the font).
    static void OnFontTextureRebuilt(QuarnEngine::Font* font);
    void FontRebuilt(QuarnEngine::Font* font);

    size_t PendingCount() const { return m_Pending.size(); }
    size_t RegisteredCount() const { return m_Registered.size(); }
    bool HasRoutine() const { return m_Rebuild != nullptr; }
    bool Subscribed() const { return m_Subscribed; }
    // Tests and programs without the UI module may give the routine directly.
    void SetRoutine(const managed::Method* routine) { m_Rebuild = routine; }

private:
    float m_LastRun = 0.0f;
    // Sets in insertion order: the routine runs in the order fonts arrived.
    std::vector<managed::Ref<QuarnEngine::Font>> m_Pending;
    std::vector<managed::Ref<QuarnEngine::Object>> m_Registered;
    const managed::Method* m_Rebuild = nullptr;
    bool m_Subscribed = false;
};

// Registers the class in "VelmoraRuntime.dll" with the members the scripts reach.
managed::Class* RegisterFontRebuildRelayClass();
} // namespace VelmoraRuntime
