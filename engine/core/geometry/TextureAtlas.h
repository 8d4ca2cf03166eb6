#pragma once
// Rectangle packing into power-of-two textures with a guillotine binary tree: whole atlases
// of textures (PackTextures) and plain sizes onto fixed-size pages (PackRectsIntoPages).
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector2f.h"

struct PackNode
{
    PackNode* left;
    PackNode* right;
    float x, y, width, height;
    uint8_t used;
    int edges;  // 1 low-x, 2 high-x, 4 low-y, 8 high-y atlas border

    enum { kEdgeLowX = 1, kEdgeHighX = 2, kEdgeLowY = 4, kEdgeHighY = 8, kEdgeAll = 15 };

    PackNode() : left(nullptr), right(nullptr), x(0), y(0), width(0), height(0), used(0), edges(0) {}
    ~PackNode() { FreeChildren(); }
    PackNode(const PackNode&) = delete;
    PackNode& operator=(const PackNode&) = delete;

    void FreeChildren();
    void Reset();
    // width and height may be shrunk in place (allowShrink); returns the leaf holding the item.
    PackNode* Insert(float& width, float& height, bool alignTo4, bool allowShrink, float paddingX, float paddingY);
};

// sizes: read, and scaled in place when an item is larger than a page.
bool PackRectsIntoPages(dynamic_array<Vector2f>& sizes, int pageWidth, int pageHeight,
                        dynamic_array<Vector2f>& outPositions, dynamic_array<int>& outPageIndices, int& outPageCount,
                        const volatile uint8_t* cancel, float padding);

// Pixel data of one texture level as packing reads or writes it.
struct PackImage
{
    uint8_t* data;
    int width;
    int height;
    int format;
    int rowBytes;
};

// What packing needs of a Texture2D; the texture classes implement it.
class PackTextureAccess
{
public:
    virtual ~PackTextureAccess() {}
    virtual const char* GetName() const = 0;
    virtual int GetDataWidth() const = 0;
    virtual int GetDataHeight() const = 0;
    // Format of the CPU data, or the stored format when there is none (5 when unset).
    virtual int GetFormat() const = 0;
    virtual bool HasCPUData() const = 0;
    virtual bool HasMipMap() const = 0;
    virtual int GetMipCount() const = 0;
    // Level data of the CPU copy; false without CPU data.
    virtual bool GetLevelImage(int level, PackImage& out) = 0;
    // Reads a level back as 32-bit RGBA (format 4) into a width x height image.
    virtual bool ReadPixels(int level, PackImage& destination) = 0;

    // Atlas side.
    virtual bool InitTexture(int width, int height, int format, bool mipmaps) = 0;
    // Makes the CPU data unshared and zero-filled.
    virtual void UnshareAndClearData() = 0;
    // Copies src into the level's sub-rectangle (x, y, width, height): a plain copy when the
    // sizes match, resampled otherwise, converting formats as needed.
    virtual void BlitImage(int level, int x, int y, int width, int height, const PackImage& src) = 0;
    virtual void RebuildMipMap() = 0;
    virtual void SetReadable(bool readable) = 0;
    // The texture's post-load with mode 0: uploads the data.
    virtual void UploadAfterPacking() = 0;
};

// The device capabilities packing reads; the graphics device layer sets them.
struct PackingGraphicsCaps
{
    int maxTextureSize = 16384;
    bool supportsFormat2 = false;   // ARGB 4:4:4:4
    bool supportsFormat13 = false;  // RGBA 4:4:4:4
};
void SetPackingGraphicsCaps(const PackingGraphicsCaps& caps);
const PackingGraphicsCaps& GetPackingGraphicsCaps();

struct PackRect
{
    float x, y, width, height;
};

bool PackTextures(PackTextureAccess& atlas, int maximumSize, int textureCount, PackTextureAccess* const* textures,
                  PackRect* outRects, int padding, bool apply, bool makeNoLongerReadable);
bool PackTexturesIntoAtlas(PackTextureAccess& atlas, int maximumSize, int count, PackTextureAccess* const* textures,
                           PackRect* outRects, int padding, bool forceMipmaps);
void ApplyPackedAtlas(PackTextureAccess& atlas, bool makeNoLongerReadable);
// Sort predicate: whether a goes before b (largest first) in the given mode.
bool CompareTextureSizes(const int a[2], const int b[2], int mode);
