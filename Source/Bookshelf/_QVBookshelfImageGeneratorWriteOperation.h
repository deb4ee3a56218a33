#pragma once

#include <memory>
#include <string>

#include "CoreGraphics/CGImage.h"
#include "Foundation/NSOperation.h"

// Writes one shelf picture to a file (JPEG for "public.jpeg", PNG otherwise), then lets go of it.
class _QVBookshelfImageGeneratorWriteOperation : public NSOperation {
public:
    static std::shared_ptr<_QVBookshelfImageGeneratorWriteOperation> operationWithPath_type_image(std::string path,
                                                                                                 std::string type,
                                                                                                 CGImageRef image);
    void main() override;

    const std::string& path() const { return path_; }
    const std::string& type() const { return type_; }
    // Empty once written.
    const CGImageRef& image() const { return image_; }

private:
    std::string path_;
    std::string type_;
    CGImageRef image_;
};
