#pragma once
// A hint from a caller that is about to write every channel of every vertex of a mesh it has
// just cleared (the UI's mesh fill): the next refill of that vertex block leaves the channel
// bytes unzeroed (only the bytes between and after the streams are cleared). The hint covers one
// resize of that block on this thread; any other resize drops it.
namespace QuarnVertexRefill
{
void ExpectWholeWrite(const void* vertexData);
void Drop();
} // namespace QuarnVertexRefill
