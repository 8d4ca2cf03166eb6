#pragma once
// The engine side of the immediate-mode GUI: the module object behind IIMGUI, the dispatcher
// that keeps the behaviours with OnGUI and feeds them events (queued input once per frame,
// a repaint per display), the FIFO of native events filled by the input system, and the
// module's registration (player-loop entries, states, hooks). Main thread only.
#include <cstdint>
#include <deque>
#include <vector>
#include "engine/object/BehaviourManager.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/player/input/GUIEvent.h"

struct ModuleCallbacks;
class Object;
class ManagedBehaviour;

class GUIEventQueue
{
public:
    void Push(const GUIEventRecord& record) { m_Records.push_back(record); }
    // Copies the front record into `out` and removes it; false when empty.
    bool PopFront(GUIEventRecord& out);
    void Clear() { m_Records.clear(); }
    size_t Size() const { return m_Records.size(); }
    const GUIEventRecord& operator[](size_t index) const { return m_Records[index]; }
    // Index of the last record of the display, -1 when none.
    int32_t FindLast(int32_t display) const;
    void Erase(size_t index) { m_Records.erase(m_Records.begin() + std::ptrdiff_t(index)); }

private:
    std::deque<GUIEventRecord> m_Records;
};
GUIEventQueue& GetGUIEventQueue();

// What the behaviour side's GUI function passes through ManagedBehaviour::DoGUI.
struct GUIBehaviourCallArguments
{
    int32_t layoutType = 0;
    int32_t skinMode = 0;
    int32_t display = 0;
    bool used = false; // out: the event ended used
};

struct GUIListEntry
{
    int32_t depth;
    ManagedBehaviour* behaviour;
    int32_t instanceID;
};

class GUIDispatcher
{
public:
    GUIDispatcher();
    BehaviourList behaviours;
    uint8_t mouseUsedLastEvent = 0;
    // Ascending by depth; rebuilt for every event (its storage is kept).
    std::vector<GUIListEntry> sortedEntries;
    float lastInputTime[8];
    GUIEventRecord lastEvent[8];
    int32_t savedKeyboardControl[8];

    // Dispatches one event to every GUI behaviour of its display; the type it ends with tells
    // whether it was used.
    void DispatchEvent(GUIEventRecord& event, bool fromQueue);
};
// Null before the module initialised and after its clean-up.
GUIDispatcher* GetGUIDispatcher();

class IMGUIModule : public IIMGUI
{
public:
    bool DoBehaviourGUI(int32_t displayIndex, ControlIdList* list, int32_t layoutType, int32_t skinMode,
                        managed::Method* onGuiMethod, int32_t instanceID) override;
    void AddGUIBehaviour(BehaviourListNode& node) override;
    managed::Class* GetGUIStyleClass() override;
    uint32_t GetGUITargetDisplayMask(managed::Class* scriptClass) override;
};

// Once per frame: the queued input events to the GUI behaviours; used ones leave the queue.
void ProcessQueuedInput();
// The repaint of one display after its cameras.
void RepaintDisplay(int32_t display);
// lastInputTime of the current display.
float GetLastInputTime();
// The built-in skin's object (null when it does not load).
Object* GetDefaultSkin();

// Start-up and shutdown of the module (the registration's initialise and clean-up entries;
// tests call them directly).
void InitializeIMGUIModule();
void CleanupIMGUIModule();
void RegisterIMGUIModule(ModuleCallbacks& callbacks);
