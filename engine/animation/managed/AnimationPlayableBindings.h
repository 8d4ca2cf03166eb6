#pragma once
// The native entry points of the animation playables' scripting API
// ("QuarnEngine.Animations.<Class>::..."): creating clip, mixer, layer-mixer, offset,
// motion-X-to-delta and controller playables and animation outputs in a graph, and reading or
// changing them. Every handle passes the playables' checks first (their managed exceptions), the
// controller playable's parameter entries included.
void RegisterAnimationPlayableScriptingCalls();
