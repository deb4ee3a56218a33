/*
 * Checks how sync errors find their handles and how a handle turns an error into an alert, its
 * texts and one completion call. An error is looked up by domain and code; the alert handle then
 * fills in its message, keeps an alert view until a button is clicked, and reports whether the
 * user accepted. The tests pass a null controller and call the click method themselves, so no
 * window is needed. The last two tests depend on the strings of the main bundle, first the
 * application's own and then a nearly empty table.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CloudSync/QVAlertCloudSyncErrorHandle.h"
#include "CloudSync/QVCloudSyncErrorHandler.h"
#include "Support/MainBundleAt.h"
#include "Support/TemporaryDirectory.h"

TEST(CloudSyncErrorHandler, GenericHandlesCoverTheFourAccountErrors) {
    auto handler = QVCloudSyncErrorHandler::initWithGenericHandles();
    EXPECT_EQ(handler->allHandles().size(), 4u);
    // Together with the count of four above, this shows that these codes are all the generic
    // handles there are.
    for (int64_t code : {-1001, -1002, -1003, -1004}) {
        EXPECT_TRUE(handler->canHandleError(NSError::errorWithDomain(QVCloudSyncErrorDomain, code))) << code;
    }
    // A clamp error in the sync domain finds no handle, and neither does a known code under
    // another domain, so both parts of the key must match.
    EXPECT_FALSE(handler->canHandleError(QVCloudSyncError::serverClampErrorWithTransaction_retrySeconds(nullptr, 3)));
    EXPECT_FALSE(handler->canHandleError(NSError::errorWithDomain("OtherDomain", -1001)));
    // The two sign-in errors have handles of their own.
    EXPECT_NE(handler->handleForErrorDomain_code(QVCloudSyncErrorDomain, -1002),
              handler->handleForErrorDomain_code(QVCloudSyncErrorDomain, -1004));
    EXPECT_EQ(QVCloudSyncErrorHandler::handleKey("D", -3), "D|-3");
}

TEST(CloudSyncErrorHandler, MismatchMessageFillsTheNamesAsText) {
    auto shared = std::make_shared<QVAlertCloudSyncErrorHandle>();
    auto& handle = *shared;
    // Holds both kinds of text the filling must treat: two %@ that take the names in order, and a
    // %% that comes out as a single percent sign.
    handle.userInfo().set(kQVCloudSyncErrorHandleUserInfoKey_Message, "Sync %@'s data as %@? 100%%");
    handle.userInfo().set(kQVCloudSyncErrorHandlerUserInfoKey_AltMessage, "Another account is signed in.");
    // The names themselves contain %s, %n and %@. If the filled text were scanned again, or passed
    // on as a format, they would be expanded or would take up a later name.
    auto withNames = QVCloudSyncError::storeAccountMismatchErrorWithPreviousStoreAccountText_currentStoreAccontText_transaction(
        "alice %s%n", "bob %@", nullptr);
    handle.handleError_withController(withNames, nullptr);
    // Names that look like placeholders stay text.
    EXPECT_EQ(handle.message(), "Sync alice %s%n's data as bob %@? 100%");
    EXPECT_EQ(handle.alertView()->message(), handle.message());
    // Numbered placeholders pick their name by position, so the second name can come first in a
    // translated sentence.
    EXPECT_EQ(QVAlertCloudSyncErrorHandle::fillPlaceholders("%2$@ then %1$@", "a", "b"), "b then a");

    // One missing name is enough to switch to the alternative message, even though the previous
    // account is known here.
    auto withoutNames = QVCloudSyncError::storeAccountMismatchErrorWithPreviousStoreAccountText_currentStoreAccontText_transaction(
        "alice", std::nullopt, nullptr);
    handle.handleError_withController(withoutNames, nullptr);
    EXPECT_EQ(handle.message(), "Another account is signed in.");
}

TEST(CloudSyncErrorHandler, ButtonsResolveAndCompleteOnce) {
    auto handler = QVCloudSyncErrorHandler::initWithGenericHandles();
    // Both rounds use the same handler and therefore the same registered handle, so the second
    // round also shows that a handle can be used again after its cleanup.
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        // A list rather than a flag, because comparing it with a single element fails both when
        // the completion is never called and when it is called twice.
        std::vector<bool> heard;
        handler->handleError_withController_completionBlock(QVCloudSyncError::noStoreAccountErrorWithTransaction(nullptr),
                                                            nullptr, [&](QVCloudSyncErrorHandle&, bool accepted) {
                                                                heard.push_back(accepted);
                                                            });
        // The lookup returns the general handle type; the cast reaches the alert view, which
        // belongs to the alert kind.
        auto handle = std::dynamic_pointer_cast<QVAlertCloudSyncErrorHandle>(
            handler->handleForErrorDomain_code(QVCloudSyncErrorDomain, -1001));
        ASSERT_TRUE(handle && handle->alertView());
        // Takes its own hold on the alert, because the click makes the handle let go of its alert
        // view while the pointer passed in is still in use.
        auto alert = handle->alertView();
        // There is no window to show it in: the button reaches the handle as a tap would.
        handle->alertView_clickedButtonAtIndex(alert.get(),
                                               accept ? alert->firstOtherButtonIndex() : alert->cancelButtonIndex());
        EXPECT_EQ(heard, std::vector<bool>{accept});
        EXPECT_FALSE(handle->alertView());
        EXPECT_FALSE(handle->completionBlock());  // cleaned up
    }

    // The block handle shows no alert to wait for: handling the error runs the resolution block
    // once and reports acceptance before the call returns.
    auto block = std::make_shared<QVBlockCloudSyncErrorHandle>();
    int ran = 0;
    bool accepted = false;
    block->setErrorResolutionBlock([&] { ++ran; });
    block->setCompletionBlock([&](QVCloudSyncErrorHandle&, bool value) { accepted = value; });
    block->handleError_withController(QVCloudSyncError::unknownErrorWithTransaction(nullptr), nullptr);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(accepted);
}

// The application's strings give every alert its title, message and two buttons; the mismatch
// message names the account synced with, then the one signed in.
TEST(CloudSyncErrorHandler, TheApplicationGivesEveryAlertItsTexts) {
    const auto mismatch = QVCloudSyncError::storeAccountMismatchErrorWithPreviousStoreAccountText_currentStoreAccontText_transaction(
        "ada@example.org", "grace@example.org", nullptr);
    // The order matters, as the checks after the loop reach the mismatch handle as cases[2].
    const std::pair<std::shared_ptr<QVAlertCloudSyncErrorHandle>, QVCloudSyncError> cases[] = {
        {QVCloudSyncErrorHandler::noStoreAccountHandle(), QVCloudSyncError::noStoreAccountErrorWithTransaction(nullptr)},
        {QVCloudSyncErrorHandler::storeAccountNeedSignInHandle(),
         QVCloudSyncError::storeLoggedOutErrorWithPreviousStoreAccountText_transaction("ada@example.org", nullptr)},
        {QVCloudSyncErrorHandler::storeAccountMismatchHandle(), mismatch},
    };
    for (const auto& [handle, error] : cases) {
        SCOPED_TRACE(error.code);
        handle->handleError_withController(error, nullptr);
        for (const std::string& text : {handle->title(), handle->message(), handle->cancelButtonTitle(), handle->acceptButtonTitle()})
            EXPECT_FALSE(text.empty());
        // Catches a title and message that were given the same text, which the check for empty
        // texts would let through.
        EXPECT_NE(handle->title(), handle->message());
    }
    // The mismatch handle still holds the message made for the two addresses in the loop. It is
    // copied here because the handle is used again below without names.
    const std::string message = cases[2].first->message();
    const auto ada = message.find("ada@example.org"), grace = message.find("grace@example.org");
    ASSERT_NE(ada, std::string::npos) << message;
    ASSERT_NE(grace, std::string::npos) << message;
    EXPECT_LT(ada, grace);
    // A percent sign left over would mean a placeholder that was not filled; neither address
    // contains one.
    EXPECT_EQ(message.find('%'), std::string::npos) << message;
    // Without the names, the alternative message.
    cases[2].first->handleError_withController(
        QVCloudSyncError::storeAccountMismatchErrorWithPreviousStoreAccountText_currentStoreAccontText_transaction(
            std::nullopt, std::nullopt, nullptr),
        nullptr);
    // With no names to put in, the text shown must itself be free of placeholders.
    EXPECT_FALSE(cases[2].first->message().empty());
    EXPECT_EQ(cases[2].first->message().find('%'), std::string::npos);
}

// A bundle whose strings table lacks the alert keys gives empty texts, never the key names; a text
// the table holds still shows.
TEST(CloudSyncErrorHandler, TextsMissingFromTheStringsTableAreEmpty) {
    // Declared before the bundle so that it is destroyed after it; the files stay on disk as long
    // as the bundle points at them.
    TemporaryDirectory directory;
    // The folder has to exist first, because an output stream creates a file but not its
    // directories. The strings file is then written and closed before the bundle is set up.
    std::filesystem::create_directories(directory.pathFor("en.lproj"));
    { std::ofstream(directory.pathFor("en.lproj/Localizable.strings")) << "\"Bookmark_Sync_Button_Sync\" = \"Sync\";\n"; }
    MainBundleAt bundle(directory.path());
    for (const auto& handle : {QVCloudSyncErrorHandler::noStoreAccountHandle(), QVCloudSyncErrorHandler::storeAccountNeedSignInHandle(),
                               QVCloudSyncErrorHandler::storeAccountMismatchHandle()}) {
        // The same error goes to all three handles; what is tested is the lookup of their texts,
        // not the match between handle and error.
        handle->handleError_withController(QVCloudSyncError::noStoreAccountErrorWithTransaction(nullptr), nullptr);
        // Foundation's usual string lookup answers a missing entry with the key itself, which
        // would put a key name before the user; hence the comparison with an empty text.
        EXPECT_EQ(handle->title(), "");
        EXPECT_EQ(handle->message(), "");
        EXPECT_EQ(handle->cancelButtonTitle(), "");
        EXPECT_EQ(handle->alertView()->title(), "");
    }
    // The one key in the table supplies this button, so the empty texts above come from missing
    // entries and not from a table that failed to load.
    EXPECT_EQ(QVCloudSyncErrorHandler::noStoreAccountHandle()->acceptButtonTitle(), "Sync");
}
