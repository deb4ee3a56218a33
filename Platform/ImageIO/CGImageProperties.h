#pragma once

#include <cstddef>
#include <cstdint>

#include "Foundation/Value.h"
#include "ImageIO/CGImageSource.h"

// Property dictionaries of an image source. Only the IPTC block of a JPEG (its Photoshop segment's
// IPTC-NAA resource, application record) is read; its texts are UTF-8 (Latin-1 when not valid UTF-8).
inline constexpr const char* kCGImagePropertyIPTCDictionary = "{IPTC}";
inline constexpr const char* kCGImagePropertyIPTCObjectName = "ObjectName";
inline constexpr const char* kCGImagePropertyIPTCFixtureIdentifier = "FixtureIdentifier";
inline constexpr const char* kCGImagePropertyIPTCByline = "Byline";
inline constexpr const char* kCGImagePropertyIPTCHeadline = "Headline";
inline constexpr const char* kCGImagePropertyIPTCCaptionAbstract = "Caption/Abstract";

// A dictionary of the image's property dictionaries (empty when it has none); null for no source or
// an index other than 0. Reading never leaves the source's bytes: a segment, resource or data set
// whose length runs past its container ends the search there.
Value CGImageSourceCopyPropertiesAtIndex(const CGImageSourceRef& source, size_t index, const Value& options = {});

// The IPTC dictionary of a JPEG's bytes (empty when there is none).
Value ImageIOReadIPTC(const uint8_t* bytes, size_t length);
