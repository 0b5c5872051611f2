#pragma once

#include "ui/HTMLLayoutBase.hpp"

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

class HTMLTab;

namespace detail {

class TabLoadDelayedCommand;

// A strip of tabs: the tab bar on top, the shown tab's content below. The tab order decides the buttons
// and the saved order; it may hold ids of tabs that are gone (after a settings load), which are skipped.
class HTMLRow : public HTMLLayoutBase {
public:
    using HTMLLayoutBase::HTMLLayoutBase;

    // A window too small for every row at its tabs' minimum takes a row down to this height: two rows and
    // the page around them fit 720 pixels (a 1280x900 window at 125 % zoom). A tab keeps its own minimum
    // and then scrolls in its row.
    static constexpr int32_t kSmallestHeight = 250;

    int32_t getMinWidth() const override;
    // What the row gives up to: its tabs' minimum, at most kSmallestHeight.
    int32_t getMinHeight() const override;
    // The largest minimum height of its tabs: the height the row takes when the window has room.
    int32_t getTabsMinHeight() const;
    void onResize(int32_t oldWidth, int32_t oldHeight) override;
    // The whole row after its set of tabs changed or inside an enclosing fragment, else only its height.
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void action(CmdParser& command) override;
    void save(boost::property_tree::ptree& branch) override;
    // Queues one delayed command per tab that fits the instrument; the tabs come back one per update, and
    // the one shown when they were saved is shown again (of a file without that mark, the last one).
    void load(const boost::property_tree::ptree& branch, int32_t version) override;

    std::shared_ptr<HTMLTab> addTab(const std::string& templateName, uint64_t position);
    void insertTab(const std::shared_ptr<HTMLTab>& tab, uint64_t position);
    // The removed tab; empty when no tab of the row has the id.
    std::shared_ptr<HTMLTab> removeTab(const std::string& tabId);
    void selectTab(const std::string& tabId);
    void sortTabs(const std::vector<std::string>& tabIds);
    // Before the entry at the position; at or past the end appends.
    void insertTabId(const std::string& tabId, uint64_t position);
    // Moves a tab of this row to another place in the tab order.
    void moveTabId(const std::string& tabId, uint64_t position);
    bool hasTab(const std::string& tabId) const;
    void setHeight(int32_t newHeight);
    // As a resize of its height; a row that grew asks its column to make room for it.
    void growTo(int32_t newHeight);
    void onTabLoad(const TabLoadDelayedCommand& command);
    void renderTabBar(std::ostream& out) const;

    const std::list<std::string>& getTabOrder() const { return tabOrder; }
    bool fullRender = true;

private:
    std::shared_ptr<HTMLTab> findTab(const std::string& tabId) const;
    // Empty when no tab is shown.
    std::string shownTabId() const;
    void resizeHeight(int32_t newHeight);
    void rebuildAll();

    std::list<std::string> tabOrder;
    // Whether the user picked, added or moved in a tab since the last settings load.
    bool userChoseTab = false;
    // The loaded tab that was shown when the settings were saved; empty until it came back.
    std::string savedShownTab;
};

// Settings files of older versions name some page templates differently.
std::string currentTemplateName(const std::string& savedName);

}  // namespace detail
}  // namespace kelvor
