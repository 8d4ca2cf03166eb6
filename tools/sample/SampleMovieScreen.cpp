#include "tools/sample/SampleMovieScreen.h"

#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/video/player/VideoClip.h"
#include "engine/video/player/VideoPlayer.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SamplePicture.h"
#include "tools/sample/SampleVideo.h"

namespace samplecontent
{
bool AddSampleMovieScreen(MadeObjects& level, SerializedFileWriter& writer)
{
    if (TypeStorage::VideoClip.GetFactory() == nullptr || TypeStorage::VideoPlayer.GetFactory() == nullptr)
        return true;
    VideoClip* clip = static_cast<VideoClip*>(level.Make(&TypeStorage::VideoClip, kSampleMovieClipLocalID));
    if (clip == nullptr)
        return false;
    clip->SetName("samplemovie");
    clip->m_OriginalPath = kSampleMovieFile;
    clip->m_Width = clip->m_ProxyWidth = kSampleVideoWidth;
    clip->m_Height = clip->m_ProxyHeight = kSampleVideoHeight;
    clip->m_FrameRate = 30.0;
    clip->m_FrameCount = 90;
    // The platform's container: played by the platform player, the whole file beside the scene.
    clip->m_Format = 0;
    clip->m_ExternalResources.source = kSampleMovieFile;
    clip->m_ExternalResources.offset = 0;
    clip->m_ExternalResources.size = 0;
    writer.AddObject(kSampleMovieClipLocalID, *clip);

    const MeshObject screen = AddMeshObject(level, writer, kSampleMovieScreenLocalID, kSampleMovieScreenName,
                                            kSamplePictureFile, kSamplePictureMeshLocalID, kSamplePictureFile,
                                            kSamplePictureMaterialLocalID);
    VideoPlayer* player = static_cast<VideoPlayer*>(level.Make(&TypeStorage::VideoPlayer, kSampleMoviePlayerLocalID));
    if (screen.renderer == nullptr || player == nullptr)
        return false;
    // Right of the second picture (the video panel's mirror place), the movie's aspect.
    screen.transform->SetLocalPosition(
        Vector3f(kSamplePictureX + kSamplePictureSide * 1.25f, kSamplePictureY, kSamplePictureZ));
    screen.transform->SetLocalScale(
        Vector3f(0.5f * float(kSampleVideoWidth) / float(kSampleVideoHeight), 0.5f, 1.0f));
    screen.renderer->SetShadowCastingBits(0);
    screen.renderer->SetReceiveShadows(false);
    player->ResetToDefaults();
    player->m_VideoClip = PPtr<VideoClip>(clip);
    player->m_RenderMode = VideoPlayer::kMaterialOverride;
    player->m_TargetMaterialRenderer = PPtr<Renderer>(screen.renderer);
    player->m_TargetMaterialProperty = -1;
    FastPropertyName::Init(player->m_TargetMaterialProperty, "_MainTex");
    player->m_Looping = true;
    player->m_AudioOutputMode = 0;
    player->CheckConsistency();
    screen.transform->GetGameObject().AddComponentInternal(player);
    writer.AddObject(kSampleMoviePlayerLocalID, *player);
    return true;
}
} // namespace samplecontent
