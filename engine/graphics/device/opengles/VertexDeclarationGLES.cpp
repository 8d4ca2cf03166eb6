#include "engine/graphics/device/opengles/VertexDeclarationGLES.h"

#include "engine/core/memory/MemoryMacros.h"

VertexDeclarationCacheGLES::~VertexDeclarationCacheGLES()
{
    // While DestroyVertexDeclaration of this class still exists.
    ClearVertexDeclarations();
}

VertexDeclaration* VertexDeclarationCacheGLES::CreateVertexDeclaration(const ChannelLayout& description)
{
    ++createdCount;
    return QUARN_NEW(VertexDeclarationGLES, kMemGfxDevice)(description);
}

void VertexDeclarationCacheGLES::DestroyVertexDeclaration(VertexDeclaration* declaration)
{
    if (declaration == nullptr)
        return;
    QUARN_DELETE(declaration, kMemGfxDevice);
}
