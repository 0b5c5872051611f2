/*
 * Binds one table row to one math property of one wave and turns it into markup, a text line and
 * saved settings. The control flow runs through parameter paths: init creates the parameters and
 * cells, filling the operation select stores an index into its path, and onChangeRowOpSel answers
 * by calling bindProperty. From then on the value and unit cells and the raw texts listen below
 * the property's path, which is rebuilt from selector, signal path and propertyIndex. propertyPath
 * remembers the binding in force, so that the next switch can take the old paths away. Cell ids,
 * markup ids and parameter paths derive from the same row id and have to agree.
 */
#include "figure/HTMLMathRow.hpp"

#include "base/CsvField.hpp"
#include "base/Logging.hpp"
#include "base/XmlEscape.hpp"
#include "model/ConfigRule.hpp"
#include "model/Device.hpp"
#include "model/HTMLObjectSelectOption.hpp"
#include "model/ReplaceParams.hpp"
#include "ui/HTMLObjectEdit.hpp"
#include "ui/HTMLObjectSelect.hpp"
#include "wave/MathProperties.hpp"

#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

namespace kelvor::detail {
namespace {

// Indexed by selector number, so a selector added to MathSelector needs its name here at the same
// position; an entry left out would be a null pointer that getSelectorName turns into a string.
constexpr const char* kSelectorNames[MathSelector::count] = {"Cursor Loc", "Cursor Area", "Tracking",
                                                             "Plot Area",  "Peak",        "Histogram"};
constexpr const char* kNoColour = "transparent";

// The "count" entry is no operation the user can pick; its presence decides whether the points
// cell follows the wave or the row's own parameter.
bool hasCountKey(const MathPropertyTable& table) {
    for (const MathProperty& property : table) {
        if (property.key == "count") {
            return true;
        }
    }
    return false;
}

}  // namespace

// Stores only what the row shows. The parameters and cells stay null until init, and the tab id
// becomes the base's parentId, from which plotId() and the shared math paths are built.
HTMLMathRow::HTMLMathRow(std::string rowId, std::string tabId, const PageServices& pageServices,
                         InstrumentServices instrument, int32_t rowSelector, uint64_t rowPropertyIndex,
                         std::string rowSignalPath)
    : HTMLObjectBase(std::move(rowId), "double", std::move(tabId), pageServices),
      instrument_(instrument),
      selector(rowSelector),
      propertyIndex(rowPropertyIndex),
      signalPath(std::move(rowSignalPath)) {}

HTMLMathRow::~HTMLMathRow() {
    clearChildren();
    // operationSel is the first parameter init creates, so a null here means init never ran and
    // there is nothing to leave.
    if (operationSel) {
        unsubscribeAll();
    }
}

// The parameters come before buildControls because it moves points and nodeAlias to other paths
// and needs both to exist.
void HTMLMathRow::init() {
    const std::string row = "/local/" + id;
    createLocalParameter(operationSel, row + "/pmathrowopsel", int64_t{0}, &HTMLMathRow::onChangeRowOpSel);
    // This is the same path as the panel's own mathUpdate, since the row's parent id is the
    // panel's tab id; rows and panel raise one common flag.
    createLocalParameter(mathUpdate, "/local/" + parentId + "/math/update", false);
    createLocalParameter(delimiter, "/local/csvdelimiter", std::string(","));
    createLocalParameter(rawValue, row + "/rawvalue", std::string());
    createLocalParameter(rawUnit, row + "/rawunit", std::string());
    createLocalParameter(points, row + "/points", int64_t{1});
    createLocalParameter(description, row + "/description", std::string());
    createLocalParameter(nodeAlias, row + "/node", std::string());
    // The path carries no row id, so one write reaches every row that has been initialised.
    createLocalParameter(unitChange, "/local/unitchange", false, &HTMLMathRow::onChangeUnitChange);
    createLocalParameter(waveColour, "/local/" + plotId() + signalPath + mathPath::htmlColor, std::string(kNoColour));
    buildControls();
}

// The suffix must match the one getRowHtml writes into the cell's element id. An empty boundPath
// yields a child with no path yet, as the value and unit cells need until bindProperty gives them
// one.
std::shared_ptr<impl::HTMLObjectEditModule> HTMLMathRow::addCell(const std::string& suffix,
                                                                 const std::string& format,
                                                                 const std::string& boundPath) {
    auto cell = std::make_shared<impl::HTMLObjectEditModule>(id + suffix, format, parentId, page());
    cell->init();
    addChild(cell, boundPath.empty() ? std::vector<std::string>{} : std::vector<std::string>{boundPath});
    return cell;
}

void HTMLMathRow::buildControls() {
    const std::string opSelPath = "/local/" + id + "/pmathrowopsel";
    operationSelect = std::make_shared<HTMLObjectSelect>(id + "op", "string", parentId, page(), instrument_,
                                                         ConfigRule{}, std::vector<std::string>{opSelPath});
    operationSelect->init();
    addChild(operationSelect, {opSelPath});
    const MathPropertyTable& table = getMathPropertyTable(selector);
    SelectOptionList options;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].key != "count") {
            // The option's value is the index in the table, not the position in the list: with
            // "count" at index 1 of three entries, the options are "0" and "2". onChangeRowOpSel
            // relies on this when it uses the stored number as propertyIndex.
            options.push_back(std::make_shared<HTMLObjectSelectOption>(std::to_string(i), table[i].label, false,
                                                                       i == propertyIndex));
        }
    }
    // Stores the selection into the select's path: onChangeRowOpSel then makes the first binding.
    operationSelect->setOptions(std::move(options), false);

    const std::string wavePath = "/local/" + plotId() + signalPath;
    colourCell = addCell("color", "string", wavePath + mathPath::htmlColor);
    colourCell->markChanged();
    valueCell = addCell("val", "string", {});
    unitCell = addCell("unit", "string", {});
    if (hasCountKey(table)) {
        // The points cell and the text line follow the count the wave publishes.
        const std::string countPath = "/local/" + plotId() + getMathSelectorPath(selector) + signalPath + "/count";
        pointsCell = addCell("pts", "int", countPath);
        // The count alone: the row's own value would overwrite it whenever that path is told.
        repoint(*points, "/local/" + id + "/points", countPath);
        // Another row may have made the wave publish the count already, and it may not change again.
        points->handleChange(countPath);
    } else {
        // Without a published count the cell shows the row's own parameter, which init set to 1.
        pointsCell = addCell("pts", "int", "/local/" + id + "/points");
    }
    descriptionCell = addCell("desc", "string", "/local/" + id + "/description");
    const std::string aliasPath = wavePath + mathPath::nodeAlias;
    nodeCell = addCell("node", "string", aliasPath);
    // Moves the alias text to the path the node cell shows, with the subscription dropped while
    // the paths change. The closing handleChange reads an alias that may have been published
    // before this row existed.
    nodeAlias->unsubscribe();
    nodeAlias->removePath("/local/" + id + "/node");
    nodeAlias->addPath(aliasPath);
    nodeAlias->subscribe();
    nodeAlias->handleChange(aliasPath);
}

// The subscription is dropped before the path list changes and taken again afterwards, so the
// subscriber listens to the new list as a whole. An empty "from" means there is no old path to
// remove.
void HTMLMathRow::repoint(SubscriberBase& subscriber, const std::string& from, const std::string& to) {
    subscriber.unsubscribe();
    if (!from.empty()) {
        subscriber.removePath(from);
    }
    subscriber.addPath(to);
    subscriber.subscribe();
}

// Needs the cells from buildControls and a valid propertyIndex; with an index beyond the table it
// returns before touching the present binding.
void HTMLMathRow::bindProperty() {
    const std::string next = getPropertyPath();
    if (next.empty()) {
        return;
    }
    const std::string& previous = propertyPath;
    // Before the first binding this stays empty instead of becoming a bare suffix, and repoint
    // then skips the removal.
    const auto old = [&previous](const char* suffix) { return previous.empty() ? previous : previous + suffix; };
    // The raw texts follow the wave alone, as the points do.
    const std::string row = "/local/" + id;
    // On the first binding the raw texts still sit on the row paths init gave them, so those are
    // removed; later it is the previous property's path.
    const auto oldRaw = [&](const char* suffix) { return previous.empty() ? row + suffix : previous + suffix; };
    // The raw texts take what the wave published already: it writes them again only when they change.
    repoint(*valueCell, old(mathPath::value), next + mathPath::value);
    valueCell->markChanged();
    repoint(*rawValue, oldRaw(mathPath::rawValue), next + mathPath::rawValue);
    rawValue->handleChange(next + mathPath::rawValue);
    repoint(*unitCell, old(mathPath::unit), next + mathPath::unit);
    unitCell->markChanged();
    repoint(*rawUnit, oldRaw(mathPath::rawUnit), next + mathPath::rawUnit);
    rawUnit->handleChange(next + mathPath::rawUnit);
    description->setIfChanged(getMathPropertyTable(selector)[propertyIndex].description);
    // Raised after the cells have moved, so that whoever answers it finds the new subscriptions in
    // place.
    mathUpdate->set(true);
    // Must stay last: "previous" is a reference to propertyPath, and an earlier assignment would
    // make the old paths equal the new ones.
    propertyPath = next;
}

std::string HTMLMathRow::getPropertyPath() const {
    const MathPropertyTable& table = getMathPropertyTable(selector);
    if (propertyIndex >= table.size()) {
        QO_LOG(logging::warning) << "No defined math properties for operation with index " << propertyIndex;
        return {};
    }
    // For parent id "f1" and key "avg" the result starts with "/local/f1p0" and ends with "/avg";
    // bindProperty appends the value, unit and raw suffixes to it.
    return "/local/" + plotId() + getMathSelectorPath(selector) + signalPath + "/" + table[propertyIndex].key;
}

std::string HTMLMathRow::getSelectorName() const {
    if (selector < 0 || selector >= MathSelector::count) {
        QO_LOG(logging::warning) << "Not defined requested options for signal selection \"" << selector << "\"";
        return {};
    }
    return kSelectorNames[selector];
}

void HTMLMathRow::onChangeRowOpSel(const std::string& /*path*/) {
    const int64_t chosen = operationSel->get();
    // Checked before the cast to unsigned, where -1 would become 18446744073709551615 and be
    // logged as that number.
    if (chosen < 0) {
        QO_LOG(logging::warning) << "No defined math properties for operation with index " << chosen;
        return;
    }
    const uint64_t previous = propertyIndex;
    // Set before the check because getPropertyPath reads the member; a refused index is put back
    // below.
    propertyIndex = static_cast<uint64_t>(chosen);
    if (getPropertyPath().empty()) {
        // The previous binding stays, and with it the property it shows.
        propertyIndex = previous;
        return;
    }
    bindProperty();
}

void HTMLMathRow::onChangeUnitChange(const std::string& /*path*/) {
    // Only a write of true sends the unit again; the reset to false is ignored.
    if (unitChange->get()) {
        unitCell->markChanged();
    }
}

std::string HTMLMathRow::selectedLabel() const {
    // Looks the option up by the same decimal text buildControls gave it. Before the select exists
    // the label is empty.
    const auto option = operationSelect ? operationSelect->findOption(std::to_string(propertyIndex)) : nullptr;
    return option ? option->getLabel() : std::string();
}

std::string HTMLMathRow::getCsvLine() const {
    const std::string& d = delimiter->get();
    // The order has to match the column titles in kColumns, which the panel writes above these
    // lines.
    const std::string fields[] = {getSelectorName(),
                                  selectedLabel(),
                                  boost::algorithm::trim_copy(rawValue->get()),
                                  rawUnit->get(),
                                  std::to_string(points->get()),
                                  description->get(),
                                  nodeAlias->get()};
    // The first field goes in without a delimiter, so seven fields are joined by six. csvField is
    // given the delimiter too, as the quoting depends on it.
    std::string line = csvField(fields[0], d);
    for (std::size_t i = 1; i < std::size(fields); ++i) {
        line += d + csvField(fields[i], d);
    }
    return line + "\r\n";
}

std::string HTMLMathRow::getRowHtml() const {
    // Takes a copy because escapeXml changes its argument in place, and the row's parameters must
    // keep the plain text.
    const auto text = [](std::string value) {
        escapeXml(value);
        return value;
    };
    const std::string r = escapeXmlAttribute(id);
    std::ostringstream out;
    out << "<tr class=\"selectable\" id=\"" << r << "\">";
    out << "<td><div id=\"" << r << "color\" class=\"colorbox\" style=\"background-color:"
        << escapeXmlAttribute(waveColour->get()) << "\"></div></td>";
    out << "<td id=\"" << r << "sig\">" << text(getSelectorName()) << "</td>";
    // The select is written without options and its label holds the current choice;
    // operationSelect has this same element id and holds the option list.
    out << "<td><div class=\"select-wrap br-arrow w100p\"><select id=\"" << r << "op\" data-qopath=\"/local/" << r
        << "/pmathrowopsel\" class=\"w100p\"></select><label>" << text(selectedLabel()) << "</label></div></td>";
    out << "<td class=\"innertext num\" id=\"" << r << "val\" data-qoclass=\"input_string\"></td>";
    out << "<td class=\"innertext\" id=\"" << r << "unit\" data-qoclass=\"input_string\"></td>";
    out << "<td class=\"innertext num\" id=\"" << r << "pts\"></td>";
    out << "<td class=\"innertext\" id=\"" << r << "desc\">" << text(description->get()) << "</td>";
    out << "<td class=\"innertext\" id=\"" << r << "node\">" << text(nodeAlias->get()) << "</td>";
    out << "</tr>";
    return out.str();
}

void HTMLMathRow::unsubscribeAll() {
    // Entries may be null when the row was not fully built, hence the check in the loop. A removed
    // row can outlive its removal in the panel's list, so it must stop listening here rather than
    // in the destructor.
    for (SubscriberBase* each : std::initializer_list<SubscriberBase*>{
             colourCell.get(), valueCell.get(), operationSelect.get(), unitCell.get(), pointsCell.get(),
             descriptionCell.get(), nodeCell.get(), operationSel.get(), nodeAlias.get(), mathUpdate.get(),
             delimiter.get(), rawValue.get(), rawUnit.get(), points.get(), description.get()}) {
        if (each != nullptr) {
            each->unsubscribe();
        }
    }
}

void HTMLMathRow::save(boost::property_tree::ptree& tree) {
    std::string wave = signalPath;
    // Placeholders let the settings be loaded for another device or figure. With serial "dev7",
    // "/dev7/x" is saved as "/${dev}/x"; without a serial the path keeps its text.
    if (const std::string serial = instrument_.device.getSerial(); !serial.empty()) {
        boost::algorithm::replace_first(wave, serial, "${dev}");
    }
    // The slashes on both sides keep figure "f1" from matching inside "/f10/".
    boost::algorithm::replace_first(wave, "/" + parentId + "/", "/${tab}/");
    tree.put("signal", selector);
    // The index is saved, not the key, so reordering a selector's property table changes what
    // existing settings mean.
    tree.put("operation", propertyIndex);
    tree.put("wave", wave);
}

}  // namespace kelvor::detail
