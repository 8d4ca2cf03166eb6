#pragma once
// The GUI's internal materials (blit, clip, clip text; the rounded-rect one is the GUI texture
// drawing's) and the 16 x 16 clip texture "QuarnGUIClip" that every GUI shader multiplies by,
// sampled through the clip-texture matrix. Each is made on first use and kept for the run.
class Material;
class Texture2D;

Material* GetGUIBlitMaterial();
Material* GetGUIClipMaterial();
Material* GetGUIClipTextMaterial();
// The GUI texture drawing's rounded-rect material, with the clip texture made first.
Material* GetGUIRoundedRectMaterialWithClip();
// Makes the clip texture and binds it as the global "_GUIClipTexture" (later calls do nothing).
void EnsureClipTexture();
Texture2D* GetGUIClipTexture();
// Forgets the cached materials and the texture (the objects go with the object model).
void ForgetGUIMaterials();
