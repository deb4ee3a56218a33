#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreGraphics/CGContext.h"
#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"

class UIColor;

enum UIImageOrientation {
    UIImageOrientationUp,
    UIImageOrientationDown,
    UIImageOrientationLeft,
    UIImageOrientationRight,
    UIImageOrientationUpMirrored,
    UIImageOrientationDownMirrored,
    UIImageOrientationLeftMirrored,
    UIImageOrientationRightMirrored,
};

enum UIImageResizingMode { UIImageResizingModeTile, UIImageResizingModeStretch };
enum UIImageRenderingMode {
    UIImageRenderingModeAutomatic,
    UIImageRenderingModeAlwaysOriginal,
    UIImageRenderingModeAlwaysTemplate,
};

// A bitmap with a scale (pixels per point) and an orientation; its size is in points, as displayed.
// Resizable images keep their cap insets and stretch (or tile) the middle when drawn larger.
class UIImage : public NSObject {
public:
    UIImage(CGImageRef image, CGFloat scale, UIImageOrientation orientation);

    // A bundled image by name (extension optional, "png" by default), preferring the variant for the
    // main screen's scale ("name@2x.png"). Images are cached by folder, name and scale.
    static std::shared_ptr<UIImage> imageNamed(const std::string& name);
    // Scale from an "@2x"/"@3x" suffix of the file name, else 1. nullptr when unreadable.
    static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::string& path);
    static std::shared_ptr<UIImage> imageWithData(const std::vector<uint8_t>& data);
    static std::shared_ptr<UIImage> imageWithData_scale(const std::vector<uint8_t>& data, CGFloat scale);
    static std::shared_ptr<UIImage> imageWithCGImage(const CGImageRef& image);
    static std::shared_ptr<UIImage> imageWithCGImage_scale_orientation(const CGImageRef& image, CGFloat scale,
                                                                       UIImageOrientation orientation);

    const CGImageRef& CGImage() const { return image_; }
    CGSize size() const;
    CGFloat scale() const { return scale_; }
    UIImageOrientation imageOrientation() const { return orientation_; }

    UIEdgeInsets capInsets() const { return capInsets_; }
    UIImageResizingMode resizingMode() const { return resizingMode_; }
    int leftCapWidth() const { return static_cast<int>(capInsets_.left); }
    int topCapHeight() const { return static_cast<int>(capInsets_.top); }
    std::shared_ptr<UIImage> resizableImageWithCapInsets(UIEdgeInsets insets) const;
    std::shared_ptr<UIImage> resizableImageWithCapInsets_resizingMode(UIEdgeInsets insets, UIImageResizingMode mode) const;
    // Right and bottom caps leave one point to stretch, as on the platform.
    std::shared_ptr<UIImage> stretchableImageWithLeftCapWidth_topCapHeight(int leftCapWidth, int topCapHeight) const;

    UIImageRenderingMode renderingMode() const { return renderingMode_; }
    std::shared_ptr<UIImage> imageWithRenderingMode(UIImageRenderingMode mode) const;

    // Drawing into the current context (UIGraphicsGetCurrentContext), upright in its top-left space.
    void drawAtPoint(CGPoint point) const;
    void drawAtPoint_blendMode_alpha(CGPoint point, CGBlendMode mode, CGFloat alpha) const;
    void drawInRect(CGRect rect) const;
    void drawInRect_blendMode_alpha(CGRect rect, CGBlendMode mode, CGFloat alpha) const;
    void drawAsPatternInRect(CGRect rect) const;
    // Template images are painted in tintColor through their alpha; other images draw as usual.
    void drawInRect_tintColor(CGRect rect, const std::shared_ptr<UIColor>& tintColor) const;

    std::string description() const override;

    // What a screen reader says for the image where it is shown (an image view without a label of
    // its own speaks it). Main thread.
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }

private:
    void drawUpright(const CGContextRef& c, CGRect rect, const std::shared_ptr<UIColor>& tint) const;
    std::shared_ptr<UIImage> copyWith() const;

    CGImageRef image_;
    CGFloat scale_;
    UIImageOrientation orientation_;
    UIEdgeInsets capInsets_{};
    UIImageResizingMode resizingMode_ = UIImageResizingModeTile;
    UIImageRenderingMode renderingMode_ = UIImageRenderingModeAutomatic;
    std::string accessibilityLabel_;
};
using UIImageRef = std::shared_ptr<UIImage>;

// The image's bitmap encoded; nullopt for a nil image or an encoding failure.
std::optional<std::vector<uint8_t>> UIImageJPEGRepresentation(const std::shared_ptr<UIImage>& image, CGFloat quality);
std::optional<std::vector<uint8_t>> UIImagePNGRepresentation(const std::shared_ptr<UIImage>& image);
// Saves the image as a JPEG file in the saved-photos folder (NSApplicationDirectories::savedPhotos()),
// under the first name "IMG_<n>.jpg" where nothing is: a photo already there is never written over.
// False when it cannot be written.
bool UIImageWriteToSavedPhotosAlbum(const std::shared_ptr<UIImage>& image);
