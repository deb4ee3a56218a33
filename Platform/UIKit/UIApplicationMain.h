#pragma once

#include <string_view>

#include "Foundation/Value.h"

// The program's start: makes the principal class (empty name: UIApplication) and the delegate class
// (empty name: none) by name through the class registry, installs the application as the shared one,
// keeps the delegate alive (the application holds it weakly), runs the launch
// (UIApplication::finishLaunchingWithOptions), then runs the main run loop until the application is
// asked to terminate, then tells the delegate applicationWillTerminate and posts
// UIApplicationWillTerminateNotification. Answers 0, or 1 when a class cannot be made (logged).
// Main thread only.
int UIApplicationMain(int argc, char* argv[], std::string_view principalClassName, std::string_view delegateClassName);

// Launch options (a dictionary: see UIApplicationLaunchOptions*Key) for the next UIApplicationMain,
// e.g. the local notification a host's command line says launched the program.
void UIApplicationMainSetLaunchOptions(Value options);

// The same in steps, for hosts that drive the main loop themselves and for tests:
// set up and launch (answers false when a class cannot be made), run the loop until terminated and
// finish, or finish without running (willTerminate, then the application and delegate are released and
// the shared application is reset).
bool UIApplicationMainSetUp(int argc, char* argv[], std::string_view principalClassName,
                            std::string_view delegateClassName, const Value& launchOptions = {});
int UIApplicationMainRun();
void UIApplicationMainFinish();
