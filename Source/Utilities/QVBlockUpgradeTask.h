/*
 * Adapts a callable to the upgrade task interface: startTask runs the stored block before it
 * returns, does nothing for an empty one, and keeps the block for later calls.
 */
#pragma once

#include <functional>
#include <memory>

#include "Utilities/QVUpgradeTask.h"

// An upgrade task that runs a block.
class QVBlockUpgradeTask : public QVUpgradeTask {
public:
    explicit QVBlockUpgradeTask(std::function<void()> block) : block_(std::move(block)) {}
    static std::shared_ptr<QVBlockUpgradeTask> initWithBlock(std::function<void()> block) {
        return std::make_shared<QVBlockUpgradeTask>(std::move(block));
    }
    void startTask() override {
        if (block_) block_();
    }

private:
    std::function<void()> block_;
};
