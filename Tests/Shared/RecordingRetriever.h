#pragma once

#include <string>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/NSThread.h"
#include "Foundation/ValueObject.h"
#include "Manager.h"
#include "RetrieverInterface.h"

// A retriever that records every result it is sent (name, payload, whether on the main thread) and
// removes its registrations when it goes. Used on the main thread only.
class RecordingRetriever : public NSObject, public RetrieverInterface {
public:
    void retrieved(const NSNotification& notification) override {
        names.push_back(notification.name());
        payloads.push_back(ValueObject::valueForObject(notification.object()));
        onMain.push_back(NSThread::isMainThread());
    }
    ~RecordingRetriever() override { Manager::removeObserver_withName(this, ""); }

    std::vector<std::string> names;
    std::vector<Value> payloads;
    std::vector<bool> onMain;
};
