/*
 * Shows the instrument's nodes, or their signals, as a tree that a filter narrows and whose
 * checked keys are kept in the bound path. The constructor lists the nodes once; admittedKeys()
 * reduces them by the rule's matcher, and buildTreeJson() picks from those by filter and
 * selection. The text filter and the select box are local parameters that update each other
 * through their change handlers. The handlers set flags, and render() does the building and
 * sending.
 */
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
    // The library's error becomes a QOException, the type that render() catches when a tree cannot
    // be built.
    try {
        return boost::regex(expression);
    } catch (const std::runtime_error& error) {
        BOOST_THROW_EXCEPTION(QOException(std::string("Error in regex_match: ") + error.what()));
    }
}

std::string treeMarkup(const std::string& elementId) {
    // The id is escaped because it goes into attribute values. The "/local/" paths below must
    // match those that init() registers, and the endings "tree" and "selfilter" those that
    // render() writes to.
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

// The library's reason without the fragment it repeats after two blanks: the filter is quoted already.
std::string regexReason(const std::runtime_error& error) {
    const std::string reason = error.what();
    // If the marker is absent, find() returns npos and the whole text is kept.
    return reason.substr(0, reason.find(".  "));
}

bool matchesExpression(const std::string& key, const boost::regex& expression) {
    // The expression must cover the whole key: "demods" does not match "/dev1/demods/0", but
    // ".*demods.*" does. The library can also throw while matching, when an expression proves too
    // complex for the text.
    try {
        return boost::regex_match(key, expression);
    } catch (const std::runtime_error& error) {
        BOOST_THROW_EXCEPTION(QOException(std::string("Error in regex_match: ") + error.what()));
    }
}

}  // namespace

HTMLObjectTree::HTMLObjectTree(std::string elementId, std::string format, std::string parentElementId,
                               const PageServices& pageServices, const InstrumentServices& instrument,
                               const ConfigRule& rule)
    : HTMLObjectBase(std::move(elementId), std::move(format), std::move(parentElementId), pageServices),
      predefinedFilters(rule.predefinedFilters),
      useSignals(rule.useSignals),
      pathMatcher(rule.pathMatcher),
      filter(std::make_shared<LocalParameterString>(page(), ".*", false)),
      filterSave(std::make_shared<LocalParameterBool>(page(), false, false)),
      selFilter(std::make_shared<LocalParameterInt>(page(), 0, false)) {
    typeName = "string";
    // The listing is taken once, so nodes that appear later are not in this tree.
    nodePaths = instrument.connection.listNodes("/", kListingFlags);
    nodeKeys.reserve(nodePaths.size());
    for (const std::string& path : nodePaths) {
        // The keys are in lower case, so the node part of a filter or path matcher has to be
        // written in lower case to match.
        nodeKeys.push_back(boost::algorithm::to_lower_copy(path));
    }
}

void HTMLObjectTree::init() {
    // The markup has controls for the filter and the select box; "filtersave" has none there.
    const std::string base = "/local/" + id;
    addLocalParameter(filter, base + "/filter", &HTMLObjectTree::onChangeFilter);
    addLocalParameter(filterSave, base + "/filtersave", &HTMLObjectTree::onChangeFilterSave);
    addLocalParameter(selFilter, base + "/selfilter", &HTMLObjectTree::onChangeSelFilter);
}

void HTMLObjectTree::handleChange(const std::string& /*path*/) {
    // The selection is read just when one path is bound. The text "/a/0,/b/1" gives two keys. The
    // tree is not marked for building here, so a newly selected key that the filter hides appears
    // with the next build.
    if (paths.size() == 1) {
        std::vector<std::string> keys;
        boost::split(keys, pathSubscription().getString(paths.front()), [](char c) { return c == ','; });
        selection = std::set<std::string>(keys.begin(), keys.end());
    }
    markSelfChanged();
    selectionChanged = true;
}

void HTMLObjectTree::processTemplateElement(boost::property_tree::ptree& templateElement) {
    appendMarkup(templateElement, treeMarkup(id));
}

void HTMLObjectTree::render(ResponseChunk& /*chunk*/, ResponseChunkList& chunks) {
    std::ostream& out = chunks.addChunk().stream;
    if (treeChanged) {
        // The flag is cleared before the attempt, so a failing expression is not tried again on
        // each render.
        treeChanged = false;
        std::string json;
        try {
            buildTreeJson(json);
            writeUpdateFragment(out, id + "tree", "tree", json);
            // The filter is recorded after a successful build, because onChangeFilter() compares
            // with it to decide whether a new tree is needed. The new tree has no checked entries
            // yet, so the selection must follow it.
            builtFilter = filter->get();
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
    // With no path or several, nothing is sent and the flag stays set.
    if (selectionChanged && paths.size() == 1) {
        selectionChanged = false;
        if (const std::optional<std::string> keys = values.text(pathSubscription(), paths.front())) {
            writeUpdateFragmentText(out, id + "tree", "treeselection", *keys);
        }
    }
}

void HTMLObjectTree::markChanged() {
    // The selection needs no flag here, since render() sets it once the tree is built.
    treeChanged = true;
    optionsChanged = true;
    markSelfChanged();
}

std::string HTMLObjectTree::readablePathOf(const Candidate& candidate) {
    const std::string& nodePath = *candidate.nodePath;
    SignalProps& signalProps = *page().rules.signalProps;
    // lastLevels remembers, for each depth, the last level path and its label. After
    // "/dev1/demods/0", the path "/dev1/demods/1" finds its first two levels there and looks up
    // the third alone. This pays off because neighbouring keys share their upper levels.
    std::size_t depth = 0;
    std::string readable = pathToReadable(nodePath, [&](const std::string& levelPath) -> const std::string& {
        if (depth == lastLevels.size()) {
            lastLevels.emplace_back();
        }
        auto& [lastPath, label] = lastLevels[depth++];
        if (lastPath != levelPath) {
            // The label first: a lookup that throws leaves the pair as it was.
            label = levelLabel(signalProps, levelPath);
            lastPath = levelPath;
        }
        return label;
    });
    if (!candidate.signal.empty()) {
        const PathSignalPair pair(nodePath, candidate.signal);
        const std::string& display = signalProps.getProperty(pair, "treeDisplay", PropertyLookup::signalOnly);
        // Empty levels drop out of the tree, so an empty display adds none.
        readable += "/" + (display.empty() ? signalProps.getProperty(pair, "display") : display);
    }
    return readable;
}

const std::vector<HTMLObjectTree::Candidate>& HTMLObjectTree::admittedKeys() {
    // The list is made on the first call and then kept, because buildTreeJson() files keys in the
    // layout by their position in it. If an expression throws on the way, nothing is stored and
    // the next call starts over.
    if (admitted) {
        return *admitted;
    }
    const boost::regex matcher = compileExpression(pathMatcher);
    std::vector<Candidate> keys;
    for (const std::string& nodePath : nodeKeys) {
        const std::vector<std::string>* signalNames =
            useSignals ? &page().rules.signalProps->getNodeProps(nodePath).signalList : nullptr;
        // A node without signals, or any node when signals are not used, is a candidate itself.
        // Otherwise its signals take its place. Candidates point into nodeKeys, which must
        // therefore not change once this list exists.
        if (signalNames == nullptr || signalNames->empty()) {
            if (matchesExpression(nodePath, matcher)) {
                keys.push_back({&nodePath, {}, {}});
            }
            continue;
        }
        for (const std::string& signal : *signalNames) {
            std::string key = PathSignalPair(nodePath, signal).toString();
            if (matchesExpression(key, matcher)) {
                keys.push_back({&nodePath, signal, std::move(key)});
            }
        }
    }
    return admitted.emplace(std::move(keys));
}

void HTMLObjectTree::buildTreeJson(std::string& out) {
    const std::vector<Candidate>& candidates = admittedKeys();
    const boost::regex shownFilter = compileExpression(filter->get());
    std::vector<NodeTreeLayout::KeyIndex> shownKeys;
    for (std::size_t keyIndex = 0; keyIndex < candidates.size(); ++keyIndex) {
        const Candidate& candidate = candidates[keyIndex];
        const std::string& key = candidate.key();
        // A selected key is shown even if the filter excludes it, so that the user can still
        // uncheck it.
        if (selection.count(key) == 0 && !matchesExpression(key, shownFilter)) {
            continue;
        }
        // Readable paths are looked up when a key is first shown. Widening the filter from
        // ".*demods.*" to ".*" files just the keys that were not shown before.
        if (!layout.isFiled(keyIndex)) {
            layout.file(keyIndex, key, readablePathOf(candidate));
        }
        shownKeys.push_back(keyIndex);
    }
    // The size of the last tree serves as a guess for this one and saves repeated growth of the
    // string.
    out.reserve(out.size() + lastJsonSize);
    const std::size_t start = out.size();
    layout.writeJson(out, shownKeys);
    lastJsonSize = out.size() - start;
}

std::string HTMLObjectTree::selectBoxJson() const {
    std::string json = "{\"options\":[";
    // The position in the list is the option's value, which onChangeSelFilter() uses as an index.
    // The comma after each entry is right because "(custom)" follows the last one.
    for (std::size_t i = 0; i < predefinedFilters.size(); ++i) {
        json += "{\"" + std::to_string(i) + "\":{\"label\":\"" +
                escapeOptionText(predefinedFilters[i].first) + "\"}},";
    }
    json += "{\"-1\":{\"label\":\"(custom)\"}}]}\n";
    return json;
}

void HTMLObjectTree::onChangeFilter(const std::string& /*path*/) {
    // The flag means that onChangeSelFilter() set this text, so the select box already shows the
    // matching entry and must not move to "(custom)".
    if (skipFilterReset) {
        skipFilterReset = false;
    } else {
        try {
            // The expression is compiled just to test it; buildTreeJson() compiles the filter
            // again.
            const boost::regex typed(filter->get());
            selFilter->setIfChanged(kCustomFilter);
        } catch (const std::runtime_error& error) {
            // Bring back the chosen predefined filter (the first one when "(custom)" was chosen).
            const int64_t restored = std::max<int64_t>(selFilter->get(), 0);
            // With no predefined filters, 0 is not below 0: the message then promises no other
            // filter, and setting the select box leaves the text as typed.
            const bool restores = static_cast<uint64_t>(restored) < predefinedFilters.size();
            filter->showCorrectionUI(
                "The filter \"" + filter->get() + "\" is not a regular expression (" + regexReason(error) + "): " +
                (restores ? "the filter \"" + predefinedFilters[static_cast<std::size_t>(restored)].first +
                                "\" is shown again."
                          : "the tree keeps the nodes it shows."));
            // The box may already hold this number, and its handler still has to run to put the
            // filter text back, which setIfChanged() would not bring about.
            selFilter->set(restored);
        }
    }
    // A text equal to that of the last build needs no new tree, as when a rejected filter has
    // given way to the one already shown.
    if (filter->get() != builtFilter) {
        treeChanged = true;
        markSelfChanged();
    }
}

void HTMLObjectTree::onChangeFilterSave(const std::string& /*path*/) {}

void HTMLObjectTree::onChangeSelFilter(const std::string& /*path*/) {
    const int64_t chosen = selFilter->get();
    // The cast covers both ends of the range: -1 for "(custom)" becomes a huge number and returns
    // here, as does an index past the end. The filter text then stays as it is.
    if (static_cast<uint64_t>(chosen) >= predefinedFilters.size()) {
        return;
    }
    // The flag must be set before the filter, or onChangeFilter() would take the predefined text
    // for typed input and switch the box to "(custom)".
    skipFilterReset = true;
    filter->set(predefinedFilters[static_cast<std::size_t>(chosen)].second);
}

}  // namespace kelvor::detail
