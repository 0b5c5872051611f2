#include "ui/HTMLLayoutBase.hpp"

#include "model/SessionContext.hpp"
#include "ui/HTMLRow.hpp"

namespace kelvor::detail {

std::shared_ptr<HTMLRow> HTMLLayoutBase::addRow() {
    const std::string rowId = id + "p" + std::to_string(session->generateSUID());
    auto row = std::make_shared<HTMLRow>(rowId, "row", id, session);
    row->init();
    addChild(row);
    markSelfChanged();
    return row;
}

}  // namespace kelvor::detail
