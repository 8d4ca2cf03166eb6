#pragma once
// EventSystem: the hub of UI input. One system is the active one of the process; it keeps the
// usable input modules of its game object, picks one each frame and lets it process input, owns
// the selection (guarded against re-entrant changes) and the focus flag, and raycasts a pointer
// through every enabled raycaster, sorting the hits into the order pointer events use. Main
// thread only.
#include <cstdint>
#include <string>
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/events/EventPayloads.h"

namespace UIEvents
{
class InputModuleBase;

class EventSystem : public UICore::UIComponentBase
{
    MANAGED_OBJECT(EventSystem)
public:
    EventSystem();
    ~EventSystem() override;

    static managed::Ref<EventSystem> GetActiveSystem();
    static void SetActiveSystem(EventSystem* system);

    bool GetNavigationEnabled() const { return m_NavigationEnabled; }
    void SetNavigationEnabled(bool value) { m_NavigationEnabled = value; }
    int32_t GetDragStartDistance() const { return m_DragStartDistance; }
    void SetDragStartDistance(int32_t value) { m_DragStartDistance = value; }
    managed::Ref<InputModuleBase> GetActiveModule() const;
    GameObjectRef GetInitialSelection() const { return m_InitialSelection; }
    void SetInitialSelection(QuarnEngine::GameObject* object) { m_InitialSelection = object; }
    GameObjectRef GetCurrentSelection() const { return m_CurrentSelection; }
    // Obsolete: always null.
    GameObjectRef GetLastSelectedGameObject() const { return GameObjectRef(); }
    bool HasFocus() const { return m_HasFocus; }
    bool IsSelecting() const { return m_SelectionInProgress; }
    EventDataBase* GetSharedPayload();
    int32_t ModuleCount() const { return int32_t(m_ModuleList.size()); }

    void RefreshModules();
    void Select(QuarnEngine::GameObject* object, EventDataBase* payload);
    void Select(QuarnEngine::GameObject* object);
    void CollectHits(PointerEventInfo* pointer, RaycastResultList& results);
    static int32_t CompareHits(const RaycastResult& a, const RaycastResult& b);
    bool IsPointerOverObject(int32_t pointerId = -1);

    // ---- engine messages
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void Update();
    void OnApplicationFocus(bool focus) { m_HasFocus = focus; }

    void PollModules();
    void SwitchModule(InputModuleBase* module);
    std::string Describe();

    // ---- serialized
    GameObjectRef m_InitialSelection;
    bool m_NavigationEnabled = true;
    int32_t m_DragStartDistance = 5;
    // ---- not serialized
    std::vector<managed::Ref<InputModuleBase>> m_ModuleList;
    managed::Ref<InputModuleBase> m_ActiveModule;
    GameObjectRef m_CurrentSelection;
    bool m_HasFocus = true;
    bool m_SelectionInProgress = false;
    managed::Ref<EventDataBase> m_SharedPayload;
};

void RegisterEventSystemClass(managed::Image& image);
} // namespace UIEvents
