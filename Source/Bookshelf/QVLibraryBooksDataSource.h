#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreData/NSManagedObject.h"
#include "Foundation/NSIndexPath.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSPredicate.h"
#include "Foundation/NSSortDescriptor.h"

class QVLibraryBooksDataSource;

// Change kinds a data source reports; 0 for anything else.
enum QVLibraryBooksChangeType : int {
    QVLibraryBooksChangeNone = 0,
    QVLibraryBooksChangeInsert = 1,
    QVLibraryBooksChangeDelete = 2,
    QVLibraryBooksChangeMove = 3,
    QVLibraryBooksChangeUpdate = 4,
};

// The screen a data source feeds. It decides what is fetched (asked at every fetch: the order, the
// section key path, the predicate) and hears of changes through the callbacks it names in
// dataSourceCallbacks(), read when it becomes the delegate.
class QVLibraryBooksDataSourceDelegate {
public:
    enum Callback : unsigned {
        WillChangeContent = 1u << 0,
        DidChangeSection = 1u << 1,
        DidChangeObject = 1u << 2,
        DidChangeContent = 1u << 3,
    };
    virtual ~QVLibraryBooksDataSourceDelegate() = default;
    virtual unsigned dataSourceCallbacks() const { return 0; }

    virtual std::vector<NSSortDescriptor> sortDescriptorsForDataSource(QVLibraryBooksDataSource* dataSource) = 0;
    virtual std::optional<std::string> sectionNameKeyPathForDataSource(QVLibraryBooksDataSource* dataSource) = 0;
    // Any text the user typed belongs in the predicate's arguments, never in its format.
    virtual std::optional<NSPredicate> predicateForDataSource(QVLibraryBooksDataSource* dataSource) = 0;

    virtual void dataSourceWillChangeContent(QVLibraryBooksDataSource*) {}
    virtual void dataSource_didChangeSectionAtIndex_forChangeType(QVLibraryBooksDataSource*, uint32_t, int) {}
    virtual void dataSource_didChangeObject_atIndexPath_forChangeType_newIndexPath(QVLibraryBooksDataSource*,
                                                                                   const NSManagedObjectRef&,
                                                                                   const std::optional<NSIndexPath>&, int,
                                                                                   const std::optional<NSIndexPath>&) {}
    virtual void dataSourceDidChangeContent(QVLibraryBooksDataSource*) {}
};

// Sections of library items, with counts and look-ups both ways, for the library screens. The base
// answers nothing; QVCoreDataLibraryBooksDataSource reads the object store. Main thread.
class QVLibraryBooksDataSource : public NSObject {
public:
    ~QVLibraryBooksDataSource() override = default;

    // Held weakly; the callbacks it names are read now.
    std::shared_ptr<QVLibraryBooksDataSourceDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<QVLibraryBooksDataSourceDelegate>& delegate);
    bool delegateHas(QVLibraryBooksDataSourceDelegate::Callback c) const { return (callbacks_ & c) != 0; }
    // The delegate's callbacks as read when it became the delegate, whole and one by one.
    unsigned delegateFlags() const { return callbacks_; }
    bool hasWillChangeContent() const { return delegateHas(QVLibraryBooksDataSourceDelegate::WillChangeContent); }
    bool hasDidChangeSection() const { return delegateHas(QVLibraryBooksDataSourceDelegate::DidChangeSection); }
    bool hasDidChangeObject() const { return delegateHas(QVLibraryBooksDataSourceDelegate::DidChangeObject); }
    bool hasDidChangeContent() const { return delegateHas(QVLibraryBooksDataSourceDelegate::DidChangeContent); }

    virtual void reloadData() {}
    virtual int64_t sectionsCount() const { return 0; }
    virtual std::optional<std::string> currentSectionNameKeyPath() const { return std::nullopt; }
    virtual int64_t numberOfObjectsInSection(int64_t) const { return 0; }
    virtual std::vector<NSManagedObjectRef> objectsInSection(int64_t) const { return {}; }
    virtual std::optional<std::string> nameForSection(int64_t) const { return std::nullopt; }
    virtual std::vector<NSManagedObjectRef> allObjects() const { return {}; }
    virtual NSManagedObjectRef objectAtIndexPath(const NSIndexPath&) const { return nullptr; }
    virtual std::optional<NSIndexPath> indexPathForObject(const NSManagedObject*) const { return std::nullopt; }

private:
    std::weak_ptr<QVLibraryBooksDataSourceDelegate> delegate_;
    const void* delegateIdentity_ = nullptr;
    unsigned callbacks_ = 0;
};
using QVLibraryBooksDataSourceRef = std::shared_ptr<QVLibraryBooksDataSource>;
