#pragma once

#include <memory>

#include "AppSettings.h"
#include "CacheManager.h"
#include "MovieBuilderServices.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Support/ContentHostFixture.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UINavigationController.h"
#include "UnfinishedRetrievals.h"
#include "WebServicesAdaptor.h"

// A browsing screen against the sample content host: the adaptor and the content root point at the
// host, the caches are empty, the application's files live in a temporary folder, and a visible
// window of the device's screen (scale 2) holds a navigation controller for the screen.
class BrowsingScreenTest : public ContentHostTest {
protected:
    void SetUp() override {
        ContentHostTest::SetUp();
        if (HasFatalFailure()) return;  // no host to point at
        AppSettings::setContentHostRoot(host().baseURL());
        WebServicesAdaptor::instance()->setRootUrl(host().baseURL());
        MovieBuilderServices::set(MovieBuilderServices::applicationServices());
        CacheManager::instance()->clearCache();
        CacheManager::instance()->clearMemoryCaches();
    }
    void TearDown() override {
        navigation_.reset();
        fixture_.reset();
        EXPECT_TRUE(finishUnfinishedRetrievals()) << "a retrieval was still unfinished when the test ended";
        UIApplication::sharedApplication()->setStatusBarOrientation(UIInterfaceOrientationPortrait);
        MovieBuilderServices::set({});
        CacheManager::instance()->clearMemoryCaches();
        AppSettings::reloadFromEnvironment();
        UIDeviceSettings::reloadFromEnvironment();
        ContentHostTest::TearDown();
    }

    // The device, then a window of its screen with the screen as the root of a navigation controller.
    void show(UIUserInterfaceIdiom idiom, const std::shared_ptr<UIViewController>& screen) {
        UIDeviceSettings::setIdiom(idiom);
        const CGSize size = idiom == UIUserInterfaceIdiomPad ? CGSizeMake(768, 1024) : CGSizeMake(320, 568);
        UIDeviceSettings::setScreenSize(size);
        fixture_ = std::make_unique<ViewFixture>(size, 2);
        navigation_ = std::make_shared<UINavigationController>(screen);
        fixture_->window->setRootViewController(navigation_);
        fixture_->window->layoutIfNeeded();
    }

    TemporaryDirectory directory_;
    std::unique_ptr<ViewFixture> fixture_;
    std::shared_ptr<UINavigationController> navigation_;
};
