#pragma once

#include "DataRetrieverExecutive.h"
#include "Support/RunLoopTestSupport.h"

// Runs the main loop until every retrieval started so far has delivered its last answer; answers
// whether that happened within the time-out. A fixture calls it when its test ends, while the host
// still answers: an answer arriving later would be posted under its name to the next test's screens
// (in this test's device's shape, say a phone slideshow for a tablet) and stored in the caches that
// test has just cleared.
inline bool finishUnfinishedRetrievals(double timeoutSeconds = 60) {
    return runMainLoopUntil([] { return DataRetrieverExecutive::instance()->unfinishedTransactionCount() == 0; }, timeoutSeconds);
}
