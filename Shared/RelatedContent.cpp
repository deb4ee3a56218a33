/*
 * Registers RelatedContent as a subclass of NSObject; its accessors are inline in the header.
 */
#include "RelatedContent.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(RelatedContent, NSObject);
