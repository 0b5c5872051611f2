/*
 * Runs one strip of tabs: browser commands enter through action, change the set or order of tabs,
 * and lead to a render of either the whole row or only its height. The children are the tabs
 * themselves, while tabOrder holds the ids that decide the place of buttons and saved tabs, so
 * code that adds or removes a tab has to update both. rebuildAll makes the next render a full one.
 * Loading settings only queues commands; each comes back later as "tabload" and adds one tab.
 */
#include "ui/HTMLRow.hpp"

#include "client/QOAPIException.hpp"
#include "model/Device.hpp"
#include "model/DeviceMatcher.hpp"
#include "model/SessionContext.hpp"
#include "ui/DataBlock.hpp"
#include "ui/HTMLColumn.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLProperty.hpp"
#include "ui/HTMLTab.hpp"
#include "ui/HTMLTag.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/TabLoadDelayedCommand.hpp"
#include "ui/TemplateFiles.hpp"

#include <boost/lexical_cast.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/throw_exception.hpp>

#include <algorithm>
#include <limits>
#include <map>

namespace kelvor::detail {
namespace {

[[noreturn]] void refuse(const char* message) {
    BOOST_THROW_EXCEPTION(QOAPIException(message));
}

// Throws std::out_of_range for empty data and QOAPIException for an empty id; the reference points
// into the caller's data.
const std::string& requireTabId(const std::vector<std::string>& data) {
    const std::string& tabId = data.at(0);
    if (tabId.empty()) {
        refuse("Tab id has to be specified in data.");
    }
    return tabId;
}

std::string heightStyle(int32_t height) {
    return "height:" + std::to_string(height) + "px;";
}

}  // namespace

// One exact lookup, never chained: no new name is itself a key. demod.html gives gdemod.html;
// lab.html comes back as it is.
std::string currentTemplateName(const std::string& savedName) {
    static const std::map<std::string, std::string> renamed = {
        {"demodrq.html", "gdemod.html"},
        {"inoutrq.html", "inout.html"},
        {"demod.html", "gdemod.html"},
        {"debug.html", "lab.html"},
        {"tab-spectrum.html", "tab-zoomfft.html"},
    };
    const auto found = renamed.find(savedName);
    return found != renamed.end() ? found->second : savedName;
}

int32_t HTMLRow::getMinWidth() const {
    int32_t minimum = 0;
    for (const auto& tab : children) {
        minimum = std::max(minimum, tab->getMinWidth());
    }
    return minimum;
}

int32_t HTMLRow::getTabsMinHeight() const {
    int32_t minimum = 0;
    for (const auto& tab : children) {
        minimum = std::max(minimum, tab->getMinHeight());
    }
    return minimum;
}

// Tabs that need 400 let the row give up to 250, tabs that need 180 keep it at 180, and a row
// without tabs gives 0.
int32_t HTMLRow::getMinHeight() const {
    return std::min(getTabsMinHeight(), kSmallestHeight);
}

void HTMLRow::onResize(int32_t /*oldWidth*/, int32_t oldHeight) {
    if (height != oldHeight) {
        markSelfChanged();
    }
    // Not tied to the height test: a change of width alone has to reach the tabs too.
    for (const auto& tab : children) {
        tab->resize(width, height);
    }
}

void HTMLRow::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    // A row that is a fragment of its own can do with a new style on the existing "pf" element;
    // inside an enclosing fragment the whole markup is replaced, so the row has to be written in
    // full. The property starts out changed and therefore always writes.
    if (!fullRender && chunk.depth == 0) {
        HTMLPropertyAttribute(id + "pf", "style", heightStyle(height)).renderIfChanged(chunk.stream);
        return;
    }
    DataBlock block(chunk, id, "replace", true);
    HTMLDiv container(chunk.stream, id, true);
    container.addClass("container");
    container.closeStartTag();
    renderTabBar(chunk.stream);
    {
        HTMLDiv tabs(chunk.stream, id + "pf", true);
        tabs.addAttribute("style", heightStyle(height));
        tabs.addClass("row");
        tabs.closeStartTag();
        renderChildren(chunk, chunks);
    }
    {
        HTMLDiv separator(chunk.stream, true);
        separator.addAttribute("data-eventhandler", id);
        separator.addClass("separator-evt");
        separator.closeStartTag();
    }
    fullRender = false;
}

void HTMLRow::renderTabBar(std::ostream& out) const {
    out << "<ul id=\"" << id << "tw\" class=\"tab\">\n";
    for (const auto& tabId : tabOrder) {
        if (const auto tab = findTab(tabId)) {
            tab->renderTabButton(out);
        }
    }
    out << "<li id=\"" << id << "tf\" class=\"tabbtn tabaddtab tab-placeholder\" style=\"display:none\" "
        << "data-eventhandler=\"" << id << "\"><label></label></li>\n";
    out << "<li id=\"" << id << "fr\" class=\"tabbtn rowctrl\" data-eventhandler=\"" << parentId
        << "\" data-qoparent=\"" << id << "\">\n";
    out << "<label class=\"tabaddrow\">Add Row</label>\n";
    out << "<div class=\"tabrowclose close\"></div>\n";
    out << "</li>\n";
    out << "</ul>\n";
}

void HTMLRow::action(CmdParser& command) {
    const auto& data = command.data;
    const std::string& format = command.format;
    if (format == "tabselect") {
        selectTab(requireTabId(data));
        userChoseTab = true;
    } else if (format == "tabclose") {
        removeTab(requireTabId(data));
    } else if (format == "tabadd") {
        if (data.empty()) {
            refuse("Tab id and position have to be specified in data.");
        }
        const auto position = boost::lexical_cast<uint64_t>(data.at(1));
        addTab(data[0], position);
        userChoseTab = true;
    } else if (format == "tabload") {
        onTabLoad(dynamic_cast<const TabLoadDelayedCommand&>(command));
    } else if (format == "tabsort") {
        if (data.empty()) {
            refuse("Sorted tab ids has to be specified in data.");
        }
        sortTabs(data);
    } else if (format == "rowresize") {
        if (data.empty()) {
            refuse("Row height has to be specified in data.");
        }
        // The change comes from the browser: added in 64 bits, so that no sum wraps.
        const int64_t wanted = int64_t{height} + boost::lexical_cast<int32_t>(data[0]);
        // The data is a difference, not a height: at 400, "-100" asks for 300, which setHeight
        // raises to what the tabs need.
        setHeight(static_cast<int32_t>(std::clamp<int64_t>(wanted, std::numeric_limits<int32_t>::min(),
                                                           std::numeric_limits<int32_t>::max())));
    }
}

std::shared_ptr<HTMLTab> HTMLRow::addTab(const std::string& templateName, uint64_t position) {
    const std::string tabId = id + "t" + std::to_string(page().suids.next());
    auto tab = std::make_shared<HTMLTab>(tabId, "tab", id, context_, templateName);
    tab->init();
    addChild(tab);
    insertTabId(tabId, position);
    selectTab(tabId);
    // Runs after addChild so that the new tab's minimum counts, and never lowers the row: 300 with
    // a tab that needs 450 becomes 450, 600 stays 600.
    growTo(std::max(height, getTabsMinHeight()));
    rebuildAll();
    return tab;
}

void HTMLRow::insertTab(const std::shared_ptr<HTMLTab>& tab, uint64_t position) {
    tab->setParentId(id);
    // Its number from the old row may be taken here, and the set would refuse it.
    tab->number = ++childCounter;
    adoptChild(tab);
    insertTabId(tab->getId(), position);
    selectTab(tab->getId());
    userChoseTab = true;
    // growTo passes the new height to every tab through the row's resize; without a change of
    // height nothing would reach the newcomer, so it is resized alone.
    if (tab->getMinHeight() > height) {
        growTo(getTabsMinHeight());
    } else {
        tab->resize(width, height);
    }
    rebuildAll();
}

std::shared_ptr<HTMLTab> HTMLRow::removeTab(const std::string& tabId) {
    const auto removed = findTab(tabId);
    if (removed == nullptr) {
        return nullptr;
    }
    tabOrder.remove(tabId);
    // Only the set changes: a tab that moves keeps its registration and subscriptions.
    releaseChild(removed);
    if (removed->isShown() && !tabOrder.empty() && !tabOrder.front().empty()) {
        selectTab(tabOrder.front());
    }
    // A row exactly as high as the removed tab's minimum may have been held up by it: at 450, with
    // 300 as the largest minimum left, it drops to 300. Any other height stays, except that a row
    // left empty goes to 0.
    if (children.empty() || removed->getMinHeight() == height) {
        resizeHeight(std::max(getTabsMinHeight(), 0));
    }
    rebuildAll();
    return removed;
}

// Shows one tab and hides the others in the same pass; an id that no tab has hides them all, which
// is why onTabLoad asks hasTab first.
void HTMLRow::selectTab(const std::string& tabId) {
    for (const auto& child : children) {
        if (const auto tab = std::dynamic_pointer_cast<HTMLTab>(child)) {
            tab->show(tab->getId() == tabId);
        }
    }
}

void HTMLRow::sortTabs(const std::vector<std::string>& tabIds) {
    tabOrder.assign(tabIds.begin(), tabIds.end());
}

void HTMLRow::insertTabId(const std::string& tabId, uint64_t position) {
    auto at = tabOrder.begin();
    for (uint64_t k = 0; k < position && at != tabOrder.end(); ++k) {
        ++at;
    }
    tabOrder.insert(at, tabId);
}

// Takes the id out first, so the position counts the remaining entries: a moved to 1 in a, b, c
// gives b, a, c.
void HTMLRow::moveTabId(const std::string& tabId, uint64_t position) {
    tabOrder.remove(tabId);
    insertTabId(tabId, position);
    selectTab(tabId);
    userChoseTab = true;
    rebuildAll();
}

bool HTMLRow::hasTab(const std::string& tabId) const {
    return findTab(tabId) != nullptr;
}

// Honours the tabs' full minimum, not the lower getMinHeight, and unlike growTo does not ask the
// column for room.
void HTMLRow::setHeight(int32_t newHeight) {
    resizeHeight(std::max(newHeight, getTabsMinHeight()));
}

void HTMLRow::save(boost::property_tree::ptree& branch) {
    branch.put("row_height", height);
    auto& tabs = branch.add_child("tabs", {});
    for (const auto& tabId : tabOrder) {
        if (const auto tab = findTab(tabId)) {
            tab->save(tabs.add_child("tab", {}));
        }
    }
}

void HTMLRow::load(const boost::property_tree::ptree& branch, int32_t version) {
    setHeight(branch.get<int32_t>("row_height", height));
    const auto& tabs = branch.get_child("tabs");
    const Device& device = context_.instrument.device;
    // Counts queued tabs only: if the second of three does not fit the device, the others get 0
    // and 1.
    uint64_t position = 0;
    for (const auto& [name, tabSettings] : tabs) {
        if (elementMatchesDevice(tabSettings, device)) {
            page().delayedCommands.push_back(
                std::make_shared<TabLoadDelayedCommand>(id, position++, name, tabSettings, version));
        }
    }
    clearChildren();
    // The old ids would only ever name tabs that are gone.
    tabOrder.clear();
    userChoseTab = false;
    savedShownTab.clear();
    rebuildAll();
}

void HTMLRow::onTabLoad(const TabLoadDelayedCommand& command) {
    // The tabs come one per update: one the user picked meanwhile, or the one shown when the settings were
    // saved, stays in front of those still to come.
    const std::string kept = userChoseTab ? shownTabId() : savedShownTab;
    // The kept id has to be read before addTab, which selects the new tab. With A, B, C saved and
    // B marked, B is remembered when it arrives, and after C is added B is selected again.
    const auto savedName = command.settings.get<std::string>("<xmlattr>.html-name");
    const auto tab = addTab(currentTemplateName(savedName), command.position);
    tab->load(command.settings, command.version);
    if (!kept.empty() && hasTab(kept)) {
        selectTab(kept);
    } else if (command.settings.get(HTMLTab::kShownAttribute, false)) {
        savedShownTab = tab->getId();
    }
}

std::string HTMLRow::shownTabId() const {
    for (const auto& tabId : tabOrder) {
        if (const auto tab = findTab(tabId); tab && tab->isShown()) {
            return tabId;
        }
    }
    return {};
}

std::shared_ptr<HTMLTab> HTMLRow::findTab(const std::string& tabId) const {
    for (const auto& child : children) {
        if (child->getId() == tabId) {
            return std::dynamic_pointer_cast<HTMLTab>(child);
        }
    }
    return nullptr;
}

void HTMLRow::resizeHeight(int32_t newHeight) {
    if (newHeight != height) {
        resize(width, newHeight);
    }
}

// The column is asked after the row has its new height, and only if that is higher than before; a
// parent id that is not registered or not a column is passed over.
void HTMLRow::growTo(int32_t newHeight) {
    const int32_t before = height;
    resizeHeight(newHeight);
    HTMLIdMap& ids = page().ids;
    if (height > before && ids.contains(parentId)) {
        if (const auto column = std::dynamic_pointer_cast<HTMLColumn>(ids.get(parentId))) {
            column->makeRoomFor(*this);
        }
    }
}

void HTMLRow::rebuildAll() {
    fullRender = true;
    markChanged();
}

}  // namespace kelvor::detail
