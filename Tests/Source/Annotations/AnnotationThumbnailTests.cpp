// Thumbnails of annotations on video items: the player's still frame, the resolver that asks the
// player for it, and the thumbnail resolver's chain that finds it and keeps it in the image cache.
#include <gtest/gtest.h>

#include <atomic>

#include "AV/Engine/QVAVPlayer.h"
#include "Annotations/AEAnnotationThumbnailAttachmentResolver.h"
#include "Annotations/QVAVPlayerAttachmentResolver.h"
#include "Cache/QVImageCache.h"
#include "Source/AV/PlayerEngineFixture.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIScreen.h"

namespace {

class AnnotationThumbnailTest : public PlayerEngineTest {
protected:
    // A video whose pictures are 640 x 360 pixels.
    std::shared_ptr<QVPlayerItem> film(const std::string& url) {
        AVScriptedMedia media;
        media.description.tracks = {{1, AVMediaTypeVideo, "", {640, 360}}, {2, AVMediaTypeAudio, "eng", {}}};
        media.presentationSize = CGSizeMake(640, 360);
        media.frameSize = CGSizeMake(640, 360);
        auto clip = item(url, 60, media);
        clip->setIsVideo(true);
        return clip;
    }
    static size_t pixelWidth(const std::shared_ptr<NSObject>& object) {
        auto image = std::dynamic_pointer_cast<UIImage>(object);
        return image && image->CGImage() ? CGImageGetWidth(image->CGImage()) : 0;
    }
    // What a resolver hands its completion (it may answer on another thread).
    static std::shared_ptr<NSObject> resolve(QVAttachmentResolving& resolver, const std::shared_ptr<QVAttachmentInfo>& info,
                                             const std::shared_ptr<QVAttachmentResolvingContext>& context) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto result = std::make_shared<std::shared_ptr<NSObject>>();
        resolver.resolveAttachmentInfo_context_completionBlock(info, context, [done, result](std::shared_ptr<NSObject> r) {
            *result = std::move(r);
            *done = true;
        });
        EXPECT_TRUE(runMainLoopUntil([done] { return done->load(); }));
        return *result;
    }
    static std::shared_ptr<QVAttachmentResolvingContext> sized(CGFloat width, CGFloat height) {
        auto context = std::make_shared<QVAttachmentResolvingContext>();
        (*context)[kQVAVAttachmentInfoContextSize] = Value::array({width, height});
        return context;
    }
};

// The current item's picture fits the size asked for, in pixels of the scale given (the screen's
// below 1); without a picture to make there is none.
TEST_F(AnnotationThumbnailTest, AStillFrameFitsTheSizeAtTheScale) {
    EXPECT_FALSE(engine->stillFrameAt_maxSize_scale(5, {80, 45}, 2)) << "no current item";
    engine->setCurrentItem(film("http://media.test/film.mp4"));
    settle();
    auto frame = engine->stillFrameAt_maxSize_scale(5, {80, 45}, 2);
    ASSERT_TRUE(frame);
    EXPECT_EQ(CGImageGetWidth(frame->CGImage()), 160u);
    EXPECT_EQ(CGImageGetHeight(frame->CGImage()), 90u);
    const CGFloat screen = UIScreen::mainScreen()->scale();
    EXPECT_EQ(frame->scale(), screen);
    EXPECT_EQ(CGImageGetWidth(engine->stillFrameAt_maxSize_scale(5, {80, 45}, 0)->CGImage()), size_t(80 * screen));

    engine->setCurrentItem(item("http://media.test/talk.mp3"));  // sound only: no picture
    settle();
    EXPECT_FALSE(engine->stillFrameAt_maxSize_scale(5, {80, 45}, 2));
}

// The player's resolver answers the still frame at the record's time and size, only for audio and
// video records, and nothing once an earlier pass found a picture.
TEST_F(AnnotationThumbnailTest, ThePlayersResolverAnswersTheStillFrame) {
    engine->setCurrentItem(film("http://media.test/film.mp4"));
    settle();
    QVAVPlayerAttachmentResolver resolver(engine);
    auto info = std::make_shared<QVMutableAttachmentInfo>();
    info->setQVAVStartTime(12.5);
    EXPECT_FALSE(resolver.canResolveAttachmentInfo(*info));
    info->setQVAVAttachmentType(1);
    EXPECT_TRUE(resolver.canResolveAttachmentInfo(*info));
    EXPECT_FALSE(resolver.supportsAttachmentResolvingOption(QVAttachmentResolvingOptionStore));

    EXPECT_EQ(pixelWidth(resolve(resolver, info, sized(40, 22.5))), 80u);
    auto found = sized(40, 22.5);
    (*found)[kQVAttachmentResolvingPreviousResolution] = true;
    EXPECT_FALSE(resolve(resolver, info, found));
    QVAVPlayerAttachmentResolver withoutPlayer(nullptr);
    EXPECT_FALSE(resolve(withoutPlayer, info, sized(40, 22.5)));
}

// An annotation's thumbnail: the cache has none, the player draws it, the chain keeps it in the
// cache, and from then on the cache answers it at once.
TEST_F(AnnotationThumbnailTest, TheThumbnailResolverFindsTheFrameAndCachesIt) {
    engine->setCurrentItem(film("http://media.test/film.mp4"));
    settle();
    TemporaryDirectory directory;
    auto provider = std::make_shared<AEAnnotationProvider>(AEAnnotationProvider::storePathInDirectory(directory.pathFor("store")));
    ASSERT_TRUE(provider->loadCoreData());
    auto context = provider->newManagedObjectContext();
    auto annotation = AEAnnotation::insertAnnotationWithAssetID_creatorIdentifier_annotationUuid_intoManagedObjectContext(
        "film", kAEAnnotationCreatorIdenfitier_RodudI, "moment", context);
    annotation->setAVTimeStamp(12.5);
    ASSERT_TRUE(provider->saveManagedObjectContext(context));

    auto cache = QVImageCache::initWithIdentifier_basePath_memorySize("thumbs", directory.pathFor("cache"), 1 << 20);
    auto resolver = AEAnnotationThumbnailAttachmentResolver::initWithImageCache_cloudSyncController_player(cache, nullptr, engine);
    resolver->setAnnotationProvider(provider);
    EXPECT_FALSE(resolver->thumbnailForAnnotation(*annotation)) << "nothing cached yet";

    auto done = std::make_shared<std::atomic<bool>>(false);
    auto thumbnail = std::make_shared<std::shared_ptr<UIImage>>();
    resolver->thumbnailForAnnotation_size_completion(*annotation, {40, 22.5}, [done, thumbnail](std::shared_ptr<UIImage> image) {
        *thumbnail = std::move(image);
        *done = true;
    });
    ASSERT_TRUE(runMainLoopUntil([done] { return done->load(); }));
    ASSERT_TRUE(*thumbnail);
    EXPECT_EQ(CGImageGetWidth((*thumbnail)->CGImage()), 80u);

    const auto key = annotation->QVAVThumbnailAttachmentInfo()->key;
    EXPECT_EQ(key, "QVAV~moment~12.50");
    EXPECT_TRUE(runMainLoopUntil([&] { return cache->imageForKey(key) != nullptr; }));
    // Marked uploaded, as the cloud resolver would after sending it: a cached thumbnail not yet
    // uploaded would start an upload, which has nowhere to go here.
    annotation->setQVAVThumbnailUploaded(true);
    auto cached = resolver->thumbnailForAnnotation(*annotation);
    ASSERT_TRUE(cached);
    EXPECT_EQ(CGImageGetWidth(cached->CGImage()), 80u);
}

}  // namespace
