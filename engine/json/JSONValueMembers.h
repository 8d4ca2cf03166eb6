#pragma once
// The members of the value types whose JSON form is the same in both directions; the read and
// the write transfer each call these with themselves. Templates over the value type too, so that
// this header needs only the forward declarations of the transfer headers.

// Row by row (storage is by columns).
extern const char* const kJSONMatrixNames[16];

template <class TransferT, class V>
void JSONTransferXY(TransferT& t, V& data)
{
    t.Transfer(data.x, "x");
    t.Transfer(data.y, "y");
}
template <class TransferT, class V>
void JSONTransferXYZ(TransferT& t, V& data)
{
    JSONTransferXY(t, data);
    t.Transfer(data.z, "z");
}
template <class TransferT, class V>
void JSONTransferXYZW(TransferT& t, V& data)
{
    JSONTransferXYZ(t, data);
    t.Transfer(data.w, "w");
}
template <class TransferT, class C>
void JSONTransferRGBA(TransferT& t, C& data, uint32_t metaFlags = 0)
{
    t.Transfer(data.r, "r", metaFlags);
    t.Transfer(data.g, "g", metaFlags);
    t.Transfer(data.b, "b", metaFlags);
    t.Transfer(data.a, "a", metaFlags);
}
template <class TransferT, class R>
void JSONTransferRect(TransferT& t, R& data)
{
    t.SetVersion(2);
    JSONTransferXY(t, data);
    t.Transfer(data.width, "width");
    t.Transfer(data.height, "height");
}
template <class TransferT, class B>
void JSONTransferBounds(TransferT& t, B& data)
{
    t.Transfer(data.center, "m_Center");
    t.Transfer(data.extent, "m_Extent");
}
template <class TransferT, class M>
void JSONTransferMatrix(TransferT& t, M& data)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            t.Transfer(data.Get(row, column), kJSONMatrixNames[row * 4 + column]);
}
template <class TransferT, class K>
void JSONTransferKeyframe(TransferT& t, K& data)
{
    t.SetVersion(2);
    t.Transfer(data.time, "time");
    t.Transfer(data.value, "value");
    t.Transfer(data.inSlope, "inSlope");
    t.Transfer(data.outSlope, "outSlope");
}
