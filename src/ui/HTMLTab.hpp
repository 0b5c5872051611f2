#pragma once

#include "ui/HTMLLayoutBase.hpp"

#include <deque>
#include <memory>
#include <string>

namespace kelvor {

class HTMLPage;
class LocalParameterInt;

// One entry of a row: its button in the tab bar and a frame with one page, or one page per instance of a
// feature with side tabs to choose among them and an optional common page.
class HTMLTab : public detail::HTMLLayoutBase {
public:
    static constexpr int32_t kDefaultMinWidth = 700;
    static constexpr int32_t kDefaultMinHeight = 470;
    // Width of the side tabs beside the pages of a tab with numbered pages.
    static constexpr int32_t kSideTabsWidth = 41;

    // Builds the pages for the connected instrument. The template name must be a plain file name.
    HTMLTab(std::string elementId, std::string format, std::string parentElementId, SessionContext& context,
            std::string templateFileName);
    ~HTMLTab() override;

    void init() override;
    int32_t getMinWidth() const override { return minWidth; }
    int32_t getMinHeight() const override;
    void onResize(int32_t oldWidth, int32_t oldHeight) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void save(boost::property_tree::ptree& branch) override;
    void load(const boost::property_tree::ptree& branch, int32_t version) override;

    // The browser chose another page.
    void onPageTabSel(const std::string& path);
    void show(bool shown);
    bool isShown() const { return shown_; }
    // Marks, in a saved tab's branch, the tab its row showed.
    static constexpr const char* kShownAttribute = "<xmlattr>.shown";
    void renderTabButton(std::ostream& out) const;

    const std::string& getTemplateName() const { return templateName_; }
    const std::string& getDisplayName() const { return displayName_; }
    const std::deque<std::shared_ptr<HTMLPage>>& getPages() const { return pages_; }
    uint64_t getPageCount() const { return pageCount_; }
    std::string pageTabSelPath() const { return "/local/" + id + "/pagetabsel"; }

private:
    // Takes the tab's settings from its rule; returns the feature whose instances get a page each.
    std::string readRule();
    void addPage(const std::shared_ptr<HTMLPage>& page, bool atFront);
    std::size_t selectedPage() const;
    void renderSideButton(std::ostream& out, const std::string& target, const std::string& label) const;

    bool shown_ = false;
    std::string displayName_;
    std::string tabClass_;
    std::string templateName_;
    std::string pageComSrc_;
    std::string pageComLabel_;
    std::string pageComPosition_;
    uint64_t pageCount_ = 0;
    int32_t minWidth = kDefaultMinWidth;
    int32_t minHeight = kDefaultMinHeight;
    int32_t pageComMinHeight_ = 0;
    std::deque<std::shared_ptr<HTMLPage>> pages_;
    std::shared_ptr<LocalParameterInt> pageTabSel_;
};

// One page of a tab, filled from a template whose elements become its children.
class HTMLPage : public detail::HTMLLayoutBase {
public:
    HTMLPage(std::string elementId, std::string format, std::string parentElementId, SessionContext& context,
             std::string templateFileName, TemplateVariables pageVariables);

    void init() override;
    // Its markup does not depend on its size: only the children follow.
    void onResize(int32_t oldWidth, int32_t oldHeight) override;
    // Inside its row's fragment, or as a replace fragment of its own when it renders alone.
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    // The figures of the page (elements marked `PageFigure`, at any depth, in children order); nothing else
    // of a page is kept.
    void save(boost::property_tree::ptree& branch) override;
    // Each figure from the next saved one; figures beyond the saved ones stay as they are. A figure whose
    // settings fail to load is logged and the others still load.
    void load(const boost::property_tree::ptree& branch, int32_t version) override;

    // Activates or deactivates the page's content element, when its template has one.
    void show(bool shown);

    const std::string& getContentId() const { return contentId_; }
    const TemplateVariables& getVariables() const { return variables_; }

private:
    std::string contentId_;
    std::string templateName_;
    TemplateVariables variables_;
    std::string content_;
};

}  // namespace kelvor
