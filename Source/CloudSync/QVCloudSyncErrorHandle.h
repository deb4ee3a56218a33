#pragma once

#include <functional>
#include <memory>
#include <string>

#include "CloudSync/QVCloudSyncError.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

class QVCloudSyncController;

inline constexpr char kQVCloudSyncErrorHandleUserInfoKey_Title[] = "kQVCloudSyncErrorHandleUserInfoKey_Title";
inline constexpr char kQVCloudSyncErrorHandleUserInfoKey_Message[] = "kQVCloudSyncErrorHandleUserInfoKey_Message";
inline constexpr char kQVCloudSyncErrorHandlerUserInfoKey_AltMessage[] = "kQVCloudSyncErrorHandlerUserInfoKey_AltMessage";
inline constexpr char kQVCloudSyncErrorHandleUserInfoKey_Cancel[] = "kQVCloudSyncErrorHandleUserInfoKey_Cancel";
inline constexpr char kQVCloudSyncErrorHandleUserInfoKey_Accept[] = "kQVCloudSyncErrorHandleUserInfoKey_Accept";

// Resolves one kind of sync error for the controller's delegate (main thread only). The base class
// resolves nothing; the alert handle asks the user, the block handle runs a block.
class QVCloudSyncErrorHandle : public NSObject {
public:
    using CompletionBlock = std::function<void(QVCloudSyncErrorHandle& handle, bool accepted)>;

    // Texts by key (the user-info keys above).
    Value& userInfo() { return userInfo_; }
    std::string text(const char* key) const { return userInfo_[key].stringValue(); }
    const std::shared_ptr<QVCloudSyncController>& controller() const { return controller_; }
    const QVCloudSyncError& error() const { return error_; }
    const CompletionBlock& completionBlock() const { return completionBlock_; }
    void setCompletionBlock(CompletionBlock block) { completionBlock_ = std::move(block); }

    // Keeps both and resolves.
    void handleError_withController(const QVCloudSyncError& error, std::shared_ptr<QVCloudSyncController> controller);
    virtual void resolveError() {}
    // Forgets the controller, the error and the completion block.
    void cleanup();

protected:
    Value userInfo_ = Value(Value::Dictionary());
    std::shared_ptr<QVCloudSyncController> controller_;
    QVCloudSyncError error_;
    CompletionBlock completionBlock_;
};

// Runs its block, then the completion block with YES. The block resolves the error itself.
class QVBlockCloudSyncErrorHandle : public QVCloudSyncErrorHandle {
public:
    const std::function<void()>& errorResolutionBlock() const { return block_; }
    void setErrorResolutionBlock(std::function<void()> block) { block_ = std::move(block); }
    void resolveError() override;

private:
    std::function<void()> block_;
};
