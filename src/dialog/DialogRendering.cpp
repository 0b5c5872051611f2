/*
 * Turns the dialog's settings files and device rows into XHTML text for the page. The helpers at
 * the top join strings: text escapes a raw value, while attribute, sortableHead and cell insert
 * what they get, so escaping has to happen before a value reaches them. Head and row functions
 * build table rows, with DeviceRules deciding which devices appear and which servers are disabled,
 * and the wrapper functions put such markup into fragments or whole documents. Nothing here keeps
 * state; each call renders the values it is given.
 */
#include "dialog/DialogRendering.hpp"

#include "base/XmlEscape.hpp"

#include <boost/algorithm/string/case_conv.hpp>

#include <ctime>

namespace kelvor {
namespace {

// Every text that reaches the page from a file, a data server or discovery is escaped, quotes too.
std::string text(const std::string& raw) {
    return escapeXmlAttribute(raw);
}

std::string attribute(const std::string& name, const std::string& value) {
    // The leading space lets calls be chained straight after an element name. The value is not
    // escaped, so raw text has to go through text first.
    return " " + name + "=\"" + value + "\"";
}

std::string flag(bool value) {
    return value ? "true" : "false";
}

std::string sortMarker(const TableSort& sort, std::int64_t column) {
    // Only the sorted column carries the order, such as "descending"; the others get "none".
    return sort.column == column ? text(sort.order) : "none";
}

std::string sortableHead(const TableSort& sort, std::int64_t column, const char* action,
                         const std::string& content) {
    return "<th" + attribute("aria-sort", sortMarker(sort, column)) + attribute("data-action", action) + ">" +
           content + "</th>";
}

std::string dataServerHead(const DeviceRenderState& state) {
    if (!state.rules.discovery) {
        return "Data Server";
    }
    const bool localOnly = state.rules.localOnly;
    // The select's options are written here: no select element of the page fills them in.
    return "<div" + attribute("class", "select-wrap br-arrow no-bg") + attribute("data-action", "localonly") +
           attribute("style", "width:85%") + "><select" + attribute("id", "dialogDevicesLocalOnly") +
           attribute("data-qopath", "/local/seshdialog/localonly") +
           attribute("data-qotooltip", text(state.localOnlyTooltip)) + "><option" + attribute("value", "1") +
           (localOnly ? attribute("selected", "selected") : "") + ">Local Data Server</option><option" +
           attribute("value", "0") + (localOnly ? "" : attribute("selected", "selected")) +
           ">All Data Servers</option></select><label>" +
           (localOnly ? "Local Data Server" : "All Data Servers") + "</label></div>";
}

bool switchLocked(const DeviceRow& row, bool usable, const DeviceRenderState& state) {
    // Besides unusable rows, the switch is read-only for the KX2 server or type, and for every row
    // while discovery is on without a current host. The type is compared in lower case, so "KX2"
    // matches too.
    return !usable || state.serverType == "qoServerKX2" ||
           boost::algorithm::to_lower_copy(row.type) == "kx2" ||
           (state.rules.discovery && state.rules.currentHost.empty());
}

std::string dataServerCell(const DeviceRow& row, bool usable, const DeviceRenderState& state) {
    if (row.entries.empty()) {
        return "";
    }
    if (row.entries.size() == 1) {
        return text(state.rules.label(row.entries.front(), row));
    }
    std::string options;
    for (std::size_t i = 0; i < row.entries.size(); ++i) {
        const DataServerEntry& entry = row.entries[i];
        // The option's value is the entry's index in row.entries, the number that
        // DeviceRow::selectEntry takes, so the options must keep that order.
        options += "<option" + attribute("value", std::to_string(i)) +
                   (state.rules.isEntryDisabled(entry, row) ? attribute("disabled", "disabled") : "") +
                   (i == row.selectedEntryIndex ? attribute("selected", "selected") : "") + ">" +
                   text(state.rules.label(entry, row)) + "</option>";
    }
    return "<div" +
           attribute("class", std::string("select-wrap ") + (usable ? "br-arrow" : "no-arrow") + " w100p") +
           "><select" + attribute("data-action", "devicedataserversel") + ">" + options + "</select><label" +
           attribute("class", "pad0") + ">" + text(state.rules.label(row.selectedEntry(), row)) +
           "</label></div>";
}

std::string interfaceCell(const DeviceRow& row, bool usable) {
    const DataServerEntry selected = row.selectedEntry();
    if (selected.interfaces.empty()) {
        return "";
    }
    if (selected.interfaces.size() == 1) {
        return text(row.interface);
    }
    const std::string connectedThrough = row.connectedEntry().connectionInterface;
    const std::string disabled = usable ? "" : attribute("disabled", "disabled");
    std::string options;
    for (std::size_t i = 0; i < selected.interfaces.size(); ++i) {
        const std::string& name = selected.interfaces[i];
        // While connected, only the interface in use stays enabled: with {"PCIe", "USB"} connected
        // through USB, option 0 is disabled and option 1 can be chosen.
        options += "<option" + attribute("value", std::to_string(i)) +
                   (name == row.interface ? attribute("selected", "selected") : "") +
                   (row.connected && name != connectedThrough ? attribute("disabled", "disabled") : "") +
                   ">" + text(name) + "</option>";
    }
    return "<div" + attribute("class", "select-wrap devinterface-sel br-arrow w100p") + disabled +
           "><select" + attribute("data-action", "deviceinterfacesel") + disabled + ">" + options +
           "</select><label>" + text(row.interface) + "</label></div>";
}

std::string cell(const std::string& content) {
    return "<td>" + content + "</td>\n";
}

}  // namespace

// Opens the html element without closing it; tablePartContent and rowContent add the end.
const char* const xhtmlStart = "<html xmlns=\"http://www.w3.org/1999/xhtml\">";

std::string replaceFragment(const std::string& targetId, const std::string& content) {
    return "<data" + attribute("childid", text(targetId)) + attribute("type", "replace") + ">" + content +
           "</data>\n";
}

std::string attributeFragment(const std::string& targetId, const std::string& attributeName,
                              const std::string& value) {
    // The body is a JSON object with one member, and the value is a JSON string even for a flag:
    // "disabled" and "true" give {"disabled": "true"}.
    return "<data" + attribute("childid", text(targetId)) + attribute("type", "attribute") + ">{\"" +
           attributeName + "\": \"" + value + "\"}</data>\n";
}

std::string tablePartContent(const std::string& element, const std::string& targetId,
                             const std::string& rows) {
    // The element name is written in both the start and the end tag, so it must be a bare name
    // such as tbody, and rows must be finished markup.
    return std::string(xhtmlStart) + "<" + element + attribute("id", targetId) + ">\n" + rows + "</" +
           element + ">\n</html>\n";
}

std::string rowContent(const std::string& row) {
    return std::string(xhtmlStart) + "\n" + row + "</html>\n";
}

std::string formatLocalDate(std::int64_t secondsSince1970) {
    // Times before 1970, like those the C library can not convert, give an empty text and no
    // error.
    if (secondsSince1970 < 0) {
        return "";
    }
    const auto time = static_cast<std::time_t>(secondsSince1970);
    // localtime_r fills this local tm, so concurrent calls do not share a buffer.
    std::tm local{};
    if (::localtime_r(&time, &local) == nullptr) {
        return "";
    }
    // A four-digit year needs 19 characters and the closing null, as in "1970/01/01 00:00:00";
    // strftime returns 0 if the text does not fit.
    char formatted[32] = {};
    return std::strftime(formatted, sizeof formatted, "%Y/%m/%d %H:%M:%S", &local) == 0 ? "" : formatted;
}

std::string renderSettingsHeadRow(const TableSort& sort) {
    // The blank title is a numeric reference because XML itself does not define nbsp. The position
    // in the list is the column number of the sort.
    const char* titles[] = {"&#160;", "Name", "Date", "Comment"};
    std::string row = "<tr>";
    for (std::int64_t column = 0; column < 4; ++column) {
        row += sortableHead(sort, column, "seshsort", std::string("<div>") + titles[column] + "</div>");
    }
    return row + "</tr>";
}

std::string renderSettingsRow(const SettingsFileRow& row) {
    // The comment field's id is the row's id with "c" added, so row "a7" has the field "a7c". The
    // date is not escaped, since it holds just digits, slashes, colons and a space.
    return "<tr" + attribute("class", "selectable") + attribute("aria-selected", flag(row.selected)) +
           attribute("id", text(row.id)) + attribute("data-action", "seshrowsel") + ">\n" + "<td" +
           attribute("class", "pad0") + "><a" + attribute("class", "icon-star btn no-bg") +
           attribute("tabindex", "0") + attribute("data-qochecked", flag(row.favorite)) +
           attribute("data-action", "seshfavorite") + "></a></td>\n" +
           cell("<label" + attribute("class", "fname") + ">" + text(row.name) + "</label>") +
           cell(formatLocalDate(row.modified)) +
           cell("<input" + attribute("class", "pad0 w100p") + attribute("id", text(row.id) + "c") +
                attribute("type", "text") + attribute("value", text(row.comment)) +
                attribute("placeholder", "Comment...") + attribute("tabindex", "0") +
                attribute("data-action", "seshcomment") + " />") +
           "</tr>\n";
}

std::string renderDeviceHeadRow(const TableSort& sort, const DeviceRenderState& state) {
    // The numbers 1 to 5 must match the cases of DeviceTable::sortRows. The switch column has no
    // sort action, and the cells of renderDeviceRow follow this order.
    return "<tr><th><div>En</div></th>" + sortableHead(sort, 1, "devicesort", "<div>Device</div>") +
           sortableHead(sort, 2, "devicesort", "<div>Type</div>") +
           sortableHead(sort, 3, "devicesort", "<div></div>" + dataServerHead(state)) +
           sortableHead(sort, 4, "devicesort", "<div>Interface</div>") +
           sortableHead(sort, 5, "devicesort", "<div>Status</div>") + "</tr>";
}

std::string renderDeviceRow(const DeviceRow& row, const DeviceRenderState& state) {
    // A hidden row gives no markup, so results can be joined without testing for it.
    if (state.rules.isFilteredOut(row)) {
        return "";
    }
    const bool usable = state.rules.isUsable(row);
    return "<tr" + attribute("class", usable ? "selectable" : "selectable read-only") +
           attribute("aria-selected", flag(row.selected)) + attribute("id", text(row.id)) +
           attribute("data-action", "devicerowsel") + ">\n" + "<td" + attribute("class", "pad0") + "><a" +
           attribute("class", "icon-toggle btn") + attribute("tabindex", "0") +
           (switchLocked(row, usable, state) ? attribute("readonly", "readonly") : "") +
           attribute("data-qochecked", flag(row.connected)) + attribute("data-action", "deviceconnect") +
           "></a></td>\n" + cell(text(row.serial)) + cell(text(row.type)) +
           cell(dataServerCell(row, usable, state)) + cell(interfaceCell(row, usable)) +
           cell(text(state.rules.statusText(row))) + "</tr>\n";
}

}  // namespace kelvor
