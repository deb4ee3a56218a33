// uikit-resources [DIR]: draws the UI kit's artwork, the application's glyphs and the movie lists'
// placeholders and stars, and authors the Vitre sample documents, into DIR (the repository's
// Resources/ by default).
#include <cstdio>
#include <string>

#include "Gallery/FavoritesArtwork.h"
#include "Gallery/GlyphArtwork.h"
#include "Gallery/MovieListArtwork.h"
#include "Gallery/MovieViewsArtwork.h"
#include "Gallery/ShowtimesArtwork.h"
#include "Gallery/ShareArtwork.h"
#include "Gallery/PlayerArtwork.h"
#include "Gallery/TheaterArtwork.h"
#include "Gallery/TransitionArtwork.h"
#include "Gallery/UIKitArtwork.h"
#include "Gallery/VitreSample.h"
#include "QuartzCore/CACoding.h"
#include "System/ProcessShutdown.h"

// Returns the exit status: 0 for the help text or a complete run, 1 as soon as a writer fails.
// Arguments after the first are ignored.
static int resourcesMain(int argc, char** argv) {
    // Tested before the directory is chosen, since a help flag would otherwise become the name of
    // the output directory.
    if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf("usage: uikit-resources [DIR]\n"
                    "Draws the artwork and writes the sample documents into DIR (default %s).\n",
                    MB_RESOURCES_DIR);
        return 0;
    }
    const std::string directory = argc > 1 ? argv[1] : MB_RESOURCES_DIR;
    std::string error;
    // The || chain runs the writers from left to right and stops at the first that returns false,
    // so the message printed belongs to that one. Files from the writers before it stay on disk,
    // and those after it do not run.
    if (!UIKitArtwork::writeAll(directory, &error) || !GlyphArtwork::writeAll(directory, &error) ||
        !MovieListArtwork::writeAll(directory, &error) || !TheaterArtwork::writeAll(directory, &error) ||
        !TransitionArtwork::writeAll(directory, &error) || !MovieViewsArtwork::writeAll(directory, &error) ||
        !ShowtimesArtwork::writeAll(directory, &error) ||
        !ShareArtwork::writeAll(directory, &error) ||
        !PlayerArtwork::writeAll(directory, &error) ||
        !FavoritesArtwork::writeAll(directory, &error) ||
        !VitreSample::writeDocuments(directory, &error)) {
        std::fprintf(stderr, "uikit-resources: %s\n", error.c_str());
        return 1;
    }
    std::printf("uikit-resources: artwork, glyphs and Vitre documents written to %s\n", directory.c_str());
    return 0;
}

int main(int argc, char** argv) {
    // argc and argv are captured by reference, which holds as long as the body runs before main
    // returns.
    return ProcessShutdown::runMain("uikit-resources", [&] { return resourcesMain(argc, argv); });
}
