#pragma once

class QVLogger;

// For a command whose standard output carries its results (a listing, JSON): the logger's lines go
// to standard error only, through a descriptor of the logger's own opened in append mode. Standard
// error is put in append mode too, so that neither overwrites the other's lines when it is a file
// (`2>file` opens it without append). With no standard error to write to, the logger goes silent
// rather than mix its lines into the results.
void QVLoggerLogToStandardError(QVLogger& logger);
