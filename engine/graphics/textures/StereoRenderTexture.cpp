#include "engine/graphics/textures/StereoRenderTexture.h"

#include "engine/core/log/Log.h"
#include "engine/graphics/textures/RenderBufferManager.h"

StereoRenderTexture::~StereoRenderTexture()
{
    if (m_Allocated)
        Release();
}

void StereoRenderTexture::Allocate(const RenderTextureDescriptor& desc)
{
    if (m_Allocated)
    {
        WriteLogEntry("StereoRenderTexture already allocated.", 0, __FILE__, __LINE__, kLogModeError, 0);
        return;
    }
    m_Allocated = true;
    RenderBufferManager& pool = GetRenderBufferManager();
    RenderTextureDescriptor left = desc;
    m_Left = pool.GetTempBufferWithDesc(left);
    m_Right = nullptr;
    if (desc.vrUsage == 1)
    {
        RenderTextureDescriptor right = desc;
        m_Right = pool.GetTempBufferWithDesc(right);
    }
}

void StereoRenderTexture::Release()
{
    if (!m_Allocated)
    {
        WriteLogEntry("Can't release a temp StereoRenderTexture that is not allocated.", 0, __FILE__, __LINE__,
                      kLogModeError, 0);
        return;
    }
    if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
    {
        pool->ReleaseTempBuffer(m_Left);
        if (m_Right != nullptr)
            pool->ReleaseTempBuffer(m_Right);
    }
    m_Left = nullptr;
    m_Right = nullptr;
    m_Allocated = false;
}
