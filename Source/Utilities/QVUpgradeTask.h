#pragma once

#include "Utilities/QVOperation.h"

// Names of the upgrade tasks' notifications, for subclasses that post them.
inline constexpr const char* kQVUpgradeTaskStarted = "kQVUpgradeTaskStarted";
inline constexpr const char* kQVUpgradeTaskProgress = "kQVUpgradeTaskProgress";
inline constexpr const char* kQVUpgradeTaskFinished = "kQVUpgradeTaskFinished";

// One upgrade task of the upgrade manager: subclasses do their work in startTask().
class QVUpgradeTask : public QVOperation {
public:
    void performOperation() override { startTask(); }
    virtual void startTask() {}
};
