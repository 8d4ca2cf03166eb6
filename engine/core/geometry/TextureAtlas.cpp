#include "engine/core/geometry/TextureAtlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"

// ---------------------------------------------------------------------------------------
// Tree

void PackNode::FreeChildren()
{
    if (left)
        QUARN_DELETE(left, kMemGeometry);
    if (right)
        QUARN_DELETE(right, kMemGeometry);
    left = nullptr;
    right = nullptr;
}

void PackNode::Reset()
{
    FreeChildren();
    used = 0;
    edges = 0;
}

namespace
{
inline float AlignedCut(float v, bool align)
{
    if (!align)
        return v;
    const int i = static_cast<int>(v);
    return static_cast<float>((i + 3) & ~3);
}
} // namespace

PackNode* PackNode::Insert(float& w, float& h, bool alignTo4, bool allowShrink, float px, float py)
{
    PackNode* node = this;
    for (;;)
    {
        if (node->left != nullptr)
        {
            if (PackNode* leaf = node->left->Insert(w, h, alignTo4, allowShrink, px, py))
                return leaf;
            node = node->right;
            continue;
        }
        if (node->used)
            return nullptr;

        if (allowShrink)
        {
            float fx = 1.0f, fy = 1.0f;
            if ((node->edges & (kEdgeLowX | kEdgeHighX)) == (kEdgeLowX | kEdgeHighX) && w > node->width)
                fx = node->width / w;
            if ((node->edges & (kEdgeLowY | kEdgeHighY)) == (kEdgeLowY | kEdgeHighY) && h > node->height)
                fy = node->height / h;
            const float f = std::min(fx, fy);
            w *= f;
            h *= f;
        }

        bool widthFailed = false;
        if (!(w <= node->width - px + 0.5f))
        {
            if ((node->edges & kEdgeHighX) && w <= node->width)
                px = node->width - w;
            else
                widthFailed = true;
        }
        if (!(h <= node->height - py + 0.5f))
        {
            if ((node->edges & kEdgeHighY) && h <= node->height)
                py = node->height - h;
            else
                return nullptr;
        }
        if (widthFailed)
            return nullptr;

        const float dw = node->width - w, dh = node->height - h;
        if ((dw <= std::max(2.0f * px, 0.00001f) && dh <= std::max(2.0f * py, 0.00001f)) ||
            (alignTo4 && dw < 4.0f && dh < 4.0f))
        {
            node->used = 1;
            return node;
        }

        node->left = QUARN_NEW(PackNode, kMemGeometry)();
        node->right = QUARN_NEW(PackNode, kMemGeometry)();
        PackNode* l = node->left;
        PackNode* r = node->right;
        if (dw > dh)
        {
            const float cut = AlignedCut(px + w, alignTo4);
            l->x = node->x; l->y = node->y; l->width = cut; l->height = node->height;
            r->x = node->x + cut; r->y = node->y; r->width = node->width - cut; r->height = node->height;
            const int keep = node->edges & (kEdgeLowY | kEdgeHighY);
            l->edges = keep | (node->edges & kEdgeLowX);
            r->edges = keep | (node->edges & kEdgeHighX);
        }
        else
        {
            const float cut = AlignedCut(py + h, alignTo4);
            l->x = node->x; l->y = node->y; l->width = node->width; l->height = cut;
            r->x = node->x; r->y = node->y + cut; r->width = node->width; r->height = node->height - cut;
            const int keep = node->edges & (kEdgeLowX | kEdgeHighX);
            l->edges = keep | (node->edges & kEdgeLowY);
            r->edges = keep | (node->edges & kEdgeHighY);
        }
        node = l;
    }
}

// ---------------------------------------------------------------------------------------
// Pages

bool PackRectsIntoPages(dynamic_array<Vector2f>& sizes, int pageWidth, int pageHeight,
                        dynamic_array<Vector2f>& outPositions, dynamic_array<int>& outPageIndices, int& outPageCount,
                        const volatile uint8_t* cancel, float padding)
{
    outPageCount = 0;
    if (!(padding >= 0.0f) || !std::isfinite(padding) || pageWidth < 0 || pageHeight < 0)
        return false;
    if (sizes.empty())
        return true;
    // A negative or non-finite size could never be placed, on any number of pages.
    for (const Vector2f& s : sizes)
        if (!(s.x >= 0.0f && s.y >= 0.0f) || !std::isfinite(s.x) || !std::isfinite(s.y))
            return false;

    outPositions.resize_uninitialized(sizes.size());
    outPageIndices.resize_uninitialized(sizes.size());
    dynamic_array<PackNode*> pages(kMemTempAlloc);
    auto freePages = [&]() {
        for (PackNode* p : pages)
            QUARN_DELETE(p, kMemGeometry);
        pages.clear();
    };

    for (size_t i = 0; i < sizes.size(); ++i)
    {
        for (size_t page = 0;; ++page)
        {
            if (cancel != nullptr && *cancel != 0)
            {
                freePages();
                return false;
            }
            const bool fresh = page == pages.size();
            if (fresh)
            {
                PackNode* root = QUARN_NEW(PackNode, kMemGeometry)();
                root->width = static_cast<float>(pageWidth);
                root->height = static_cast<float>(pageHeight);
                root->edges = PackNode::kEdgeAll;
                pages.push_back(root);
            }
            float w = sizes[i].x, h = sizes[i].y;
            if (PackNode* leaf = pages[page]->Insert(w, h, false, true, padding, padding))
            {
                sizes[i] = Vector2f(w, h);
                outPositions[i] = Vector2f(leaf->x, leaf->y);
                outPageIndices[i] = static_cast<int>(page);
                break;
            }
            if (fresh)
            {
                // An empty page refused the item (float rounding of the shrink): more pages
                // would refuse it too.
                freePages();
                return false;
            }
        }
    }
    outPageCount = static_cast<int>(pages.size());
    freePages();
    return true;
}

// ---------------------------------------------------------------------------------------
// Texture atlases

namespace
{
PackingGraphicsCaps s_Caps;

enum
{
    kFormatARGB4444 = 2,
    kFormatRGBA32 = 4,
    kFormatARGB32 = 5,
    kFormatDXT1 = 10,
    kFormatDXT5 = 12,
    kFormatRGBA4444 = 13,
};

int NextPowerOfTwo(uint32_t v)
{
    if (v <= 1)
        return 1;
    uint32_t p = 1;
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return static_cast<int>(p);
}

bool IsBlockCompressed(int format)
{
    return (format >= 10 && format <= 12) || (format >= 24 && format <= 36) || (format >= 41 && format <= 59);
}

struct SizeOrder
{
    const int (*sizes)[2];
    int mode;
    bool operator()(int a, int b) const { return CompareTextureSizes(sizes[a], sizes[b], mode); }
};
} // namespace

void SetPackingGraphicsCaps(const PackingGraphicsCaps& caps)
{
    s_Caps = caps;
}

const PackingGraphicsCaps& GetPackingGraphicsCaps()
{
    return s_Caps;
}

bool CompareTextureSizes(const int a[2], const int b[2], int mode)
{
    switch (mode)
    {
    case 0: return a[0] * a[1] > b[0] * b[1];
    case 1: return a[0] != b[0] ? a[0] > b[0] : a[1] > b[1];
    case 2: return a[1] != b[1] ? a[1] > b[1] : a[0] > b[0];
    default: return false;
    }
}

bool PackTextures(PackTextureAccess& atlas, int maximumSize, int textureCount, PackTextureAccess* const* textures,
                  PackRect* outRects, int padding, bool apply, bool makeNoLongerReadable)
{
    const PackingGraphicsCaps& caps = GetPackingGraphicsCaps();
    if (caps.maxTextureSize < maximumSize)
        maximumSize = caps.maxTextureSize;

    dynamic_array<PackTextureAccess*> distinct(kMemTempAlloc);
    dynamic_array<int> map(kMemTempAlloc);
    for (int i = 0; i < textureCount; ++i)
    {
        PackTextureAccess* t = textures[i];
        if (t == nullptr)
        {
            map.push_back(-1);
            outRects[i] = PackRect{0.0f, 0.0f, 0.0f, 0.0f};
            continue;
        }
        int index = -1;
        for (size_t k = 0; k < distinct.size(); ++k)
            if (distinct[k] == t)
                index = static_cast<int>(k);
        if (index < 0)
        {
            index = static_cast<int>(distinct.size());
            distinct.push_back(t);
        }
        map.push_back(index);
    }

    if (!distinct.empty())
    {
        dynamic_array<PackRect> rects(distinct.size(), PackRect{0, 0, 0, 0}, kMemTempAlloc);
        if (!PackTexturesIntoAtlas(atlas, maximumSize, static_cast<int>(distinct.size()), distinct.data(),
                                   rects.data(), padding, false))
            return false;
        for (int i = 0; i < textureCount; ++i)
            if (map[i] >= 0)
                outRects[i] = rects[map[i]];
    }
    if (apply)
        ApplyPackedAtlas(atlas, makeNoLongerReadable);
    return true;
}

bool PackTexturesIntoAtlas(PackTextureAccess& atlas, int maximumSize, int count, PackTextureAccess* const* textures,
                           PackRect* outRects, int padding, bool forceMipmaps)
{
    if (count <= 0)
        return true;
    const int limit = NextPowerOfTwo(static_cast<uint32_t>(std::max(maximumSize, 8)));

    dynamic_array<int> sizeStore(static_cast<size_t>(count) * 2, 0, kMemTempAlloc);
    int (*sizes)[2] = reinterpret_cast<int (*)[2]>(sizeStore.data());
    int compressedMode = 1;
    bool allSixteen = true, anyMips = forceMipmaps, someMips = false, someNoMips = false;
    for (int i = 0; i < count; ++i)
    {
        PackTextureAccess& t = *textures[i];
        int w = t.GetDataWidth(), h = t.GetDataHeight();
        bool reduced = false;
        if (w > limit && w > 4)
            while (w / 2 > limit && w > 9)
                w /= 2, reduced = true;
        if (h > limit && h > 4)
            while (h / 2 > limit && h > 9)
                h /= 2, reduced = true;
        if (reduced)
            compressedMode = 0;
        sizes[i][0] = w;
        sizes[i][1] = h;

        const int format = t.GetFormat();
        if (format != kFormatARGB4444 && format != kFormatRGBA4444)
            allSixteen = false;
        if (format == kFormatDXT5)
        {
            if (compressedMode == 1)
                compressedMode = 2;
        }
        else if (format != kFormatDXT1)
            compressedMode = 0;
        if (t.HasMipMap())
            someMips = anyMips = true;
        else
            someNoMips = true;
    }
    if (someMips && someNoMips)
        compressedMode = 0;

    uint32_t area = 0;
    int largestW = 0, largestH = 0;
    for (int i = 0; i < count; ++i)
    {
        area += static_cast<uint32_t>(sizes[i][0]) * static_cast<uint32_t>(sizes[i][1]);
        largestW = std::max(largestW, sizes[i][0]);
        largestH = std::max(largestH, sizes[i][1]);
    }
    const uint32_t s = static_cast<uint32_t>(std::sqrt(static_cast<double>(area)));
    int W = std::min(limit, NextPowerOfTwo(std::max(static_cast<uint32_t>(largestW), s)));
    int H = std::min(limit, NextPowerOfTwo(std::max(static_cast<uint32_t>(largestH), area / static_cast<uint32_t>(W))));

    dynamic_array<int> order(static_cast<size_t>(count), 0, kMemTempAlloc);
    dynamic_array<PackNode*> leaves(static_cast<size_t>(count), nullptr, kMemTempAlloc);
    PackNode root;
    int reductions = 0;
    const float pad = static_cast<float>(padding);
    for (;;)
    {
        bool packed = false;
        for (int mode = 0; mode < 3 && !packed; ++mode)
        {
            root.Reset();
            root.x = 0;
            root.y = 0;
            root.width = static_cast<float>(W);
            root.height = static_cast<float>(H);
            root.edges = PackNode::kEdgeAll;
            for (int i = 0; i < count; ++i)
                order[i] = i;
            std::sort(order.begin(), order.end(), SizeOrder{sizes, mode});
            packed = true;
            for (int k = 0; k < count && packed; ++k)
            {
                const int i = order[k];
                float w = static_cast<float>(sizes[i][0]), h = static_cast<float>(sizes[i][1]);
                leaves[i] = root.Insert(w, h, compressedMode != 0, false, pad, pad);
                packed = leaves[i] != nullptr;
            }
        }
        if (packed)
            break;
        if (W == limit && H == limit)
        {
            if (++reductions > 100)
                return false;
            for (int i = 0; i < count; ++i)
                if (sizes[i][0] >= 5 && sizes[i][1] >= 5)
                {
                    sizes[i][0] = 3 * sizes[i][0] / 4;
                    sizes[i][1] = 3 * sizes[i][1] / 4;
                }
            compressedMode = 0;
        }
        else if (W == limit)
            H *= 2;
        else if (H == limit)
            W *= 2;
        else if (W >= H)
            H *= 2;
        else
            W *= 2;
    }

    for (int i = 0; i < count; ++i)
    {
        const float x = leaves[i]->x, y = leaves[i]->y;
        const float w = static_cast<float>(sizes[i][0]), h = static_cast<float>(sizes[i][1]);
        const float fw = static_cast<float>(W), fh = static_cast<float>(H);
        outRects[i] = PackRect{x / fw, y / fh, (w + x) / fw - x / fw, (h + y) / fh - y / fh};
    }

    int format = kFormatARGB32;
    if (compressedMode == 1)
        format = kFormatDXT1;
    else if (compressedMode == 2)
        format = kFormatDXT5;
    else if (allSixteen)
    {
        const PackingGraphicsCaps& caps = GetPackingGraphicsCaps();
        format = caps.supportsFormat2 ? kFormatARGB4444 : caps.supportsFormat13 ? kFormatRGBA4444 : kFormatARGB32;
    }
    if (!atlas.InitTexture(W, H, format, anyMips))
    {
        ErrorString("Unable to init atlas texture");
        return false;
    }
    atlas.UnshareAndClearData();
    const int atlasMips = atlas.GetMipCount();

    if (compressedMode != 0)
    {
        const int blockBytes = format == kFormatDXT1 ? 8 : 16;
        for (int k = 0; k < count; ++k)
        {
            const int i = order[k];
            PackTextureAccess& t = *textures[i];
            const int levels = std::min(atlasMips, t.GetMipCount());
            if (!t.HasCPUData())
            {
                ErrorStringMsg("Could not read texture data for texture '%s'. Make sure that Read/Write access is "
                               "enabled in the texture importer advanced settings\n",
                               t.GetName());
                continue;
            }
            int x = static_cast<int>(leaves[i]->x), y = static_cast<int>(leaves[i]->y);
            int leafW = sizes[i][0], leafH = sizes[i][1];
            for (int level = 0; level < levels; ++level)
            {
                PackImage src, dst;
                if (!t.GetLevelImage(level, src) || !atlas.GetLevelImage(level, dst))
                    break;
                const int srcBlockBytes = src.format == kFormatDXT1 ? 8 : 16;
                const int blocksX = (src.width + 3) / 4, blocksY = (src.height + 3) / 4;
                const int dstBlocksPerRow = (dst.width + 3) / 4;
                const int dstRowPitch = dstBlocksPerRow * blockBytes;
                const size_t firstBlock = static_cast<size_t>(dst.width) * (y / 4) / 4 + x / 4;
                for (int by = 0; by < blocksY; ++by)
                {
                    uint8_t* d = dst.data + firstBlock * blockBytes + static_cast<size_t>(by) * dstRowPitch;
                    const uint8_t* s = src.data + static_cast<size_t>(by) * blocksX * srcBlockBytes;
                    if (srcBlockBytes == blockBytes)
                        std::memcpy(d, s, static_cast<size_t>(blocksX) * blockBytes);
                    else
                        for (int bx = 0; bx < blocksX; ++bx)
                        {
                            // DXT1 colour block under an opaque DXT5 alpha block.
                            std::memset(d + bx * 16, 0xFF, 8);
                            std::memcpy(d + bx * 16 + 8, s + bx * 8, 8);
                        }
                }
                x /= 2;
                y /= 2;
                leafW /= 2;
                leafH /= 2;
                if (x % 4 != 0 || y % 4 != 0 || leafW < 8 || leafH < 8)
                    break;
            }
        }
        return true;
    }

    dynamic_array<uint8_t> readback(kMemTempAlloc);
    for (int k = 0; k < count; ++k)
    {
        const int i = order[k];
        PackTextureAccess& t = *textures[i];
        const int levels = std::min(atlasMips, t.GetMipCount());
        int x = static_cast<int>(leaves[i]->x), y = static_cast<int>(leaves[i]->y);
        int w = sizes[i][0], h = sizes[i][1];
        for (int level = 0; level < levels; ++level)
        {
            PackImage dst;
            if (!atlas.GetLevelImage(level, dst))
                break;
            const int dw = std::max(0, std::min(w, dst.width - x));
            const int dh = std::max(0, std::min(h, dst.height - y));
            PackImage src;
            bool haveSource = t.HasCPUData() && t.GetLevelImage(level, src);
            if (!haveSource)
            {
                const int tw = std::max(1, std::max(t.GetDataWidth() >> level, 1));
                const int th = std::max(1, std::max(t.GetDataHeight() >> level, 1));
                readback.resize_uninitialized(static_cast<size_t>(tw) * th * 4);
                src = PackImage{readback.data(), tw, th, kFormatRGBA32, tw * 4};
                haveSource = t.ReadPixels(level, src);
            }
            if (haveSource && dw > 0 && dh > 0)
                atlas.BlitImage(level, x, y, dw, dh, src);
            x /= 2;
            y /= 2;
            w /= 2;
            h /= 2;
        }
    }
    return true;
}

void ApplyPackedAtlas(PackTextureAccess& atlas, bool makeNoLongerReadable)
{
    if (!IsBlockCompressed(atlas.GetFormat()))
        atlas.RebuildMipMap();
    if (makeNoLongerReadable)
        atlas.SetReadable(false);
    atlas.UploadAfterPacking();
}
