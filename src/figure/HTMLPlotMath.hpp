#pragma once

#include "model/SessionContext.hpp"
#include "ui/HTMLObjectBase.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {
namespace detail {

class HTMLMathRow;

// The plot math panel beside a figure's plot ("<figure id>plotmath"): a table of rows, each one math
// property of one wave, which the waves compute while a row listens. The page adds rows of the chosen
// selector and operation for the plot's selected signal, removes the selected rows ("clearselected"),
// downloads the table as delimited text (also served by "/netlink"), and the figure saves and loads the
// rows with its settings. The panel does nothing until its figure attaches it. Every member is used on
// the session's thread only.
class HTMLPlotMath : public HTMLObjectBase {
public:
    HTMLPlotMath(std::string elementId, std::string format, std::string parentElementId,
                 const PageServices& pageServices, InstrumentServices instrument);
    ~HTMLPlotMath() override;

    // Binds the panel's parameters to the figure "tabId" and its plot "tabId" + "p0".
    void attachToTab(const std::string& tabId);
    // One row for the signal path; none, with an error logged, for an empty path or an index beyond the
    // selector's table.
    void addRow(int32_t selector, uint64_t propertyIndex, const std::string& signalPath);
    // Removes the rows with these ids; ids of no row are ignored.
    void removeRows(const std::vector<std::string>& rowIds);
    // "<panel id>r<n>"; numbers are never used twice.
    std::string makeRowId();
    // The address at which outside programs read the table, with XML character references for the
    // characters an XHTML text must not carry as they are.
    std::string getNetlinkUrl() const;

    // The rows' markup: the whole table body after a full mark (a new page, a load), otherwise the rows
    // added and removed since the last render; then the rows' cells send their values.
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    // A full mark sends the whole table body again.
    void markChanged() override;
    void onResize(int32_t /*oldWidth*/, int32_t /*oldHeight*/) override {}
    // "clearselected" with the ids of the rows to remove.
    void action(CmdParser& command) override;
    // The table as delimited text, after the three header lines of every data download.
    void downloadData(DownloadBody& out, std::string& fileType, std::string& fileName) override;

    // "prefixedUnits" and the rows under "plotmath" ("math0", "math1", ...).
    void save(boost::property_tree::ptree& tree) override;
    // Adds the saved rows to those there are; raises the number parser's error for a non-numeric
    // "signal" or "operation".
    void load(const boost::property_tree::ptree& tree, int32_t version) override;

    const std::vector<std::shared_ptr<HTMLMathRow>>& getRows() const { return rows; }

    // Writes a "replace" or "append" fragment of the table body with the rows, or a "remove" fragment per
    // row.
    void writeRowsFragment(std::ostream& out, const std::vector<std::shared_ptr<HTMLMathRow>>& list,
                           const std::string& type) const;

private:
    void onChangeSignalSel(const std::string& path);
    void onChangeAdd(const std::string& path);
    void onChangeAddAll(const std::string& path);
    void onChangeSetNetlink(const std::string& path);
    void onChangeConfirm(const std::string& path);
    void rowsWereAdded();

    const InstrumentServices instrument_;
    std::string tabId;
    int32_t rowCounter = 0;
    std::vector<std::shared_ptr<HTMLMathRow>> rows;
    std::vector<std::shared_ptr<HTMLMathRow>> addedRows;
    // Kept alive until the next render has told the page.
    std::vector<std::shared_ptr<HTMLMathRow>> removedRows;
    bool rowsAdded = false;
    // The page holds no rows of the panel yet, or old ones: the next render sends the whole body.
    bool wholeBodyDue = true;

    std::shared_ptr<LocalParameterInt> signalSel;
    std::shared_ptr<LocalParameterInt> operationSel;
    std::shared_ptr<LocalParameterBool> add;
    std::shared_ptr<LocalParameterBool> addAll;
    std::shared_ptr<LocalParameterBool> mathUpdate;
    std::shared_ptr<LocalParameterString> netlink;
    std::shared_ptr<LocalParameterString> csvDelimiter;
    std::shared_ptr<LocalParameterBool> setNetlink;
    std::shared_ptr<LocalParameterInt> dialogMode;
    std::shared_ptr<LocalParameterBool> dialogConfirm;
    std::shared_ptr<LocalParameterString> selectedSignal;
    std::shared_ptr<LocalParameterBool> siUnits;
    std::shared_ptr<LocalParameterString> ipAddress;
    std::shared_ptr<LocalParameterInt> port;
    // The session's id and token, which the netlink address carries.
    std::shared_ptr<LocalParameterString> sessionId;
    std::shared_ptr<LocalParameterString> sessionToken;
};

// Makes the page's "HTMLPlotMath" elements plot math panels; once per process.
void registerPlotMathClass();

// The page's plot math panel of a figure ("<figure id>plotmath"), attached to the figure; null, with a warning,
// for a page without one.
std::shared_ptr<HTMLPlotMath> attachPlotMathOf(const HTMLObjectBase& figure);

}  // namespace detail
}  // namespace kelvor
