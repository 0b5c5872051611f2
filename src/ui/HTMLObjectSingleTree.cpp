/*
 * Lets the user pick one path from a tree of candidates. The constructor turns the path-index map
 * into JSON once, and render() sends that text whenever the tree is marked. Choices from the
 * browser arrive in action(), those from the bound path in handleChange(), and both go through
 * select(), which writes the path before it takes the choice over. The label and the active tree
 * entry then follow from selectedPath.
 */
#include "ui/HTMLObjectSingleTree.hpp"

#include "base/Logging.hpp"
#include "model/CmdParser.hpp"
#include "model/PathIndexMap.hpp"
#include "model/SessionContext.hpp"
#include "model/SessionPathIndexMap.hpp"
#include "model/SignalProps.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/TemplateMarkup.hpp"
#include "ui/UpdateFragment.hpp"

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/ptree.hpp>

namespace kelvor::detail {

namespace {

std::string singleTreeMarkup(bool readOnly) {
    // The label and the button share this attribute. The id endings "seldisplay" and "tree" in the
    // markup are the ones the constructor and render() append to the element's id, so they have to
    // change together.
    const std::string attribute = readOnly ? " readonly=\"readonly\"" : "";
    return "<table class=\"w100p\">\n"
           "  <col class=\"w100p\"/>\n"
           "  <col class=\"w22\"/>\n"
           "  <tr>\n"
           "    <td>\n"
           "     <label class=\"nodedialog-open custom-io w100p\" id=\"$id$seldisplay\" "
           "data-qoclass=\"input_string\"" +
           attribute +
           "/>\n"
           "    </td>\n"
           "    <td>\n"
           "      <button class=\"nodedialog-open icon-nodetree\"" +
           attribute +
           "/>\n"
           "      <div id=\"$id$nodeDialog\" class=\"node-dialog\" style=\"display:none\">\n"
           "        <div class=\"ui-block\">"
           "         <div id=\"$id$tree\" class=\"w100p lh-tree tree-main-container custom-io\" "
           "data-qoclass=\"singletree\" data-qoparent=\"$id$\" />\n"
           "        </div>\n"
           "      </div>\n"
           "    </td>\n"
           "  </tr>\n"
           "</table>\n";
}

}  // namespace

HTMLObjectSingleTree::HTMLObjectSingleTree(std::string elementId, std::string format,
                                           std::string parentElementId, const PageServices& pageServices,
                                           const InstrumentServices& instrument, const ConfigRule& rule)
    : HTMLObjectBase(std::move(elementId), std::move(format), std::move(parentElementId), pageServices),
      readOnly(id + "seldisplay", "readonly"),
      pathIndexMap(&requestPathIndexMap(instrument, page().rules,
                                        getTemplateAttribute(rule.element, "data-qoconfig"))) {
    // The element starts read-only, and the markup says so unless setReadOnly(false) comes before
    // processTemplateElement().
    readOnly.value = 1;
    // The tree is written once. Later renders repeat this text, so a change to the map or to the
    // display properties would not show in it.
    writeBranch(treeJson, pathIndexMap->root(), false);
    typeName = pathIndexMap->hasIndexRef() ? "int" : "string";
    // The first candidate is the starting choice. It is assigned directly and not through
    // select(), so building the element writes nothing to the bound path.
    selectedPath = pathIndexMap->firstPath();
}

void HTMLObjectSingleTree::handleChange(const std::string& path) {
    // In index mode the path holds a number, which the map turns into the path text that select()
    // expects. In string mode writeChoice() then meets the very text just read, and setIfChanged()
    // has nothing new to write.
    if (pathIndexMap->hasIndexRef()) {
        select(pathIndexMap->pathForIndex(static_cast<uint64_t>(pathSubscription().getInt(path))));
    } else {
        select(pathSubscription().getString(path));
    }
    // This marks the whole element, so the tree and the read-only state are sent again even if the
    // choice stayed the same.
    markChanged();
}

void HTMLObjectSingleTree::setReadOnly(bool flag) {
    if (readOnly.update(flag ? 1 : 0)) {
        markSelfChanged();
    }
}

void HTMLObjectSingleTree::processTemplateElement(boost::property_tree::ptree& templateElement) {
    const std::string classText = getTemplateAttribute(templateElement, "class");
    std::vector<std::string> classes;
    // Splitting an empty text would give one empty class and a leading blank in the result. "wide
    // open" becomes "wide open single-tree".
    if (!classText.empty()) {
        boost::split(classes, classText, [](char c) { return c == ' ' || c == '\t'; });
    }
    classes.emplace_back("single-tree");
    setTemplateAttribute(templateElement, "class", boost::algorithm::join(classes, " "));
    appendMarkup(templateElement, singleTreeMarkup(readOnly.value == 1));
}

void HTMLObjectSingleTree::render(ResponseChunk& /*chunk*/, ResponseChunkList& chunks) {
    std::ostream& out = chunks.addChunk().stream;
    // The tree goes out before the selection, because "treeactivate" names an entry that the
    // browser must already have. A tree sent again has lost its active entry, hence the flag set
    // here.
    if (treeChanged) {
        treeChanged = false;
        writeUpdateFragment(out, id + "tree", "tree", treeJson);
        selectionChanged = true;
    }
    if (selectionChanged) {
        selectionChanged = false;
        // The label shows the "display" property of the choice, while the tree is addressed by the
        // path itself.
        writeUpdateFragmentText(
            out, id + "seldisplay", "string",
            page().rules.signalProps->getProperty(PathSignalPair(selectedPath), "display"));
        writeUpdateFragmentText(out, id + "tree", "treeactivate", selectedPath);
    }
    readOnly.renderIfChanged(out);
}

void HTMLObjectSingleTree::markChanged() {
    readOnly.changed = true;
    treeChanged = true;
    markSelfChanged();
}

void HTMLObjectSingleTree::action(CmdParser& command) {
    if (command.format != "select") {
        // The data is joined for the log message alone; an unknown command changes nothing.
        std::string data;
        for (const std::string& item : command.data) {
            data += item + ' ';
        }
        QO_LOG(logging::error) << "HTMLObjectSingleTree: Unknown command: " << command.format
                               << ", with data: " << data;
        return;
    }
    // The single item is the "key" that writeBranch() gave to the chosen leaf.
    if (command.data.size() != 1) {
        QO_LOG(logging::error) << "HTMLObjectSingleTree: select command - invalid data";
        return;
    }
    select(command.data.front());
}

void HTMLObjectSingleTree::select(const std::string& path) {
    if (path == selectedPath) {
        return;
    }
    // A choice that cannot be written is not taken: the browser is sent the old one again.
    if (paths.empty() || writeChoice(path)) {
        selectedPath = path;
    }
    // This is set after a refused write too, since the browser already shows the new choice and
    // has to be put back. Without a bound path the choice is simply kept here.
    selectionChanged = true;
    markSelfChanged();
}

bool HTMLObjectSingleTree::writeChoice(const std::string& path) {
    // The index lookup stands inside the try block as well, so an exception from the map counts as
    // a refusal just like one from the write.
    try {
        if (pathIndexMap->hasIndexRef()) {
            pathSubscription().setIfChanged(paths.front(),
                                            static_cast<int64_t>(pathIndexMap->indexForPath(path)));
        } else {
            pathSubscription().setIfChanged(paths.front(), path);
        }
        return true;
    } catch (const std::exception& error) {
        QO_LOG(logging::error) << "HTMLObjectSingleTree: " << path << " not written to " << paths.front()
                               << ": " << error.what();
        return false;
    }
}

std::string HTMLObjectSingleTree::getDisplayName(const std::string& path, bool skipped) const {
    const PathSignalPair pair(path);
    std::string name;
    if (!skipped) {
        name = page().rules.signalProps->getProperty(pair, "treeDisplay", PropertyLookup::signalOnly);
    }
    if (name.empty()) {
        name = page().rules.signalProps->getProperty(pair, "display");
    }
    return name;
}

void HTMLObjectSingleTree::writeBranch(std::string& out, const TreeBranch& branch, bool skipped) const {
    const TreeBranch* shown = &branch;
    // Suppose "/a" has the single child "/a/b", which has two children: shown moves on to "/a/b",
    // and one folder stands for both levels, titled with the "display" of "/a/b". A branch with
    // "noSkip" ends the walk and is shown itself. The root has no parent and so is not collapsed,
    // even with one child.
    while (shown->parent != nullptr && shown->children.size() == 1 &&
           !page().rules.signalProps->getPropertyBool(PathSignalPair(shown->value), "noSkip")) {
        shown = &shown->children.begin()->second;
        skipped = true;
    }
    out += "{\"title\":\"";
    appendFragmentJsonString(out, getDisplayName(shown->value, skipped));
    out += "\",";
    // A leaf carries its full path as "key", which is what "select" sends back. Folders get no
    // key.
    if (shown->children.empty()) {
        out += "\"key\":\"";
        appendFragmentJsonString(out, shown->value);
        out += "\",\"icon\":false,\"isFolder\":false}\n";
        return;
    }
    out += "\"isFolder\":true,\"icon\":false,\"children\":[";
    bool first = true;
    for (const auto& [name, child] : shown->children) {
        if (!first) {
            out += ',';
        }
        first = false;
        // Skipping starts afresh for each child: false lets it use its "treeDisplay" unless it
        // heads a collapsed chain of its own.
        writeBranch(out, child, false);
    }
    out += "]}\n";
}

}  // namespace kelvor::detail
