#pragma once
// The hand-over of cameras to a managed render pipeline: whether the graphics settings name a
// loaded pipeline asset, the per-call context the managed code records into, and the call of
// "RenderPipelineManager" . "DoRenderLoop_Internal". Main thread.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/PageAllocator.h"

class Camera;
class Object;
class RenderTexture;

typedef void (*ScriptableRenderLoopCallback)(void* userData);

// Lives for one DoScriptableRenderLoop call; nothing of it survives the call.
class ScriptableRenderContext
{
public:
    struct Entry
    {
        uint8_t bytes[16];
    };
    struct TempTexture
    {
        int32_t key;
        RenderTexture* texture;
    };

    ScriptableRenderContext();
    ~ScriptableRenderContext();
    ScriptableRenderContext(const ScriptableRenderContext&) = delete;
    ScriptableRenderContext& operator=(const ScriptableRenderContext&) = delete;

    // A page of the context's allocator (null, after its message, beyond the page limit).
    void* AllocatePage(size_t size) { return m_Pages.AllocatePage(size); }
    PageBuffer& GetCommandWriter() { return m_Writer; }
    dynamic_array<Entry>& GetEntries() { return m_Entries; }
    // A temporary texture the context returns to the pool when it ends.
    void AddTempTexture(int32_t key, RenderTexture* texture) { m_TempTextures.push_back(TempTexture{key, texture}); }
    // An object the context destroys when it ends.
    void AddOwnedObject(Object* object) { m_Owned.push_back(object); }
    void SetCallback(ScriptableRenderLoopCallback callback, void* userData)
    {
        m_Callback = callback;
        m_UserData = userData;
    }
    ScriptableRenderLoopCallback GetCallback() const { return m_Callback; }
    void* GetUserData() const { return m_UserData; }
    int GetPageCount() const { return m_Pages.GetPageCount(); }

private:
    PageAllocator m_Pages;
    PageBuffer m_Writer;
    dynamic_array<Entry> m_Entries;
    dynamic_array<TempTexture> m_TempTextures;
    dynamic_array<uint8_t> m_ScratchA;
    dynamic_array<uint8_t> m_ScratchB;
    dynamic_array<Object*> m_Owned;
    ScriptableRenderLoopCallback m_Callback = nullptr;
    void* m_UserData = nullptr;
};

bool IsScriptableRenderPipelineActive();
// Runs the managed pipeline once for the cameras (count may be 0).
void DoScriptableRenderLoop(Camera* const* cameras, size_t count, ScriptableRenderLoopCallback callback, void* userData);
