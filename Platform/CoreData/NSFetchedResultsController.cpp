/*
 * Keeps the result of a fetch request split into sections and turns the context's change notices
 * into a list of differences for a delegate. performFetch fills sections_ through sectionsFor, and
 * nothing is reported until a fetch has succeeded. While a delegate is set, contextDidChange runs
 * on each notice: it fetches again, compares old and new positions by object pointer, replaces
 * sections_ and then calls the delegate. The look-ups by index path and by object read only
 * sections_ and do not fetch.
 */
#include "CoreData/NSFetchedResultsController.h"

#include <algorithm>
#include <map>
#include <set>

#include "Foundation/NSNotificationCenter.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(NSFetchedResultsController, NSObject);

NSFetchedResultsController::NSFetchedResultsController(NSFetchRequestRef request, NSManagedObjectContextRef context,
                                                       std::optional<std::string> sectionNameKeyPath,
                                                       std::optional<std::string> cacheName)
    : request_(std::move(request)),
      context_(std::move(context)),
      sectionNameKeyPath_(std::move(sectionNameKeyPath)),
      cacheName_(std::move(cacheName)) {}

// The observer block captures this as a bare pointer, so it has to be gone before the controller
// is.
NSFetchedResultsController::~NSFetchedResultsController() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

void NSFetchedResultsController::setDelegate(const std::shared_ptr<NSFetchedResultsControllerDelegate>& delegate) {
    delegate_ = delegate;
    const bool has = delegate != nullptr;
    // Swapping one delegate for another leaves the observer in place, since the block reads
    // delegate_ only when it runs. hasDelegate_ records what was last set, even if the weakly held
    // delegate has gone since.
    if (has == hasDelegate_) return;
    hasDelegate_ = has;
    auto center = NSNotificationCenter::defaultCenter();
    if (has && context_)
        center->addObserver_selector_name_object(
            this, [this](const NSNotification& n) { contextDidChange(n.userInfo()); }, NSManagedObjectContextObjectsDidChangeNotification,
            context_.get());
    else
        center->removeObserver(this);
}

std::vector<NSFetchedResultsSectionInfo> NSFetchedResultsController::sectionsFor(const std::vector<NSManagedObjectRef>& objects) const {
    std::vector<NSFetchedResultsSectionInfo> sections;
    if (!sectionNameKeyPath_) {
        // No objects means no section at all, not one empty section.
        if (!objects.empty()) sections.push_back({"", objects});
        return sections;
    }
    // Objects of one section name are expected together (the first sort key is the section's);
    // a name seen again joins its section.
    std::map<std::string, size_t> index;
    for (const auto& o : objects) {
        const std::string name = o->valueForKeyPath(*sectionNameKeyPath_).stringValue();
        // emplace leaves an existing entry alone. Names A, B, A give the index A=0, B=1 and two
        // sections, A with two objects and B with one, in order of first appearance.
        auto [it, added] = index.emplace(name, sections.size());
        if (added) sections.push_back({name, {}});
        sections[it->second].objects.push_back(o);
    }
    return sections;
}

bool NSFetchedResultsController::performFetch(NSError* error) {
    // Counts the attempt, so it rises even when there is no context or the fetch fails.
    ++fetchCount_;
    auto objects = context_ && request_ ? context_->executeFetchRequest_error(*request_, error) : std::nullopt;
    if (!objects) {
        sections_.clear();
        // With fetched_ off, contextDidChange ignores notices until a later performFetch succeeds.
        fetched_ = false;
        return false;
    }
    sections_ = sectionsFor(*objects);
    fetched_ = true;
    return true;
}

std::vector<NSManagedObjectRef> NSFetchedResultsController::fetchedObjects() const {
    std::vector<NSManagedObjectRef> all;
    for (const auto& s : sections_) all.insert(all.end(), s.objects.begin(), s.objects.end());
    return all;
}

NSManagedObjectRef NSFetchedResultsController::objectAtIndexPath(const NSIndexPath& p) const {
    if (p.section < 0 || size_t(p.section) >= sections_.size()) return nullptr;
    const auto& objects = sections_[size_t(p.section)].objects;
    if (p.row < 0 || size_t(p.row) >= objects.size()) return nullptr;
    return objects[size_t(p.row)];
}

// Walks all rows and compares pointers, so an object of another context for the same record is not
// found.
std::optional<NSIndexPath> NSFetchedResultsController::indexPathForObject(const NSManagedObject* object) const {
    for (size_t s = 0; s < sections_.size(); ++s)
        for (size_t r = 0; r < sections_[s].objects.size(); ++r)
            if (sections_[s].objects[r].get() == object) return NSIndexPath{int64_t(s), int64_t(r)};
    return std::nullopt;
}

void NSFetchedResultsController::contextDidChange(const Value& userInfo) {
    // The locked pointer keeps the delegate alive through all the callbacks below, even if one of
    // them drops the last other reference.
    auto delegate = delegate_.lock();
    if (!delegate || !fetched_) return;
    std::set<const NSObject*> updated;
    if (const Value::Array* items = userInfo[NSUpdatedObjectsKey].asArray())
        for (const auto& v : *items) updated.insert(v.asObject().get());

    ++fetchCount_;
    auto objects = context_->executeFetchRequest_error(*request_, nullptr);
    if (!objects) return;  // the results stay as they were
    // A copy, because deleted sections are reported with their old contents and old index after
    // sections_ has been replaced.
    const auto oldSections = sections_;
    auto newSections = sectionsFor(*objects);

    auto positions = [](const std::vector<NSFetchedResultsSectionInfo>& sections) {
        std::map<const NSManagedObject*, NSIndexPath> at;
        for (size_t s = 0; s < sections.size(); ++s)
            for (size_t r = 0; r < sections[s].objects.size(); ++r) at[sections[s].objects[r].get()] = {int64_t(s), int64_t(r)};
        return at;
    };
    auto names = [](const std::vector<NSFetchedResultsSectionInfo>& sections) {
        std::map<std::string, size_t> at;
        for (size_t s = 0; s < sections.size(); ++s) at[sections[s].name] = s;
        return at;
    };
    const auto oldAt = positions(oldSections), newAt = positions(newSections);
    const auto oldNames = names(oldSections), newNames = names(newSections);
    // Sections are matched by name. Without a key path, going from no objects to some is the
    // insertion of section "" at index 0, and going back to none is its deletion.
    std::set<int64_t> deletedSections, insertedSections;
    for (const auto& [name, s] : oldNames)
        if (!newNames.count(name)) deletedSections.insert(int64_t(s));
    for (const auto& [name, s] : newNames)
        if (!oldNames.count(name)) insertedSections.insert(int64_t(s));

    struct ObjectChange {
        NSManagedObjectRef object;
        std::optional<NSIndexPath> from, to;
        NSFetchedResultsChangeType type;
    };
    std::vector<ObjectChange> changes;
    for (const auto& section : oldSections)
        for (const auto& o : section.objects) {
            const NSIndexPath from = oldAt.at(o.get());
            auto to = newAt.find(o.get());
            if (to == newAt.end()) {
                if (!deletedSections.count(from.section)) changes.push_back({o, from, std::nullopt, NSFetchedResultsChangeDelete});
            } else if (updated.count(o.get())) {
                // Only objects named as updated in the notice get here. A row pushed from 2 to 3
                // by an insert above it is not reported, but if it was also updated it is reported
                // as a move from 2 to 3.
                if (to->second != from)
                    changes.push_back({o, from, to->second, NSFetchedResultsChangeMove});
                else
                    changes.push_back({o, from, std::nullopt, NSFetchedResultsChangeUpdate});
            }
        }
    for (const auto& section : newSections)
        for (const auto& o : section.objects)
            if (!oldAt.count(o.get())) {
                const NSIndexPath to = newAt.at(o.get());
                if (!insertedSections.count(to.section)) changes.push_back({o, std::nullopt, to, NSFetchedResultsChangeInsert});
            }
    // Replaced before the first callback, so a delegate that asks the controller for rows sees the
    // new ones throughout, in will-change too.
    sections_ = std::move(newSections);
    if (deletedSections.empty() && insertedSections.empty() && changes.empty()) return;

    delegate->controllerWillChangeContent(this);
    for (int64_t s : deletedSections)
        delegate->controller_didChangeSection_atIndex_forChangeType(this, oldSections[size_t(s)], s, NSFetchedResultsChangeDelete);
    for (int64_t s : insertedSections)
        delegate->controller_didChangeSection_atIndex_forChangeType(this, sections_[size_t(s)], s, NSFetchedResultsChangeInsert);
    for (const auto& c : changes)
        delegate->controller_didChangeObject_atIndexPath_forChangeType_newIndexPath(this, c.object, c.from, c.type, c.to);
    delegate->controllerDidChangeContent(this);
}
