#pragma once

#include "model/LocalParameters.hpp"
#include "model/SessionContext.hpp"
#include "ui/Serializable.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace kelvor {

class CmdParser;
struct ConfigRule;
class DownloadBody;
class HTMLIdMap;
class ResponseChunkList;
struct ResponseChunk;
class HTTPUpload;
enum class UploadOutcome;

// Base of every element of the browser page that the server models. An element renders on the next pass
// when it is changed: its changed stamp has reached its render stamp. A pass visits only the elements that
// are due, so that its cost follows what changed, not what the page holds: a mark makes the element's
// ancestors due up to the first one that already is, and a visit clears the element's own due flag and
// sets it again if a child is still due (changed or asking for visits). An inactive element keeps its
// marks without making its ancestors due; they become due when it is active again, so that a hidden tab
// with marks waiting costs no pass a walk down to it.
// Skipping a subtree that is not due leaves the answer as a visit of it would: its elements would write
// nothing. Like the whole tree, every field is used under the session lock only.
class HTMLObjectBase : public SubscriberBase, public Serializable {
public:
    // Children in render order, then in the order they were added.
    struct RenderOrderLess {
        bool operator()(const std::shared_ptr<HTMLObjectBase>& a,
                        const std::shared_ptr<HTMLObjectBase>& b) const;
    };
    using Children = std::set<std::shared_ptr<HTMLObjectBase>, RenderOrderLess>;

    static constexpr int32_t kDefaultRenderOrder = 1000;
    static constexpr int32_t kMinWidth = 1;
    static constexpr int32_t kMinHeight = 10;

    // Owned by a shared pointer from construction on; the creator then calls init and addChild.
    HTMLObjectBase(std::string elementId, std::string format, std::string parentElementId,
                   const PageServices& pageServices);
    ~HTMLObjectBase() override;

    // A subscribed value changed: the element and its subtree render again.
    void handleChange(const std::string& path) override;
    virtual void unsubscribe();
    virtual void subscribe();
    // The template reader calls it before the element's children are processed; overrides may change the
    // template element in place (markup, attributes), which the page then receives.
    virtual void processTemplateElement(boost::property_tree::ptree& /*templateElement*/) {}
    virtual void onChildrenConstructed() {}
    virtual int32_t getMinWidth() const { return kMinWidth; }
    virtual int32_t getMinHeight() const { return kMinHeight; }
    virtual void onResize(int32_t oldWidth, int32_t oldHeight);
    // Writes the element; an element that writes its markup renders its children inside it.
    virtual void render(ResponseChunk& chunk, ResponseChunkList& chunks) = 0;
    virtual void preRender(ResponseChunk& /*chunk*/, ResponseChunkList& /*chunks*/) {}
    virtual void postRender() {}
    // Marks the element and its whole subtree.
    virtual void markChanged();
    virtual void action(CmdParser& /*command*/) {}
    virtual void downloadData(DownloadBody& /*out*/, std::string& /*fileType*/, std::string& /*fileName*/) {}
    virtual void downloadFigure(std::ostream& /*out*/, std::string& /*fileType*/, std::string& /*fileName*/) {
    }
    virtual UploadOutcome upload(const HTTPUpload& file, const std::string& targetAction, std::ostream& reply);
    virtual void mouseWheelH(double /*wheel*/, int32_t /*x*/) {}
    virtual void mouseWheelV(double /*wheel*/, int32_t /*y*/) {}
    virtual void pan(int32_t x, int32_t y, const std::string& draggedId, double velocity, bool live);
    virtual void clicked(const std::string& /*part*/, int32_t /*x*/, int32_t /*y*/) {}
    virtual void gesture(double /*scale*/, double /*rotation*/) {}

    // Numbers the child, subscribes it with the paths, registers its id, inserts it and resizes.
    std::shared_ptr<HTMLObjectBase> addChild(const std::shared_ptr<HTMLObjectBase>& child,
                                             const std::vector<std::string>& childPaths = {});
    // Makes the element that the rule's backing class names and adds it as a child; empty for the
    // placeholder class. The element factory hands the new element the records of the session it names.
    std::shared_ptr<HTMLObjectBase> createChild(SessionContext& context, const std::string& childId,
                                                const std::string& childFormat,
                                                const std::vector<std::string>& childPaths,
                                                const ConfigRule& rule, uint64_t childIndex);
    // Drops the child from the set, its ids and the passes.
    void removeChild(const std::shared_ptr<HTMLObjectBase>& child);
    void clearChildren();
    void registerId();
    void unregisterIds();

    const std::string& getId() const { return id; }
    const std::string& getParentId() const { return parentId; }
    // Only while the element is moved to another parent.
    void setParentId(std::string newParentId) { parentId = std::move(newParentId); }
    const Children& getChildren() const { return children; }

    // One render step: skipped while inactive, the element or only its children otherwise.
    void renderIfChanged(ResponseChunk& chunk, ResponseChunkList& chunks);
    void renderChildren(ResponseChunk& chunk, ResponseChunkList& chunks);
    bool isChanged() const { return changedStamp >= renderStamp; }
    // The next pass visits the element: it is changed, asks for a visit or has a due child.
    bool isDue() const { return visitDue_ || isChanged(); }
    // Renders the element itself on the next pass, its children only if they are changed.
    void markSelfChanged();
    // The next pass visits the element even if nothing in it changed: for a pre- or post-render step that
    // reads state no mark announces.
    void requestVisit();
    void resize(int32_t newWidth, int32_t newHeight);
    void notifyChildrenConstructed();

    // Template reading: the element that reads a template creates the top-level element objects, of any
    // class, so it is given every record of the session.
    using TemplateVariables = std::map<std::string, std::string>;
    // Reads a file of the template folder, substitutes the variables and, with createChildren, turns its
    // elements into objects. Returns the XHTML text without the XML declaration.
    std::string loadTemplate(SessionContext& context, const std::string& fileName,
                             const TemplateVariables& variables, bool createChildren);
    void processTemplateTree(SessionContext& context, boost::property_tree::ptree& tree,
                             const std::string& templateParentId);

    uint64_t index = 0;
    // Sort keys in the parent's set: neither may change while the element is in it.
    int32_t renderOrder = kDefaultRenderOrder;
    uint64_t number = 0;
    uint64_t childCounter = 0;
    int32_t width = kMinWidth;
    int32_t height = kMinHeight;
    // An inactive element and its subtree are left out of render passes; their marks wait.
    bool isInactive() const { return inactive_; }
    void setInactive(bool inactive);

protected:
    HTMLIdMap* idMap() const;
    // Inserts or erases a child that keeps its ids and subscriptions (a tab moved between rows).
    void adoptChild(const std::shared_ptr<HTMLObjectBase>& child);
    void releaseChild(const std::shared_ptr<HTMLObjectBase>& child);

    Children children;
    const std::string id;
    std::string parentId;

private:
    void makeAncestorsDue();
    std::weak_ptr<HTMLObjectBase> selfHandle();

    uint64_t renderStamp = 0;
    uint64_t changedStamp = 0;
    // Weak: a child may outlive its place in the tree (a moved tab, a parked plot).
    std::weak_ptr<HTMLObjectBase> parent_;
    // The element or something below it waits for a visit.
    bool visitDue_ = false;
    bool inactive_ = false;

    // The tab's variables are the same for every element of one template: filled once by its reader.
    void processTemplateChildren(SessionContext& context, boost::property_tree::ptree& node,
                                 const std::string& templateParentId, const std::shared_ptr<HTMLObjectBase>& parent,
                                 const TemplateVariables& tabVariables);
    void processTemplateNode(SessionContext& context, const std::string& tagName,
                             boost::property_tree::ptree& element, const std::string& templateParentId,
                             const std::shared_ptr<HTMLObjectBase>& parent, const TemplateVariables& tabVariables);
    TemplateVariables tabTemplateVariables(const SessionContext& context) const;
};

}  // namespace kelvor
