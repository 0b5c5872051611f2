#pragma once

#include "PlotterFixture.hpp"
#include "figure/HTMLFigureNumerical.hpp"
#include "figure/SVGPlotNumerical.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace kelvor::test {

// A numerical figure "t1num" 806 pixels wide in a session with the shipped signal properties and the
// shipped configuration, or one of the given rules; without a connection its instrument is a KX2
// "dev1234" with 4 demodulators.
struct NumericalFixture {
    explicit NumericalFixture(DAQConnection* connection = nullptr, const std::string& serial = "dev1234",
                              const std::string& configRules = "")
        : session(configRules,
                  connection != nullptr ? readDeviceReadings(*connection, serial)
                                        : readingsOf("KX2LI", "", units("demods", 4)),
                  configRules.empty() ? shippedResources : std::filesystem::path(), connection),
          props(shippedResources / "qoSignalProps.xml") {
        session.context.rules.signalProps = OptionalService<SignalProps>(&props);
        figure = std::make_shared<impl::HTMLFigureNumerical>("t1num", "string", "t1", &session.context);
        figure->registerId();
        figure->init();
        figure->resize(806, 400);
        session.pass();
    }

    template <class Value>
    void write(const std::string& path, Value value) {
        session.subscription.set(path, value);
        for (int i = 0; i < 3; ++i) {
            session.pass();
        }
    }

    // The page's list of signals, as the preset control passes it on.
    void show(const std::string& selection) {
        write("/local/t1num/signalselect", selection);
        write("/local/t1num/presetchanged", int64_t{1});
    }

    // The page's preset select: with it the figure has its presets control.
    void addPresetSelect() {
        presetSelect = std::make_shared<HTMLObjectSelect>("t1numpreset", "string", "t1", &session.context,
                                                          ConfigRule{},
                                                          std::vector<std::string>{"/local/t1num/preset"});
        presetSelect->registerId();
        figure->notifyChildrenConstructed();
        for (int i = 0; i < 4; ++i) {
            session.pass();
        }
    }

    std::vector<std::string> tiles() const {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < figure->getSignals().size(); ++i) {
            texts.push_back(figure->getSignals()[i].toString() + " " + figure->getPlots()[i]->getId());
        }
        return texts;
    }

    std::string render() {
        ResponseChunkList chunks;
        figure->renderIfChanged(chunks.addChunk(), chunks);
        std::ostringstream answer;
        chunks.writeTo(answer, nullptr);
        return answer.str();
    }

    LayoutTestSession session;
    SignalProps props;
    std::shared_ptr<impl::HTMLFigureNumerical> figure;
    std::shared_ptr<HTMLObjectSelect> presetSelect;
};

inline const std::string demodR = "/dev1234/demods/0/sample.r";
inline const std::string demodX1 = "/dev1234/demods/1/sample.x";
inline const std::string demodR2 = "/dev1234/demods/2/sample.r";

inline boost::property_tree::ptree parseAnswer(const std::string& answer) {
    boost::property_tree::ptree parsed;
    std::istringstream in("<answer>" + answer + "</answer>");
    boost::property_tree::read_xml(in, parsed);
    return parsed;
}

}  // namespace kelvor::test
