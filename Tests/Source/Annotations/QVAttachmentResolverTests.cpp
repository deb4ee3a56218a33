/*
 * Tests how a chain of resolvers finds an attachment and then stores it, how cloud data becomes an
 * image and back, and how an attachment record describes itself. A chain offers the record to its
 * members in order, and once one has answered, the context carries a mark that later members can
 * see. A second pass then goes to members that support storing. The fake members note whether the
 * mark was there at each call, so the tests read the course of both passes from that history.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "Annotations/QVCloudSyncAttachmentResolver.h"
#include "Annotations/QVImageCacheAttachmentResolver.h"
#include "Cache/QVImageCache.h"
#include "CoreGraphics/CGContext.h"
#include "Foundation/NSKeyedArchiver.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/UIImage.h"

namespace {

// Draws a 4 x 4 opaque red picture. Passing 0 for the row length lets Core Graphics work out the
// stride itself.
UIImageRef frameImage() {
    auto context = CGBitmapContextCreate(nullptr, 4, 4, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGContextSetRGBFillColor(context, 1, 0, 0, 1);
    CGContextFillRect(context, CGRectMake(0, 0, 4, 4));
    return UIImage::imageWithCGImage(CGBitmapContextCreateImage(context));
}

// A member that records what each pass offered it: a storing one keeps what earlier members found,
// a source answers its image once nothing was found yet.
struct Member : QVAttachmentResolving {
    Member(bool storing, UIImageRef image) : storing(storing), image(std::move(image)) {}
    bool storing;
    UIImageRef image;
    std::mutex mutex;
    std::vector<bool> sawPrevious;
    // Needs both the flag and the store bit, so a source is left out when the chain picks members
    // for its storing pass.
    bool supportsAttachmentResolvingOption(uint64_t option) override { return storing && (option & QVAttachmentResolvingOptionStore); }
    bool canResolveAttachmentInfo(const QVAttachmentInfo&) override { return true; }
    void resolveAttachmentInfo_context_completionBlock(const std::shared_ptr<QVAttachmentInfo>&,
                                                       const std::shared_ptr<QVAttachmentResolvingContext>& context, Completion completion) override {
        // Looks only for the key's presence; the value stored under it plays no part.
        const bool previous = context->count(kQVAttachmentResolvingPreviousResolution) > 0;
        {
            // The lock covers just the history and is released before the completion runs, so
            // whatever the completion does next cannot block on this mutex.
            std::lock_guard lock(mutex);
            sawPrevious.push_back(previous);
        }
        // Once something was found, even a member with an image answers nothing, so it cannot
        // replace the earlier result.
        completion(previous ? nullptr : image);
    }
};

std::shared_ptr<QVMutableAttachmentInfo> record() {
    auto info = std::make_shared<QVMutableAttachmentInfo>();
    info->key = "QVAV~u~1.00";
    info->UTI = kQVUTITypeImage;
    info->setQVAVAttachmentType(1);
    return info;
}

std::shared_ptr<NSObject> resolve(QVAttachmentResolver& chain, const std::shared_ptr<QVAttachmentInfo>& info) {
    std::atomic<bool> done = false;
    std::shared_ptr<NSObject> result;
    chain.resolveAttachmentInfo_context_completionBlock(info, nullptr, [&](std::shared_ptr<NSObject> r) {
        // The result is written before the flag is set; the waiting side reads it only after
        // seeing the flag, so it never sees a half-written pointer.
        result = r;
        done = true;
    });
    EXPECT_TRUE(runMainLoopUntil([&] { return done.load(); }));
    return result;
}

TEST(QVAttachmentResolverTest, EmptyChainCompletesAtOnceWithNothing) {
    QVAttachmentResolver chain;
    bool called = false;
    chain.resolveAttachmentInfo_context_completionBlock(record(), nullptr, [&](std::shared_ptr<NSObject> r) {
        called = true;
        EXPECT_FALSE(r);
    });
    // Nothing turns the run loop here, so this holds only if the completion ran before the call
    // returned.
    EXPECT_TRUE(called);
}

TEST(QVAttachmentResolverTest, AFrameFoundIsCachedAndUploadedInTheSecondPass) {
    TemporaryDirectory directory;
    auto cache = QVImageCache::initWithIdentifier_basePath_memorySize("thumbs", directory.pathFor("cache"), 1 << 20);
    auto upload = std::make_shared<Member>(true, nullptr);
    auto player = std::make_shared<Member>(false, frameImage());
    QVAttachmentResolver chain;
    // The order matters: the cache comes first so that a hit spares the player, and the player
    // comes last, after both storing members have had their chance to answer.
    chain.setResolvers({std::make_shared<QVImageCacheAttachmentResolver>(cache), upload, player});
    auto info = record();
    auto result = resolve(chain, info);
    // Compares pointers: the caller gets the very image the player gave, not a copy read back from
    // the cache.
    EXPECT_EQ(result, player->image);
    EXPECT_TRUE(cache->imageForKey(info->key));
    // Pass one offered it to all three (nothing found before the player); pass two only to the storing one.
    EXPECT_EQ(upload->sawPrevious, (std::vector<bool>{false, true}));
    EXPECT_EQ(player->sawPrevious.size(), 1u);

    // Now cached: the cache answers in pass one, the player is not asked for a new frame.
    auto again = resolve(chain, info);
    EXPECT_TRUE(again);
    // The new entry is true because the cache had already answered when pass one reached the
    // player. There is no third entry, as the storing pass leaves it out.
    EXPECT_EQ(player->sawPrevious, (std::vector<bool>{false, true}));
}

TEST(QVCloudSyncAttachmentResolverTest, DownloadsBecomeImagesOnlyWhenJPEGOrPNG) {
    auto info = record();
    auto png = UIImagePNGRepresentation(frameImage());
    ASSERT_TRUE(png);
    EXPECT_TRUE(std::dynamic_pointer_cast<UIImage>(QVCloudSyncAttachmentResolver::resolutionForData(*png, *info)));
    // An archive of objects is never unarchived.
    auto archive = NSKeyedArchiver::archivedDataWithRootObject(Value("text"));
    EXPECT_FALSE(QVCloudSyncAttachmentResolver::resolutionForData(archive, *info));
    // These four bytes are only the first half of the eight-byte PNG signature, so data that
    // merely starts like a PNG gives no image.
    EXPECT_FALSE(QVCloudSyncAttachmentResolver::resolutionForData(Value::Data{0x89, 'P', 'N', 'G'}, *info));
    EXPECT_FALSE(QVCloudSyncAttachmentResolver::resolutionForData(std::nullopt, *info));
    // And the way up: PNG when asked, JPEG otherwise.
    QVAttachmentResolvingContext context{{kQVCloudSyncAttachmentResolverInfoKeyImageCompressionType,
                                          kQVCloudSyncAttachmentResolverInfoImageCompressionTypePNG}};
    auto up = QVCloudSyncAttachmentResolver::dataForResolution(frameImage(), *info, context);
    ASSERT_TRUE(up);
    // A PNG begins with 0x89 and then the letters PNG, so index 1 holds P; a JPEG begins with
    // 0xFF, which is checked at index 0 below.
    EXPECT_EQ((*up)[1], 'P');
    auto jpeg = QVCloudSyncAttachmentResolver::dataForResolution(frameImage(), *info, {});
    ASSERT_TRUE(jpeg);
    EXPECT_EQ((*jpeg)[0], 0xFF);
}

// A record describes itself by its own class: a mutable one says so, and its key follows.
TEST(QVAttachmentInfoTest, DescriptionNamesTheRecordsOwnClass) {
    auto mutableInfo = std::make_shared<QVMutableAttachmentInfo>();
    mutableInfo->key = "QVAV~u1~1.50";
    mutableInfo->setAEAnnotationUuid("u1");
    EXPECT_TRUE(mutableInfo->description().starts_with("<QVMutableAttachmentInfo: ")) << mutableInfo->description();
    EXPECT_TRUE(mutableInfo->description().ends_with("> QVAV~u1~1.50")) << mutableInfo->description();
    const auto info = std::make_shared<QVAttachmentInfo>();
    EXPECT_TRUE(info->description().starts_with("<QVAttachmentInfo: ")) << info->description();
    // Compares the whole set, so the annotation's uuid must be the one transient key; another key
    // marked transient would fail here.
    EXPECT_EQ(mutableInfo->transientAttributeKeys(), std::set<std::string>{kQVAttachmentInfoAEAnnotationAttributeAnnotationUuid});
}

}  // namespace
