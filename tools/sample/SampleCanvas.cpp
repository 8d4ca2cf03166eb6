#include "tools/sample/SampleCanvas.h"

#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasGroup.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"

namespace samplecontent
{
bool AddSceneCanvas(MadeObjects& level, SerializedFileWriter& writer)
{
    GameObject* canvasObject = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kCanvasObjectLocalID));
    UI::RectTransform* canvasTransform =
        static_cast<UI::RectTransform*>(level.Make(&TypeStorage::RectTransform, kCanvasTransformLocalID));
    UI::Canvas* canvas = static_cast<UI::Canvas*>(level.Make(&TypeStorage::Canvas, kCanvasLocalID));
    UI::CanvasGroup* group = static_cast<UI::CanvasGroup*>(level.Make(&TypeStorage::CanvasGroup, kCanvasGroupLocalID));
    UI::CanvasRenderer* renderer =
        static_cast<UI::CanvasRenderer*>(level.Make(&TypeStorage::CanvasRenderer, kCanvasRendererLocalID));
    if (canvasObject == nullptr || canvasTransform == nullptr || canvas == nullptr || group == nullptr ||
        renderer == nullptr)
        return false;
    canvasObject->SetName("Canvas");
    canvasObject->SetSelfActive(true);
    canvasObject->AddComponentInternal(canvasTransform);
    canvasObject->AddComponentInternal(canvas);
    canvasObject->AddComponentInternal(group);
    canvasObject->AddComponentInternal(renderer);
    canvas->SetRenderMode(UI::kScreenSpaceOverlay);
    canvas->SetSortingOrder(kSampleCanvasSortingOrder);
    group->SetAlpha(kSampleCanvasGroupAlpha);
    writer.AddObject(kCanvasObjectLocalID, *canvasObject);
    writer.AddObject(kCanvasTransformLocalID, *canvasTransform);
    writer.AddObject(kCanvasLocalID, *canvas);
    writer.AddObject(kCanvasGroupLocalID, *group);
    writer.AddObject(kCanvasRendererLocalID, *renderer);
    return true;
}
} // namespace samplecontent
