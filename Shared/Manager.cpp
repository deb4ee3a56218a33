/*
 * Connects retrievers to the default notification centre and splits each returned content into a
 * name and a payload to post. Request and result meet through the name alone, so a retriever has
 * to be registered before its result is posted.
 */
#include "Manager.h"

#include "Foundation/NSNotificationCenter.h"
#include "Foundation/ValueObject.h"

void Manager::setupObserver_withName(const std::shared_ptr<RetrieverInterface>& retriever, const std::string& name) {
    if (!retriever) return;
    // The block holds the retriever weakly, so a registration does not keep it alive; after its
    // death lock() is empty and a post does nothing.
    std::weak_ptr<RetrieverInterface> weak = retriever;
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        observerKey(retriever.get()),
        [weak](const NSNotification& notification) {
            if (auto alive = weak.lock()) alive->retrieved(notification);
        },
        name, nullptr);
}

void Manager::removeObserver_withName(const RetrieverInterface* retriever, const std::string& name) {
    if (!retriever) return;
    NSNotificationCenter::defaultCenter()->removeObserver_name_object(observerKey(retriever), name, nullptr);
}

void Manager::retrievedAndAvailable_name(const Value& payload, const std::string& name) {
    NSNotificationCenter::defaultCenter()->postNotificationName_object(name, ValueObject::objectForValue(payload));
}

void Manager::retrieved(const Value& content) {
    if (content.count() < 2) return;
    retrievedAndAvailable_name(content.at(1), RetrievalContent::name(content));
}
