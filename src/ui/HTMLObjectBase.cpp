/*
 * Keeps the tree of elements with their ids and subscriptions, and walks it in render passes that
 * go down only into due elements. A mark stores the current renderStamp in changedStamp and raises
 * visitDue_ upwards through parent_; renderIfChanged follows these flags down again and steps
 * renderStamp, which ends the changed state. Children enter through addChild, or through
 * adoptChild alone when they keep their ids and subscriptions.
 */
#include "ui/HTMLObjectBase.hpp"

#include "base/HTTPUpload.hpp"
#include "base/Logging.hpp"
#include "model/SessionContext.hpp"
#include "ui/HTMLIdMap.hpp"

#include <algorithm>

namespace kelvor {

bool HTMLObjectBase::RenderOrderLess::operator()(const std::shared_ptr<HTMLObjectBase>& a,
                                                 const std::shared_ptr<HTMLObjectBase>& b) const {
    // The set takes two children with equal renderOrder and number for the same entry and would
    // not insert the second.
    if (a->renderOrder != b->renderOrder) {
        return a->renderOrder < b->renderOrder;
    }
    return a->number < b->number;
}

HTMLObjectBase::HTMLObjectBase(std::string elementId, std::string format, std::string parentElementId,
                               const PageServices& pageServices)
    : SubscriberBase(pageServices, std::move(format)),
      id(std::move(elementId)),
      parentId(std::move(parentElementId)) {}

HTMLObjectBase::~HTMLObjectBase() {
    // No unsubscription: handlers hold their subscribers weakly and drop the ones that are gone.
    unregisterIds();
}

void HTMLObjectBase::handleChange(const std::string& /*path*/) {
    markChanged();
}

void HTMLObjectBase::unsubscribe() {
    SubscriberBase::unsubscribe();
    for (const auto& child : children) {
        child->unsubscribe();
    }
}

void HTMLObjectBase::subscribe() {
    for (const auto& child : children) {
        child->subscribe();
    }
    SubscriberBase::subscribe();
}

void HTMLObjectBase::onResize(int32_t /*oldWidth*/, int32_t /*oldHeight*/) {
    markSelfChanged();
    for (const auto& child : children) {
        child->resize(width, height);
    }
}

void HTMLObjectBase::markSelfChanged() {
    // Equal stamps count as changed: at renderStamp 5 this stores 5, and the visit that raises
    // renderStamp to 6 ends the change. Both start at 0, so a new element is changed from the
    // beginning.
    changedStamp = renderStamp;
    makeAncestorsDue();
}

void HTMLObjectBase::requestVisit() {
    visitDue_ = true;
    makeAncestorsDue();
}

std::weak_ptr<HTMLObjectBase> HTMLObjectBase::selfHandle() {
    // The lock gives null instead of throwing while no shared pointer owns the element, so the
    // handle is then simply empty.
    return std::static_pointer_cast<HTMLObjectBase>(weak_from_this().lock());
}

void HTMLObjectBase::makeAncestorsDue() {
    if (inactive_) {
        return;
    }
    // An inactive ancestor still takes the flag but ends the climb; setInactive finds it due later
    // and climbs on from there.
    for (auto up = parent_.lock(); up && !up->visitDue_; up = up->parent_.lock()) {
        up->visitDue_ = true;
        if (up->inactive_) {
            return;
        }
    }
}

void HTMLObjectBase::setInactive(bool inactive) {
    inactive_ = inactive;
    if (!inactive_ && isDue()) {
        makeAncestorsDue();
    }
}

void HTMLObjectBase::markChanged() {
    markSelfChanged();
    for (const auto& child : children) {
        child->markChanged();
    }
}

UploadOutcome HTMLObjectBase::upload(const HTTPUpload& /*file*/, const std::string& /*targetAction*/,
                                     std::ostream& reply) {
    const std::string message = "Default (empty) upload handler reached on id=" + id + ". Ignoring upload.";
    QO_LOG(logging::warning) << message;
    reply << message << '\n';
    return UploadOutcome::refused;
}

void HTMLObjectBase::pan(int32_t /*x*/, int32_t /*y*/, const std::string& draggedId, double /*velocity*/,
                         bool /*live*/) {
    QO_LOG(logging::error) << "Default (empty) pan handler reached on id=" << id << " for id=" << draggedId;
}

std::shared_ptr<HTMLObjectBase> HTMLObjectBase::addChild(const std::shared_ptr<HTMLObjectBase>& child,
                                                         const std::vector<std::string>& childPaths) {
    // The number is a sort key and must be set before adoptChild inserts the child. Registering
    // the id throws if it is taken, and as that comes before the insertion, the set of children is
    // then unchanged.
    child->number = ++childCounter;
    child->addPaths(childPaths);
    // The qualified call bypasses the virtual subscribe, so the child's own children are not
    // subscribed again here.
    child->SubscriberBase::subscribe();
    child->registerId();
    adoptChild(child);
    // Called directly because resize returns early when the size is the same, and the new child
    // would then not receive it.
    onResize(width, height);
    return child;
}

void HTMLObjectBase::removeChild(const std::shared_ptr<HTMLObjectBase>& child) {
    child->unregisterIds();
    releaseChild(child);
}

void HTMLObjectBase::clearChildren() {
    for (const auto& child : children) {
        child->unregisterIds();
        // A child that is still held elsewhere must not go on making this element due.
        child->parent_.reset();
    }
    children.clear();
}

void HTMLObjectBase::adoptChild(const std::shared_ptr<HTMLObjectBase>& child) {
    // Empty while this element is constructed: its first visit links the child then.
    child->parent_ = selfHandle();
    children.insert(child);
    // Marks made while the child had no parent could not climb, so they are passed on now.
    if (child->isDue()) {
        child->makeAncestorsDue();
    }
}

void HTMLObjectBase::releaseChild(const std::shared_ptr<HTMLObjectBase>& child) {
    // The caller's reference may be the set's own entry, which the erase destroys.
    const std::shared_ptr<HTMLObjectBase> held = child;
    if (children.erase(held) != 0) {
        held->parent_.reset();
    }
}

void HTMLObjectBase::registerId() {
    if (HTMLIdMap* ids = idMap()) {
        ids->add(std::static_pointer_cast<HTMLObjectBase>(shared_from_this()));
    }
}

void HTMLObjectBase::unregisterIds() {
    if (HTMLIdMap* ids = idMap()) {
        ids->removeOwn(*this);
    }
    for (const auto& child : children) {
        child->unregisterIds();
    }
}

void HTMLObjectBase::renderIfChanged(ResponseChunk& chunk, ResponseChunkList& chunks) {
    // An inactive element keeps its flags for when it is active again.
    if (inactive_ || !isDue()) {
        return;
    }
    // Cleared first: a mark made during the pass sets it again.
    visitDue_ = false;
    preRender(chunk, chunks);
    // Asked after preRender, so that a mark made there is still rendered in this visit.
    if (isChanged()) {
        render(chunk, chunks);
    } else {
        renderChildren(chunk, chunks);
    }
    // Stepped before postRender: a mark made there stores the new stamp and lasts until the next
    // pass, while one the element makes on itself during render ends here.
    ++renderStamp;
    postRender();
    // A render may leave children unvisited; they wait for the next pass as they did before.
    for (const auto& child : children) {
        if (child->parent_.expired()) {
            child->parent_ = selfHandle();
        }
        // An inactive child does not count, because setInactive makes this element due once the
        // child is active again.
        visitDue_ = visitDue_ || (child->isDue() && !child->inactive_);
    }
}

void HTMLObjectBase::renderChildren(ResponseChunk& chunk, ResponseChunkList& chunks) {
    for (const auto& child : children) {
        child->renderIfChanged(chunk, chunks);
    }
}

void HTMLObjectBase::resize(int32_t newWidth, int32_t newHeight) {
    if (newWidth == width && newHeight == height) {
        return;
    }
    const int32_t oldWidth = width;
    const int32_t oldHeight = height;
    // With the default minimums a request of 800 by 4 is stored as 800 by 10. The test above
    // compares the request with the stored size, so the same request reaches onResize again.
    width = std::max(newWidth, getMinWidth());
    height = std::max(newHeight, getMinHeight());
    onResize(oldWidth, oldHeight);
}

void HTMLObjectBase::notifyChildrenConstructed() {
    // Children come first, so that onChildrenConstructed runs when the whole subtree has been
    // notified.
    for (const auto& child : children) {
        child->notifyChildrenConstructed();
    }
    onChildrenConstructed();
}

HTMLIdMap* HTMLObjectBase::idMap() const {
    return &page().ids;
}

}  // namespace kelvor
