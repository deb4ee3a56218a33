#pragma once

#include <string>
#include <vector>

// The program `movie-browser`: reads its command line and settings, starts the built-in sample
// content host when no content host is configured, launches the application and shows it in a
// window, or runs it headless (scripts, a snapshot, the tour, a deep link).
class Program {
public:
    // The whole program; answers the exit status (0; 1 when something fails; 2 for a bad command
    // line or a refused deep link in headless mode).
    static int main(int argc, char** argv);

    // Launches the application (principal class PJApplication) with the delegate of the device the
    // settings name. False when a class cannot be made.
    static bool launch();
    // "AppDelegate_iPad" on a tablet, "AppDelegate_iPhone" on anything else.
    static std::string delegateClassName();

    static std::string usage();

private:
    static int run(int argc, char** argv);
};
