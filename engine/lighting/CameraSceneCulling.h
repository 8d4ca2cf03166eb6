#pragma once
// The camera's scene culling through the lighting module's culling jobs: the camera's culling
// parameters become the jobs' camera values, and the visible indices go back into the cull
// results the render loops read.
struct CullingParameters;
class CullResults;

void CullSceneForCamera(CullingParameters& parameters, CullResults& results);
