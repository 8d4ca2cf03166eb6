#pragma once
// The OpenGL ES vertex declaration: no GL object, only an owned copy of the channel table
// that the draw path reads per draw.
#include <cstdint>
#include "engine/graphics/device/VertexDeclarationCache.h"
#include "engine/graphics/mesh/VertexData.h"

class VertexDeclarationGLES : public VertexDeclaration
{
public:
    explicit VertexDeclarationGLES(const ChannelLayout& layout) : channels(layout) {}
    ~VertexDeclarationGLES() override {}

    // Eight entries in channel order: stream, offset, component format, dimension (0 absent).
    ChannelLayout channels;
};

class VertexDeclarationCacheGLES : public VertexDeclarationCache
{
public:
    VertexDeclarationCacheGLES() {}
    ~VertexDeclarationCacheGLES() override;
    VertexDeclaration* CreateVertexDeclaration(const ChannelLayout& description) override;
    void DestroyVertexDeclaration(VertexDeclaration* declaration) override;
    // Declarations created since construction (tests).
    int32_t createdCount = 0;
};
