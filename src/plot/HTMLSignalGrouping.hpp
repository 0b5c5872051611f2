#pragma once

#include "plot/SignalGroup.hpp"
#include "ui/HTMLObjectBase.hpp"

#include <memory>
#include <string>
#include <vector>

namespace kelvor::detail {

// The signal groups of a figure's plot as a tree on the page: the user selects, drags signals between
// groups or onto a new group, renames and deletes groups, deletes and switches signals. The list of groups
// is the plot's own (shared); "select", "deletesignal" and "setactive" go to the figure through the
// element's first, second and third path. Used under the session's lock only.
class HTMLSignalGrouping : public HTMLObjectBase {
public:
    HTMLSignalGrouping(std::string elementId, std::string format, std::string parentElementId,
                       const PageServices& pageServices);

    void init() override;
    void processTemplateElement(boost::property_tree::ptree& templateElement) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    // Marks the element only: the tree goes out again.
    void markChanged() override;
    void action(CmdParser& command) override;

    // Called by the plot whenever its groups changed.
    void setSignalGroups(std::shared_ptr<SignalGroupList> signalGroups);
    // The tree's JSON text, before it is escaped for the page.
    std::string treeJson() const;

private:
    void onSelectedSignalChanged(const std::string& path);
    void resendTree();
    // Writes the item to the element's path of that position, when the element has one.
    void setTarget(std::size_t position, const std::string& item);
    SignalGroup* findGroup(const std::string& name);
    // Groups that lost their last signal go, unless they are persistent.
    void dropEmptyGroups();

    void newGroup(const std::string& signalText, const std::string& sourceName);
    void moveSignal(const std::string& signalText, const std::string& sourceName, const std::string& targetName);
    void renameGroup(const std::string& oldName, const std::string& newName);
    void deleteGroup(const std::string& name);
    void setActive(const std::string& signalText, const std::string& flag);

    std::shared_ptr<SignalGroupList> groups;
    bool treeChanged = false;
    std::shared_ptr<LocalParameterString> selectedSignal;
};

// Lets templates name "HTMLSignalGrouping"; once per process.
void registerSignalGroupingClass();

}  // namespace kelvor::detail
