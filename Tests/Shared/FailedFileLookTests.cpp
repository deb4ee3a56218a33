// A look at a file that failed (an I/O error on a flaky or network disk, a link that leads to itself) is
// no missing file. Every caller that looks before it writes, removes, names or reports is tried with the
// look at the very file failing: the user's data stays as it was, and the caller says that it could
// not look instead of acting on "nothing there".
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppDelegate_iPhone.h"
#include "Annotations/AEAnnotation.h"
#include "Annotations/AEAnnotationProvider.h"
#include "Annotations/AEAnnotationSidecarConsumer.h"
#include "Foundation/NSData.h"
#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSUbiquitySettings.h"
#include "Foundation/NSURLConnection.h"
#include "Foundation/NSURLRequest.h"
#include "Foundation/NSUserDefaults.h"
#include "Storage/QVUbiquitousDataProvider.h"
#include "Storage/QVUbiquitousPersistentStoreLoader.h"
#include "Source/Views/UIKitTestImages.h"
#include "Support/FailingFileCalls.h"
#include "Support/MainBundleAt.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIScreen.h"
#include "Utilities/NSFileManager+QVAdditions.h"

namespace {

// How the look at the very file fails.
enum class FailedLook {
    // Every stat of it fails with EIO, through the file calls' failure hook.
    InjectedIOError,
    // It is a link that leads to itself (ELOOP): for callers whose look the hook does not reach, and
    // whose mend leaves no look of their own to fail.
    LinkLoop,
};

struct FailedLookCase {
    std::string name;
    FailedLook look;
    // Puts the user's files (and settings) in the folder; answers the path whose look fails.
    std::function<std::string(const std::string& folder)> place;
    // Calls the caller with that look failing; answers what it said.
    std::function<std::string(const std::string& folder)> call;
    // What it must have said (part of the answer).
    std::string said;
    // The user's data, read with no look failing, as a text to compare: the same before and after.
    std::function<std::string(const std::string& folder)> kept;
};

std::string textOf(const std::string& path) {
    const auto bytes = NSData::dataWithContentsOfFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "(none)";
}

void writeText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(NSData::writeToFile_atomically(text, path, true)) << path;
}

// The names in a folder, one line.
std::string namesIn(const std::string& folder) {
    std::string names;
    for (const auto& name : NSFileManager::defaultManager()->contentsOfDirectoryAtPath_error(folder).value_or(std::vector<std::string>{}))
        names += name + " ";
    return names;
}

// What the logger writes while `work` runs.
std::string loggedBy(const std::function<void()>& work) {
    testing::internal::CaptureStdout();
    work();
    return testing::internal::GetCapturedStdout();
}

constexpr char kFailedLookModel[] = "FailedLookNotes";

// A provider whose cloud identity lives in the container under the folder.
class IdentityProvider : public QVUbiquitousDataProvider {
public:
    IdentityProvider() : QVUbiquitousDataProvider(true) {
        auto loader = std::make_shared<QVUbiquitousPersistentStoreLoader>(std::string("cloud"));
        loader->setIsUbiquitous(true);
        loader->setUbiquitousStoreIdentifier("com.kestrum.notes");
        loader->setUbiquitousContentName("notes");
        setUbiquityPersistentStoreLoader(loader);
    }
    std::string managedObjectModelName() const override { return kFailedLookModel; }
};

std::shared_ptr<IdentityProvider> identityIn(const std::string& folder) {
    EXPECT_TRUE(NSUbiquitySettings::setUbiquityContainerRoot(folder + "/containers"));
    return std::make_shared<IdentityProvider>();
}

// A provider whose container and this machine both hold the identity "B"; answers the file's path.
std::string placeIdentity(const std::string& folder) {
    NSUserDefaults::resetStandardUserDefaults();
    auto provider = identityIn(folder);
    provider->setRemoteUbiquityUUID("B");
    provider->setLocalUbiquityUUID("B");
    return provider->ubiquityUUIDFileURL()->path();
}

std::string keptIdentity(const std::string& folder) {
    auto provider = identityIn(folder);
    return "container: " + textOf(provider->ubiquityUUIDFileURL()->path()) + ", here: " + provider->localUbiquityUUID().value_or("(none)");
}

// The name imageNamed tries first for "icon" in a folder, and the one it tries next.
std::string imageCandidate(const std::string& folder, const char* extension) {
    const int scale = static_cast<int>(std::lround(UIScreen::mainScreen()->scale()));
    return folder + "/icon" + (scale == 1 ? std::string() : "@" + std::to_string(scale) + "x") + extension;
}

void runFailedLookCase(const FailedLookCase& c) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory root;
    const std::string& folder = root.path();
    const std::string path = c.place(folder);
    if (::testing::Test::HasFatalFailure()) return;
    if (c.look == FailedLook::LinkLoop) {
        std::error_code error;
        std::filesystem::create_symlink(std::filesystem::path(path).filename(), path, error);
        ASSERT_FALSE(error) << error.message();
    }
    const std::string before = c.kept(folder);
    std::string said;
    {
        std::optional<FailingFileCalls> failing;
        if (c.look == FailedLook::InjectedIOError) {
            failing.emplace([path](FileCall call, const std::string& file) { return call == FileCall::Stat && file == path ? EIO : 0; });
        }
        try {
            said = c.call(folder);
        } catch (const NSException& exception) {
            said = "(raised: " + exception.reason() + ")";
        } catch (const std::exception& exception) {
            said = std::string("(raised: ") + exception.what() + ")";
        }
    }
    EXPECT_NE(said.find(c.said), std::string::npos) << "said: " << said;
    EXPECT_EQ(c.kept(folder), before);
}

class FailedFileLook : public ::testing::Test {
protected:
    void TearDown() override {
        NSUbiquitySettings::reloadFromEnvironment();
        NSUserDefaults::resetStandardUserDefaults();
    }
};

}  // namespace

TEST_F(FailedFileLook, NoCallerTakesItForAMissingFile) {
    const std::vector<FailedLookCase> cases = {
        {"a free name for a copy", FailedLook::InjectedIOError,
         [](const std::string& folder) {
             writeText(folder + "/notes/a.txt", "the user's notes");
             writeText(folder + "/b.txt", "the copy");
             return folder + "/notes/a.txt";
         },
         [](const std::string& folder) -> std::string {
             const auto manager = NSFileManager::defaultManager();
             const auto name = NSFileManager_QVAdditions::nonCollidingNameForFileName_inDestPath(*manager, "a.txt", folder + "/notes");
             if (!name) return "no name is known to be free";
             manager->copyItemAtPath_toPath_error(folder + "/b.txt", folder + "/notes/" + *name);
             return "copied as " + *name;
         },
         "no name is known to be free",
         [](const std::string& folder) { return textOf(folder + "/notes/a.txt"); }},

        {"deleting a store", FailedLook::InjectedIOError,
         [](const std::string& folder) {
             writeText(folder + "/old.sqlite", "a store");
             return folder + "/old.sqlite";
         },
         [](const std::string& folder) {
             return loggedBy([&] { QVUbiquitousPersistentStoreLoader(NSURL::fileURLWithPath(folder + "/old.sqlite")).deletePersistentStore(); });
         },
         "Failed to delete PersistentStore",
         [](const std::string& folder) { return textOf(folder + "/old.sqlite"); }},

        // A new identity in place of one that could not be read would part this machine from the
        // account's others.
        {"the cloud identity", FailedLook::InjectedIOError, placeIdentity,
         [](const std::string& folder) {
             auto provider = identityIn(folder);
             return loggedBy([&] { provider->generateUbiquityUUID(); }) + (provider->isUbiquityUUIDValid() ? "valid" : "not valid");
         },
         "Failed to read fileUUID", keptIdentity},

        {"forgetting the cloud identity", FailedLook::InjectedIOError, placeIdentity,
         [](const std::string& folder) {
             auto provider = identityIn(folder);
             return loggedBy([&] { provider->setRemoteUbiquityUUID(std::nullopt); });
         },
         "Failed to write UUID", keptIdentity},

        // The folder is there: a failed look must not send the caller's files to the documents.
        {"the documents kept from the cloud", FailedLook::InjectedIOError,
         [](const std::string&) {
             const std::string noSync = std::make_shared<AppDelegate_iPhone>()->applicationDocumentsDirectory() + "/local.nosync";
             writeText(noSync + "/kept.txt", "kept");
             return noSync;
         },
         [](const std::string&) { return std::make_shared<AppDelegate_iPhone>()->noSyncApplicationDocumentsDirectory(); },
         "/local.nosync",
         [](const std::string&) { return namesIn(std::make_shared<AppDelegate_iPhone>()->applicationDocumentsDirectory() + "/local.nosync"); }},

        // The ones below looked with the system's own calls, which the hook does not reach.
        {"merging a sidecar", FailedLook::LinkLoop,
         [](const std::string& folder) {
             EXPECT_TRUE(std::make_shared<AEAnnotationProvider>(AEAnnotationProvider::storePathInDirectory(folder + "/store"))->loadCoreData());
             return folder + "/notes.plist";
         },
         [](const std::string& folder) {
             auto provider = std::make_shared<AEAnnotationProvider>(AEAnnotationProvider::storePathInDirectory(folder + "/store"));
             EXPECT_TRUE(provider->loadCoreData());
             AEAnnotationSidecarConsumer consumer("notes.plist", folder);
             const size_t merged = consumer.mergeIntoAnnotationProvider_completionBlock(provider, nullptr);
             return consumer.refusalReason().value_or("merged " + std::to_string(merged));
         },
         "it could not be read",
         [](const std::string& folder) {
             auto provider = std::make_shared<AEAnnotationProvider>(AEAnnotationProvider::storePathInDirectory(folder + "/store"));
             EXPECT_TRUE(provider->loadCoreData());
             const auto annotations = AEAnnotation::annotationsForPredicate_inManagedObjectContext(std::nullopt, provider->newManagedObjectContext());
             return std::to_string(annotations.size()) + " annotations";
         }},

        {"loading a file URL", FailedLook::LinkLoop, [](const std::string& folder) { return folder + "/feed.json"; },
         [](const std::string& folder) -> std::string {
             const auto result = NSURLConnection::load(NSURLRequest(NSURL::fileURLWithPath(folder + "/feed.json")));
             if (!result.error) return "(loaded)";
             return std::to_string(result.error->code) + " " + result.error->localizedDescription() + " " +
                    result.error->userInfo["NSDebugDescription"].stringValue();
         },
         "(Too many levels of symbolic links)", [](const std::string& folder) { return namesIn(folder); }},

        // A photo is written only where nothing is: a name that cannot be looked at is passed over.
        {"saving a photo", FailedLook::LinkLoop,
         [](const std::string&) {
             std::filesystem::create_directories(NSApplicationDirectories::savedPhotos());
             return NSApplicationDirectories::savedPhotos() + "/IMG_1.jpg";
         },
         [](const std::string&) {
             const bool saved = UIImageWriteToSavedPhotosAlbum(solidImage({2, 1}, UIColor::redColor()));
             return (saved ? "saved: " : "not saved: ") + namesIn(NSApplicationDirectories::savedPhotos());
         },
         "saved: IMG_1.jpg IMG_2.jpg",
         [](const std::string&) { return std::filesystem::read_symlink(NSApplicationDirectories::savedPhotos() + "/IMG_1.jpg").string(); }},

        {"an image by name", FailedLook::LinkLoop,
         [](const std::string& folder) {
             const auto png = UIImagePNGRepresentation(solidImage({2, 1}, UIColor::redColor()));
             EXPECT_TRUE(png);
             writeText(imageCandidate(folder + "/resources", ".jpg"), png ? std::string(png->begin(), png->end()) : "");
             return imageCandidate(folder + "/resources", ".png");
         },
         [](const std::string& folder) {
             MainBundleAt bundle(folder + "/resources");
             return UIImage::imageNamed("icon") ? "(found)" : "(none)";
         },
         "(found)", [](const std::string& folder) { return namesIn(folder + "/resources"); }},
    };
    for (const auto& c : cases) runFailedLookCase(c);
}

