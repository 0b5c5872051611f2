#pragma once

#include "dialog/DeviceRules.hpp"
#include "dialog/SettingsFileRow.hpp"
#include "dialog/TableSort.hpp"

#include <cstdint>
#include <string>

namespace kelvor {

// What the device head and rows need to know beyond the rules.
struct DeviceRenderState {
    DeviceRules rules;
    std::string serverType;
    // The localised tooltip of the local-only select.
    std::string localOnlyTooltip;
};

// The start tag of the XHTML root of every fragment's content.
extern const char* const xhtmlStart;

// One update fragment that replaces the element with the target id by the content.
std::string replaceFragment(const std::string& targetId, const std::string& content);
// One update fragment that sets an attribute of the element with the target id.
std::string attributeFragment(const std::string& targetId, const std::string& attribute,
                              const std::string& value);
// Content of a whole table part: "thead" or "tbody" with the target id, holding the rows.
std::string tablePartContent(const std::string& element, const std::string& targetId,
                             const std::string& rows);
// The whole fragment that replaces a table part ("thead" or "tbody" with the target id), the rows written
// straight into it: a table body of a thousand rows is built without copying it again.
template <class Rows, class RenderRow>
std::string tablePartFragment(const std::string& element, const std::string& targetId, const Rows& rows,
                              const RenderRow& renderRow) {
    std::string fragment;
    fragment.reserve(256 + rows.size() * 768);
    fragment += "<data childid=\"" + targetId + "\" type=\"replace\">" + xhtmlStart + "<" + element +
                " id=\"" + targetId + "\">\n";
    for (const auto& row : rows) {
        fragment += renderRow(row);
    }
    fragment += "</" + element + ">\n</html>\n</data>\n";
    return fragment;
}

// Content of a fragment that replaces one row.
std::string rowContent(const std::string& row);

// The local time as "%Y/%m/%d %H:%M:%S"; empty for a time before 1970.
std::string formatLocalDate(std::int64_t secondsSince1970);

std::string renderSettingsHeadRow(const TableSort& sort);
std::string renderSettingsRow(const SettingsFileRow& row);
std::string renderDeviceHeadRow(const TableSort& sort, const DeviceRenderState& state);
// Empty for a hidden row.
std::string renderDeviceRow(const DeviceRow& row, const DeviceRenderState& state);

}  // namespace kelvor
