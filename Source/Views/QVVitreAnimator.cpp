/*
 * Loads a layer tree from a keyed archive, starts its clock and then fills its layers with images
 * from the bundle. Loading reports failure by raising inside one try block, so each step may rely
 * on the one before it. Artwork takes two calls that share the images_ map: fetchArtwork fills it
 * by image name, and updateArtwork reads it, so updating before fetching changes nothing.
 */
#include "Views/QVVitreAnimator.h"

#include <cfloat>

#include "Foundation/NSBundle.h"
#include "Foundation/NSData.h"
#include "Foundation/NSException.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "ObjC/ObjCClass.h"
#include "QuartzCore/CACoding.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UIScreen.h"
#include "Utilities/CALayer+QVAdditions.h"
#include "Utilities/QVLogger.h"

OBJC_REGISTER_CLASS(QVVitreAnimator, NSObject);

namespace {
constexpr char kExceptionName[] = "QVVitreAnimator";

// The image a layer asks for: its name up to the first "*", when the name ends in "*".
std::optional<std::string> artworkName(const CALayer& layer) {
    const std::string& name = layer.name();
    if (name.empty() || name.back() != '*') return std::nullopt;
    // "hero*2*" asks for "hero", while "hero*2" asks for nothing because it does not end in a
    // star.
    return name.substr(0, name.find('*'));
}
} // namespace

QVVitreAnimator::QVVitreAnimator(std::string name, CALayerRef rootLayer, Value publishedObjects)
    : name_(std::move(name)), rootLayer_(std::move(rootLayer)), publishedObjects_(std::move(publishedObjects)) {}

std::optional<std::string> QVVitreAnimator::pathForDocumentName(const std::string& name) {
    const auto bundle = NSBundle::mainBundle();
    const char* suffix = nullptr;
    switch (UIDeviceSettings::idiom()) {
    case UIUserInterfaceIdiomPad: suffix = "~ipad"; break;
    case UIUserInterfaceIdiomPhone: suffix = "~iphone"; break;
    default: break;
    }
    if (suffix)
        if (auto path = bundle->pathForResource_ofType(name + suffix, "caar")) return path;
    return bundle->pathForResource_ofType(name, "caar");
}

std::shared_ptr<QVVitreAnimator> QVVitreAnimator::initWithFileName(const std::string& name) {
    try {
        const auto path = pathForDocumentName(name);
        const auto data = path ? NSData::dataWithContentsOfFile(*path) : std::nullopt;
        // raise throws, so the code after each check runs only with a usable value. The handler
        // below turns the exception into a log line and nullptr.
        if (!data) NSException::raise(kExceptionName, "Nil data");
        CARegisterArchiveClasses();
        auto unarchiver = NSKeyedUnarchiver::initForReadingWithData(*data);
        if (!unarchiver) NSException::raise(kExceptionName, "Nil unarchiver");
        // The list of allowed classes has to be set before decoding, since decoding is what builds
        // the objects.
        unarchiver->setAllowedClassNames(CAArchiveClassNames());
        const Value root = unarchiver->decodeObjectForKey("root");
        unarchiver->finishDecoding();
        if (!root.asDictionary()) {
            // A decoding error is added to the reason, so the log can tell a refused or broken
            // archive from one with the wrong root.
            const std::string why = unarchiver->error() ? ": " + unarchiver->error()->localizedDescription() : "";
            NSException::raise(kExceptionName, "Nil rootDict" + why);
        }
        auto rootLayer = root["rootLayer"].asObject<CALayer>();
        if (!rootLayer) NSException::raise(kExceptionName, "Nil rootLayer");
        rootLayer->setGeometryFlipped(!root["geometryFlipped"].boolValue());
        rootLayer->setRepeatCount(FLT_MAX);
        // Media time counts from the machine's start, not from the load; beginning at the current
        // time makes the animation start at its first frame.
        rootLayer->setBeginTime(CACurrentMediaTime());
        const Value& published = root["publishedObjects"];
        // Anything but a dictionary is replaced by a null value.
        return std::make_shared<QVVitreAnimator>(name, rootLayer, published.asDictionary() ? published : Value());
    } catch (const NSException& e) {
        QV_LOG("Unable to load Vitre document with name: %@. Error = %@", name, std::string(e.what()));
        return nullptr;
    }
}

void QVVitreAnimator::addToLayer(CALayer* layer) {
    // A layer has one parent at a time, so a second call is ignored until removeFromSuperlayer has
    // run.
    if (!layer || !rootLayer_ || rootLayer_->superlayer()) return;
    layer->insertSublayer_atIndex(rootLayer_, 0);
}

void QVVitreAnimator::removeFromSuperlayer() {
    if (rootLayer_ && rootLayer_->superlayer()) rootLayer_->removeFromSuperlayer();
}

Value QVVitreAnimator::publishedObjectWithKey_required(const std::string& key, bool required) const {
    Value object = publishedObjects_[key];
    if (object.isNull() && required)
        QV_LOG("Vitre document %@ has no published object for the required key %@", name_, key);
    return object;
}

void QVVitreAnimator::fetchArtwork() {
    images_.clear();
    if (!rootLayer_) return;
    // Layers asking for the same name share one entry. A name the bundle lacks gets no entry, and
    // updateArtwork then leaves that layer's contents alone.
    for (const auto& layer : CALayer_QVAdditions::allSublayers(*rootLayer_))
        if (auto image = artworkName(*layer))
            if (auto loaded = UIImage::imageNamed(*image)) images_[*image] = loaded;
}

void QVVitreAnimator::updateArtwork() {
    if (!rootLayer_) return;
    const CGFloat scale = UIScreen::mainScreen()->scale();
    // The tree is walked afresh, so a layer added since the fetch also gets its image if that name
    // was fetched.
    for (const auto& layer : CALayer_QVAdditions::allSublayers(*rootLayer_))
        if (auto image = artworkName(*layer))
            if (auto it = images_.find(*image); it != images_.end()) {
                layer->setContents(it->second->CGImage());
                // Contents are measured in pixels; at scale 2 an image 200 pixels wide counts as
                // 100 points.
                layer->setContentsScale(scale);
            }
}
