#pragma once
// The serialized form of GLTextureSettings for the transfer kinds: six 4-byte values; records
// of version 1 carry one `m_WrapMode`, which the type-tree read spreads over the three wraps.
// Values are stored as read: clamping is the owning texture's business.
#include <type_traits>
#include "engine/graphics/textures/GLTextureSettings.h"
#include "engine/object/serialize/TransferFunctions.h"

template <typename TransferFunction>
void GLTextureSettings::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(m_FilterMode, "m_FilterMode");
    transfer.Transfer(m_Aniso, "m_Aniso");
    transfer.Transfer(m_MipBias, "m_MipBias");
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
    {
        if (transfer.IsVersionAtMost(1))
        {
            int32_t wrap = m_WrapU;
            transfer.Transfer(wrap, "m_WrapMode");
            m_WrapU = m_WrapV = m_WrapW = wrap;
            return;
        }
    }
    transfer.Transfer(m_WrapU, "m_WrapU");
    transfer.Transfer(m_WrapV, "m_WrapV");
    transfer.Transfer(m_WrapW, "m_WrapW");
}
