#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Annotations/AEAnnotation.h"
#include "Annotations/AEAnnotationProvider.h"
#include "Foundation/NSDate.h"
#include "Support/TemporaryDirectory.h"

namespace annotation_tests {

// Sets the process clock to a settable time (seconds since 1970) and puts the system clock back.
class FixedClock {
public:
    explicit FixedClock(double since1970) : now_(std::make_shared<double>(since1970)) {
        auto now = now_;
        NSDate::setClock([now] { return *now - NSDate::kTimeIntervalSince1970; });
    }
    ~FixedClock() { NSDate::setClock(nullptr); }
    void set(double since1970) { *now_ = since1970; }
    void advance(double seconds) { *now_ += seconds; }

private:
    std::shared_ptr<double> now_;
};

// A provider on a fresh store in a temporary folder, with one context.
class AnnotationStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        provider_ = std::make_shared<AEAnnotationProvider>(AEAnnotationProvider::storePathInDirectory(directory_.pathFor("store")));
        ASSERT_TRUE(provider_->loadCoreData());
        context_ = provider_->newManagedObjectContext();
    }

    AEAnnotationRef insert(const std::string& asset, const std::string& uuid, const std::string& creator = kAEAnnotationCreatorIdenfitier_RodudI) {
        return AEAnnotation::insertAnnotationWithAssetID_creatorIdentifier_annotationUuid_intoManagedObjectContext(asset, creator, uuid, context_);
    }
    void save() { ASSERT_TRUE(provider_->saveManagedObjectContext(context_)); }
    // A provider reopened on the same file.
    std::shared_ptr<AEAnnotationProvider> reopen() const {
        auto p = std::make_shared<AEAnnotationProvider>(provider_->storePath());
        EXPECT_TRUE(p->loadCoreData());
        return p;
    }

    TemporaryDirectory directory_;
    std::shared_ptr<AEAnnotationProvider> provider_;
    NSManagedObjectContextRef context_;
};

}  // namespace annotation_tests
