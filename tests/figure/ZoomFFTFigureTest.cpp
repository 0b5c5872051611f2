// The spectrum tab against a recording module: signal names, run control, averaging, automatic rate,
// saved settings, and what its waves draw and publish from the module's spectra.
#include "ZoomFFTFixture.hpp"
#include "client/QOAPIException.hpp"
#include "figure/SVGWaveZoomFFT.hpp"
#include "figure/ZoomFFTRate.hpp"
#include "figure/ZoomFFTSignal.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "plot/SVGCursor.hpp"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor::test {
namespace {

// Waves are taken by their place in the plot; at() throws if there are fewer. The cast is
// unchecked and relies on this figure's plot holding zoom FFT waves.
impl::SVGWaveZoomFFT& waveOf(ZoomFFTFixture& f, std::size_t index) {
    return static_cast<impl::SVGWaveZoomFFT&>(*f.plot().getWaves().at(index));
}

// A name is built as "zoomFFT", then "Pwr" for power, "BWN" for density, then the display. The
// unit follows the same flags: power squares it, and density divides by the root of Hz, or by Hz
// itself when power is on as well, so display 3 with both flags reads Hz²/Hz.
TEST(ZoomFFTSignalTest, NamesCarryTheInputAndTheDisplayAndReadBack) {
    struct Case {
        ZoomFFTSignal signal;
        const char* name;
        const char* unit;
    };
    const Case cases[] = {
        {{false, false, 0}, "zoomFFTXY", "V"},
        {{true, false, 1}, "zoomFFTPwrR", "V\u00b2"},
        {{false, true, 2}, "zoomFFTBWNTheta", "rad/\u221aHz"},
        {{true, true, 3}, "zoomFFTPwrBWNFreq", "Hz\u00b2/Hz"},
        {{false, false, 7}, "zoomFFTdf", "Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.signal.name(), c.name);
        EXPECT_EQ(c.signal.unit(), c.unit);
        // The display number is not compared by itself; the name built again from what was read
        // covers it.
        const ZoomFFTSignal back = ZoomFFTSignal::fromName(c.name);
        EXPECT_EQ(back.power, c.signal.power);
        EXPECT_EQ(back.density, c.signal.density);
        EXPECT_EQ(back.name(), c.name);
    }
    // A name without the prefix is no error: it reads as the plain XY display with both flags off.
    EXPECT_EQ(ZoomFFTSignal::fromName("x").name(), "zoomFFTXY");
}

// The first row lies between the limits and checks the formula itself: 4 / (2π · 1e-3) is about
// 636.6, times 2^(40/6), about 101.6, gives roughly 64677. The other rows check the limits: 1 at
// the bottom, 400000 at the top, or 100000 with rq set. A time constant that is zero, negative or
// not a number takes the top rate instead of failing.
TEST(ZoomFFTRateTest, TheAutomaticRateSamplesTheFilterWithinTheFamilysLimits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        int64_t order;
        double timeConstant;
        bool rq;
        double rate;
    };
    const Case cases[] = {
        {"first order, 1 ms", 1, 1e-3, false, 4.0 / (2.0 * M_PI * 1e-3) * std::exp2(40.0 / 6.0)},
        {"above the top", 4, 1e-6, false, 400000.0},
        {"above the RQ top", 4, 1e-6, true, 100000.0},
        {"below the bottom", 8, 500.0, false, 1.0},
        {"no time constant", 3, 0.0, false, 400000.0},
        {"a negative one", 3, -1.0, true, 100000.0},
        {"not a number", 3, nan, false, 400000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double rate = automaticDemodRate(c.order, c.timeConstant, c.rq);
        // The tolerance is relative, because the expected rates span from 1 to 400000.
        EXPECT_NEAR(rate, c.rate, 1e-6 * c.rate);
    }
    // Order 8 is accepted in the table above, while 9 throws, even with a usable time constant.
    EXPECT_THROW(automaticDemodRate(9, 1e-3, false), QOException);
}

// Follows one run from set-up to its end. The steps build on each other: the single run is
// requested while the endless one is going, and the end of the run is seen only after the module
// has stopped and its result path has been written.
TEST(ZoomFFTFigureTest, TheDemodulatorListBecomesTheSignalsAndTheRunsSubscriptions) {
    ZoomFFTFixture f;
    EXPECT_TRUE(f.module().threadRunning);
    EXPECT_EQ(f.module().texts.at("/module/t5zfft/zoomFFT/device"), "dev1001");
    // The empty entry between the commas is skipped, so two signals come out, and the second
    // belongs to demodulator 2.
    f.write(f.local("demodulator"), std::string("0,,2"));
    ASSERT_EQ(f.plot().getSignals().size(), 2u);
    EXPECT_EQ(f.plot().getSignals()[1].pair.toString(), "/module/t5zfft/zoomFFT/dev1001/demods/2/sample.zoomFFTXY");

    f.write(f.local("run"), int64_t{1});
    EXPECT_TRUE(f.figure->isRunning());
    // One subscription per listed demodulator, in the order of the list.
    EXPECT_EQ(f.module().subscribed,
              (std::vector<std::string>{"/dev1001/demods/0/sample", "/dev1001/demods/2/sample"}));
    EXPECT_EQ(f.module().numbers.at("/module/t5zfft/zoomFFT/endless"), 1.0);

    // Single while running: run goes, the run continues once.
    f.write(f.local("single"), int64_t{1});
    EXPECT_FALSE(f.session.subscription.getInt(f.local("run")));
    EXPECT_EQ(f.module().numbers.at("/module/t5zfft/zoomFFT/endless"), 0.0);
    // The count is still one after both writes: single cleared the endless flag of the run under
    // way and did not start the module a second time.
    EXPECT_EQ(f.module().runs, 1);

    // The module ends the single run: the figure stops and drops its subscriptions.
    f.module().running = false;
    f.module().putSpectrum(0, {1.0, 2.0}, 10);
    // Written after the module has stopped and its spectrum is in place, so that whoever reacts to
    // this path finds both.
    f.session.subscription.set("/module/t5zfft/zoomFFT/dev1001/demods/0/sample", std::string());
    for (int i = 0; i < 3; ++i) {
        f.session.pass();
    }
    EXPECT_FALSE(f.figure->isRunning());
    EXPECT_FALSE(f.session.subscription.getInt(f.local("single")));
    ASSERT_FALSE(f.module().unsubscribed.empty());
    // The wildcard drops the subscriptions of both demodulators in one call.
    EXPECT_EQ(f.module().unsubscribed.back(), "*");
}

// The session gets no modules, and the refusal comes from the figure's constructor, so no
// half-made figure is left to register or initialise.
TEST(ZoomFFTFigureTest, ASessionWithoutModulesRefusesTheFigure) {
    FigureSession bare("t5zfft", nullptr, "dev1001");
    EXPECT_THROW(impl::HTMLFigureZoomFFT("t5zfft", "string", "t5", bare.session.context.page,
                                         bare.session.context.instrument),
                 QOAPIException);
}

TEST(ZoomFFTFigureTest, ModesAboveOneClearCompensationAndModesBeyondZeroClearAbsolute) {
    ZoomFFTFixture f;
    f.write(f.local("compensation"), int64_t{1});
    f.write("/module/t5zfft/zoomFFT/absolute", int64_t{1});
    // One write of the mode has to clear both flags: 2 is above one, which rules out compensation,
    // and beyond zero, which rules out absolute frequencies.
    f.write("/module/t5zfft/zoomFFT/mode", int64_t{2});
    EXPECT_FALSE(f.session.subscription.getInt(f.local("compensation")));
    EXPECT_FALSE(f.session.subscription.getInt("/module/t5zfft/zoomFFT/absolute"));
    EXPECT_EQ(f.plot().getSignals().at(0).pair.signal, "zoomFFTTheta");
    // Locked: a later write is taken back.
    f.write(f.local("compensation"), int64_t{1});
    EXPECT_FALSE(f.session.subscription.getInt(f.local("compensation")));

    f.write(f.local("power"), int64_t{1});
    f.write(f.local("spectraldensity"), int64_t{1});
    // Power and density were switched on in mode 2 and are still on after the change of mode, so
    // the name carries both parts before the R of mode 1. The y axis must learn of power too,
    // which the next check but one covers.
    f.write("/module/t5zfft/zoomFFT/mode", int64_t{1});
    EXPECT_EQ(f.plot().getSignals().at(0).pair.signal, "zoomFFTPwrBWNR");
    EXPECT_TRUE(f.plot().getYLimit().powerCalculation);
}

// While the filter is off the weight's path shows 1, and the user's 25 is kept aside until the
// filter is on again. A change here must not let that 1 overwrite the kept value, or the second
// switching on would bring back 1.
TEST(ZoomFFTFigureTest, TheAveragingFilterParksTheUsersWeight) {
    ZoomFFTFixture f;
    f.write(f.local("avgfilter"), int64_t{1});
    f.write(f.local("filterweight"), int64_t{25});
    f.write(f.local("avgfilter"), int64_t{0});
    EXPECT_EQ(f.session.subscription.getInt(f.local("filterweight")), 1);
    f.write(f.local("avgfilter"), int64_t{1});
    EXPECT_EQ(f.session.subscription.getInt(f.local("filterweight")), 25);
    // A value other than 0 and 1 must not count as switching off: the weight stays 25 instead of
    // falling to 1.
    f.write(f.local("avgfilter"), int64_t{7});
    EXPECT_EQ(f.session.subscription.getInt(f.local("filterweight")), 25);
}

TEST(ZoomFFTFigureTest, TheAutomaticRateWritesTheFirstDemodulatorsRateAndResets) {
    ZoomFFTFixture f;
    f.write(f.local("demodulator"), std::string("1"));
    f.write("/dev1001/demods/1/order", int64_t{4});
    f.write("/dev1001/demods/1/timeconstant", 1e-6);
    // Order and time constant are written first because the rate is computed from them on this
    // write. Order 4 with 1e-6 lies above the top, hence 400000. The flag acts as a button and
    // goes back to 0 by itself.
    f.write(f.local("rateauto"), int64_t{1});
    EXPECT_EQ(f.session.subscription.getDouble("/dev1001/demods/1/rate"), 400000.0);
    EXPECT_FALSE(f.session.subscription.getInt(f.local("rateauto")));
}

// The span is the first selected demodulator's rate: what the user types reaches the instrument within the
// family's limits, and what the instrument has shows.
TEST(ZoomFFTFigureTest, TheSpanSetsAndShowsTheFirstDemodulatorsRate) {
    ZoomFFTFixture f;
    f.write(f.local("demodulator"), std::string("1,2"));
    const struct {
        double typed;
        double rate;
    } cases[] = {{13000.0, 13000.0}, {1e9, 400000.0}, {0.25, 1.0}, {2500.0, 2500.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        f.write(f.local("span"), c.typed);
        EXPECT_EQ(f.session.subscription.getDouble("/dev1001/demods/1/rate"), c.rate);
        // The span shows the rate that was set, not the number typed: 1e9 comes back as 400000 and
        // 0.25 as 1.
        EXPECT_EQ(f.session.subscription.getDouble(f.local("span")), c.rate);
    }
    // Demodulator 2 is selected as well, but the span drives only the first in the list.
    EXPECT_NE(f.session.subscription.getDouble("/dev1001/demods/2/rate"), 2500.0);

    // A rate set on the instrument, beyond what the tab would set, shows as it is and stays.
    f.reportDouble("/dev1001/demods/1/rate", 800000.0);
    EXPECT_EQ(f.session.subscription.getDouble(f.local("span")), 800000.0);
    EXPECT_EQ(f.session.subscription.getDouble("/dev1001/demods/1/rate"), 800000.0);

    // The rate is reported while demodulator 3 is not selected; selecting it must then bring the
    // span to 7000 without a new report.
    f.reportDouble("/dev1001/demods/3/rate", 7000.0);
    f.write(f.local("demodulator"), std::string("3"));
    EXPECT_EQ(f.session.subscription.getDouble(f.local("span")), 7000.0);
}

// The rows share one figure and their order matters: the three refused names expect the name
// accepted in the first row. A refused name yields one message and the path goes back to the last
// good name, yet the save still goes ahead under that name.
TEST(ZoomFFTFigureTest, SaveWritesUnderTheLastNameTypedThatIsOnePlainName) {
    ZoomFFTFixture f;
    const struct {
        const char* typed;
        const char* savedAs;
        std::vector<std::string> told;
    } cases[] = {
        {"line scan, 25 °C", "line scan, 25 °C", {}},
        {"line/scan", "line scan, 25 °C",
         {"The file name \"line/scan\" may not hold \"/\" or \"\\\": it names one file in its folder."}},
        {"..", "line scan, 25 °C", {"The file name \"..\" may not be \".\" or \"..\"."}},
        {"", "line scan, 25 °C", {"The file name \"\" may not be empty or blank."}},
        {"Größe", "Größe", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Messages and saved names are cleared for each row, so that the checks below see this
        // row's alone.
        f.session.userMessages.clear();
        f.module().savedAs.clear();
        f.write(f.local("filename"), std::string(c.typed));
        f.write(f.local("save"), int64_t{1});
        EXPECT_EQ(f.module().savedAs, std::vector<std::string>{c.savedAs});
        EXPECT_EQ(f.session.subscription.getString(f.local("filename")), c.savedAs);
        EXPECT_EQ(f.session.userMessages, c.told);
        EXPECT_FALSE(f.session.subscription.getInt(f.local("save")));
    }
}

// The settings are chosen to be allowed together: mode 1 still permits compensation, whereas a
// higher mode would clear it and the round trip would not show whether it was saved.
TEST(ZoomFFTFigureTest, SettingsComeBackFromASave) {
    ZoomFFTFixture f;
    f.write("/module/t5zfft/zoomFFT/bit", int64_t{14});
    f.write("/module/t5zfft/zoomFFT/mode", int64_t{1});
    f.write("/module/t5zfft/zoomFFT/overlap", 0.5);
    f.write(f.local("avgfilter"), int64_t{1});
    f.write(f.local("filterweight"), int64_t{12});
    f.write(f.local("compensation"), int64_t{1});
    f.write(f.local("demodulator"), std::string("1,3"));
    f.write(f.local("power"), int64_t{1});
    boost::property_tree::ptree saved;
    f.figure->save(saved);
    EXPECT_EQ(saved.get<std::string>("figureName"), "ZoomFFT");
    // The user's weight is saved under a key of its own.
    EXPECT_EQ(saved.get<int64_t>("userdefinedfilterweight"), 12);

    ZoomFFTFixture other;
    // The second figure is running when the settings arrive, to show that loading ends the run.
    other.write(other.local("run"), int64_t{1});
    other.figure->load(saved, 5);
    for (int i = 0; i < 3; ++i) {
        other.session.pass();
    }
    auto& paths = other.session.subscription;
    EXPECT_FALSE(other.figure->isRunning());
    EXPECT_EQ(paths.getInt("/module/t5zfft/zoomFFT/bit"), 14);
    EXPECT_EQ(paths.getInt("/module/t5zfft/zoomFFT/mode"), 1);
    EXPECT_EQ(paths.getDouble("/module/t5zfft/zoomFFT/overlap"), 0.5);
    EXPECT_EQ(paths.getInt(other.local("avgfilter")), 1);
    EXPECT_EQ(paths.getInt(other.local("filterweight")), 12);
    EXPECT_TRUE(paths.getInt(other.local("compensation")));
    EXPECT_EQ(paths.getString(other.local("demodulator")), "1,3");
    EXPECT_EQ(other.plot().getSignals().size(), 2u);
    // The name shows mode and power together: R comes from mode 1 and "Pwr" from the loaded power
    // flag.
    EXPECT_EQ(other.plot().getSignals().at(0).pair.signal, "zoomFFTPwrR");

    // An empty node keeps every setting.
    other.figure->load(boost::property_tree::ptree(), 5);
    other.session.pass();
    EXPECT_EQ(paths.getString(other.local("demodulator")), "1,3");
}

TEST(ZoomFFTWaveTest, TheNewestSpectrumIsDrawnAndItsHeaderPublished) {
    ZoomFFTFixture f;
    EXPECT_EQ(f.session.subscription.getDouble(f.local("rate")), 0.0);
    f.module().putSpectrum(0, {1e-3, 1e-2, 1e-1, 1e-2}, 100);
    // The spectrum was put straight into the module, so the wave is marked by hand; otherwise the
    // render might find nothing to redraw.
    waveOf(f, 0).markChanged();
    const std::string answer = f.render();
    EXPECT_NE(answer.find("image/png"), std::string::npos) << answer.substr(0, 3000);
    EXPECT_EQ(f.session.subscription.getDouble(f.local("rate")), 1000.0);
    EXPECT_EQ(f.session.subscription.getDouble(f.local("center")), 100e3);
    EXPECT_EQ(f.session.subscription.getDouble(f.local("aliasingreject")), 42.0);
    // The frequency axis follows the span of the spectrum.
    EXPECT_EQ(f.plot().getXLimit().pMin, 0.0);
    // Four values lie at 0, 1, 2 and 3 on the frequency axis, so the axis ends at 3.
    EXPECT_EQ(f.plot().getXLimit().pMax, 3.0);
}

TEST(ZoomFFTWaveTest, AveragesCountSpectraNotRendersAndRestartWithANewLength) {
    ZoomFFTFixture f;
    // Weight 3: each new spectrum counts one half.
    f.write(f.local("avgfilter"), int64_t{1});
    f.write(f.local("filterweight"), int64_t{3});
    auto& processor = waveOf(f, 0).getProcessor();
    // Marks the wave, renders, and returns the values the wave now holds. Each call forces a
    // redraw, which is what lets the test tell a redraw from a new spectrum.
    const auto shown = [&] {
        waveOf(f, 0).markChanged();
        f.render();
        std::vector<SampleElement<double, double>> points;
        processor.pyramid.raw().copyPoints(0.0, 10.0, points, false);
        std::vector<double> values;
        for (const auto& point : points) {
            values.push_back(point.y);
        }
        return values;
    };
    f.module().putSpectrum(0, {1.0, 1.0, 1.0}, 100);
    EXPECT_EQ(shown(), (std::vector<double>{1.0, 1.0, 1.0}));
    f.module().putSpectrum(0, {3.0, 3.0, 3.0}, 200);
    // Half of the old average and half of the new spectrum: (1 + 3) / 2 = 2. If the redraw below
    // counted the spectrum again, it would give 2.5.
    EXPECT_EQ(shown(), (std::vector<double>{2.0, 2.0, 2.0}));
    // A cursor or an axis redraws: the same spectrum does not count again.
    EXPECT_EQ(shown(), (std::vector<double>{2.0, 2.0, 2.0}));
    // Another length starts the average again.
    f.module().putSpectrum(0, {5.0, 5.0, 5.0, 5.0}, 300);
    // Values of different lengths cannot be averaged point by point, so the 5s appear unmixed.
    EXPECT_EQ(shown(), (std::vector<double>{5.0, 5.0, 5.0, 5.0}));

    // Weights 0 and 1 average nothing.
    for (const int64_t weight : {int64_t{0}, int64_t{1}}) {
        SCOPED_TRACE(weight);
        f.write(f.local("filterweight"), weight);
        // The last argument differs for each weight, 400 and then 401, so the second round brings
        // a new spectrum as well. Were the first round averaged with the 5s before it, the result
        // would not be 7.
        f.module().putSpectrum(0, {7.0, 7.0, 7.0, 7.0}, 400 + static_cast<uint64_t>(weight));
        EXPECT_EQ(shown(), (std::vector<double>{7.0, 7.0, 7.0, 7.0}));
        EXPECT_FALSE(processor.averager.enabled());
    }
}

TEST(ZoomFFTWaveTest, ValuesWithoutAPixelAreSkippedAndCompensationDividesByTheFilter) {
    ZoomFFTFixture f;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Values a logarithmic axis cannot take, and ones whose rows lie far beyond any pixel.
    f.module().putSpectrum(0, {0.0, -1.0, nan, inf, 1e300, 1e-300, 1e-3}, 100);
    waveOf(f, 0).markChanged();
    EXPECT_NO_THROW(f.render());

    f.write(f.local("compensation"), int64_t{1});
    // Each value is divided by the filter's value at the same place: 1 / 0.5 = 2 and 1 / 0.25 = 4.
    f.module().putSpectrum(0, {1.0, 1.0}, 200, {0.5, 0.25});
    waveOf(f, 0).markChanged();
    f.render();
    std::vector<SampleElement<double, double>> points;
    waveOf(f, 0).getProcessor().pyramid.raw().copyPoints(0.0, 2.0, points, false);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].y, 2.0);
    EXPECT_EQ(points[1].y, 4.0);
}

// A Save writes the spectrum as measured, with the filter beside it; the export holds what the plot shows and
// names the compensation, so that the two are read alike.
TEST(ZoomFFTWaveTest, TheExportSaysWhenItsValuesAreDividedByTheFilter) {
    struct Case {
        int64_t compensation;
        bool named;
        std::vector<double> values;
    };
    // The same spectrum and filter serve both cases: without compensation the export holds 1 and
    // 0.5, with it 1 / 0.5 = 2 and 0.5 / 0.25 = 2. These are exact in binary, so the values can be
    // compared without a tolerance.
    for (const Case& c : {Case{0, false, {1.0, 0.5}}, Case{1, true, {2.0, 2.0}}}) {
        SCOPED_TRACE(c.compensation);
        ZoomFFTFixture f;
        f.write(f.local("compensation"), c.compensation);
        f.module().putSpectrum(0, {1.0, 0.5}, 100, {0.5, 0.25});
        waveOf(f, 0).markChanged();
        f.render();
        const std::string name = waveOf(f, 0).getExportName();
        EXPECT_EQ(name.find("filter compensated") != std::string::npos, c.named) << name;
        std::ostringstream out;
        waveOf(f, 0).exportData(out);
        std::istringstream rows(out.str());
        std::vector<double> values;
        for (std::string line; std::getline(rows, line);) {
            // Any of the usual delimiters is accepted, so the test does not depend on the
            // session's setting. Lines without one are passed over; in the rest, stod reads the
            // number after the first delimiter and throws if there is none.
            const std::size_t delimiter = line.find_first_of(";,\t");
            if (delimiter != std::string::npos) {
                values.push_back(std::stod(line.substr(delimiter + 1)));
            }
        }
        EXPECT_EQ(values, c.values) << out.str();
    }
}

// Both x cursors start at the left end of the frequency axis; once the spectra move the axis past that
// value, a cursor nobody placed shows inside the window (a third and two thirds), as every plot's does.
TEST(ZoomFFTPlotTest, TheXCursorsStartAtTheLeftEndAndUnplacedOnesFollowTheSpanIntoTheWindow) {
    ZoomFFTFixture f;
    f.plot().markChanged();
    f.render();
    for (const int pair : {0, 1}) {
        SCOPED_TRACE(pair);
        EXPECT_EQ(f.session.subscription.getDouble("/local/t5zfftp0/cursor/vert/" + std::to_string(pair)),
                  -1000.0);
        EXPECT_EQ(f.plot().getVCursor(pair).getValue(), -1000.0);
        // The value -1000 is the axis's left end here, so the cursor is drawn at pixel 0.
        EXPECT_EQ(f.plot().getVCursor(pair).getShownPos(), 0);
    }

    f.module().putSpectrum(0, {1e-3, 1e-2, 1e-1, 1e-2}, 100);
    waveOf(f, 0).markChanged();
    f.render();
    // The first render draws the spectrum and moves the axis; the plot is then marked and rendered
    // again so that the cursors are shown against the new limits.
    f.plot().markChanged();
    f.render();
    EXPECT_EQ(f.plot().getXLimit().pMin, 0.0);
    // On an axis from 0 to 3 a third is 1 and two thirds are 2; the tolerance leaves room for
    // rounding to whole pixels.
    EXPECT_NEAR(f.plot().getVCursor(0).getValue(), 1.0, 0.05);
    EXPECT_NEAR(f.plot().getVCursor(1).getValue(), 2.0, 0.05);
}

// Absolute frequencies move both cursors by the center, from where they stand.
TEST(ZoomFFTPlotTest, AbsoluteFrequenciesShiftTheStartedCursorsByTheCenter) {
    ZoomFFTFixture f;
    // The center is set before absolute is switched on, because the shift uses the center known at
    // that moment: -1000 + 100000 = 99000 for both cursors.
    f.write(f.local("center"), 100e3);
    f.write("/module/t5zfft/zoomFFT/absolute", int64_t{1});
    for (const int pair : {0, 1}) {
        SCOPED_TRACE(pair);
        EXPECT_EQ(f.session.subscription.getDouble("/local/t5zfftp0/cursor/vert/" + std::to_string(pair)),
                  100e3 - 1000.0);
    }
}

}  // namespace
}  // namespace kelvor::test
