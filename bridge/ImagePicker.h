#pragma once
// Picks a photo (camera or library) through the platform picker over the top view controller
// and saves its edited image as two square JPEG avatars in the private temporary folder:
// "avatar_big.jpg" (256 x 256, quality 0.8) and "avatar_small.jpg" (64 x 64, quality 1.0). One
// pick at a time; a cancel gives no callback; a save that fails gives two empty texts. Main
// thread only.
#include "platform/pal/ImagePicker.h"

#include <functional>
#include <string>

namespace pal
{
class Image;
} // namespace pal

namespace velmoraios
{
class ImagePicker : public pal::ImagePickerDelegate
{
public:
    typedef std::function<void(const std::string& bigPath, const std::string& smallPath)> Completion;

    // The process-wide picker, made on first use.
    static ImagePicker& instance();

    // The two sizes are not used: the avatar sizes are fixed.
    void pickFromCamera(int scale, int size, Completion completion);
    void pickFromPhoto(int scale, int size, Completion completion);
    // Draws the image stretched into size x size pixels and writes it as JPEG; false when
    // encoding or writing failed.
    static bool saveImage(const pal::Image& image, const std::string& path, int size, double quality);
    void dismissViewController(pal::ViewController& controller);

    void DidFinishPickingMedia(pal::ImagePickerController& picker, const pal::PickedMediaInfo& info) override;
    void DidCancel(pal::ImagePickerController& picker) override;

    bool isPicking() const { return m_IsPicking; }

private:
    void Present(const std::shared_ptr<pal::ImagePickerController>& picker);

    bool m_IsPicking = false;
    Completion m_Completion;
};
} // namespace velmoraios
