#include "engine/webrequest/DownloadHandlerTexture.h"

WebTextureHooks& GetWebTextureHooks()
{
    static WebTextureHooks hooks;
    return hooks;
}

void DownloadHandlerTexture::PreCompleteContent()
{
    if (m_Texture != nullptr || GetWebTextureHooks().createFromImageData == nullptr)
        return;
    // The request is finished: nothing is received any more, the bytes stay put.
    Mutex::AutoLock lock(m_DataLock);
    if (m_Data.empty())
        return;
    m_Texture = GetWebTextureHooks().createFromImageData(m_Data.data(), m_Data.size(), m_NonReadable != 0);
}

void DownloadHandlerTexture::OnCompleteContent()
{
    if (m_Texture != nullptr && GetWebTextureHooks().upload != nullptr)
        GetWebTextureHooks().upload(m_Texture);
    SetDone();
}
