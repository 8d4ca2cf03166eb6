#include "engine/sprites/SpriteAtlasManager.h"

#include <algorithm>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/core/utility/XXHash.h"
#include "engine/player/PlayerLoop.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteAtlas.h"

namespace spriteatlasmanager_detail
{
SpriteAtlasManager* g_Manager = nullptr;

int ManagedRequestAtlas(const core::string& tag, void** exception)
{
    ScriptingMethodPtr method = GetCoreScriptingClasses().SpriteAtlasManager_RequestAtlas;
    if (method == nullptr)
        return 0;
    ScriptingInvocation invocation(method);
    invocation.logException = false;
    invocation.AddString(tag.c_str());
    ScriptingExceptionPtr thrown = nullptr;
    const bool answered = invocation.InvokeBool(&thrown, false);
    if (thrown != nullptr)
    {
        *exception = thrown;
        return -1;
    }
    return answered ? 1 : 0;
}

void ManagedLogException(void* exception, const char* extraMessage)
{
    LogManagedException(static_cast<ScriptingExceptionPtr>(exception), 0, extraMessage);
}

SpriteAtlasRequestHooks g_Hooks = {&ManagedRequestAtlas, &ManagedLogException};

void SortUnique(dynamic_array<PPtr<SpriteAtlas>>& list)
{
    std::sort(list.begin(), list.end(), [](const PPtr<SpriteAtlas>& a, const PPtr<SpriteAtlas>& b)
              { return a.GetInstanceID() < b.GetInstanceID(); });
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

void UpdateSlot()
{
    if (g_Manager != nullptr)
        g_Manager->Update();
}

void InitializeCallback(void*)
{
    CreateSpriteAtlasManager();
}
void CleanupCallback(void*)
{
    DestroySpriteAtlasManager();
}
RegisterRuntimeInitializeAndCleanup g_ManagerRegistration(InitializeCallback, CleanupCallback, 0);
} // namespace spriteatlasmanager_detail

uint32_t SpriteAtlasTagHasher::operator()(const core::string& tag) const
{
    return ComputeXXHash32(tag.c_str(), tag.size(), 0x8f37154bu);
}

void SetSpriteAtlasRequestHooks(const SpriteAtlasRequestHooks& hooks)
{
    spriteatlasmanager_detail::g_Hooks = hooks;
}

SpriteAtlasRequestHooks GetDefaultSpriteAtlasRequestHooks()
{
    namespace d = spriteatlasmanager_detail;
    return SpriteAtlasRequestHooks{&d::ManagedRequestAtlas, &d::ManagedLogException};
}

SpriteAtlasManager* GetSpriteAtlasManager()
{
    return spriteatlasmanager_detail::g_Manager;
}

void CreateSpriteAtlasManager()
{
    namespace d = spriteatlasmanager_detail;
    if (d::g_Manager == nullptr)
        d::g_Manager = QUARN_NEW(SpriteAtlasManager, kMemSpriteAtlas)();
}

void DestroySpriteAtlasManager()
{
    namespace d = spriteatlasmanager_detail;
    if (d::g_Manager != nullptr)
        QUARN_DELETE(d::g_Manager, kMemSpriteAtlas);
    d::g_Manager = nullptr;
}

SpriteAtlasManager::SpriteAtlasManager()
    : m_Atlases(kMemSpriteAtlas, core::string(), AtlasList(kMemSpriteAtlas)),
      m_Waiting(kMemSpriteAtlas, core::string(), SpriteList(kMemSpriteAtlas)), m_RequestedTags(kMemSpriteAtlas),
      m_RequestsPending(false), m_PurgeNeeded(false)
{
    m_Atlases.SetDeletedKey(core::string("~"));
    m_Waiting.SetDeletedKey(core::string("~"));
    PlayerLoopCallbacks[kUpdateSpriteAtlases] = &spriteatlasmanager_detail::UpdateSlot;
}

SpriteAtlasManager::~SpriteAtlasManager()
{
    if (PlayerLoopCallbacks[kUpdateSpriteAtlases] == &spriteatlasmanager_detail::UpdateSlot)
        PlayerLoopCallbacks[kUpdateSpriteAtlases] = nullptr;
}

SpriteAtlas* SpriteAtlasManager::FindAtlasForSprite(int32_t spriteInstanceID)
{
    namespace d = spriteatlasmanager_detail;
    Sprite* sprite = PPtr<Sprite>(spriteInstanceID).Dereference();
    if (sprite == nullptr)
        return nullptr;
    AtlasList candidates(kMemTempAlloc);
    for (const core::string& tag : sprite->GetAtlasTags())
    {
        const AtlasList* list = m_Atlases.Find(tag);
        if (list == nullptr)
            continue;
        for (const PPtr<SpriteAtlas>& ref : *list)
        {
            if (ref.Dereference() != nullptr)
                candidates.push_back(ref);
            else
                m_PurgeNeeded = true;
        }
    }
    d::SortUnique(candidates);
    if (candidates.empty())
    {
        QueueAtlasRequest(spriteInstanceID);
        return nullptr;
    }
    if (candidates.size() > 1)
    {
        core::string tags;
        for (const PPtr<SpriteAtlas>& ref : candidates)
        {
            tags += ref.Dereference()->GetTag();
            tags += ",";
        }
        const core::string message = FormatWithArgs(
            "Sprite {0} matches more than one atlases ({1}). Default to first atlas.", sprite->GetName(), tags.c_str(),
            nullptr);
        WriteLogEntry(message.c_str(), 0, __FILE__, __LINE__, kLogModeWarning, 0);
    }
    return candidates[0].Dereference();
}

void SpriteAtlasManager::QueueAtlasRequest(int32_t spriteInstanceID)
{
    Sprite* sprite = PPtr<Sprite>(spriteInstanceID).Dereference();
    if (sprite == nullptr)
        return;
    for (const core::string& tag : sprite->GetAtlasTags())
    {
        if (SpriteList* list = m_Waiting.Find(tag))
        {
            list->push_back(PPtr<Sprite>(spriteInstanceID));
            continue;
        }
        SpriteList list(kMemSpriteAtlas);
        list.push_back(PPtr<Sprite>(spriteInstanceID));
        // The empty tag and "~" are the map's markers: such tags cannot wait.
        if (!m_Waiting.Insert(tag, list).second)
            continue;
        if (std::find(m_RequestedTags.begin(), m_RequestedTags.end(), tag) == m_RequestedTags.end())
            m_RequestedTags.push_back(tag);
        m_RequestsPending = true;
    }
}

void SpriteAtlasManager::RegisterAtlas(int32_t atlasInstanceID)
{
    SpriteAtlas* atlas = PPtr<SpriteAtlas>(atlasInstanceID).Dereference();
    if (atlas == nullptr)
        return;
    const core::string tag = atlas->GetTag();
    if (AtlasList* list = m_Atlases.Find(tag))
    {
        list->push_back(PPtr<SpriteAtlas>(atlasInstanceID));
        spriteatlasmanager_detail::SortUnique(*list);
    }
    else
    {
        AtlasList fresh(kMemSpriteAtlas);
        fresh.push_back(PPtr<SpriteAtlas>(atlasInstanceID));
        m_Atlases.Insert(tag, fresh);
    }
    SpriteList* waiting = m_Waiting.Find(tag);
    if (waiting == nullptr)
        return;
    // A sprite's SetAtlas may reach the manager again: walk a copy.
    const SpriteList sprites(*waiting);
    m_Waiting.Erase(tag);
    for (const PPtr<Sprite>& ref : sprites)
        if (Sprite* sprite = ref.Dereference())
            sprite->SetAtlas(PPtr<SpriteAtlas>(atlasInstanceID));
}

void SpriteAtlasManager::Update()
{
    namespace d = spriteatlasmanager_detail;
    if (m_PurgeNeeded)
    {
        dynamic_array<core::string> emptied(kMemTempAlloc);
        m_Atlases.ForEach(
            [&](const core::string& tag, AtlasList& list)
            {
                AtlasList kept(kMemSpriteAtlas);
                for (const PPtr<SpriteAtlas>& ref : list)
                    if (ref.Dereference() != nullptr)
                        kept.push_back(ref);
                list = kept;
                if (list.empty())
                    emptied.push_back(tag);
            });
        for (const core::string& tag : emptied)
            m_Atlases.Erase(tag);
        m_PurgeNeeded = false;
    }
    if (!m_RequestsPending)
        return;
    std::sort(m_RequestedTags.begin(), m_RequestedTags.end());
    m_RequestedTags.erase(std::unique(m_RequestedTags.begin(), m_RequestedTags.end()), m_RequestedTags.end());
    // Listeners may queue further tags while the pass runs: the pass walks its own copy.
    const dynamic_array<core::string> tags(m_RequestedTags);
    bool allAnswered = true;
    for (const core::string& tag : tags)
    {
        void* exception = nullptr;
        const int answer = d::g_Hooks.requestAtlas != nullptr ? d::g_Hooks.requestAtlas(tag, &exception) : 0;
        if (answer < 0)
        {
            if (d::g_Hooks.logException != nullptr)
                d::g_Hooks.logException(exception,
                                        "Sprite Atlas : Exception triggering SpriteAtlasManager.atlasRequested callback.");
            allAnswered = false;
            break;
        }
        if (answer == 0)
        {
            const core::string message = FormatWithArgs(
                "SpriteAtlasManager.atlasRequested wasn't listened to while {0} requested.", tag.c_str(), nullptr);
            WriteLogEntry(message.c_str(), 0, __FILE__, __LINE__, kLogModeWarning, 0);
            allAnswered = false;
            break;
        }
    }
    if (allAnswered)
    {
        // Tags queued during the pass stay for the next one.
        dynamic_array<core::string> later(kMemSpriteAtlas);
        for (const core::string& t : m_RequestedTags)
            if (std::find(tags.begin(), tags.end(), t) == tags.end())
                later.push_back(t);
        m_RequestedTags = later;
    }
    m_RequestsPending = false;
}
