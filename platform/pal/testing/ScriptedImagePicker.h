#pragma once
// A picker service a test drives: it says which sources are there, records the pickers shown
// and lets the test pick a file or cancel, as the user would.
#include "platform/pal/ImagePicker.h"

#include <memory>
#include <string>
#include <vector>

namespace pal
{
class ScriptedImagePicker : public ImagePickerService
{
public:
    bool cameraAvailable = false;
    bool frontCameraAvailable = false;
    bool libraryAvailable = true;

    ScriptedImagePicker() { SetImagePickerService(this); }
    ~ScriptedImagePicker() override { SetImagePickerService(nullptr); }

    bool IsSourceTypeAvailable(ImagePickerSourceType source) override
    {
        return source == ImagePickerSourceType::kCamera ? cameraAvailable : libraryAvailable;
    }
    bool IsCameraDeviceAvailable(ImagePickerCameraDevice device) override
    {
        return cameraAvailable && (device == ImagePickerCameraDevice::kRear || frontCameraAvailable);
    }
    void Begin(std::shared_ptr<ImagePickerController> picker) override { m_Shown.push_back(std::move(picker)); }

    const std::vector<std::shared_ptr<ImagePickerController>>& Shown() const { return m_Shown; }
    // The user picks the file in the last picker shown.
    void Pick(const std::string& path)
    {
        std::shared_ptr<ImagePickerController> picker = m_Shown.back();
        picker->DeliverPicked(MakePickedMediaInfo(path, picker->AllowsEditing()));
    }
    void Cancel() { m_Shown.back()->DeliverCancel(); }

private:
    std::vector<std::shared_ptr<ImagePickerController>> m_Shown;
};
} // namespace pal
