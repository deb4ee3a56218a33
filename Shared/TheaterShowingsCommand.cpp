/*
 * Builds showings only while its weakly held delegate still lives, then hands them over
 * synchronously.
 */
#include "TheaterShowingsCommand.h"

#include "MovieShowingsBuilder.h"

Value TheaterShowingsCommand::runCommandAndReturnContent() {
    auto delegate = delegate_.lock();
    if (!delegate) return Value();
    delegate->receiveMovieShowings(MovieShowingsBuilder::build_forDate(data_, Value(date_)));
    return Value();
}
