#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Annotations/AEAnnotationCloudSyncProcessor.h"
#include "CloudSync/QVCloudSyncController.h"
#include "CloudSync/QVCloudSyncError.h"

// One round of annotation sync on a controller: a get transaction (the server's newer values are
// merged) then a set transaction (the changed assets are sent). The completion runs once on the
// main thread: YES when both finished, NO with the first failure the controller reported. The
// caller runs the main loop until then. The runner is the controller's delegate for its life.
class AEAnnotationSyncRunner : public QVCloudSyncControllerDelegate, public std::enable_shared_from_this<AEAnnotationSyncRunner> {
public:
    using Completion = std::function<void(bool success, const std::vector<QVCloudSyncError>& failures)>;

    AEAnnotationSyncRunner(std::shared_ptr<QVCloudSyncController> controller, std::shared_ptr<AEAnnotationCloudSyncProcessor> processor);
    void run(Completion completion);

    std::optional<bool> cloudSyncController_transactionDidFailWithError(QVCloudSyncController&, const QVCloudSyncError& error) override;
    void cloudSyncController_transactionDidFinish(QVCloudSyncController&, const std::shared_ptr<QVCloudSyncTransaction>& transaction) override;

private:
    void end(bool success);

    std::shared_ptr<QVCloudSyncController> controller_;
    std::shared_ptr<AEAnnotationCloudSyncProcessor> processor_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<QVCloudSyncTransaction>> pending_;
    std::vector<QVCloudSyncError> failures_;
    Completion completion_;
};
