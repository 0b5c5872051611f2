/*
 * Divides a window's height among stacked rows and carries out the page's commands on them.
 * heightForRows gives the height that onResize, makeRoomFor and load use to scale, shrink or fill
 * the rows; each row is held to its minimum, so together they may still exceed the window. action
 * checks a command's data before it changes rows or hands a tab from one to another. save writes a
 * "row" branch per row, and load replaces the present rows with the saved ones.
 */
#include "ui/HTMLColumn.hpp"

#include "client/QOAPIException.hpp"
#include "model/CmdParser.hpp"
#include "ui/DataBlock.hpp"
#include "ui/HTMLRow.hpp"
#include "ui/HTMLTag.hpp"
#include "ui/LayoutChrome.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/TemplateFiles.hpp"

#include <boost/lexical_cast.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/throw_exception.hpp>

#include <algorithm>
#include <vector>

namespace kelvor::detail {

// Each row costs kRowHeight on top of its own height, so the result depends on the present number
// of rows and is zero or negative in a window too small.
int64_t HTMLColumn::heightForRows() const {
    return int64_t{height} - LayoutChrome::kPageHeight -
           LayoutChrome::kRowHeight * static_cast<int64_t>(children.size());
}

void HTMLColumn::onResize(int32_t /*oldWidth*/, int32_t oldHeight) {
    // A new window height is shared out in the proportions the rows have; a row added or loaded keeps the
    // height it brings.
    int64_t total = 0;
    for (const auto& row : children) {
        total += row->height;
    }
    const int64_t available = heightForRows();
    // A change of width alone keeps the heights. The test of total also guards the division below.
    const bool share = height != oldHeight && total > 0 && available > 0;
    for (const auto& row : children) {
        // Multiplied before dividing, to keep the proportion in whole numbers: rows of 300 and 100
        // with 600 available become 450 and 150.
        const int64_t shared = share ? row->height * available / total : row->height;
        row->resize(width, std::max<int32_t>(row->getMinHeight(), static_cast<int32_t>(shared)));
    }
}

void HTMLColumn::makeRoomFor(const HTMLObjectBase& grownRow) {
    const int64_t available = heightForRows();
    if (available <= 0) {
        return;  // no window yet, or one too small for the page: the heights stay
    }
    // Becomes the rows' sum less the available height. With 500 available, a grown row of 300 and
    // others of 200 (minimum 150) and 100 (minimum 60), the excess of 100 takes 50 and 40 from the
    // others and the last 10 from the grown row.
    int64_t excess = -available;
    for (const auto& row : children) {
        excess += row->height;
    }
    // The other rows give up first; what they cannot, the grown row gives back itself.
    const auto giveUp = [&](HTMLObjectBase& row) {
        const int64_t spare = int64_t{row.height} - row.getMinHeight();
        if (excess <= 0 || spare <= 0) {
            return;
        }
        const int64_t taken = std::min(spare, excess);
        row.resize(width, static_cast<int32_t>(row.height - taken));
        excess -= taken;
    };
    for (const auto& row : children) {
        if (row.get() != &grownRow) {
            giveUp(*row);
        }
    }
    for (const auto& row : children) {
        if (row.get() == &grownRow) {
            giveUp(*row);
        }
    }
}

void HTMLColumn::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    // Declared before the div, so it is destroyed after it and the fragment's end comes last.
    DataBlock block(chunk, id, "replace", true);
    HTMLDiv div(chunk.stream, id, true);
    div.addClass("column");
    div.closeStartTag();
    renderChildren(chunk, chunks);
}

void HTMLColumn::action(CmdParser& command) {
    const auto& data = command.data;
    if (command.format == "rowclose") {
        const std::string& rowId = data.at(0);
        if (rowId.empty()) {
            BOOST_THROW_EXCEPTION(QOAPIException("Row id has to be specified in data."));
        }
        removeRow(rowId);
    } else if (command.format == "rowadd") {
        const std::string& templateName = data.at(0);
        // The value is only required to be a whole number; other text raises here, before a row is
        // added.
        boost::lexical_cast<int64_t>(data.at(1));
        if (!templateName.empty()) {
            checkTemplateName(templateName);
        }
        const auto row = addRow();
        if (!templateName.empty()) {
            row->addTab(templateName, 0);
        }
    } else if (command.format == "tabmoveandsort") {
        moveTab(data);
    }
}

void HTMLColumn::removeRow(const std::string& rowId) {
    for (const auto& row : children) {
        if (row->getId() == rowId) {
            removeChild(row);
            break;
        }
    }
    if (children.empty()) {
        addRow();
    }
    markChanged();
}

// Everything is checked before the tab leaves its row, so a malformed move changes nothing.
void HTMLColumn::moveTab(const std::vector<std::string>& data) {
    // at(3) raises on a short list, which makes the plain indexing of 0 to 2 below valid.
    const std::string& positionText = data.at(3);
    if (positionText.empty()) {
        BOOST_THROW_EXCEPTION(QOAPIException("Row id has to be specified in data."));
    }
    // Read with an optional sign: "-1" wraps and appends.
    const auto position = boost::lexical_cast<uint64_t>(positionText);
    std::shared_ptr<HTMLRow> source;
    std::shared_ptr<HTMLRow> target;
    for (const auto& child : children) {
        if (child->getId() == data[0]) {
            source = std::dynamic_pointer_cast<HTMLRow>(child);
        }
        if (child->getId() == data[1]) {
            target = std::dynamic_pointer_cast<HTMLRow>(child);
        }
    }
    // A well-formed move that names an unknown row or tab is dropped without an error.
    if (source == nullptr || target == nullptr || !source->hasTab(data[2])) {
        return;
    }
    if (source == target) {
        source->moveTabId(data[2], position);
        return;
    }
    target->insertTab(source->removeTab(data[2]), position);
}

void HTMLColumn::save(boost::property_tree::ptree& branch) {
    auto& rows = branch.add_child("rows", {});
    for (const auto& row : children) {
        row->save(rows.add_child("row", {}));
    }
}

void HTMLColumn::load(const boost::property_tree::ptree& branch, int32_t version) {
    const auto& rows = branch.get_child("rows");
    // A copy, because addRow extends children while the old rows are still in it; they go only
    // once the saved ones are loaded.
    const Children previous = children;
    std::vector<std::shared_ptr<HTMLRow>> sharing;
    for (const auto& [key, rowSettings] : rows) {
        const auto row = addRow();
        row->load(rowSettings, version);
        if (rowSettings.get<int32_t>("row_height", 0) <= 0) {
            sharing.push_back(row);
        }
    }
    for (const auto& row : previous) {
        removeChild(row);
    }
    // Rows saved without a height (the factory layout's) share what the others leave of the window.
    int64_t left = heightForRows();
    // The old rows are gone by now, so heightForRows counted the new ones only. With 600 for the
    // rows and one saved at 300, two without a height get 150 each, or their minimum if that is
    // larger.
    for (const auto& row : children) {
        if (std::find(sharing.begin(), sharing.end(), row) == sharing.end()) {
            left -= row->height;
        }
    }
    if (!sharing.empty() && left > 0) {
        const auto share = static_cast<int32_t>(left / static_cast<int64_t>(sharing.size()));
        for (const auto& row : sharing) {
            row->resize(width, std::max(row->getMinHeight(), share));
        }
    }
    markChanged();
}

}  // namespace kelvor::detail
