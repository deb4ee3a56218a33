/*
 * Puts standard error in append mode, makes it the logger's auxiliary file, then turns on
 * file-only output.
 */
#include "Utilities/QVLogger+StandardError.h"

#include <fcntl.h>
#include <unistd.h>

#include "Utilities/QVLogger.h"

void QVLoggerLogToStandardError(QVLogger& logger) {
    if (const int flags = ::fcntl(STDERR_FILENO, F_GETFL); flags >= 0) ::fcntl(STDERR_FILENO, F_SETFL, flags | O_APPEND);
    logger.setAuxPath("/dev/stderr");
    if (logger.auxPath()) logger.setLogToFileOnly(true);
    else logger.setFilter("");
}
