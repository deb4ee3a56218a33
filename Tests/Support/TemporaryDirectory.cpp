/*
 * Moves the application's directories under a temporary folder while the object lives.
 */
#include "TemporaryDirectory.h"

#include "Foundation/NSPathUtilities.h"

TemporaryDirectory::TemporaryDirectory() : folder_("test") { NSApplicationDirectories::setRoot(folder_.path()); }

TemporaryDirectory::~TemporaryDirectory() { NSApplicationDirectories::setRoot({}); }
