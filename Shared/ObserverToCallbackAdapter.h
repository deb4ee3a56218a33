#pragma once

#include <memory>
#include <vector>

#include "Foundation/NSObject.h"
#include "ResizeUtil.h"

// Observes views' "frame" for ResizeUtil and turns each change into viewChanged_oldFrame_newFrame on
// the registration's callback, when the old and new rectangles differ (a missing one counts as the
// zero rectangle). Each observation's context is its own registration record, so a callback made
// where a vanished one lived is never told of the old one's views.
class ObserverToCallbackAdapter : public NSObject {
public:
    // The process-wide adapter, made at first use and kept for the life of the process.
    static ObserverToCallbackAdapter& shared();

    void addCallback_forView(const std::shared_ptr<ResizeUtilCallback>& callback, UIView* view);
    void removeCallback_forView(const ResizeUtilCallback* callback, UIView* view);
    // Registrations held (live or waiting to be dropped).
    size_t registrationCount() const { return registrations_.size(); }

    void observeValueForKeyPath_ofObject_change_context(const std::string& keyPath, NSObject* object,
                                                        const Value& change, void* context) override;

private:
    struct Registration {
        std::weak_ptr<ResizeUtilCallback> callback;
        const ResizeUtilCallback* callbackAddress;
        std::weak_ptr<NSObject> view;
        const UIView* viewAddress;
    };
    void drop(const Registration* registration);

    std::vector<std::unique_ptr<Registration>> registrations_;
};
