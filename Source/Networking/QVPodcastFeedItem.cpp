/*
 * Describes a feed item by its title, GUID and MIME type for printing.
 */
#include "Networking/QVPodcastFeedItem.h"

#include "Foundation/NSString.h"

std::string QVPodcastFeedItem::description() const {
    return NSString::stringWithFormat("%@ Title: %@ GUID: %@ MIME: %@", NSObject::description(), title_, guid_, mimeType_);
}
