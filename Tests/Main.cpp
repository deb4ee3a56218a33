#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "System/ProcessShutdown.h"
#include "System/TemporaryFolder.h"

// Sanitizer stacks are printed as module and offset (symbolize=0): naming the frames starts a
// symbolizer process from inside the failing one, and at exit, with other threads still running,
// that can hang and leave the report half written. Scripts/symbolize_stacks.py names the frames
// afterwards (Scripts/test.sh pipes ctest's output through it). Suppressions name modules, which
// are known without symbols.
#define MB_SANITIZER_STACKS "symbolize=0"

// The test thread is the process's main thread, so tests can drive the main run loop directly.
int main(int argc, char** argv) {
    // Programs the tests start (the application, the tools) have no settings built in: they print
    // their stacks the same way, an abort's too ("pure virtual method called"), unless the
    // environment says otherwise. Set before any thread starts.
    ::setenv("ASAN_OPTIONS", "handle_abort=1:" MB_SANITIZER_STACKS, 0);
    ::setenv("UBSAN_OPTIONS", "print_stacktrace=1:" MB_SANITIZER_STACKS, 0);
    ::setenv("TSAN_OPTIONS", MB_SANITIZER_STACKS, 0);
    // The network check resolves its probe host's name, and a build machine may have no name server:
    // tests probe the internet as a whole (the zero address, judged by the default route). A test
    // about reachability sets its own probe.
    ::setenv("MB_REACHABILITY_PROBE_HOST", "0.0.0.0", 0);
    // The content host keeps its sample media in a folder that every home of a user shares: under the
    // tree's own test cache, never the machine's, for the host in-process and the programs started.
    std::error_code ignored;
    std::filesystem::create_directories(MB_TEST_CACHE_DIR, ignored);
    ::setenv("MB_SHARED_CACHE_ROOT", MB_TEST_CACHE_DIR, 0);
    // Every temporary file of the run, the tests' own and those of the programs they start, goes in
    // the process's own folder, which is removed when the program ends, even by a failure or a
    // time-out's kill: nothing is left in the machine's temporary folder.
    ::setenv("TMPDIR", TemporaryFolder::forProcess().c_str(), 1);
    // A test that forgets its own folders still never writes the user's data or settings: the
    // application's data and config roots default to the process's folder too (a test may set its own).
    ::setenv("XDG_DATA_HOME", (TemporaryFolder::forProcess() + "/data-home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (TemporaryFolder::forProcess() + "/config-home").c_str(), 1);
    // And its caches (the image store, the URL cache, the archive), which a test that forgot its own
    // folder wrote into the user's. GStreamer's registry stays shared, in the tree's test cache, or
    // every test program would scan every plugin again.
    if (!std::getenv("GST_REGISTRY_1_0") && !std::getenv("GST_REGISTRY"))
        ::setenv("GST_REGISTRY_1_0", MB_TEST_CACHE_DIR "/gstreamer-registry.bin", 1);
    ::setenv("XDG_CACHE_HOME", (TemporaryFolder::forProcess() + "/cache-home").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Work a test started in the background may outlive it: end it before static objects go.
    return ProcessShutdown::endMain(argv[0], status, std::chrono::seconds(10));
}

// Settings the sanitizer runtimes read at start-up, so a sanitizer build's test programs behave the
// same under ctest, under a debugger or run by hand. The *_OPTIONS environment variables still
// override them. Plain builds never call these.
#define MB_SANITIZER_DEFAULT extern "C" __attribute__((visibility("default"), used)) const char*
#define MB_SUPPRESSIONS MB_TEST_DATA_DIR "/../Sanitizers/"

// Stop at the first report, with a core-style abort that ctest reports as a failure; an abort from
// elsewhere (a terminate, a failed assertion) prints its stack too.
MB_SANITIZER_DEFAULT __asan_default_options() {
    return "detect_leaks=1:abort_on_error=1:handle_abort=1:" MB_SANITIZER_STACKS;
}
MB_SANITIZER_DEFAULT __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1:" MB_SANITIZER_STACKS; }
// Leaks and races inside uninstrumented system libraries (see the files).
MB_SANITIZER_DEFAULT __lsan_default_options() { return "suppressions=" MB_SUPPRESSIONS "lsan.supp"; }
MB_SANITIZER_DEFAULT __tsan_default_options() {
    return "halt_on_error=1:suppressions=" MB_SUPPRESSIONS "tsan.supp:" MB_SANITIZER_STACKS;
}
