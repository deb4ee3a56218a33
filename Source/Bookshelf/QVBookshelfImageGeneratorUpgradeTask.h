#pragma once

#include <memory>
#include <string>

#include "Bookshelf/QVBookshelfImageConfiguration.h"
#include "Utilities/QVUpgradeTask.h"

// Renders the device's portrait and landscape shelves at launch, so the first bookshelf screen reads
// files. It uses the configuration it is given, else the device's default one.
class QVBookshelfImageGenerator;

class QVBookshelfImageGeneratorUpgradeTask : public QVUpgradeTask {
public:
    void startTask() override;
    const QVBookshelfImageConfigurationRef& configuration() const { return configuration_; }
    void setConfiguration(QVBookshelfImageConfigurationRef c) { configuration_ = std::move(c); }
    // Where the files go; the caches directory when empty.
    void setOutputDirectory(std::string d) { outputDirectory_ = std::move(d); }
    // The generator the task made (none before it starts).
    const std::shared_ptr<QVBookshelfImageGenerator>& imageProducer() const { return imageProducer_; }

private:
    QVBookshelfImageConfigurationRef configuration_;
    std::string outputDirectory_;
    std::shared_ptr<QVBookshelfImageGenerator> imageProducer_;
};
