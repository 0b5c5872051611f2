#pragma once

#include "ui/HTMLObjectBase.hpp"

#include <memory>

namespace kelvor::detail {

class HTMLRow;

// Base of the page layout elements (columns, rows, tabs, pages). They hold every record of the session:
// a page reads its template, whose elements are of any class, and the others make the layout below them.
class HTMLLayoutBase : public HTMLObjectBase {
public:
    HTMLLayoutBase(std::string elementId, std::string format, std::string parentElementId,
                   SessionContext& context)
        : HTMLObjectBase(std::move(elementId), std::move(format), std::move(parentElementId), context.page),
          context_(context) {}

    // Appends a new row with the id: own id, "p" and a session-unique number.
    std::shared_ptr<HTMLRow> addRow();

protected:
    SessionContext& context_;
};

}  // namespace kelvor::detail
