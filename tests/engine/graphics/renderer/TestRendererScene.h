#pragma once
// A renderer scene of test nodes for worlds without one: handles index the array, removed slots
// are cleared. Install fills the renderer services with it.
#include <cstdint>
#include <vector>
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/Renderer.h"

namespace test_renderer_scene
{
inline std::vector<RendererSceneNode>& Nodes()
{
    static std::vector<RendererSceneNode> nodes;
    return nodes;
}
inline int32_t SceneAdd(Renderer&)
{
    Nodes().push_back(RendererSceneNode{});
    return int32_t(Nodes().size() - 1);
}
inline void SceneRemove(Renderer&, int32_t handle)
{
    Nodes()[size_t(handle)] = RendererSceneNode{};
}
inline RendererSceneNode* SceneNode(int32_t handle)
{
    return handle >= 0 && size_t(handle) < Nodes().size() ? &Nodes()[size_t(handle)] : nullptr;
}
inline void Install(RendererServices& services)
{
    Nodes().clear();
    services.addToScene = &SceneAdd;
    services.removeFromScene = &SceneRemove;
    services.getSceneNode = &SceneNode;
}
} // namespace test_renderer_scene
