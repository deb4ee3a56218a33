#pragma once

#include <string>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/Value.h"
#include "QuartzCore/CALayer.h"

// The Vitre sample the gallery plays, authored in code: a gradient card with a spinning ring, three
// bouncing dots, a sweeping light and a pulsing badge (a "badge*" layer showing the "vitre-badge"
// image). Published objects: "ring" (the ring layer), "spin" (its animation), "badge" (the badge layer).
namespace VitreSample {

inline constexpr char kDocumentName[] = "GallerySample";

// The layer tree of the document for a card of that size, and its published objects.
CALayerRef makeLayerTree(CGSize size, Value* publishedObjects);
// The document: a keyed archive of {"rootLayer", "publishedObjects", "geometryFlipped": true}.
Value::Data archive(CGSize size);
// Writes "GallerySample.caar" (phone) and "GallerySample~ipad.caar" (tablet) into the directory.
bool writeDocuments(const std::string& directory, std::string* error);

} // namespace VitreSample
