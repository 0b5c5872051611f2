#pragma once

#include "ui/HTMLLayoutBase.hpp"

namespace kelvor::detail {

// A column of the page: rows stacked from top to bottom. It always keeps at least one row once it has one.
class HTMLColumn : public HTMLLayoutBase {
public:
    using HTMLLayoutBase::HTMLLayoutBase;

    int32_t getMinWidth() const override { return 0; }
    // Rows take the column's width; when the column's height changes they share it (the window's, less the
    // page around the rows) in the proportions they have.
    void onResize(int32_t oldWidth, int32_t oldHeight) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    // "rowclose", "rowadd" and "tabmoveandsort"; other formats are ignored.
    void action(CmdParser& command) override;
    void save(boost::property_tree::ptree& branch) override;
    // A row saved with the height 0 gets an equal share of what the other rows leave of the column.
    void load(const boost::property_tree::ptree& branch, int32_t version) override;

    void removeRow(const std::string& rowId);
    // After a row grew (a tab with a larger minimum height came in), the other rows give up what the rows
    // then need beyond the window, each down to its minimum, then the grown row itself, so that the page
    // keeps within the window.
    void makeRoomFor(const HTMLObjectBase& grownRow);

private:
    void moveTab(const std::vector<std::string>& data);
    // The column's height less the page around its rows (the window's own height for a column).
    int64_t heightForRows() const;
};

}  // namespace kelvor::detail
