/*
 * Returns an empty array at once; the search parameters are not read.
 */
#include "TheatersSearchCommand.h"

Value TheatersSearchCommand::runCommandAndReturnContent() { return Value(Value::Array()); }
