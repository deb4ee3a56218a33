/*
 * Stores the delegate weakly, together with the callback mask it reports at that moment.
 */
#include "Bookshelf/QVLibraryBooksDataSource.h"

void QVLibraryBooksDataSource::setDelegate(const std::shared_ptr<QVLibraryBooksDataSourceDelegate>& delegate) {
    // A new delegate can land at a dead one's address, so an expired one never counts as
    // unchanged.
    if (delegate.get() == delegateIdentity_ && !delegate_.expired()) return;
    delegate_ = delegate;
    delegateIdentity_ = delegate.get();
    callbacks_ = delegate ? delegate->dataSourceCallbacks() : 0;
}
