#pragma once

#include "ui/HTMLObjectBase.hpp"

#include <memory>

namespace kelvor::detail {

class HTMLRow;

// Base of the page layout elements (columns, rows, tabs, pages).
class HTMLLayoutBase : public HTMLObjectBase {
public:
    using HTMLObjectBase::HTMLObjectBase;

    // Appends a new row with the id: own id, "p" and a session-unique number.
    std::shared_ptr<HTMLRow> addRow();
};

}  // namespace kelvor::detail
