// The camera's stored form, version 2: the behaviour's fields, then the clear settings, the
// viewport, the projection values, the culling mask, the target and the stereo values.
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace cameratransfer_detail
{
// A float rectangle as stored: x, y, width, height.
struct RectfField
{
    Rectf* rect;
    static const char* GetTypeString() { return "Rectf"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(rect->x, "x");
        transfer.Transfer(rect->y, "y");
        transfer.Transfer(rect->width, "width");
        transfer.Transfer(rect->height, "height");
    }
};

// A layer mask as stored: "BitField" version 2 holding "m_Bits".
struct BitFieldValue
{
    uint32_t* bits;
    static const char* GetTypeString() { return "BitField"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(*bits, "m_Bits");
    }
};

// A render texture reference (the class lands with render textures).
struct RenderTextureReference
{
    int32_t* instanceID;
    static const char* GetTypeString() { return "PPtr<RenderTexture>"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(*instanceID);
    }
};
} // namespace cameratransfer_detail

template <class TransferFunction>
void Camera::TransferFields(TransferFunction& transfer)
{
    namespace d = cameratransfer_detail;
    transfer.SetVersion(kSerializedVersion);
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_ClearFlags, "m_ClearFlags");
    transfer.Transfer(m_BackGroundColor, "m_BackGroundColor");
    d::RectfField viewport{&m_NormalizedViewPortRect};
    transfer.Transfer(viewport, "m_NormalizedViewPortRect");
    transfer.Transfer(m_NearClip, "near clip plane");
    transfer.Transfer(m_FarClip, "far clip plane");
    transfer.Transfer(m_FieldOfView, "field of view");
    transfer.Transfer(m_Orthographic, "orthographic");
    transfer.Align();
    transfer.Transfer(m_OrthographicSize, "orthographic size");
    transfer.Transfer(m_Depth, "m_Depth");
    d::BitFieldValue mask{&m_CullingMask};
    transfer.Transfer(mask, "m_CullingMask");
    transfer.Transfer(m_RenderingPath, "m_RenderingPath");
    d::RenderTextureReference target{&m_TargetTexture};
    transfer.Transfer(target, "m_TargetTexture");
    transfer.Transfer(m_TargetDisplay, "m_TargetDisplay");
    int32_t targetEye = m_TargetEye;
    transfer.Transfer(targetEye, "m_TargetEye");
    m_TargetEye = targetEye;
    transfer.Transfer(m_AllowHDR, "m_HDR");
    transfer.Transfer(m_AllowMSAA, "m_AllowMSAA");
    transfer.Transfer(m_ForceIntoRT, "m_ForceIntoRT");
    transfer.Transfer(m_OcclusionCulling, "m_OcclusionCulling");
    transfer.Align();
    transfer.Transfer(m_StereoConvergence, "m_StereoConvergence");
    transfer.Transfer(m_StereoSeparation, "m_StereoSeparation");
    transfer.Transfer(m_StereoMirrorMode, "m_StereoMirrorMode", 1);
}

void Camera::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void Camera::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void Camera::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void Camera::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void Camera::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void Camera::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }
