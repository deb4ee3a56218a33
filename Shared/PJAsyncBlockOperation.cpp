/*
 * Registers the block operation subclass with NSBlockOperation as its parent.
 */
#include "PJAsyncBlockOperation.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(PJAsyncBlockOperation, NSBlockOperation);
