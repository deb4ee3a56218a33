/*
 * Holds one picture with its destination until the operation runs, then writes it through
 * QVBookshelfImageGenerator.
 */
#include "Bookshelf/_QVBookshelfImageGeneratorWriteOperation.h"

#include "Bookshelf/QVBookshelfImageGenerator.h"

std::shared_ptr<_QVBookshelfImageGeneratorWriteOperation> _QVBookshelfImageGeneratorWriteOperation::
    operationWithPath_type_image(std::string path, std::string type, CGImageRef image) {
    auto op = std::make_shared<_QVBookshelfImageGeneratorWriteOperation>();
    op->path_ = std::move(path);
    op->type_ = std::move(type);
    op->image_ = std::move(image);
    return op;
}

void _QVBookshelfImageGeneratorWriteOperation::main() {
    // The image is cleared after the write, so running again, or running without an image, writes
    // nothing.
    if (!image_) return;
    QVBookshelfImageGenerator::writeCgImageRef_toPath_type(image_, path_, type_);
    image_ = nullptr;
}
