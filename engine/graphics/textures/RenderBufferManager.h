#pragma once
// The temporary render-texture pool: hands out render textures for short-lived use and takes
// them back; released textures wait in a free list (oldest first) and are destroyed when they
// have gone unused for more frames than the caller's limit.
#include <cstdint>
#include <vector>
#include "engine/graphics/textures/RenderTexture.h"

class RenderBufferManager
{
public:
    RenderBufferManager();
    ~RenderBufferManager();
    RenderBufferManager(const RenderBufferManager&) = delete;
    RenderBufferManager& operator=(const RenderBufferManager&) = delete;

    // Request bits: 1 Cube, 2 script flag, 4 depth-surface hint, 0x10 random write, 0x20 2DArray.
    RenderTexture* GetTempBuffer(int32_t width, int32_t height, int32_t depthFormat, int32_t colorFormat,
                                 uint32_t requestFlags, int32_t colorSpaceMode, int32_t antiAliasing,
                                 int32_t memoryless, int32_t volumeDepth = 1);
    RenderTexture* GetTempBufferWithDesc(RenderTextureDescriptor& desc);
    void ReleaseTempBuffer(RenderTexture* texture);
    void AgeAndTrim(int32_t maximumAge);
    void DestroyAll();
    // A pooled texture is being destroyed (by anyone): the pool forgets it.
    void OnTextureDestroyed(RenderTexture* texture);

    int32_t GetCameraTargetMode() const { return m_CameraTargetMode; }
    void SetCameraTargetMode(int32_t mode) { m_CameraTargetMode = mode; }
    int32_t GetFreeCount() const { return m_FreeCount; }
    size_t GetTakenCount() const { return m_Taken.size(); }
    int32_t GetCreatedCount() const { return m_CreatedCount; }

private:
    struct FreeNode
    {
        FreeNode* prev;
        FreeNode* next;
        int32_t frame;
        int32_t instanceID;
        // Valid while the node is listed: a destroyed texture's node leaves the list.
        RenderTexture* texture;
        RenderTextureDescriptor desc;
    };
    struct TakenEntry
    {
        int32_t instanceID;
        RenderTextureDescriptor desc;
    };
    FreeNode* NewNode();
    void FreeNodeMemory(FreeNode* node);
    void Unlink(FreeNode* node);

    FreeNode m_FreeList; // sentinel of the circular list
    FreeNode* m_Spare = nullptr; // recycled nodes
    int32_t m_FreeCount = 0;
    // Ordered by instance id; a sorted array, as few textures are out at once.
    std::vector<TakenEntry> m_Taken;
    std::vector<TakenEntry>::iterator FindTaken(int32_t instanceID);
    void InsertTaken(const TakenEntry& entry);
    int32_t m_CameraTargetMode = 0;
    int32_t m_CreatedCount = 0;
    int32_t m_FrameCounter = 0;
};

RenderBufferManager& GetRenderBufferManager();
// Null before start-up and after shutdown.
RenderBufferManager* GetRenderBufferManagerPtr();
// Fills the shader runtime's grab-pass services with the pool, render textures and the current
// camera (done by RegisterTextureClasses).
void InstallGrabPassServices();
void CreateRenderBufferManager();
void ReleaseRenderBufferManager();
