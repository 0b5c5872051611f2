/*
 * Builds the figure under test on top of FigureSession, which supplies the session with its page,
 * instrument and passes. The constructor leaves a figure that is registered, sized and has been
 * through one pass, so a test can show signals at once. The helpers turn the figure's state and
 * its rendered answer into values that are easy to compare.
 */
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

// A numerical figure "t1num" 806 pixels wide.
struct NumericalFixture : FigureSession {
    explicit NumericalFixture(DAQConnection* connection = nullptr, const std::string& serial = "dev1234",
                              const std::string& configRules = "")
        : FigureSession("t1num", connection, serial, configRules) {
        figure = std::make_shared<impl::HTMLFigureNumerical>("t1num", "string", "t1", session.context.page,
                                                             session.context.instrument);
        figure->registerId();
        figure->init();
        // The tile widths the tests expect are worked out from these 806 pixels.
        figure->resize(806, 400);
        session.pass();
    }

    // The page's preset select: with it the figure has its presets control.
    void addPresetSelect() {
        presetSelect = std::make_shared<HTMLObjectSelect>("t1numpreset", "string", "t1", session.context.page,
                                                          session.context.instrument, ConfigRule{},
                                                          std::vector<std::string>{"/local/t1num/preset"});
        presetSelect->registerId();
        // The select is registered before this call, so it already exists when the figure looks at
        // its children. The passes after it give the default preset time to reach the tiles.
        figure->notifyChildrenConstructed();
        for (int i = 0; i < 4; ++i) {
            session.pass();
        }
    }

    // Pairs signal i with plot i, for example "/dev1234/demods/0/sample.r t1nump1". This relies on
    // the figure keeping both lists in the same order and length.
    std::vector<std::string> tiles() const {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < figure->getSignals().size(); ++i) {
            texts.push_back(figure->getSignals()[i].toString() + " " + figure->getPlots()[i]->getId());
        }
        return texts;
    }

    // The qualified name is needed because this member hides the base's render.
    std::string render() { return FigureSession::render(*figure); }

    std::shared_ptr<impl::HTMLFigureNumerical> figure;
    // Null until addPresetSelect has run.
    std::shared_ptr<HTMLObjectSelect> presetSelect;
};

inline const std::string demodR = "/dev1234/demods/0/sample.r";
inline const std::string demodX1 = "/dev1234/demods/1/sample.x";
inline const std::string demodR2 = "/dev1234/demods/2/sample.r";

// An answer can hold several fragments side by side, while an XML document has one root, hence the
// wrapper; paths into the result start with "answer". Malformed text makes read_xml throw.
inline boost::property_tree::ptree parseAnswer(const std::string& answer) {
    boost::property_tree::ptree parsed;
    std::istringstream in("<answer>" + answer + "</answer>");
    boost::property_tree::read_xml(in, parsed);
    return parsed;
}

}  // namespace kelvor::test
