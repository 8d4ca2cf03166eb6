#pragma once
// The camera's scene culling through the lighting module's culling jobs: the camera's culling
// parameters become the jobs' camera values, and the visible indices go back into the cull
// results the render loops read. The camera's lights are culled the same way, into a light
// list the forward render loop reads per object.
struct CullingParameters;
struct CameraCullingParameters;
class CullResults;

void CullSceneForCamera(CullingParameters& parameters, CullResults& results);
// The lighting module's camera values from the camera's culling parameters (the near and far
// clip distances are measured to the near and far culling planes; no scene mask is set).
void MakeCameraCullingParameters(const CullingParameters& parameters, CameraCullingParameters& camera);
// Fills the camera rendering and forward render loop hooks this module answers: light counts,
// light culling into the results, light references and the per-object forward light blocks.
void RegisterForwardLightingHooks();
