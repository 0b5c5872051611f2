/*
 * Builds a tab from a page template and its rule, and switches between its pages. The constructor
 * makes a single page, or one per instance of the device feature that the rule names, with an
 * optional common page before or after them. pages_ is ordered like the side buttons, and the
 * index in pageTabSel_ points into it; onPageTabSel reacts to a new index by switching the content
 * and may ask the row for height. A page has to be initialised before it is shown or hidden, and
 * its figures are saved and loaded by position.
 */
#include "ui/HTMLTab.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "model/ConfigRule.hpp"
#include "model/Device.hpp"
#include "model/LocalParameters.hpp"
#include "model/SessionContext.hpp"
#include "model/UIConfig.hpp"
#include "ui/DataBlock.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLRow.hpp"
#include "ui/HTMLTag.hpp"
#include "ui/PageFigure.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/TemplateFiles.hpp"

#include <boost/algorithm/string/replace.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/throw_exception.hpp>

#include <vector>

namespace kelvor {
namespace {

using boost::property_tree::ptree;

std::string ruleText(const ConfigRule& rule, const char* name) {
    // Split at '/', so a dot in an attribute name would not be taken for a level; a missing
    // attribute gives an empty text.
    return rule.element.get<std::string>(ptree::path_type(std::string("<xmlattr>/") + name, '/'), "");
}

// A text that is not a whole number counts as missing.
int32_t ruleInteger(const ConfigRule& rule, const char* name, int32_t missing) {
    int32_t value = 0;
    return boost::conversion::try_lexical_convert(ruleText(rule, name), value) ? value : missing;
}

// The figures below the element in children order; a figure's own children are not searched.
void collectFigures(const HTMLObjectBase& element, std::vector<HTMLObjectBase*>& figures) {
    for (const auto& child : element.getChildren()) {
        if (dynamic_cast<PageFigure*>(child.get()) != nullptr) {
            figures.push_back(child.get());
        } else {
            collectFigures(*child, figures);
        }
    }
}

[[noreturn]] void pageOutOfRange() {
    BOOST_THROW_EXCEPTION(QOAPIException("Selected page is out of range"));
}

}  // namespace

// tabClass_ reads the file name that templateName_ then moves away, so it has to be declared
// first: members are initialised in the order of declaration. tab-zoomfft.html gives the class
// tab-zoomfft-tab.
HTMLTab::HTMLTab(std::string elementId, std::string format, std::string parentElementId,
                 SessionContext& context, std::string templateFileName)
    : HTMLLayoutBase(std::move(elementId), std::move(format), std::move(parentElementId), context),
      tabClass_(boost::algorithm::replace_all_copy(templateFileName, ".html", "-tab")),
      templateName_(std::move(templateFileName)),
      pageTabSel_(std::make_shared<LocalParameterInt>(page())) {
    detail::checkTemplateName(templateName_);
    const std::string feature = readRule();
    // pageCount_ is not raised here; at 0, render writes no side buttons and onResize gives the
    // page the full width.
    if (feature.empty()) {
        auto page =
            std::make_shared<HTMLPage>(id + "p1", "page", id, context_, templateName_, TemplateVariables{});
        page->init();
        addPage(page, false);
        return;
    }
    TemplateVariables variables;
    for (const FeatureCaps& instance : context_.instrument.device.getFeatureCaps(feature)) {
        variables.clear();
        variables["index"] = std::to_string(pageCount_);
        variables["alias"] = std::to_string(pageCount_ + 1);
        for (const auto& [capability, value] : instance.getCaps()) {
            variables[capability] = std::to_string(value);
        }
        auto page = std::make_shared<HTMLPage>(id + "p" + std::to_string(pageCount_ + 1), "page", id,
                                               context_, templateName_, variables);
        page->index = pageCount_;
        // init sets the content id that show looks up, so hiding has to come after it.
        page->init();
        if (!pages_.empty()) {
            page->show(false);
        }
        addPage(page, false);
        ++pageCount_;
    }
    if (!pageComSrc_.empty() && pageCount_ != 0) {
        // The variables still hold the last instance's values: after three instances the common
        // page gets index 2 and alias 3. It is not counted in pageCount_.
        auto common = std::make_shared<HTMLPage>(id + "pcom", "page", id, context_, pageComSrc_, variables);
        common->init();
        addPage(common, pageComPosition_ != "last");
    }
}

HTMLTab::~HTMLTab() = default;

// Fills the display and size fields and returns the feature. Without a rule configuration, or with
// an empty rule, it changes nothing and returns an empty text, which makes the constructor build
// one page.
std::string HTMLTab::readRule() {
    if (!page().rules.uiConfig) {
        return {};
    }
    const ConfigRule& rule = page().rules.uiConfig->getRule(templateName_);
    if (rule.element.empty()) {
        return {};
    }
    displayName_ = ruleText(rule, "displayName");
    minWidth = ruleInteger(rule, "minWidth", kDefaultMinWidth);
    minHeight = ruleInteger(rule, "minHeight", kDefaultMinHeight);
    pageComSrc_ = ruleText(rule, "pageComSrc");
    // Needs minHeight read first: it stands in when there is no common page or its own minimum is
    // missing.
    pageComMinHeight_ = pageComSrc_.empty() ? minHeight : ruleInteger(rule, "pageComMinHeight", minHeight);
    pageComLabel_ = ruleText(rule, "pageComLabel");
    pageComPosition_ = ruleText(rule, "pageComPosition");
    return ruleText(rule, "feature");
}

void HTMLTab::addPage(const std::shared_ptr<HTMLPage>& page, bool atFront) {
    if (atFront) {
        pages_.push_front(page);
    } else {
        pages_.push_back(page);
    }
    addChild(page);
}

void HTMLTab::init() {
    addLocalParameter(pageTabSel_, pageTabSelPath(), &HTMLTab::onPageTabSel);
}

int32_t HTMLTab::getMinHeight() const {
    // Index 0 takes pageComMinHeight_; readRule makes both values equal when the rule names no
    // common page.
    return pageTabSel_->get() != 0 ? minHeight : pageComMinHeight_;
}

void HTMLTab::onResize(int32_t /*oldWidth*/, int32_t /*oldHeight*/) {
    const int32_t pageWidth = width - (pageCount_ != 0 ? kSideTabsWidth : 0);
    for (const auto& page : children) {
        page->resize(pageWidth, height);
    }
}

// Indices come from the browser: negative ones are out of range as well.
std::size_t HTMLTab::selectedPage() const {
    const int64_t selected = pageTabSel_->get();
    // With three pages, 0 to 2 pass and 3 or -1 throws. Without pages no index passes, so callers
    // test for that first.
    if (selected < 0 || static_cast<uint64_t>(selected) >= pages_.size()) {
        pageOutOfRange();
    }
    return static_cast<std::size_t>(selected);
}

void HTMLTab::show(bool shown) {
    shown_ = shown;
    if (shown && !pages_.empty()) {
        pages_[selectedPage()]->show(true);
        return;
    }
    for (const auto& page : pages_) {
        page->show(false);
    }
}

void HTMLTab::onPageTabSel(const std::string& /*path*/) {
    for (const auto& page : pages_) {
        page->show(false);
    }
    // A hidden tab stops here with its pages hidden; show picks up the new index when the tab is
    // selected.
    if (!shown_ || pages_.empty()) {
        return;
    }
    pages_[selectedPage()]->show(true);
    // Above both minimums either kind of page fits and the row keeps its height. At 300 with a
    // common minimum of 500, choosing index 0 raises it to 500.
    if (height > minHeight && height > pageComMinHeight_) {
        return;
    }
    if (const auto row = std::dynamic_pointer_cast<detail::HTMLRow>(page().ids.get(parentId))) {
        row->growTo(getMinHeight());
    }
}

void HTMLTab::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    std::ostream& out = chunk.stream;
    HTMLDiv frame(out, id + "f", true);
    frame.addClass("pageframe").addClass("tab-content");
    if (shown_) {
        frame.addClass("show");
    }
    frame.closeStartTag();
    HTMLDiv page(out, id + "fp", true);
    page.addClass("page");
    page.closeStartTag();
    if (pageCount_ == 0) {
        renderChildren(chunk, chunks);
        return;
    }
    HTMLDiv sideTabs(out, id + "pagetab", true);
    sideTabs.addAttribute("data-qopath", pageTabSelPath());
    sideTabs.addClass("sidetabs").addClass("plot_tabs");
    sideTabs.closeStartTag();
    out << "<ul>\n";
    // As in the constructor, any position other than "last", an empty one included, puts the
    // common page first.
    const bool commonFirst = pageComPosition_ != "last";
    const std::string commonLabel = pageComLabel_.empty() ? "All" : pageComLabel_;
    if (!pageComSrc_.empty() && commonFirst) {
        renderSideButton(out, id + "pcomc", commonLabel);
    }
    // The targets are the ids of the divs that HTMLPage::render writes: page t5p1 has t5p1c. The
    // order has to match pages_, as the selection is an index.
    for (uint64_t n = 1; n <= pageCount_; ++n) {
        renderSideButton(out, id + "p" + std::to_string(n) + "c", std::to_string(n));
    }
    if (!pageComSrc_.empty() && !commonFirst) {
        renderSideButton(out, id + "pcomc", commonLabel);
    }
    out << "</ul>\n";
    renderChildren(chunk, chunks);
    // The buttons carry no mark of the selection, so the index follows in a chunk of its own.
    chunks.addChunk().stream << "<data childid=\"" << id << "pagetab\" type=\"int\">" << pageTabSel_->get()
                             << "</data>\n";
}

void HTMLTab::renderSideButton(std::ostream& out, const std::string& target, const std::string& label) const {
    out << "<li class=\"tabbtn\"><label for=\"" << target << "\">" << label << "</label></li>\n";
}

// Clicks are meant for the row, not the tab, so parentId is the event handler; the label points at
// the frame that render writes.
void HTMLTab::renderTabButton(std::ostream& out) const {
    out << "<li id=\"" << id << "\" class=\"tabbtn tabselect" << (shown_ ? " selected" : "")
        << "\" data-eventhandler=\"" << parentId << "\">"
        << "<label for=\"" << id << "f\" class=\"" << tabClass_ << "\">" << displayName_ << "</label>"
        << "<div class=\"tabclose close\"></div></li>\n";
}

void HTMLTab::save(ptree& branch) {
    branch.put("<xmlattr>.html-name", templateName_);
    // The row shows this tab again when the settings come back (older files lack the mark).
    if (shown_) {
        branch.put(kShownAttribute, "true");
    }
    auto& pages = branch.add_child("pages", {});
    for (const auto& child : children) {
        if (const auto page = std::dynamic_pointer_cast<HTMLPage>(child)) {
            page->save(pages.add_child("page", {}));
        }
    }
}

void HTMLTab::load(const ptree& branch, int32_t version) {
    // These versions have no list of pages: each child gets the whole branch and looks for its
    // settings there.
    if (version == 0 || version == 1) {
        for (const auto& child : children) {
            child->load(branch, version);
        }
        markChanged();
        return;
    }
    const ptree& pages = branch.get_child("pages");
    // A layout without page settings (the factory layout's "<pages/>") leaves every page as it is: only a
    // file that has pages, but fewer, is worth a warning.
    if (pages.empty()) {
        markChanged();
        return;
    }
    // Pages and settings are paired by position, and only an HTMLPage uses up an entry. With two
    // entries for three pages the third stays as it is and a warning is logged; with four entries
    // the last is left over.
    auto settings = pages.begin();
    for (const auto& child : children) {
        if (settings == pages.end()) {
            QO_LOG(logging::warning)
                << "Tab " << displayName_
                << " has more pages than in the settings file. Only matching pages loaded.";
            break;
        }
        if (std::dynamic_pointer_cast<HTMLPage>(child) != nullptr) {
            child->load(settings->second, version);
            ++settings;
        }
    }
    if (settings != pages.end()) {
        QO_LOG(logging::warning) << "Tab " << displayName_
                                 << " has less pages than in the settings file. Only matching pages loaded.";
    }
    markChanged();
}

HTMLPage::HTMLPage(std::string elementId, std::string format, std::string parentElementId,
                   SessionContext& context, std::string templateFileName, TemplateVariables pageVariables)
    : HTMLLayoutBase(std::move(elementId), std::move(format), std::move(parentElementId), context),
      templateName_(std::move(templateFileName)),
      variables_(std::move(pageVariables)) {}

void HTMLPage::init() {
    TemplateVariables variables = variables_;
    contentId_ = id + "cf";
    fillTemplateVariables(&context_.instrument.device, variables, contentId_);
    content_ = loadTemplate(context_, templateName_, variables, true);
}

void HTMLPage::show(bool shown) {
    HTMLIdMap& ids = page().ids;
    if (!ids.contains(contentId_)) {
        return;
    }
    try {
        ids.get(contentId_)->setInactive(!shown);
    } catch (const QOException&) {
        // The content element is gone: nothing to show or hide.
    }
}

void HTMLPage::onResize(int32_t /*oldWidth*/, int32_t /*oldHeight*/) {
    for (const auto& child : children) {
        child->resize(width, height);
    }
}

void HTMLPage::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    DataBlock block(chunk, id + "c", "replace", true);
    HTMLDiv div(chunk.stream, id + "c", true);
    div.closeStartTag();
    chunk.stream << content_;
    renderChildren(chunk, chunks);
}

// load pairs entries with figures by the order in which collectFigures finds them, not by id, so
// both have to use the same walk.
void HTMLPage::save(ptree& branch) {
    ptree& saved = branch.add_child("figures", {});
    std::vector<HTMLObjectBase*> figures;
    collectFigures(*this, figures);
    for (HTMLObjectBase* figure : figures) {
        figure->save(saved.add_child("figure", {}));
    }
}

void HTMLPage::load(const ptree& branch, int32_t version) {
    const auto saved = branch.get_child_optional("figures");
    if (!saved) {
        return;
    }
    std::vector<HTMLObjectBase*> figures;
    collectFigures(*this, figures);
    auto settings = saved->begin();
    for (HTMLObjectBase* figure : figures) {
        if (settings == saved->end()) {
            break;
        }
        // Caught per figure, and the step to the next entry lies outside the try: if the second of
        // three fails, the third still gets the third entry.
        try {
            figure->load(settings->second, version);
        } catch (const QOException& error) {
            QO_LOG(logging::warning) << "Settings of figure " << figure->getId()
                                     << " not loaded: " << getExceptionMessage(error);
        } catch (const std::exception& error) {
            QO_LOG(logging::warning) << "Settings of figure " << figure->getId() << " not loaded: " << error.what();
        }
        ++settings;
    }
}

}  // namespace kelvor
