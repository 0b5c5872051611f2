/*
 * Keeps the list of math rows for one figure and sends the page only what changed in it.
 * attachToTab creates the parameters, whose callbacks add rows, refill the operation select or
 * drive the netlink dialog, while action removes rows. Each change goes into the full list and
 * into a pending list, and render turns the pending lists into append and remove fragments, or
 * replaces the whole body when wholeBodyDue is set. Download, save and load work from the full
 * list alone. The handlers, removeRows and load use the parameters directly, so attachToTab has to
 * come first.
 */
#include "figure/HTMLPlotMath.hpp"

#include "base/CsvField.hpp"
#include "base/DownloadBody.hpp"
#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "base/XmlEscape.hpp"
#include "figure/HTMLMathRow.hpp"
#include "model/CmdParser.hpp"
#include "model/Device.hpp"
#include "model/HTMLObjectSelectOption.hpp"
#include "plot/SVGPlotBase.hpp"
#include "ui/DataBlock.hpp"
#include "ui/HTMLElementClasses.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLObjectSelect.hpp"
#include "ui/ResponseChunk.hpp"
#include "wave/MathProperties.hpp"

#include <boost/algorithm/string/replace.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <mutex>

namespace kelvor::detail {
namespace {

constexpr const char* kDialog = "/local/actiondialog";
// Same order as the fields of HTMLMathRow::getCsvLine; a new column has to be added in both
// places.
constexpr const char* kColumns[] = {"Source", "Operation", "Value", "Unit", "#", "Description", "Node"};

}  // namespace

HTMLPlotMath::HTMLPlotMath(std::string elementId, std::string format, std::string parentElementId,
                           const PageServices& pageServices, InstrumentServices instrument)
    : HTMLObjectBase(std::move(elementId), std::move(format), std::move(parentElementId), pageServices),
      instrument_(instrument) {}

HTMLPlotMath::~HTMLPlotMath() = default;

// Until this runs the parameters are null, which is why downloadData and save test theirs. The
// dialog, delimiter, server and session paths carry no figure id and are shared by the panels of a
// session, while the others belong to this figure.
void HTMLPlotMath::attachToTab(const std::string& figureId) {
    tabId = figureId;
    const std::string tab = "/local/" + tabId;
    const std::string dialog = kDialog;
    createLocalParameter(signalSel, tab + "/math/signalsel", int64_t{0}, &HTMLPlotMath::onChangeSignalSel);
    createLocalParameter(operationSel, tab + "/math/operationsel", int64_t{0});
    createLocalParameter(add, tab + "/math/add", false, &HTMLPlotMath::onChangeAdd);
    createLocalParameter(addAll, tab + "/math/addall", false, &HTMLPlotMath::onChangeAddAll);
    createLocalParameter(mathUpdate, tab + "/math/update", false);
    createLocalParameter(netlink, dialog + "/netlink", std::string());
    createLocalParameter(csvDelimiter, "/local/csvdelimiter", std::string(","));
    createLocalParameter(setNetlink, tab + "/math/setnetlink", false, &HTMLPlotMath::onChangeSetNetlink);
    createLocalParameter(dialogMode, dialog + "/mode", int64_t{0});
    createLocalParameter(dialogConfirm, dialog + "/confirm", false, &HTMLPlotMath::onChangeConfirm);
    createLocalParameter(selectedSignal, tab + "p0/selectedsignal", std::string());
    createLocalParameter(siUnits, tab + "/pmath/siunits", false);
    createLocalParameter(ipAddress, "/local/webserver/ipaddress", std::string());
    createLocalParameter(port, "/local/webserver/port", int64_t{0});
    createLocalParameter(sessionId, "/local/sessionid", std::string());
    createLocalParameter(sessionToken, "/local/sessiontoken", std::string());
    // Buttons: every press counts, also one that writes the value the path holds.
    for (const std::string& button : {tab + "/math/add", tab + "/math/addall", dialog + "/confirm"}) {
        pathSubscription().setAlwaysNotify(button, true);
    }
}

// Panel "f1plotmath" hands out "f1plotmathr0", then "f1plotmathr1". Removing or loading rows does
// not set the counter back, so a pending "remove" fragment cannot hit a newer row.
std::string HTMLPlotMath::makeRowId() {
    return id + "r" + std::to_string(rowCounter++);
}

// Does not mark the panel for rendering; the caller does so once after its last row, through
// rowsWereAdded or, in load, through wholeBodyDue.
void HTMLPlotMath::addRow(int32_t selector, uint64_t propertyIndex, const std::string& signalPath) {
    if (signalPath.empty()) {
        QO_LOG(logging::error) << "No active wave path provided";
        return;
    }
    if (propertyIndex >= getMathPropertyTable(selector).size()) {
        QO_LOG(logging::error) << "Operation with index " << propertyIndex << " doesn't exist";
        return;
    }
    auto row = std::make_shared<HTMLMathRow>(makeRowId(), tabId, page(), instrument_, selector, propertyIndex,
                                             signalPath);
    row->init();
    addChild(row);
    // Held in two lists: rows is the whole table in display order, addedRows only what the page
    // has not been sent yet.
    addedRows.push_back(row);
    rows.push_back(row);
}

void HTMLPlotMath::rowsWereAdded() {
    rowsAdded = true;
    // Not markChanged, which would set wholeBodyDue and replace the whole body instead of
    // appending the new rows.
    markSelfChanged();
}

void HTMLPlotMath::onChangeAdd(const std::string& /*path*/) {
    if (!add->get()) {
        return;
    }
    // The choices as the page made them, also in the batch of the click: the pass tells "math/add" first.
    addRow(static_cast<int32_t>(signalSel->current()),
           static_cast<uint64_t>(std::max<int64_t>(operationSel->current(), 0)), selectedSignal->current());
    rowsWereAdded();
}

void HTMLPlotMath::onChangeAddAll(const std::string& /*path*/) {
    if (!addAll->get()) {
        return;
    }
    const auto selector = static_cast<int32_t>(signalSel->get());
    const MathPropertyTable& table = getMathPropertyTable(selector);
    // One row per property except "count": a table of five entries with a count gives four rows.
    // rowsWereAdded follows the loop, so they go out in a single append fragment.
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].key != "count") {
            addRow(selector, i, selectedSignal->get());
        }
    }
    rowsWereAdded();
}

void HTMLPlotMath::onChangeSignalSel(const std::string& /*path*/) {
    std::shared_ptr<HTMLObjectSelect> select;
    try {
        // The select is found by id in the page, not owned by the panel. A lookup that throws is
        // logged, an element of another type gives null, and both leave the page as it is.
        select = std::dynamic_pointer_cast<HTMLObjectSelect>(idMap()->get(tabId + "pmathopsel"));
    } catch (const std::exception& error) {
        QO_LOG(logging::warning) << "Caught exception in HTMLPlotMath::onChangeSignalSel " << error.what();
        return;
    }
    if (!select) {
        return;
    }
    const MathPropertyTable& table = getMathPropertyTable(static_cast<int32_t>(signalSel->get()));
    SelectOptionList options;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].key != "count") {
            // options.empty() is true only while the first option is being made, so the first
            // property other than "count" is preselected, even when "count" stands at index 0. The
            // option values remain table indices, as addRow expects.
            options.push_back(
                std::make_shared<HTMLObjectSelectOption>(std::to_string(i), table[i].label, false, options.empty()));
        }
    }
    // With nothing to offer, the select keeps the options it had.
    if (options.empty()) {
        return;
    }
    select->setOptions(std::move(options), false);
    select->markChanged();
}

void HTMLPlotMath::action(CmdParser& command) {
    if (command.format == "clearselected") {
        std::vector<std::string> ids = command.data;
        // Empty ids are dropped first, so a selection made up only of empty strings counts as no
        // selection in removeRows.
        std::erase(ids, std::string());
        removeRows(ids);
    }
}

void HTMLPlotMath::removeRows(const std::vector<std::string>& rowIds) {
    if (rowIds.empty()) {
        QO_LOG(logging::error) << "No data for row selection provided!";
        return;
    }
    // Collecting the survivors keeps their order and avoids erasing from rows while the loop walks
    // it.
    std::vector<std::shared_ptr<HTMLMathRow>> kept;
    for (const auto& row : rows) {
        if (std::find(rowIds.begin(), rowIds.end(), row->getId()) == rowIds.end()) {
            kept.push_back(row);
            continue;
        }
        // The row stops listening now, although removedRows keeps the object alive until the next
        // render has written its id.
        row->unsubscribeAll();
        removeChild(row);
        removedRows.push_back(row);
        // A row added and removed between two renders must not be appended any more.
        std::erase(addedRows, row);
    }
    rows = std::move(kept);
    // Raised after the removed rows have left their paths, so that the waves see only the
    // listeners that remain.
    mathUpdate->set(true);
    markSelfChanged();
}

// Overridden so that a full mark also resets what the page is assumed to hold; markSelfChanged is
// the way to ask for a partial update.
void HTMLPlotMath::markChanged() {
    wholeBodyDue = true;
    HTMLObjectBase::markChanged();
}

void HTMLPlotMath::writeRowsFragment(std::ostream& out, const std::vector<std::shared_ptr<HTMLMathRow>>& list,
                                     const std::string& type) const {
    // Removal needs only the ids, one element per row, and no table body around them.
    if (type == "remove") {
        for (const auto& row : list) {
            out << "<data childid=\"" << escapeXmlAttribute(row->getId()) << "\" type=\"remove\"></data>\n";
        }
        return;
    }
    // The same id names the target of the fragment and the tbody inside it, so a "replace" leaves
    // an element that later fragments can still address. An empty list writes an empty body, which
    // clears the table.
    const std::string body = escapeXmlAttribute(id + "body");
    out << "<data childid=\"" << body << "\" type=\"" << escapeXmlAttribute(type) << "\"><html xmlns=\""
        << DataBlock::kXhtmlNamespace << "\"><tbody id=\"" << body << "\">\n";
    for (const auto& row : list) {
        out << row->getRowHtml();
    }
    out << "</tbody></html>\n</data>\n";
}

void HTMLPlotMath::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    std::ostream& out = chunks.addChunk().stream;
    if (chunk.depth > 0 || wholeBodyDue) {
        writeRowsFragment(out, rows, "replace");
        wholeBodyDue = false;
        rowsAdded = false;
        // The pending rows were part of the full list just written; left here, they would be
        // appended a second time.
        addedRows.clear();
    } else {
        if (rowsAdded) {
            rowsAdded = false;
            writeRowsFragment(out, addedRows, "append");
            addedRows.clear();
        }
        if (!removedRows.empty()) {
            writeRowsFragment(out, removedRows, "remove");
        }
    }
    // Cleared in both cases: a whole body already lacks the removed rows and needs no "remove"
    // fragments.
    removedRows.clear();
    // The cells follow the row markup, because their values go to elements that markup creates.
    renderChildren(chunk, chunks);
}

void HTMLPlotMath::downloadData(DownloadBody& out, std::string& fileType, std::string& fileName) {
    writeSaveDataHeader("Math", id, instrument_.device, out, fileType, fileName,
                        boost::posix_time::second_clock::local_time());
    // The conditional yields a temporary string, which the const reference keeps alive to the end
    // of the function. A panel not yet attached falls back to a comma.
    const std::string& d = csvDelimiter ? csvDelimiter->get() : std::string(",");
    std::string header;
    for (const char* column : kColumns) {
        // The empty header marks the first column, which gets no delimiter before it.
        header += (header.empty() ? "" : d) + csvField(column, d);
    }
    out << header << "\r\n";
    for (const auto& row : rows) {
        out << row->getCsvLine();
    }
}

// The result is text for markup, not a ready address: "&#38;" becomes "&" and "&#63;" becomes "?"
// only once the page's XML is parsed.
std::string HTMLPlotMath::getNetlinkUrl() const {
    // The token goes with the id: the server answers a request without it as one of an unknown session.
    return "http&#58;&#47;&#47;" + ipAddress->get() + ":" + std::to_string(port->get()) + "/netlink&#63;id=" + id +
           "&#38;qoSessionId=" + sessionId->get() + "&#38;qoSessionToken=" + sessionToken->get();
}

void HTMLPlotMath::onChangeSetNetlink(const std::string& /*path*/) {
    if (setNetlink->get()) {
        // The address is stored before the mode changes to 1, so the dialog has its text when the
        // mode is told.
        netlink->setIfChanged(getNetlinkUrl());
        dialogMode->setIfChanged(1);
    } else {
        dialogMode->setIfChanged(0);
    }
}

// Does not close the dialog itself: writing false to setnetlink leads to onChangeSetNetlink, which
// sets the mode to 0. The confirm path is shared, and setIfChanged leaves a panel whose flag is
// already false alone.
void HTMLPlotMath::onChangeConfirm(const std::string& /*path*/) {
    setNetlink->setIfChanged(false);
}

void HTMLPlotMath::save(boost::property_tree::ptree& tree) {
    tree.put("prefixedUnits", siUnits && siUnits->get() ? "true" : "false");
    auto& saved = tree.put_child("plotmath", {});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Numbered by position, not by row id: after the first of three rows is removed, the
        // others are saved as "math0" and "math1".
        rows[i]->save(saved.put_child("math" + std::to_string(i), {}));
    }
}

void HTMLPlotMath::load(const boost::property_tree::ptree& tree, int32_t /*version*/) {
    // A tree without the setting keeps the present value.
    siUnits->set(tree.get<bool>("prefixedUnits", siUnits->get()));
    const auto saved = tree.get_child_optional("plotmath");
    if (!saved) {
        return;
    }
    for (const auto& [name, entry] : *saved) {
        // Read as text so that a missing entry shows up as an empty string and is skipped, instead
        // of passing for selector or operation 0.
        const std::string selector = entry.get<std::string>("signal", "");
        const std::string operation = entry.get<std::string>("operation", "");
        std::string wave = entry.get<std::string>("wave", "");
        if (selector.empty() || operation.empty() || wave.empty()) {
            continue;
        }
        // Undoes the placeholders of HTMLMathRow::save with this device and figure: in figure
        // "f2", "/${tab}/x" becomes "/f2/x".
        boost::algorithm::replace_all(wave, "${dev}", instrument_.device.getSerial());
        boost::algorithm::replace_all(wave, "/${tab}/", "/" + tabId + "/");
        addRow(boost::lexical_cast<int32_t>(selector), boost::lexical_cast<uint64_t>(operation), wave);
    }
    // The page shows the rows it had: the next render sends the whole body.
    wholeBodyDue = true;
    markSelfChanged();
}

// For figure "f1" it looks up "f1plotmath". The panel is attached before it is returned, so the
// caller can load settings into it at once.
std::shared_ptr<HTMLPlotMath> attachPlotMathOf(const HTMLObjectBase& figure) {
    std::shared_ptr<HTMLPlotMath> panel;
    try {
        panel = std::dynamic_pointer_cast<HTMLPlotMath>(figure.page().ids.get(figure.getId() + "plotmath"));
    } catch (const std::exception& error) {
        QO_LOG(logging::warning) << "Caught exception when geting HTMLPlotMath by id " << error.what();
    }
    if (panel) {
        panel->attachToTab(figure.getId());
    }
    return panel;
}

// call_once lets this be called from several places or threads while the creator is registered a
// single time. The creator only constructs the panel; attachPlotMathOf connects it to its figure.
void registerPlotMathClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerElementCreator("HTMLPlotMath", [](const ElementArguments& a) -> std::shared_ptr<HTMLObjectBase> {
            return std::make_shared<HTMLPlotMath>(a.id, a.format, a.parentId, a.session.page, a.session.instrument);
        });
    });
}

}  // namespace kelvor::detail
