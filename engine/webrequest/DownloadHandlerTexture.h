#pragma once
// The texture download handler: keeps the bytes like the buffer kind, decodes them into a new
// texture on the request's worker thread (PreCompleteContent) and uploads it on the main
// thread (OnCompleteContent). The texture module fills WebTextureHooks; until it does, no
// texture is made and GetTexture answers null.
#include "engine/webrequest/DownloadHandler.h"

class Object;

struct WebTextureHooks
{
    // A new registered texture holding the picture (the error picture for undecodable bytes),
    // or null.
    Object* (*createFromImageData)(const void* data, uint64_t size, bool nonReadable) = nullptr;
    // Main thread: sends the texture to the graphics device.
    void (*upload)(Object* texture) = nullptr;
    // Main thread, for the scripting side: a new registered width x height texture, or null.
    Object* (*createTexture)(int32_t width, int32_t height) = nullptr;
    // Main thread: loads encoded image bytes into an existing texture and uploads it (the error
    // picture for undecodable bytes); false when nothing usable came of them.
    bool (*loadImageInto)(Object* texture, const void* data, uint64_t size, bool nonReadable) = nullptr;
};
WebTextureHooks& GetWebTextureHooks();

class DownloadHandlerTexture : public DownloadHandlerBuffer
{
public:
    explicit DownloadHandlerTexture(bool nonReadable) : m_NonReadable(nonReadable ? 1 : 0) {}

    void PreCompleteContent() override;
    void OnCompleteContent() override;
    bool NeedsMainThreadCompletion() const override { return true; }

    // The texture, or null before completion, for empty data or without the texture module.
    Object* GetTexture() const { return m_Texture; }
    bool IsNonReadable() const { return m_NonReadable != 0; }

private:
    Object* m_Texture = nullptr;
    int32_t m_NonReadable;
};
