// Saved figures and data downloads of a plot.
#include "plot/SVGPlotBase.hpp"

#include "base/DownloadBody.hpp"
#include "base/TimeStamp.hpp"
#include "model/Device.hpp"
#include "model/SessionContext.hpp"
#include "model/UnitCalculator.hpp"
#include "plot/SVGExportDocument.hpp"
#include "plot/SVGWaveBase.hpp"
#include "ui/ResponseChunk.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <sstream>

namespace kelvor {

namespace {

// Raises "could not convert calendar time to local time" before anything is written.
boost::posix_time::ptime localTimeNow() {
    return boost::posix_time::second_clock::local_time();
}

// Only the name is put in lower case: "Scope" gives "meas_scope_" followed by the time stamp.
std::string exportFileName(const std::string& name, const boost::posix_time::ptime& time) {
    return "meas_" + boost::algorithm::to_lower_copy(name) + "_" + formatTimeStamp(time, true);
}

}  // namespace

void SVGPlotBase::downloadFigure(std::ostream& out, std::string& fileType, std::string& fileName) {
    exportFigureSvg(*this, nullptr, plotName, page(), out, fileType, fileName);
}

void SVGPlotBase::downloadData(DownloadBody& out, std::string& fileType, std::string& fileName) {
    // The local time is an argument of this call, so a failure to get it is thrown before the
    // header, the file name or the type is written.
    writeSaveDataHeader(plotName, getId(), instrument_.device, out, fileType, fileName, localTimeNow());
    writeExportHeader(out);
}

void SVGPlotBase::renderForExport(std::ostream& out, int32_t offsetY) {
    SessionDisplaySettings& display = page().settings.display;
    // The file is drawn in the print theme's colours; the screen gets its own back afterwards.
    const auto setPrinting = [&](bool printing) {
        // Both flags must be set before updateWaveStyles, which is called on entry and on exit so
        // that the styles follow the current state. Leaving sets the flags to false rather than to
        // their earlier values, so exports must not be nested.
        markChanged();
        exportFlag = printing;
        display.printing = printing;
        updateWaveStyles();
    };
    setPrinting(true);
    // Nested in a fragment, so that every object writes its plain group.
    ResponseChunkList chunks;
    ResponseChunk& chunk = chunks.addChunk();
    chunk.depth = 1;
    // The drawing goes to a chunk of its own, so when it throws nothing of this plot has reached
    // out, and the screen state is restored before the exception travels on.
    try {
        renderPlotArea(chunk, chunks);
    } catch (...) {
        setPrinting(false);
        throw;
    }
    out << "<g id=\"" << getId() << "\" transform=\"translate(0," << offsetY << ")\">" << chunk.stream.str()
        << "</g>";
    setPrinting(false);
}

void SVGPlotBase::writeExportHeader(std::ostream& out) const {
    const std::string xUnit = htmlToPlainText(xLimit.unit);
    // Each wave's header right above its points: a reader of two or more waves knows where each begins.
    for (const auto& wave : waves) {
        // Hidden waves are left out entirely, header included.
        if (!wave->isVisible()) {
            continue;
        }
        const Limit& own = wave->getLimit();
        out << "% " << wave->getExportName() << "\r\n";
        // With the labels Time and Amplitude, the units s and V and a semicolon as delimiter this
        // gives "% Time (s); Amplitude (V)". The x part is the plot's, the second part the wave's
        // own.
        out << "% " << xLimit.label << " (" << xUnit << ")" << csvDelimiter->get() << ' ' << own.label << " ("
            << htmlToPlainText(own.unit) << ")\r\n";
        wave->exportData(out);
    }
}

// Puts one or two plots into a single document, the second below the first; second may be null.
// The width is taken from the first plot alone.
void exportFigureSvg(SVGPlotBase& first, SVGPlotBase* second, const std::string& name,
                     const PageServices& page, std::ostream& out, std::string& fileType,
                     std::string& fileName) {
    // Fetched first because it can throw; fileName and fileType are then still unchanged.
    const boost::posix_time::ptime now = localTimeNow();
    fileName = exportFileName(name, now);
    fileType = "svg";
    const int32_t theme = page.settings.display.printTheme;
    std::ostringstream document;
    {
        // With heights of 300 and 200 the document is 500 high and the second plot is shifted down
        // by 300. The inner scope ends the lifetime of head before the text is copied, so whatever
        // its destructor writes is included.
        SVGExportDocument head(document, first.width, first.height + (second != nullptr ? second->height : 0),
                               theme, page);
        first.renderForExport(document, 0);
        if (second != nullptr) {
            second->renderForExport(document, first.height);
        }
    }
    // The file is copied out only when complete, so an exception while drawing leaves out empty of
    // any partial document.
    out << document.str();
}

// The caller passes the time, so the file name and the Time line describe the same moment. Unlike
// in the file name, the module name keeps its case in the header.
void writeSaveDataHeader(const std::string& name, const std::string& id, const Device& device,
                         std::ostream& out, std::string& fileType, std::string& fileName,
                         const boost::posix_time::ptime& localTime) {
    fileName = exportFileName(name, localTime);
    fileType = "txt";
    out << "% Module: " << name << ", ID: " << id << "\r\n";
    out << "% Device: " << device.getSerial() << "\r\n";
    out << "% Time: " << formatTimeStamp(localTime, false) << "\r\n";
}

}  // namespace kelvor
