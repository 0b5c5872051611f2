#pragma once

#include "model/ConfigRule.hpp"
#include "model/LocalParameters.hpp"
#include "ui/BoundValueReader.hpp"
#include "ui/HTMLObjectBase.hpp"
#include "ui/NodeTreeLayout.hpp"

#include <boost/regex.hpp>

#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelvor::detail {

// Selects any number of instrument nodes (or node signals) in a tree of the nodes the data server listed
// at construction that the rule's path matcher admits and that pass the user's filter. The selected keys
// are the bound path's text, written by the browser's tree widget. The filter comes from a select box of
// the rule's predefined filters or is typed ("(custom)"); a typed filter that is not a valid expression
// brings back the chosen predefined one.
class HTMLObjectTree : public HTMLObjectBase {
public:
    static constexpr uint32_t kListingFlags = 7;
    static constexpr int64_t kCustomFilter = -1;

    // Lists the nodes below "/" through the session's data-server connection.
    HTMLObjectTree(std::string elementId, std::string format, std::string parentElementId,
                   const PageServices& pageServices, const InstrumentServices& instrument,
                   const ConfigRule& rule);

    void init() override;
    void handleChange(const std::string& path) override;
    void processTemplateElement(boost::property_tree::ptree& templateElement) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void markChanged() override;

    // Builds the tree of the shown keys under their readable paths and writes its JSON, its strings
    // ready for the XML content of a fragment. QOException
    // "Error in regex_match: ..." while the path matcher or the filter is not a valid expression.
    void buildTreeJson(std::string& out);
    // The entries of the filter select box: the predefined filters by index, then "(custom)".
    std::string selectBoxJson() const;

    void onChangeFilter(const std::string& path);
    void onChangeFilterSave(const std::string& path);
    void onChangeSelFilter(const std::string& path);

    const std::vector<std::string>& getNodePaths() const { return nodePaths; }

private:
    // A key the tree may show: a node, or one signal of a node.
    struct Candidate {
        const std::string* nodePath;
        std::string signal;
        // The pair's text; empty for a node, whose key is its path.
        std::string signalKey;

        const std::string& key() const { return signal.empty() ? *nodePath : signalKey; }
    };

    // The keys inside the path matcher, in listing order. Neither the listing, the path matcher nor the
    // session's signal properties change, so they are found on the first build that gets through.
    const std::vector<Candidate>& admittedKeys();
    // Where a key goes in the tree: the node's readable path, then the signal's display.
    std::string readablePathOf(const Candidate& candidate);

    std::vector<std::string> nodePaths;
    // The listed paths in lower case: the keys of the nodes.
    std::vector<std::string> nodeKeys;
    std::optional<std::vector<Candidate>> admitted;
    // Numbered as the admitted keys.
    NodeTreeLayout layout;
    // The levels of the node placed last, with their labels: neighbours in a listing share upper levels.
    std::vector<std::pair<std::string, std::string>> lastLevels;
    // The size of the last tree's JSON: the next one is about as large.
    std::size_t lastJsonSize = 0;
    std::set<std::string> selection;
    std::vector<std::pair<std::string, std::string>> predefinedFilters;
    bool useSignals;
    std::string pathMatcher;
    bool selectionChanged = false;
    BoundValueReader values{id};
    bool treeChanged = true;
    // The filter of the tree the browser has: a filter set to the same text again (the first value after
    // the element was added) builds nothing.
    std::optional<std::string> builtFilter;
    bool optionsChanged = true;
    // The next filter change comes from the select box (or is the initial one): it keeps the select box.
    bool skipFilterReset = true;
    std::shared_ptr<LocalParameterString> filter;
    std::shared_ptr<LocalParameterBool> filterSave;
    std::shared_ptr<LocalParameterInt> selFilter;
};

}  // namespace kelvor::detail
