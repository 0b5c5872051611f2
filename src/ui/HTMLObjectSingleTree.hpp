#pragma once

#include "model/ConfigRule.hpp"
#include "model/SessionContext.hpp"
#include "ui/HTMLObjectBase.hpp"
#include "ui/HTMLProperty.hpp"

#include <ostream>
#include <string>

namespace kelvor {

class PathIndexMap;
class TreeBranch;

namespace detail {

// Picks exactly one node, or one signal of a node, from the candidates of its rule's path-index map: a
// label shows the choice, a dialog the tree. The choice is written to the first path, as the path text or,
// for a map in index mode, as its integer index.
class HTMLObjectSingleTree : public HTMLObjectBase {
public:
    // The format passed is replaced: "int" for a map in index mode, "string" otherwise.
    HTMLObjectSingleTree(std::string elementId, std::string format, std::string parentElementId,
                         const PageServices& pageServices, const InstrumentServices& instrument,
                         const ConfigRule& rule);

    void handleChange(const std::string& path) override;
    void setReadOnly(bool readOnly) override;
    void processTemplateElement(boost::property_tree::ptree& templateElement) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void markChanged() override;
    // "select" with the key of the chosen leaf; anything else is logged.
    void action(CmdParser& command) override;

    // Makes the text the choice and writes it to the bound path; the current choice again does nothing.
    // A failed write keeps the old choice, which is sent again.
    void select(const std::string& path);
    // "treeDisplay" of the path, else (and always for a skipped branch) its "display".
    std::string getDisplayName(const std::string& path, bool skipped) const;
    // The JSON of a branch and its subtree, its strings ready for the XML content of a fragment;
    // single-child chains below the root collapse to their last member.
    void writeBranch(std::string& out, const TreeBranch& branch, bool skipped) const;

    const std::string& getTreeJson() const { return treeJson; }
    const std::string& getSelectedPath() const { return selectedPath; }

private:
    // False, logged, when the bound path refuses the choice (no handler, a value it cannot take).
    bool writeChoice(const std::string& path);

    std::string treeJson;
    std::string selectedPath;
    bool selectionChanged = false;
    bool treeChanged = true;
    HTMLProperty<int64_t> readOnly;
    PathIndexMap* pathIndexMap;
};

}  // namespace detail
}  // namespace kelvor
