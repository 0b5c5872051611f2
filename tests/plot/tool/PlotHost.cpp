// A test plot in a bare session, driven over standard input for the browser test, one request a line:
//   POLL <commands>   runs the poll's commands (";"-separated, as the page sends them), then one update
//                     pass and one render; answers the update answer
//   POLLWS <commands> the same as over WebSocket: after the answer, each binary frame as a line
//                     "<<frame>>" and a line of its bytes in base64
//   STATE             answers the windows, modes and cursor values as one JSON object
//   DOWNLOAD <action> answers the file name, a line feed and the file of "savefigure" or "savedata"
// Every answer ends with a line "<<end>>". With --churn every poll sends the cursors and the legend again;
// with --canvas the plot shows a raster image, its left half filled, sent again with every poll.
// With --groups the plot is "tab1p0" of a figure "tab1" with its signal grouping control
// "tab1signalgroups", whose tree goes out with every poll, and STATE lists the groups too.
#include "GroupFixture.hpp"
#include "PlotFixture.hpp"
#include "base/DownloadBody.hpp"
#include "model/CmdParser.hpp"
#include "plot/PNGCanvas.hpp"
#include "plot/PNGRenderer.hpp"
#include "plot/SVGAxisLabel.hpp"
#include "plot/SVGCursor.hpp"
#include "session/UpdateAnswer.hpp"

#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/lexical_cast.hpp>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kelvor::CmdParser;
using kelvor::test::GroupFixture;
using kelvor::test::PlotFixture;
namespace base64 = boost::beast::detail::base64;

void setValue(PlotFixture& host, const CmdParser& command) {
    auto& values = host.session.subscription;
    const std::string& value = command.data.empty() ? std::string() : command.data.front();
    if (command.format == "int" || command.format == "bool") {
        values.set(command.path.front(), boost::lexical_cast<int64_t>(value));
    } else if (command.format == "double") {
        values.set(command.path.front(), boost::lexical_cast<double>(value));
    } else {
        values.set(command.path.front(), value);
    }
}

// The page root's part for the commands a plot receives.
void runCommand(PlotFixture& host, const std::string& text) {
    std::string query;
    if (!kelvor::commandQuery(text, query)) {
        return;
    }
    CmdParser command(query);
    auto& ids = host.session.ids;
    if (command.action == "set" && !command.path.empty()) {
        setValue(host, command);
    } else if (command.action == "mousewheelh") {
        ids.get(command.id)->mouseWheelH(boost::lexical_cast<double>(command.data.front()), command.x);
    } else if (command.action == "mousewheelv") {
        ids.get(command.id)->mouseWheelV(boost::lexical_cast<double>(command.data.front()), command.y);
    } else if (command.action == "pan") {
        ids.get(command.path.front())->pan(command.x, command.y, command.id, command.velocity, command.live);
    } else if (command.action == "clicked") {
        ids.get(command.id)->clicked(command.data.front(), command.x, command.y);
    } else if (command.action == "gesture") {
        ids.get(command.path.front())->gesture(command.scale, command.rotation);
    } else if (command.action == "command") {
        ids.get(command.id)->action(command);
    }
}

std::string number(double value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string state(PlotFixture& host) {
    auto& plot = *host.plot;
    auto& values = host.session.subscription;
    const std::string base = "/local/" + plot.getId() + "/";
    const auto& x = plot.getXLimit();
    const auto& y = plot.getYLimit();
    std::ostringstream json;
    json << "{\"x\":[" << number(x.pStart) << "," << number(x.pEnd) << "],\"y\":[" << number(y.pStart) << ","
         << number(y.pEnd) << "],\"xScreen\":[" << x.screenPosition << "," << x.screenSize << "],\"yScreen\":["
         << y.screenPosition << "," << y.screenSize << "]";
    for (const char* name : {"scalingx", "scalingy", "mappingx", "mappingy", "cursormodex"}) {
        json << ",\"" << name << "\":" << values.getInt(base + name);
    }
    for (const char* name : {"vert/0", "vert/1", "vert/delta", "horiz/0", "horiz/1"}) {
        json << ",\"" << name << "\":" << number(values.getDouble(base + "cursor/" + name));
    }
    json << ",\"vertPixels\":[" << plot.getVCursor(0).getScreenPos() << "," << plot.getVCursor(1).getScreenPos()
         << "]";
    if (plot.getGroups()) {
        // Names of the host's own signals need no escaping.
        json << ",\"groups\":[";
        const char* separator = "";
        for (const auto& group : *plot.getGroups()) {
            json << separator << "{\"name\":\"" << group.getName() << "\",\"selected\":"
                 << (group.isSelected() ? "true" : "false") << ",\"y\":[" << number(group.getLimit().pStart) << ","
                 << number(group.getLimit().pEnd) << "],\"signals\":" << group.getSignals().size() << "}";
            separator = ",";
        }
        json << "]";
    }
    json << "}";
    return json.str();
}

// A wave image over the plot area whose left half is filled at full intensity.
std::shared_ptr<kelvor::PNGCanvas> showCanvas(PlotFixture& host) {
    auto canvas = std::make_shared<kelvor::PNGCanvas>(host.plot->getXLimit(), host.plot->getYLimit());
    kelvor::PNGCanvasSettings& image = canvas->selectLayer(kelvor::PNGCanvas::kWaveImage, "p1w0", true);
    const int32_t width = host.plot->getXLimit().screenSize;
    const int32_t height = host.plot->getYLimit().screenSize;
    image.resize(width, height, false);
    for (int32_t column = 0; column < width / 2; ++column) {
        image.drawLine(column, 0, column, height - 1, 255);
    }
    std::dynamic_pointer_cast<kelvor::PNGRenderer>(host.session.ids.get("p1png"))->setCanvases({{"p1g0", canvas}});
    return canvas;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool churn = mode == "--churn";
    std::unique_ptr<GroupFixture> grouped = mode == "--groups" ? std::make_unique<GroupFixture>() : nullptr;
    std::unique_ptr<PlotFixture> plain = grouped ? nullptr : std::make_unique<PlotFixture>(800, 400);
    PlotFixture& host = grouped ? grouped->plotFixture : *plain;
    const std::string cursor = "/local/" + host.plot->getId() + "/cursor/";
    host.plot->getXLimit().label = "Time";
    host.plot->getXLimit().unit = "s";
    host.plot->getYLimit().label = "Amplitude";
    host.plot->getYLimit().unit = "V";
    PlotFixture::setWindow(host.plot->getYLimit(), -1.5, 1.5);
    kelvor::test::PointListWave::Points sine;
    kelvor::test::PointListWave::Points ramp;
    for (int i = 0; i <= 100; ++i) {
        const double t = i / 10.0;
        sine.emplace_back(t, std::sin(t));
        ramp.emplace_back(t, t / 10.0 - 0.5);
    }
    host.plot->addPoints("/dev1/demods/0/sample", "x", sine);
    host.plot->addPoints("/dev1/demods/1/sample", "r", ramp);
    host.write(cursor + "vert/0", 2.0);
    host.write(cursor + "vert/1", 4.0);
    host.write(cursor + "horiz/0", -0.5);
    host.write(cursor + "horiz/1", 0.5);
    std::shared_ptr<kelvor::PNGCanvas> canvas;
    if (mode == "--canvas") {
        canvas = showCanvas(host);
    }

    std::string line;
    while (std::getline(std::cin, line)) {
        try {
            if (line.starts_with("POLL")) {
                const bool webSocket = line.starts_with("POLLWS");
                const std::size_t skip = webSocket ? 7 : 5;
                std::vector<std::string> commands;
                const std::string batch = line.size() > skip ? line.substr(skip) : std::string();
                boost::split(commands, batch, boost::is_any_of(";"));
                for (const auto& command : commands) {
                    runCommand(host, command);
                }
                host.session.pass();
                if (churn) {
                    // Objects of the plot that replace their own groups on the page, each poll.
                    host.plot->getHCursor(0).markChanged();
                    host.plot->getHCursor(1).markChanged();
                    host.plot->getVCursor(0).markChanged();
                    host.plot->getVCursor(1).markChanged();
                    host.plot->getLegend().markChanged();
                }
                if (canvas) {
                    host.session.ids.get("p1png")->markChanged();
                }
                kelvor::BinaryFrames frames;
                std::cout << kelvor::kUpdateAnswerHead << host.render(webSocket ? &frames : nullptr)
                          << (grouped ? grouped->renderTree() : "") << kelvor::kUpdateAnswerTail;
                for (const auto& frame : frames) {
                    std::string text(base64::encoded_size(frame.size()), '\0');
                    text.resize(base64::encode(text.data(), frame.data(), frame.size()));
                    std::cout << "\n<<frame>>\n" << text;
                }
            } else if (line == "STATE") {
                std::cout << state(host) << "\n";
            } else if (line.starts_with("DOWNLOAD ")) {
                kelvor::DownloadBody file;
                std::string type;
                std::string name;
                if (line.substr(9) == "savefigure") {
                    host.plot->downloadFigure(file, type, name);
                } else {
                    host.plot->downloadData(file, type, name);
                }
                std::cout << name << "." << type << "\n" << file.takeBytes();
            }
        } catch (const std::exception& error) {
            std::cerr << "plot host: " << error.what() << "\n";
        }
        std::cout << "\n<<end>>\n" << std::flush;
    }
    return 0;
}
