#pragma once
// The process-wide sprite atlas manager: atlases registered by scripts, kept by tag; sprites
// that found no registered atlas wait under their tags, and once a frame the missing tags are
// requested from scripts (the managed SpriteAtlasManager.RequestAtlas). Main thread only.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/OpenHashMap.h"
#include "engine/core/containers/String.h"
#include "engine/object/Object.h"

class Sprite;
class SpriteAtlas;

struct SpriteAtlasTagHasher
{
    uint32_t operator()(const core::string& tag) const;
};
struct SpriteAtlasTagEqual
{
    bool operator()(const core::string& a, const core::string& b) const { return a == b; }
};

// How a request pass reaches scripts. The default calls the managed RequestAtlas through the
// core class cache; tests install their own. Answers 1 (a listener took it), 0 (no listener) or
// -1 (it threw; the exception is handed back in `exception`).
struct SpriteAtlasRequestHooks
{
    int (*requestAtlas)(const core::string& tag, void** exception) = nullptr;
    // Logs an exception handed back by requestAtlas with the extra message.
    void (*logException)(void* exception, const char* extraMessage) = nullptr;
};
void SetSpriteAtlasRequestHooks(const SpriteAtlasRequestHooks& hooks);
// The default hooks (the managed call) for a caller that replaced them.
SpriteAtlasRequestHooks GetDefaultSpriteAtlasRequestHooks();

class SpriteAtlasManager
{
public:
    typedef dynamic_array<PPtr<SpriteAtlas>> AtlasList;
    typedef dynamic_array<PPtr<Sprite>> SpriteList;

    SpriteAtlasManager();
    virtual ~SpriteAtlasManager();
    SpriteAtlasManager(const SpriteAtlasManager&) = delete;
    SpriteAtlasManager& operator=(const SpriteAtlasManager&) = delete;

    SpriteAtlas* FindAtlasForSprite(int32_t spriteInstanceID);
    void QueueAtlasRequest(int32_t spriteInstanceID);
    void RegisterAtlas(int32_t atlasInstanceID);
    // The per-frame step (player-loop slot of the atlas manager).
    void Update();

    // Inspection (tests and tools).
    const AtlasList* GetAtlases(const core::string& tag) const { return m_Atlases.Find(tag); }
    const SpriteList* GetWaitingSprites(const core::string& tag) const { return m_Waiting.Find(tag); }
    const dynamic_array<core::string>& GetRequestedTags() const { return m_RequestedTags; }
    bool AreRequestsPending() const { return m_RequestsPending; }
    bool IsPurgeNeeded() const { return m_PurgeNeeded; }

private:
    OpenHashMap<core::string, AtlasList, SpriteAtlasTagHasher, SpriteAtlasTagEqual> m_Atlases;
    OpenHashMap<core::string, SpriteList, SpriteAtlasTagHasher, SpriteAtlasTagEqual> m_Waiting;
    dynamic_array<core::string> m_RequestedTags;
    bool m_RequestsPending;
    bool m_PurgeNeeded;
};

// The singleton; null before runtime initialisation and after clean-up.
SpriteAtlasManager* GetSpriteAtlasManager();
// The runtime initialise and clean-up steps (registered at order 0; tests call them directly).
void CreateSpriteAtlasManager();
void DestroySpriteAtlasManager();
