#pragma once

#include <map>
#include <memory>
#include <string>

#include "Foundation/NSObject.h"
#include "QuartzCore/CALayer.h"
#include "UIKit/UIImage.h"

// The directory name of test documents (kept for clients; nothing here reads it).
inline constexpr char VitreTestDirectory[] = "/vitre";

// Loads an animation document ("<name>.caar" in the main bundle: a keyed archive whose "root" is a
// dictionary of "rootLayer", "publishedObjects" and "geometryFlipped") and exposes its root layer,
// running forever from the moment it is loaded, and its published objects (named layers and
// animations). A tablet prefers "<name>~ipad.caar", a phone "<name>~iphone.caar". Only the layer and
// animation classes are built from a document; any other class in it makes the load fail. A layer
// whose name ends in "*" shows the bundle image named by what comes before the first "*", once
// fetchArtwork and updateArtwork have run.
//
//   auto intro = QVVitreAnimator::initWithFileName("Intro");   // nullptr, logged, when it cannot load
//   if (intro) { intro->fetchArtwork(); intro->updateArtwork(); intro->addToLayer(view->layer().get()); }
class QVVitreAnimator : public NSObject {
public:
    QVVitreAnimator(std::string name, CALayerRef rootLayer, Value publishedObjects);

    // Every failure (no file, not an archive, no root dictionary or root layer, a class that is not a
    // layer or an animation) logs "Unable to load Vitre document with name: <name>. Error = <reason>"
    // and answers nullptr.
    static std::shared_ptr<QVVitreAnimator> initWithFileName(const std::string& name);

    const std::string& name() const { return name_; }
    const CALayerRef& rootLayer() const { return rootLayer_; }
    const Value& publishedObjects() const { return publishedObjects_; }

    // Inserts the root layer behind the layer's other sublayers, unless it is in a tree already.
    void addToLayer(CALayer* layer);
    void removeFromSuperlayer();
    // The published object under the key, or null; a missing one asked for as required is logged.
    Value publishedObjectWithKey_required(const std::string& key, bool required) const;
    // Loads the images the "*" layers ask for (those the bundle has).
    void fetchArtwork();
    // Puts the fetched images into their layers, at the main screen's scale.
    void updateArtwork();
    const std::map<std::string, UIImageRef>& preFetchedLayerImages() const { return images_; }

    // The file a document name reads: the device's variant when the bundle has it, else the plain one.
    static std::optional<std::string> pathForDocumentName(const std::string& name);

private:
    std::string name_;
    CALayerRef rootLayer_;
    Value publishedObjects_;
    std::map<std::string, UIImageRef> images_;
};
using QVVitreAnimatorRef = std::shared_ptr<QVVitreAnimator>;
