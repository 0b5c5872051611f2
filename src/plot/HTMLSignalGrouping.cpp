/*
 * Keeps the plot's shared group list and the tree on the page in step. Page commands arrive in
 * action, which checks the number of arguments and hands over to a method that edits the list in
 * place or writes to one of the element's paths. A new list, a newly selected signal or a refused
 * move sets treeChanged through resendTree, and the next render turns the whole list into JSON and
 * clears the flag. Pointers from findGroup point into the list, so adding or erasing groups has to
 * come after their last use.
 */
#include "plot/HTMLSignalGrouping.hpp"

#include "base/JsonEscape.hpp"
#include "base/Logging.hpp"
#include "base/XmlEscape.hpp"
#include "model/CmdParser.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/LocalParameters.hpp"
#include "model/ReplaceParams.hpp"
#include "plot/SignalGroupLimits.hpp"
#include "plot/UnitText.hpp"
#include "ui/HTMLElementClasses.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/TemplateMarkup.hpp"
#include "ui/UpdateFragment.hpp"

#include <algorithm>
#include <mutex>

namespace kelvor::detail {

namespace {

constexpr const char* kIdEnding = "signalgroups";

std::string quoted(const std::string& text) {
    return '"' + escapeJsonString(text) + '"';
}

const char* literal(bool value) {
    return value ? "true" : "false";
}

// A whole copy of a group's range: settings and screen geometry.
void copyRange(Limit& to, const Limit& from) {
    to = from;
    to.setScreenGeometry(from);
}

}  // namespace

HTMLSignalGrouping::HTMLSignalGrouping(std::string elementId, std::string format, std::string parentElementId,
                                       const PageServices& pageServices)
    : HTMLObjectBase(std::move(elementId), std::move(format), std::move(parentElementId), pageServices) {}

void HTMLSignalGrouping::init() {
    // The element's id is the plot's id plus a fixed ending: "fig1signalgroups" leads to the path
    // "/local/fig1p0/selectedsignal". An id without the ending is used whole.
    std::string plotId = id;
    if (const auto at = plotId.find(kIdEnding); at != std::string::npos) {
        plotId.erase(at, std::string(kIdEnding).size());
    }
    const std::string path = replaceParams(ReplaceParamMap("plot", plotId + "p0"), "/local/$plot$/selectedsignal");
    // The selected signal decides which tree entry is marked "activate", so a change of it sends
    // the tree again.
    createLocalParameter(selectedSignal, path, std::string(), &HTMLSignalGrouping::onSelectedSignalChanged);
}

void HTMLSignalGrouping::onSelectedSignalChanged(const std::string& /*path*/) {
    resendTree();
}

// The list stays shared, so edits made here reach the plot without a copy. A null list is
// accepted: render then writes nothing and findGroup finds nothing.
void HTMLSignalGrouping::setSignalGroups(std::shared_ptr<SignalGroupList> signalGroups) {
    groups = std::move(signalGroups);
    resendTree();
}

void HTMLSignalGrouping::resendTree() {
    treeChanged = true;
    markSelfChanged();
}

void HTMLSignalGrouping::markChanged() {
    resendTree();
}

// The div's id has to match the one render addresses, or the tree update finds no element.
void HTMLSignalGrouping::processTemplateElement(boost::property_tree::ptree& templateElement) {
    appendMarkup(templateElement, "<div id=\"" + escapeXmlAttribute(id + "grouptree") +
                                      "\" class=\"pabsolute\" data-qoclass=\"grouptree\"></div>");
}

// Dereferences the list without a check, so the caller must make sure that one is set, as render
// does.
std::string HTMLSignalGrouping::treeJson() const {
    // The conditional yields a temporary string, and binding it to the reference keeps it alive to
    // the end of the method.
    const std::string& selected = selectedSignal ? selectedSignal->get() : std::string();
    std::string json = "{\"title\":\"root\",\"isFolder\":true,\"icon\":false,\"hideCheckbox\":true,\"children\":[\n";
    for (const SignalGroup& group : *groups) {
        const std::string type = quoted(group.getType());
        // The ohm sign is put into the title alone; "path" keeps the name as the group stores it.
        json += "  {\"title\":" + quoted(withOhmSign(group.getName(), "\u2126")) + ",\"path\":" + quoted(group.getName()) +
                ",\"isGroup\":true,\"icon\":false,\"hideCheckbox\":true,\"addClass\":\"bold\",\"type\":" + type +
                ",\"expand\":true,\"children\": [";
        // The separator goes before each signal, a bare line break for the first and a comma for
        // the rest, so no comma trails. Groups can end with a comma because the two drop entries
        // follow them.
        const char* separator = "\n";
        for (const PlotSignal& signal : group.getSignals()) {
            const std::string text = signal.pair.toString();
            json += separator;
            json += "    {\"title\":" + quoted(signal.alias) + ",\"activate\":" + literal(text == selected) +
                    ",\"path\":" + quoted(text) + ",\"icon\":\"dummy1px.png\",\"select\":" + literal(signal.active) +
                    ",\"addClass\":\"waveColor" + std::to_string(signal.colorIndex) + "\",\"type\":" + type + "}";
            separator = ",\n";
        }
        json += "]},\n";
    }
    json += "  {\"title\":\"[Drop signal here for new group]\",\"isGroup\":true,\"icon\":false,\"hideCheckbox\":true,"
            "\"addClass\":\"bold italic\",\"isAddGroup\":true},\n"
            "  {\"title\":\"[Drop signal/group here to remove]\",\"isGroup\":false,\"icon\":false,"
            "\"hideCheckbox\":true,\"addClass\":\"bold italic\",\"isDelete\":true}\n]}";
    return json;
}

void HTMLSignalGrouping::render(ResponseChunk& /*chunk*/, ResponseChunkList& chunks) {
    if (!treeChanged) {
        return;
    }
    treeChanged = false;
    if (!groups) {
        return;
    }
    // The text is escaped twice, in this order: treeJson escapes the strings for JSON, then the
    // finished JSON is escaped for the XML fragment around it.
    std::string text = treeJson();
    escapeXml(text);
    writeUpdateFragment(chunks.addChunk().stream, id + "grouptree", "tree", text);
}

void HTMLSignalGrouping::setTarget(std::size_t position, const std::string& item) {
    // An element with a single path handles "select" and silently ignores the writes for
    // "deletesignal" and "setactive".
    if (paths.size() > position) {
        pathSubscription().set(paths[position], item);
    }
}

SignalGroup* HTMLSignalGrouping::findGroup(const std::string& name) {
    // The page names a group by the text it shows: "&#956;V" in a unit reads as the micro sign there.
    return groups ? findGroupByName(*groups, name) : nullptr;
}

void HTMLSignalGrouping::dropEmptyGroups() {
    if (groups) {
        // Erasing shifts the groups behind the gap, so group pointers taken earlier must not be
        // used after this.
        std::erase_if(*groups, [](const SignalGroup& g) { return g.getSignals().empty() && !g.isPersistent(); });
    }
}

void HTMLSignalGrouping::action(CmdParser& command) {
    const std::string& word = command.format;
    const std::vector<std::string>& data = command.data;
    const auto invalid = [](const char* what) {
        QO_LOG(logging::error) << "HTMLSignalGrouping: " << what << " - invalid data";
    };
    // Each branch compares the exact argument count before it indexes data; a wrong count is
    // logged and changes nothing.
    if (word == "select") {
        data.size() == 1 ? setTarget(0, data[0]) : invalid("Signal / group select command");
    } else if (word == "deletesignal") {
        // The list is left as it is here; the request just goes to the second path.
        data.size() == 1 ? setTarget(1, data[0]) : invalid("deletesignal command");
    } else if (word == "deletegroup") {
        data.size() == 1 ? deleteGroup(data[0]) : invalid("deletegroup command");
    } else if (word == "newgroup") {
        data.size() == 2 ? newGroup(data[0], data[1]) : invalid("New group command");
    } else if (word == "signalmove") {
        data.size() == 3 ? moveSignal(data[0], data[1], data[2]) : invalid("Signal move command");
    } else if (word == "rename") {
        data.size() == 2 ? renameGroup(data[0], data[1]) : invalid("Rename group command");
    } else if (word == "setactive") {
        data.size() == 2 ? setActive(data[0], data[1]) : invalid("Set active command");
    } else {
        std::string items;
        for (const std::string& item : data) {
            items += item + ' ';
        }
        QO_LOG(logging::error) << "HTMLSignalGrouping: Unknown command: " << word << ", with data: " << items;
    }
}

void HTMLSignalGrouping::deleteGroup(const std::string& name) {
    const SignalGroup* found = findGroup(name);
    if (found == nullptr) {
        QO_LOG(logging::error) << "HTMLSignalGrouping: deletegroup command - group '" << name << "' not found";
        return;
    }
    // The pointer's distance from the start of the list is the group's index, 2 for the third
    // group. A found group also proves that the list is set.
    groups->erase(groups->begin() + (found - groups->data()));
}

void HTMLSignalGrouping::newGroup(const std::string& signalText, const std::string& sourceName) {
    SignalGroup* source = findGroup(sourceName);
    if (source == nullptr) {
        QO_LOG(logging::error) << "HTMLSignalGrouping: Signal move to new group failed - source group is not found";
        return;
    }
    // The checks all come before the first edit, so a refused command leaves the groups untouched.
    if (!source->containsSignal(signalText)) {
        QO_LOG(logging::error)
            << "HTMLSignalGrouping: Signal move to new group failed - signal not found in source group";
        return;
    }
    if (groups->size() >= signalGroupLimits::kMaxGroupsPerPlot) {
        QO_LOG(logging::error) << "HTMLSignalGrouping: Signal move to new group failed - no more than "
                               << signalGroupLimits::kMaxGroupsPerPlot << " groups, resyncing tree";
        resendTree();
        return;
    }
    // Held as a separate object because the signal leaves the source group before it joins the new
    // one.
    const PlotSignal signal = source->getSignal(signalText);
    const std::string base = "Group of " + signal.alias;
    std::string name = base;
    // Counts up until the name is free: with "Group of U1" and "Group of U1 (1)" taken, the result
    // is "Group of U1 (2)".
    for (int n = 1; findGroup(name) != nullptr; ++n) {
        name = base + " (" + std::to_string(n) + ")";
    }
    SignalGroup added;
    added.setName(name);
    added.setType(source->getType());
    // The new group starts with the source's type and range, so the signal keeps its scale.
    copyRange(added.getLimit(), source->getLimit());
    source->removeSignal(signal.pair);
    added.addSignal(signal);
    // Growing the list can move its groups in memory, so source is not used from here on.
    groups->push_back(std::move(added));
    dropEmptyGroups();
    setTarget(0, signalText);
    resendTree();
}

void HTMLSignalGrouping::moveSignal(const std::string& signalText, const std::string& sourceName,
                                    const std::string& targetName) {
    SignalGroup* source = findGroup(sourceName);
    SignalGroup* target = findGroup(targetName);
    if (source == nullptr || target == nullptr) {
        QO_LOG(logging::error) << "HTMLSignalGrouping: Signal move failed - either source group or target group "
                                  "is not found, resyncing tree";
        resendTree();
        return;
    }
    // The second test also refuses a move within one group, where source and target are the same
    // object.
    if (!source->containsSignal(signalText) || target->containsSignal(signalText)) {
        QO_LOG(logging::error) << "HTMLSignalGrouping: Signal move failed - signal not found in source group or "
                                  "already present in target group, resyncing tree";
        resendTree();
        return;
    }
    const PlotSignal signal = source->getSignal(signalText);
    if (source->getType() != target->getType()) {
        QO_LOG(logging::error)
            << "HTMLSignalGrouping: Signal move failed - source & target groups type mismatch, resyncing tree";
        resendTree();
        return;
    }
    source->removeSignal(signal.pair);
    // Has to run before addSignal, while the target can still be empty. A target that already
    // holds signals keeps its own range.
    if (target->getSignals().empty()) {
        copyRange(target->getLimit(), source->getLimit());
    }
    target->addSignal(signal);
    setTarget(0, signalText);
    // The page shows the move already; a group that went away must go from it too.
    const std::size_t before = groups->size();
    // Both group pointers are done with by now. A source that lost its last signal may vanish
    // here, which the size comparison detects.
    dropEmptyGroups();
    if (groups->size() != before) {
        resendTree();
    }
}

void HTMLSignalGrouping::renameGroup(const std::string& oldName, const std::string& newName) {
    // Names must stay unique because commands address groups by name. Renaming an existing group
    // to its current name is refused here too, since the search finds the group itself.
    if (findGroup(newName) != nullptr) {
        QO_LOG(logging::error) << "HTMLSignalGrouping: Rename group failed - target name already exists, resyncing tree";
        resendTree();
        return;
    }
    SignalGroup* group = findGroup(oldName);
    if (group == nullptr) {
        QO_LOG(logging::error) << "HTMLSignalGrouping: Rename group failed - source name is not found, resyncing tree";
        resendTree();
        return;
    }
    group->setName(newName);
}

void HTMLSignalGrouping::setActive(const std::string& signalText, const std::string& flag) {
    // Any text other than "true" switches the signal off.
    const bool active = flag == "true";
    if (!groups) {
        return;
    }
    // The command names no group, so the first one that holds the signal is taken.
    const auto holder = std::find_if(groups->begin(), groups->end(),
                                     [&](const SignalGroup& g) { return g.containsSignal(signalText); });
    if (holder == groups->end()) {
        return;
    }
    PlotSignal signal = holder->getSignal(signalText);
    // An unchanged state ends here, so the third path is written for real switches only.
    if (signal.active == active) {
        return;
    }
    signal.active = active;
    // The change was made on a local copy and takes effect in the group with this call.
    holder->replaceSignal(signal);
    setTarget(2, signalText + "," + flag);
}

void registerSignalGroupingClass() {
    static std::once_flag once;
    // Further calls return without registering the creator again.
    std::call_once(once, [] {
        registerElementCreator(
            "HTMLSignalGrouping", [](const ElementArguments& a) -> std::shared_ptr<HTMLObjectBase> {
                return std::make_shared<HTMLSignalGrouping>(a.id, a.format, a.parentId, a.session.page);
            });
    });
}

}  // namespace kelvor::detail
