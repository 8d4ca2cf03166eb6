#pragma once
// The imposter texture of a terrain's trees: every prototype rendered side by side, seen from the
// rendering camera's angle, by a hidden orthographic camera. Texture A (no mip maps) is
// re-rendered every frame while the view turns; texture B (mip maps) once the view has been still
// for 16 updates, and it stays current until the view turns again. Main thread only.
#include <cstdint>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Rectf.h"

class Camera;
class RenderTexture;
struct TreeDatabase;

// The texture's width and the slots' normalised rectangles for prototypes of the given aspects
// (radius / height): each slot's share is 256 min(aspect, 1) of the sum of (256 min(aspect, 1) + 1)
// with a free texel on either side; the width is the power of two nearest that sum (the lower one
// on a tie goes up), at most 2048. No prototypes: width 0, no slots.
struct TreeImposterLayout
{
    int32_t width = 0;
    std::vector<Rectf> slots;
};
TreeImposterLayout ComputeTreeImposterLayout(const float* aspects, size_t count);

class TreeImposterRenderer
{
public:
    static constexpr int32_t kSlotHeight = 256;
    static constexpr int32_t kMaximumWidth = 2048;
    static constexpr int32_t kStillUpdatesBeforeMipMapped = 16;

    explicit TreeImposterRenderer(TreeDatabase& database);
    ~TreeImposterRenderer();
    TreeImposterRenderer(const TreeImposterRenderer&) = delete;
    TreeImposterRenderer& operator=(const TreeImposterRenderer&) = delete;

    // Renders the prototypes when the view turned by 0.1 degree or more since the last rendering
    // (or the current texture has no surfaces yet); true when the current texture changed.
    bool Update(Camera& renderingCamera);
    // The fade of billboards seen from above: 0 within 40 degrees of the horizon, a smooth step to
    // 1 at 90. `lift` is 1 - cos(pitch), `minimumFade` the fade, at least 0.1.
    float ComputeViewAngleFade(float& lift, float& minimumFade) const;

    // Null when the database has no prototypes.
    RenderTexture* GetCurrentTexture() const { return m_UseB ? m_TextureB : m_TextureA; }
    RenderTexture* GetTextureA() const { return m_TextureA; }
    RenderTexture* GetTextureB() const { return m_TextureB; }
    const std::vector<Rectf>& GetSlots() const { return m_Slots; }
    int32_t GetWidth() const { return m_Width; }
    const Matrix4x4f& GetCameraMatrix() const { return m_CameraMatrix; }
    Camera* GetCamera() const;
    bool UsesTextureB() const { return m_UseB; }
    int32_t GetStillUpdates() const { return m_StillUpdates; }
    // How many times the prototypes were rendered: what tests read.
    int32_t GetRenderCount() const { return m_RenderCount; }
    // The prototypes the last rendering drew (fewer when an end asked for stopped it).
    int32_t GetLastRenderedPrototypes() const { return m_LastRenderedPrototypes; }

private:
    void Render();
    void RenderPrototype(const Rectf& slot, size_t prototypeIndex);
    void SetTarget(RenderTexture* texture);

    TreeDatabase& m_Database;
    std::vector<Rectf> m_Slots;
    int32_t m_Width = 0;
    int32_t m_CameraObjectID = 0;
    int32_t m_CameraID = 0;
    RenderTexture* m_TextureA = nullptr;
    RenderTexture* m_TextureB = nullptr;
    float m_LastPitch;
    float m_LastYaw;
    bool m_UseB = true;
    int32_t m_StillUpdates = 0;
    int32_t m_RenderCount = 0;
    int32_t m_LastRenderedPrototypes = 0;
    Matrix4x4f m_CameraMatrix;
};
