#include "engine/imgui/IMGUIModule.h"

#include <algorithm>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/effects/GUITexture.h"
#include "engine/imgui/ControlIdList.h"
#include "engine/imgui/GUIMaterials.h"
#include "engine/imgui/GUIState.h"
#include "engine/imgui/bindings/IMGUIBindings.h"
#include "engine/imgui/IMGUIManagedHooks.h"
#include "engine/object/ClassTypes.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/input/MouseEmulation.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/settings/BuiltinResourceManager.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/startup/CoreFrameSteps.h"
#include "platform/managed/Object.h"

namespace imguimodule_detail
{
IMGUIModule* g_Module = nullptr;
GUIDispatcher* g_Dispatcher = nullptr;
GUIEventQueue g_Queue;
int32_t g_DefaultSkinID = 0;
ManagedBehaviourModuleHooks g_PreviousBehaviourHooks;
MouseEmulationHooks g_PreviousMouseHooks;
CoreFrameHooks g_PreviousFrameHooks;

bool IsLive(int32_t instanceID)
{
    return instanceID != 0 && FindObjectInInstanceIDMap(instanceID) != nullptr;
}

ControlIdList* ListOf(ManagedBehaviour& behaviour)
{
    return static_cast<ControlIdList*>(behaviour.GetOrCreateGUIState());
}

// The behaviour's GUI function: layoutType, skinMode, display; true when the event ended used.
bool CallBehaviourGUI(ManagedBehaviour& behaviour, int32_t layoutType, int32_t skinMode, int32_t display)
{
    GUIBehaviourCallArguments args;
    args.layoutType = layoutType;
    args.skinMode = skinMode;
    args.display = display;
    behaviour.DoGUI(&args);
    return args.used;
}

// ---- Behaviour-side hooks

int GetGUITarget(ScriptingClassPtr klass)
{
    return g_Module != nullptr ? int(g_Module->GetGUITargetDisplayMask(klass)) : 1;
}
void AddGUIBehaviourHook(BehaviourListNode& node)
{
    if (g_Module != nullptr)
        g_Module->AddGUIBehaviour(node);
}
void RunOnGUI(ManagedBehaviour& behaviour, void* guiState, ScriptingMethodPtr method, int32_t instanceID,
              void* moduleArguments)
{
    GUIBehaviourCallArguments* args = static_cast<GUIBehaviourCallArguments*>(moduleArguments);
    if (g_Module == nullptr || args == nullptr)
        return;
    (void)behaviour;
    // What the pass keeps alive only for its caller (strings and objects the bindings hand out
    // raw) goes when the pass ends: on the main thread nothing else drains it, and a GUI drawn
    // every frame (the diagnostics bench) would keep its temporaries of every frame.
    managed::LocalScope locals;
    args->used = g_Module->DoBehaviourGUI(args->display, static_cast<ControlIdList*>(guiState), args->layoutType,
                                          args->skinMode, method, instanceID);
}
void* CreateGUIState()
{
    return QUARN_NEW(ControlIdList, kMemEditorGui)();
}
void DestroyGUIState(void* state)
{
    ControlIdList* list = static_cast<ControlIdList*>(state);
    QUARN_DELETE(list, kMemEditorGui);
}

// The GUI texture drawing's view of the GUI matrix and scale: the current state's.
bool GetGUIMatrix(Matrix4x4f& matrix, Matrix4x4f& inverse)
{
    const GUIClipStack& clip = GetCurrentGUIState().clip;
    matrix = clip.GetMatrix();
    inverse = clip.GetInverseMatrix();
    return true;
}
float GetGUIPixelScale()
{
    return GetGUIScale();
}

void QueueGUIEvent(const GUIEventRecord& record)
{
    g_Queue.Push(record);
}
void ClearQueueAtEndOfFrame()
{
    g_Queue.Clear();
}
} // namespace imguimodule_detail

// ---- Queue

bool GUIEventQueue::PopFront(GUIEventRecord& out)
{
    if (m_Records.empty())
        return false;
    out = m_Records.front();
    m_Records.pop_front();
    return true;
}

int32_t GUIEventQueue::FindLast(int32_t display) const
{
    for (size_t i = m_Records.size(); i-- > 0;)
        if (m_Records[i].displayIndex == display)
            return int32_t(i);
    return -1;
}

GUIEventQueue& GetGUIEventQueue()
{
    return imguimodule_detail::g_Queue;
}

GUIDispatcher* GetGUIDispatcher()
{
    return imguimodule_detail::g_Dispatcher;
}

// ---- Dispatcher

GUIDispatcher::GUIDispatcher()
{
    for (int32_t d = 0; d < 8; ++d)
    {
        lastInputTime[d] = 0.0f;
        // All-zero records of display 0 until that display's first event.
        lastEvent[d].Init(0);
        lastEvent[d].type = 0;
        savedKeyboardControl[d] = 0;
    }
}

void GUIDispatcher::DispatchEvent(GUIEventRecord& event, bool fromQueue)
{
    namespace m = imguimodule_detail;
    const int32_t d = event.displayIndex;
    // Records of displays outside 0-7 would index the per-display arrays out of bounds.
    if (!IsValidGUIDisplay(d))
        return;
    DisplayGUIState& S = GetGUIState(d);
    const IMGUIManagedHooks& hooks = GetIMGUIManagedHooks();
    if (hooks.makeMasterEventCurrent != nullptr)
        hooks.makeMasterEventCurrent(d);
    if (!PushGUIDisplay(d))
        return;
    if (S.currentEvent == nullptr)
    {
        S.currentEvent = QUARN_NEW(GUIEventRecord, kMemEditorGui)(d);
        S.ownsCurrentEvent = 1;
    }
    *S.currentEvent = event;
    S.keyboardControl = savedKeyboardControl[d];
    S.pixelsPerPoint = 1.0f;
    const int32_t arrivedType = event.type;
    bool used = false;
    if (behaviours.IsEmpty())
        mouseUsedLastEvent = 0;
    else
    {
        int32_t tab = 0;
        if (arrivedType == 4 && (event.character | 0x10) == 0x19)
            tab = (event.modifiers & 1) != 0 ? -1 : 1;
        // The walk: each node goes back into the list before its behaviour runs, so behaviours
        // may leave or join meanwhile.
        struct LayoutEntry
        {
            ManagedBehaviour* behaviour;
            int32_t instanceID;
        };
        std::vector<LayoutEntry> layout;
        BehaviourList pending;
        pending.AppendAll(behaviours);
        const uint32_t bit = 1u << (uint32_t(d) % 32u);
        while (BehaviourListNode* node = pending.Front())
        {
            behaviours.PushBack(*node);
            ManagedBehaviour* b = static_cast<ManagedBehaviour*>(node->GetOwner());
            if (b == nullptr || (uint32_t(b->GetGUITarget()) & bit) == 0)
                continue;
            if (!b->GetUseGUILayout())
            {
                if (!used)
                    used = m::CallBehaviourGUI(*b, 0, 0, d) || used;
            }
            else
                layout.push_back(LayoutEntry{b, b->GetInstanceID()});
        }
        sortedEntries.clear();
        if (!layout.empty())
        {
            const int32_t savedType = S.currentEvent->type;
            S.currentEvent->type = 8;
            for (const LayoutEntry& e : layout)
            {
                if (m::IsLive(e.instanceID))
                    m::CallBehaviourGUI(*e.behaviour, 1, 0, d);
                sortedEntries.push_back(GUIListEntry{S.depth, e.behaviour, e.instanceID});
            }
            std::stable_sort(sortedEntries.begin(), sortedEntries.end(),
                             [](const GUIListEntry& a, const GUIListEntry& b) { return a.depth < b.depth; });
            S.currentEvent->type = savedType;
        }
        if (!fromQueue)
        {
            S.mouseUsed = 0;
            mouseUsedLastEvent = 0;
            for (size_t i = sortedEntries.size(); i-- > 0;)
                if (m::IsLive(sortedEntries[i].instanceID))
                    m::CallBehaviourGUI(*sortedEntries[i].behaviour, 1, 0, d);
        }
        else
        {
            S.mouseUsed = mouseUsedLastEvent;
            if (!used)
                for (const GUIListEntry& e : sortedEntries)
                {
                    if (!m::IsLive(e.instanceID))
                        continue;
                    if (m::CallBehaviourGUI(*e.behaviour, 1, 0, d))
                    {
                        used = true;
                        break;
                    }
                }
            if (arrivedType == 0 && !used)
                S.keyboardControl = 0;
            if (arrivedType == 0 || arrivedType == 1)
                S.mouseUsed = used || S.mouseUsed != 0;
        }
        if (tab != 0 && !used && !sortedEntries.empty())
        {
            std::vector<ControlIdList*> lists;
            for (const GUIListEntry& e : sortedEntries)
                lists.push_back(m::IsLive(e.instanceID) ? m::ListOf(*e.behaviour) : nullptr);
            S.keyboardControl = NextKeyboardControl(lists.data(), int32_t(lists.size()), tab == 1);
        }
        savedKeyboardControl[d] = S.keyboardControl;
        mouseUsedLastEvent = S.mouseUsed != 0;
        if (mouseUsedLastEvent && hooks.setMouseMoved != nullptr)
            hooks.setMouseMoved();
    }
    event.type = S.currentEvent->type;
    PopGUIDisplay();
}

// ---- Module operations

bool IMGUIModule::DoBehaviourGUI(int32_t displayIndex, ControlIdList* list, int32_t layoutType, int32_t skinMode,
                                 managed::Method* onGuiMethod, int32_t instanceID)
{
    if (!IsValidGUIDisplay(displayIndex))
        return false;
    Object* native = FindObjectInInstanceIDMap(instanceID);
    ScriptingObjectPtr object = native != nullptr ? native->GetCachedScriptingObject() : nullptr;
    DisplayGUIState& S = GetGUIState(displayIndex);
    S.clip.BeginClipFrame(S);
    BeginBehaviourGUI(S, list);
    const IMGUIManagedHooks& hooks = GetIMGUIManagedHooks();
    if (hooks.beginGUI != nullptr)
        hooks.beginGUI(skinMode, instanceID, layoutType);
    ScriptingExceptionPtr exception = nullptr;
    if (object != nullptr && onGuiMethod != nullptr)
    {
        ScriptingInvocation call(object, onGuiMethod);
        call.objectInstanceIDContextForException = instanceID;
        call.logException = false;
        call.Invoke(&exception, false);
    }
    if (exception != nullptr)
    {
        const bool exitRequest = hooks.endGUIFromException != nullptr && hooks.endGUIFromException(exception);
        S.clip.ResetClipStack();
        EndBehaviourGUI(S);
        if (!exitRequest)
            LogManagedException(exception, instanceID, "");
        return false;
    }
    if (hooks.endGUI != nullptr)
        hooks.endGUI(layoutType);
    EndBehaviourGUI(S);
    S.clip.EndClipFrame(S);
    return S.currentEvent != nullptr && S.currentEvent->type == 12;
}

void IMGUIModule::AddGUIBehaviour(BehaviourListNode& node)
{
    GUIDispatcher* dispatcher = imguimodule_detail::g_Dispatcher;
    if (dispatcher == nullptr)
        return;
    dispatcher->behaviours.PushBack(node);
}

managed::Class* IMGUIModule::GetGUIStyleClass()
{
    const IMGUIManagedHooks& hooks = GetIMGUIManagedHooks();
    return hooks.getGUIStyleClass != nullptr ? hooks.getGUIStyleClass() : nullptr;
}

uint32_t IMGUIModule::GetGUITargetDisplayMask(managed::Class* scriptClass)
{
    const IMGUIManagedHooks& hooks = GetIMGUIManagedHooks();
    int32_t value = 0;
    if (scriptClass == nullptr || hooks.getGUITargetAttrValue == nullptr ||
        !hooks.getGUITargetAttrValue(scriptClass, "OnGUI", value) || value == -1)
        return 1;
    return uint32_t(value);
}

// ---- Per-frame steps

void ProcessQueuedInput()
{
    namespace m = imguimodule_detail;
    GUIDispatcher* dispatcher = m::g_Dispatcher;
    if (dispatcher == nullptr)
        return;
    GUIEventQueue& queue = m::g_Queue;
    for (int32_t d = 0; d < 8; ++d)
    {
        const int32_t last = queue.FindLast(d);
        if (last >= 0)
            dispatcher->lastEvent[d] = queue[size_t(last)];
    }
    std::vector<size_t> usedIndices;
    const size_t count = queue.Size();
    for (size_t i = 0; i < count && i < queue.Size(); ++i)
    {
        GUIEventRecord copy = queue[i];
        if (copy.type == 2)
            continue;
        // Queued records of displays outside 0-7 are skipped.
        if (!IsValidGUIDisplay(copy.displayIndex))
            continue;
        if (copy.type == 0 || copy.type == 1 || copy.type == 4)
            if (TimeManager* time = GetTimeManagerPtr())
                dispatcher->lastInputTime[copy.displayIndex] = float(time->GetRealtime());
        dispatcher->DispatchEvent(copy, true);
        if (copy.type == 12)
            usedIndices.push_back(i);
    }
    for (size_t k = usedIndices.size(); k-- > 0;)
        if (usedIndices[k] < queue.Size())
            queue.Erase(usedIndices[k]);
}

void RepaintDisplay(int32_t display)
{
    GUIDispatcher* dispatcher = imguimodule_detail::g_Dispatcher;
    if (dispatcher == nullptr || !IsValidGUIDisplay(display))
        return;
    if (InputManager* input = GetInputManagerPtr())
        input->SetTextFieldInput(false);
    GUIEventRecord copy = dispatcher->lastEvent[display];
    copy.type = 7;
    copy.displayIndex = display;
    dispatcher->DispatchEvent(copy, false);
}

float GetLastInputTime()
{
    GUIDispatcher* dispatcher = imguimodule_detail::g_Dispatcher;
    return dispatcher != nullptr ? dispatcher->lastInputTime[GetCurrentDisplay()] : 0.0f;
}

Object* GetDefaultSkin()
{
    namespace m = imguimodule_detail;
    if (Object* skin = m::g_DefaultSkinID != 0 ? FindObjectInInstanceIDMap(m::g_DefaultSkinID) : nullptr)
        return skin;
    // The skin's script is a later object of the same file: it is read first, so that reading the
    // skin does not dereference it in the middle of a load.
    if (GetBuiltinResourceManager().GetResource(&TypeStorage::ManagedScript, core::string("GUISkin")) == nullptr)
        return nullptr;
    Object* skin = GetBuiltinResourceManager().GetResource(&TypeStorage::ManagedBehaviour,
                                                           core::string("GameSkin/GameSkin.guiskin"));
    m::g_DefaultSkinID = skin != nullptr ? skin->GetInstanceID() : 0;
    return skin;
}

// ---- Life cycle

void InitializeIMGUIModule()
{
    namespace m = imguimodule_detail;
    if (m::g_Module != nullptr)
        return;
    m::g_Module = QUARN_NEW(IMGUIModule, kMemEditorGui)();
    SetIIMGUI(m::g_Module);
    PlayerLoopCallbacks[kGUIUpdate] = &ProcessQueuedInput;
    SetPlayerLoopDisplaySlot(kGUIRenderDisplay, &RepaintDisplay);
    m::g_Dispatcher = QUARN_NEW(GUIDispatcher, kMemEditorGui)();
    CreateGUIStates();

    m::g_PreviousBehaviourHooks = GetManagedBehaviourModuleHooks();
    ManagedBehaviourModuleHooks behaviourHooks = m::g_PreviousBehaviourHooks;
    behaviourHooks.getGUITarget = &m::GetGUITarget;
    behaviourHooks.addGUIBehaviour = &m::AddGUIBehaviourHook;
    behaviourHooks.runOnGUI = &m::RunOnGUI;
    behaviourHooks.createGUIState = &m::CreateGUIState;
    behaviourHooks.destroyGUIState = &m::DestroyGUIState;
    SetManagedBehaviourModuleHooks(behaviourHooks);

    m::g_PreviousMouseHooks = GetMouseEmulationHooks();
    MouseEmulationHooks mouseHooks = m::g_PreviousMouseHooks;
    mouseHooks.queueGUIEvent = &m::QueueGUIEvent;
    SetMouseEmulationHooks(mouseHooks);

    m::g_PreviousFrameHooks = GetCoreFrameHooks();
    CoreFrameHooks frameHooks = m::g_PreviousFrameHooks;
    frameHooks.guiEndFrame = &m::ClearQueueAtEndOfFrame;
    SetCoreFrameHooks(frameHooks);
    InstallIMGUIInputFieldServices();
    GUIMatrixHooks& matrixHooks = GetGUIMatrixHooks();
    matrixHooks.getMatrix = &m::GetGUIMatrix;
    matrixHooks.getPixelScale = &m::GetGUIPixelScale;
}

void CleanupIMGUIModule()
{
    namespace m = imguimodule_detail;
    if (m::g_Module == nullptr)
        return;
    UninstallIMGUIInputFieldServices();
    ForgetGUIMaterials();
    GUIMatrixHooks& matrixHooks = GetGUIMatrixHooks();
    if (matrixHooks.getMatrix == &m::GetGUIMatrix)
        matrixHooks = GUIMatrixHooks();
    CoreFrameHooks frameHooks = GetCoreFrameHooks();
    if (frameHooks.guiEndFrame == &m::ClearQueueAtEndOfFrame)
    {
        frameHooks.guiEndFrame = m::g_PreviousFrameHooks.guiEndFrame;
        SetCoreFrameHooks(frameHooks);
    }
    MouseEmulationHooks mouseHooks = GetMouseEmulationHooks();
    if (mouseHooks.queueGUIEvent == &m::QueueGUIEvent)
    {
        mouseHooks.queueGUIEvent = m::g_PreviousMouseHooks.queueGUIEvent;
        SetMouseEmulationHooks(mouseHooks);
    }
    ManagedBehaviourModuleHooks behaviourHooks = GetManagedBehaviourModuleHooks();
    if (behaviourHooks.runOnGUI == &m::RunOnGUI)
    {
        // The lists already made stay destroyable: destroyGUIState is kept.
        behaviourHooks.getGUITarget = m::g_PreviousBehaviourHooks.getGUITarget;
        behaviourHooks.addGUIBehaviour = m::g_PreviousBehaviourHooks.addGUIBehaviour;
        behaviourHooks.runOnGUI = m::g_PreviousBehaviourHooks.runOnGUI;
        behaviourHooks.createGUIState = m::g_PreviousBehaviourHooks.createGUIState;
        SetManagedBehaviourModuleHooks(behaviourHooks);
    }
    if (PlayerLoopCallbacks[kGUIUpdate] == &ProcessQueuedInput)
        PlayerLoopCallbacks[kGUIUpdate] = nullptr;
    SetPlayerLoopDisplaySlot(kGUIRenderDisplay, nullptr);
    DestroyGUIStates();
    m::g_Dispatcher->sortedEntries.clear();
    m::g_Dispatcher->behaviours.Clear();
    QUARN_DELETE(m::g_Dispatcher, kMemEditorGui);
    m::g_Dispatcher = nullptr;
    m::g_Queue.Clear();
    SetIIMGUI(nullptr);
    QUARN_DELETE(m::g_Module, kMemEditorGui);
    m::g_Module = nullptr;
    m::g_DefaultSkinID = 0;
}

namespace imguimodule_detail
{
void ModuleInitialize()
{
    InitializeIMGUIModule();
}
void ModuleLateInitialize() {}
void ModuleCleanup()
{
    CleanupIMGUIModule();
}
} // namespace imguimodule_detail

void RegisterIMGUIModule(ModuleCallbacks& callbacks)
{
    namespace m = imguimodule_detail;
    RegisterIMGUIScriptingCalls();
    callbacks.initializeLate.Register(&m::ModuleLateInitialize);
    callbacks.initialize.Register(&m::ModuleInitialize);
    callbacks.cleanup.Register(&m::ModuleCleanup);
}
