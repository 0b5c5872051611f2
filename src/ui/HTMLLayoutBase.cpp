#include "ui/HTMLLayoutBase.hpp"

#include "model/SessionContext.hpp"
#include "ui/HTMLRow.hpp"

namespace kelvor::detail {

std::shared_ptr<HTMLRow> HTMLLayoutBase::addRow() {
    const std::string rowId = id + "p" + std::to_string(page().suids.next());
    auto row = std::make_shared<HTMLRow>(rowId, "row", id, context_);
    row->init();
    addChild(row);
    // The column goes out as one fragment: its other rows must be written into it as well.
    markChanged();
    return row;
}

}  // namespace kelvor::detail
