#include "ui/HTMLObjectTree.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "base/XmlEscape.hpp"
#include "daq/DAQConnection.hpp"
#include "model/SessionContext.hpp"
#include "model/SignalProps.hpp"
#include "ui/HTMLObjectSelect.hpp"
#include "ui/PathToReadable.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/TemplateMarkup.hpp"
#include "ui/UpdateFragment.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/split.hpp>

namespace kelvor::detail {

namespace {

boost::regex compileExpression(const std::string& expression) {
    try {
        return boost::regex(expression);
    } catch (const std::runtime_error& error) {
        BOOST_THROW_EXCEPTION(QOException(std::string("Error in regex_match: ") + error.what()));
    }
}

std::string markup(const std::string& elementId) {
    const std::string id = escapeXmlAttribute(elementId);
    return "<table class=\"w100p h100p\"><tr><td class=\"flabel w60\">Display</td><td>"
           "<div class=\"combobox-wrap\"><div class=\"select-wrap\"><select class=\"w100p\" id=\"" +
           id + "selfilter\" data-qopath=\"/local/" + id +
           "/selfilter\"></select></div><div class=\"comboinput-wrap\"><input class=\"w100p\" id=\"" + id +
           "filter\" type=\"text\" data-qopath=\"/local/" + id +
           "/filter\" data-qoconfig=\"localstring\" data-qotooltip=\"$loc.nodeTreeDisplay.tooltip$\"/>"
           "</div></div></td></tr><tr style=\"height:100%;\"><td colspan=\"2\" class=\"h100p\">"
           "<div class=\"tree-main-container custom-io\" data-qotooltip=\"$loc.nodeTree.tooltip$\"><div "
           "id=\"" +
           id + "tree\" class=\"pabsolute\" data-qoclass=\"tree\" data-qoparent=\"" + id +
           "\"/></div></td></tr><tr><td class=\"aright btn-group\" colspan=\"2\"><button class=\"w60\" "
           "onclick=\"treeSelectAll('" +
           id +
           "tree')\" data-qotooltip=\"$loc.nodeTreeCheckAll.tooltip$\"><label>All</label></button>"
           "<button class=\"w60\" onclick=\"treeDeselectAll('" +
           id +
           "tree')\" data-qotooltip=\"$loc.nodeTreeCheckNone.tooltip$\"><label>None</label></button></td>"
           "</tr></table>\n";
}

}  // namespace

HTMLObjectTree::KeyFilter::KeyFilter(const std::string& pathMatcherText, const std::string& filterText,
                                     const std::set<std::string>& selectedKeys)
    : pathMatcher(compileExpression(pathMatcherText)),
      filter(compileExpression(filterText)),
      selection(selectedKeys) {}

bool HTMLObjectTree::KeyFilter::includeInTree(const std::string& key) const {
    try {
        if (!boost::regex_match(key, pathMatcher)) {
            return false;
        }
        return selection.count(key) != 0 || boost::regex_match(key, filter);
    } catch (const std::runtime_error& error) {
        BOOST_THROW_EXCEPTION(QOException(std::string("Error in regex_match: ") + error.what()));
    }
}

HTMLObjectTree::HTMLObjectTree(std::string elementId, std::string format, std::string parentElementId,
                               SessionContext* sessionContext, const ConfigRule& rule)
    : HTMLObjectBase(std::move(elementId), std::move(format), std::move(parentElementId), sessionContext),
      predefinedFilters(rule.predefinedFilters),
      useSignals(rule.useSignals),
      pathMatcher(rule.pathMatcher),
      filter(std::make_shared<LocalParameterString>(session, ".*", false)),
      filterSave(std::make_shared<LocalParameterBool>(session, false, false)),
      selFilter(std::make_shared<LocalParameterInt>(session, 0, false)) {
    typeName = "string";
    nodePaths = session->connection->listNodes("/", kListingFlags);
    nodeKeys.reserve(nodePaths.size());
    for (const std::string& path : nodePaths) {
        nodeKeys.push_back(boost::algorithm::to_lower_copy(path));
    }
}

void HTMLObjectTree::init() {
    const std::string base = "/local/" + id;
    addLocalParameter(filter, base + "/filter", &HTMLObjectTree::onChangeFilter);
    addLocalParameter(filterSave, base + "/filtersave", &HTMLObjectTree::onChangeFilterSave);
    addLocalParameter(selFilter, base + "/selfilter", &HTMLObjectTree::onChangeSelFilter);
}

void HTMLObjectTree::handleChange(const std::string& /*path*/) {
    if (paths.size() == 1) {
        std::vector<std::string> keys;
        boost::split(keys, pathSubscription().getString(paths.front()), [](char c) { return c == ','; });
        selection = std::set<std::string>(keys.begin(), keys.end());
    }
    markSelfChanged();
    selectionChanged = true;
}

void HTMLObjectTree::processTemplateElement(boost::property_tree::ptree& templateElement) {
    appendMarkup(templateElement, markup(id));
}

void HTMLObjectTree::render(ResponseChunk& /*chunk*/, ResponseChunkList& chunks) {
    std::ostream& out = chunks.addChunk().stream;
    if (treeChanged) {
        treeChanged = false;
        std::string json;
        try {
            buildTreeJson(json);
            writeUpdateFragment(out, id + "tree", "tree", json);
            selectionChanged = true;
        } catch (const QOException& error) {
            // The browser keeps the tree it shows; the next filter change builds it again.
            QO_LOG(logging::error) << "Node tree " << id << " not built: " << error.getMessage();
        }
    }
    if (optionsChanged) {
        optionsChanged = false;
        writeUpdateFragment(out, id + "selfilter", "selectoptions", selectBoxJson());
    }
    if (selectionChanged && paths.size() == 1) {
        selectionChanged = false;
        writeUpdateFragmentText(out, id + "tree", "treeselection",
                                pathSubscription().getString(paths.front()));
    }
}

void HTMLObjectTree::markChanged() {
    treeChanged = true;
    optionsChanged = true;
    markSelfChanged();
}

const mattree<std::string>::ParsedPath& HTMLObjectTree::placeOf(const std::string& key,
                                                                const std::string& nodePath,
                                                                const std::string& signal) {
    auto found = places.find(key);
    if (found != places.end()) {
        return found->second;
    }
    SignalProps& signalProps = *session->signalProps;
    std::string leafLabel;
    std::string readable = pathToReadable(nodePath, [&](const std::string& levelPath) -> const std::string& {
        // The upper levels are shared by many nodes; the node's own level is asked once.
        if (levelPath.size() == nodePath.size()) {
            leafLabel = levelLabel(signalProps, levelPath);
            return leafLabel;
        }
        auto label = levelLabels.find(levelPath);
        if (label == levelLabels.end()) {
            label = levelLabels.emplace(levelPath, levelLabel(signalProps, levelPath)).first;
        }
        return label->second;
    });
    if (!signal.empty()) {
        const PathSignalPair pair(nodePath, signal);
        const std::string& display = signalProps.getProperty(pair, "treeDisplay", PropertyLookup::signalOnly);
        // Empty levels drop out of the parsed path, so an empty display adds none.
        readable += "/" + (display.empty() ? signalProps.getProperty(pair, "display") : display);
    }
    return places.emplace(key, mattree<std::string>::parsePath(readable)).first->second;
}

void HTMLObjectTree::buildTreeJson(std::string& out) {
    const KeyFilter shown(pathMatcher, filter->get(), selection);
    mattree<std::string> tree;
    const std::vector<std::string> noSignals;
    for (const std::string& nodePath : nodeKeys) {
        const std::vector<std::string>& signalNames =
            useSignals ? session->signalProps->getNodeProps(nodePath).signalList : noSignals;
        if (signalNames.empty()) {
            if (shown.includeInTree(nodePath)) {
                tree(placeOf(nodePath, nodePath, "")).set_value(nodePath);
            }
            continue;
        }
        for (const std::string& signal : signalNames) {
            std::string key = PathSignalPair(nodePath, signal).toString();
            if (shown.includeInTree(key)) {
                tree(placeOf(key, nodePath, signal)).set_value(key);
            }
        }
    }
    writeTreeNode(out, tree);
}

void HTMLObjectTree::writeTreeNode(std::string& out, mattree<std::string>& node) {
    const auto counts = node.children();
    out += "{\"title\":\"";
    appendFragmentJsonString(out, node.getfieldname());
    out += '"';
    if (counts.empty()) {
        if (const std::string* key = node.find_value()) {
            out += ",\"key\":\"";
            appendFragmentJsonString(out, *key);
            out += key->find('.') != std::string::npos ? "\",\"icon\":\"signal.svg\"" : "\",\"icon\":false";
        }
        out += ",\"isFolder\":false}\n";
        return;
    }
    out += ",\"isFolder\":true,\"icon\":false,\"children\":[";
    bool firstField = true;
    for (const auto& [fieldName, count] : counts) {
        if (!firstField) {
            out += ',';
        }
        firstField = false;
        if (count == 1) {
            writeTreeNode(out, node(fieldName, 0));
            continue;
        }
        for (uint64_t i = 0; i < count; ++i) {
            if (i != 0) {
                out += ',';
            }
            out += "{\"title\":\"" + std::to_string(i) + "\",\"isFolder\":true,\"icon\":false,\"children\":[";
            writeTreeNode(out, node(fieldName, i));
            out += "]}\n";
        }
    }
    out += "]}\n";
}

std::string HTMLObjectTree::selectBoxJson() const {
    std::string json = "{\"options\":[";
    for (std::size_t i = 0; i < predefinedFilters.size(); ++i) {
        json += "{\"" + std::to_string(i) + "\":{\"label\":\"" +
                escapeOptionText(predefinedFilters[i].first) + "\"}},";
    }
    json += "{\"-1\":{\"label\":\"(custom)\"}}]}\n";
    return json;
}

void HTMLObjectTree::onChangeFilter(const std::string& /*path*/) {
    if (skipFilterReset) {
        skipFilterReset = false;
    } else {
        try {
            const boost::regex typed(filter->get());
            selFilter->setIfChanged(kCustomFilter);
        } catch (const std::runtime_error&) {
            // Bring back the chosen predefined filter (the first one when "(custom)" was chosen).
            selFilter->set(std::max<int64_t>(selFilter->get(), 0));
        }
    }
    markSelfChanged();
    treeChanged = true;
}

void HTMLObjectTree::onChangeFilterSave(const std::string& /*path*/) {}

void HTMLObjectTree::onChangeSelFilter(const std::string& /*path*/) {
    const int64_t chosen = selFilter->get();
    if (static_cast<uint64_t>(chosen) >= predefinedFilters.size()) {
        return;
    }
    skipFilterReset = true;
    filter->set(predefinedFilters[static_cast<std::size_t>(chosen)].second);
}

}  // namespace kelvor::detail
