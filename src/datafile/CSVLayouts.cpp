/*
 * Defines how each kind of node value becomes CSV text: a header line, the data lines of one
 * element and a description of the columns. These are separate specialisations per type with
 * nothing to tie them together, so a cell added to rows needs its place in header too, and in the
 * description where that lists columns. Both header and rows append cells to a CSVLine and close
 * each line with end, and rows returns the number of lines it ended. The bool argument matters to
 * the scope wave alone, where it picks one of two column sets.
 */
#include "datafile/CSVLayouts.hpp"

#include <cstring>

#include "base/Logging.hpp"

namespace kelvor {

namespace {

// Given with the frequency cells of the impedance and demod samples; the other doubles, the
// frequency of qoPwaWave among them, are written without a digit count.
constexpr int kFrequencyDigits = 14;
// Each column is given as label, value type and field name, with "-" instead of a name for the
// chunk and for plain values.
const CSVColumn kChunk{"chunk", "uint64", "-"};
const CSVColumn kTimestamp{"timestamp", "uint64", "ts"};

// Ends the line as well, so one call has to hold the whole header.
void names(CSVLine& line, std::initializer_list<const char*> cells) {
    for (const char* cell : cells) {
        line.raw(cell);
    }
    line.end();
}

// Writes one line per named signal: chunk, timestamp, number of values, name, then the values. A
// signal "r" with 3 values in chunk 2 at timestamp 100 gives the cells 2, 100, 3, r and the three
// values. A signal without values still gets its line, with size 0, so the size of the map is the
// number of lines written.
template <typename Signals>
uint64_t signalLines(CSVLine& line, uint64_t chunk, uint64_t timestamp, const Signals& signals) {
    for (const auto& [name, values] : signals) {
        line.cell(chunk).cell(timestamp).cell(static_cast<uint64_t>(values.size())).text(name);
        for (const auto& value : values) {
            line.cell(value);
        }
        line.end();
    }
    return signals.size();
}

// Pads the header to the width of a data line: for 3 points it has four names and three empty
// cells, seven in all, just as a signal line with 3 values has.
void waveHeader(CSVLine& line, uint64_t points) {
    line.raw("chunk").raw("timestamp").raw("size").raw("fieldname");
    for (uint64_t i = 0; i < points; ++i) {
        line.empty();
    }
    line.end();
}

// The first signal in the map's order sets the width for the header. Other signals may differ in
// length; the size cell of each line tells its own. An empty map gives 0, which leaves the four
// names only.
uint64_t pointsOf(const DoubleSignalMap& signals) {
    return signals.empty() ? 0 : signals.begin()->second.size();
}

// Reads the bytes as values of V in the machine's own byte order and writes their number before
// them. The division drops a tail too short for a whole value: 10 bytes read as uint32_t give a
// size of 2 and two values, and the last 2 bytes are left out.
template <typename V>
void valueCells(CSVLine& line, const std::vector<uint8_t>& bytes) {
    const uint64_t n = bytes.size() / sizeof(V);
    line.cell(n);
    for (uint64_t i = 0; i < n; ++i) {
        V value;
        // Copied rather than read through a cast pointer, since the bytes need not be aligned for
        // V and such a read would be undefined.
        std::memcpy(&value, bytes.data() + i * sizeof(V), sizeof(V));
        // Widening to double or uint64_t loses nothing for the element types used here and needs
        // just two forms of cell.
        if constexpr (std::is_floating_point_v<V>) {
            line.cell(static_cast<double>(value));
        } else {
            line.cell(static_cast<uint64_t>(value));
        }
    }
}

// Looks at the two low bits only: 0 means samples in data16, 1 samples in data32, while 2 and 3
// are logged and refused. A format of 4 passes, as 4 & 3 is 0; a format of 6 does not, as 6 & 3 is
// 2.
bool knownScopeFormat(const qoScopeWave& wave) {
    if ((wave.sampleFormat & 3) <= 1) {
        return true;
    }
    QO_LOG(logging::error) << "Unknown scope sample format in CSVFile.";
    return false;
}

}  // namespace

// Defines the two constants of one layout as explicit specialisations. A type with a comma in its
// name would need an alias first, since the macro would take the comma as the start of its next
// argument.
#define KELVOR_CSV_VALUES(T, last, headerCount)   \
    template <>                                   \
    const bool CSVLayout<T>::useLastValue = last; \
    template <>                                   \
    const uint64_t CSVLayout<T>::headerLines = headerCount;

// The second argument is true for the plain values alone, CoreDouble, uint64_t, CoreInteger and
// std::string; samples, records and waves have false.
KELVOR_CSV_VALUES(CoreCounterSample, false, 1)
KELVOR_CSV_VALUES(CoreImpedanceSample, false, 1)
KELVOR_CSV_VALUES(CoreVectorData, false, 1)
KELVOR_CSV_VALUES(CoreAsyncReply, false, 1)
KELVOR_CSV_VALUES(CoreAdvisorWave, false, 1)
KELVOR_CSV_VALUES(CoreSpectrumWave, false, 1)
KELVOR_CSV_VALUES(CoreSweeperWave, false, 1)
KELVOR_CSV_VALUES(qoWaveProperty, false, 1)
KELVOR_CSV_VALUES(qoTreeChanged, false, 1)
KELVOR_CSV_VALUES(qoScopeWave, false, 1)
KELVOR_CSV_VALUES(qoPwaWave, false, 1)
KELVOR_CSV_VALUES(CoreDouble, true, 1)
KELVOR_CSV_VALUES(qoDioSample, false, 1)
KELVOR_CSV_VALUES(qoAuxInSample, false, 1)
KELVOR_CSV_VALUES(qoDemodSample, false, 1)
KELVOR_CSV_VALUES(uint64_t, true, 1)
KELVOR_CSV_VALUES(CoreInteger, true, 1)
KELVOR_CSV_VALUES(std::string, true, 2)
#undef KELVOR_CSV_VALUES

// ---- instrument samples

template <>
void CSVLayout<CoreCounterSample>::header(CSVLine& line, const CoreCounterSample&, bool) {
    names(line, {"chunk", "timestamp", "counter", "id"});
}
template <>
uint64_t CSVLayout<CoreCounterSample>::rows(CSVLine& line, uint64_t chunk, const CoreCounterSample& s, bool) {
    line.cell(chunk).cell(s.timestamp).cell(s.counter).cell(s.id).end();
    return 1;
}
template <>
const CSVDescription& CSVLayout<CoreCounterSample>::description(bool) {
    // Made on the first call and kept until the program ends, so the returned reference stays
    // valid. The other descriptions work the same way.
    static const CSVDescription d{
        "counter sample", {kChunk, kTimestamp, {"counter", "int32", "counter"}, {"id", "uint16", "id"}}};
    return d;
}

template <>
void CSVLayout<CoreImpedanceSample>::header(CSVLine& line, const CoreImpedanceSample&, bool) {
    names(line, {"chunk", "timestamp", "realz", "imagz", "freq", "phase", "flags", "trigger", "param0",
                 "param1", "drive", "bias"});
}
template <>
uint64_t CSVLayout<CoreImpedanceSample>::rows(CSVLine& line, uint64_t chunk, const CoreImpedanceSample& s,
                                              bool) {
    line.cell(chunk)
        .cell(s.timestamp)
        .cell(s.realz)
        .cell(s.imagz)
        .cell(s.frequency, kFrequencyDigits)
        .cell(s.phase);
    // Continues the same line: it stays open until end, so splitting the chain into two statements
    // does not split the row.
    line.cell(s.flags).cell(s.trigger).cell(s.param0).cell(s.param1).cell(s.drive).cell(s.bias).end();
    return 1;
}
template <>
const CSVDescription& CSVLayout<CoreImpedanceSample>::description(bool) {
    static const CSVDescription d{"impedance sample",
                                  {kChunk,
                                   kTimestamp,
                                   {"in-phase value", "double", "realz"},
                                   {"out-of-phase value", "double", "imagz"},
                                   {"frequency", "double", "freq"},
                                   {"oscillator phase", "double", "phase"},
                                   {"flags", "uint32", "flags"},
                                   {"trigger", "uint32", "trigger"},
                                   {"parameter 1", "double", "param0"},
                                   {"parameter 2", "double", "param1"},
                                   {"drive", "double", "drive"},
                                   {"bias", "double", "bias"}}};
    return d;
}

template <>
void CSVLayout<qoDemodSample>::header(CSVLine& line, const qoDemodSample&, bool) {
    names(line, {"chunk", "timestamp", "x", "y", "freq", "phase", "dio", "trigger", "auxin0", "auxin1"});
}
template <>
uint64_t CSVLayout<qoDemodSample>::rows(CSVLine& line, uint64_t chunk, const qoDemodSample& s, bool) {
    line.cell(chunk).cell(s.timestamp).cell(s.x).cell(s.y).cell(s.frequency, kFrequencyDigits).cell(s.phase);
    // The cell headed "dio" is filled from bits, and the description uses that field name; header
    // words and field names need not agree, only their order counts.
    line.cell(s.bits).cell(s.trigger).cell(s.auxin0).cell(s.auxin1).end();
    return 1;
}
template <>
const CSVDescription& CSVLayout<qoDemodSample>::description(bool) {
    static const CSVDescription d{"demod sample",
                                  {kChunk,
                                   kTimestamp,
                                   {"in-phase value", "double", "x"},
                                   {"out-of-phase value", "double", "y"},
                                   {"frequency", "double", "freq"},
                                   {"oscillator phase", "double", "phase"},
                                   {"digital", "uint32", "bits"},
                                   {"trigger", "uint32", "trigger"},
                                   {"aux input 1", "double", "auxin0"},
                                   {"aux input 2", "double", "auxin1"}}};
    return d;
}

template <>
void CSVLayout<qoAuxInSample>::header(CSVLine& line, const qoAuxInSample&, bool) {
    names(line, {"chunk", "timestamp", "ch0", "ch1"});
}
template <>
uint64_t CSVLayout<qoAuxInSample>::rows(CSVLine& line, uint64_t chunk, const qoAuxInSample& s, bool) {
    line.cell(chunk).cell(s.timestamp).cell(s.ch0).cell(s.ch1).end();
    return 1;
}
template <>
const CSVDescription& CSVLayout<qoAuxInSample>::description(bool) {
    // The labels count the inputs from 1 while the fields count from 0, so "aux input 1" is ch0.
    static const CSVDescription d{
        "qoAuxInSample",
        {kChunk, kTimestamp, {"aux input 1", "double", "ch0"}, {"aux input 2", "double", "ch1"}}};
    return d;
}

template <>
void CSVLayout<qoDioSample>::header(CSVLine& line, const qoDioSample&, bool) {
    names(line, {"chunk", "timestamp", "bits"});
}
template <>
uint64_t CSVLayout<qoDioSample>::rows(CSVLine& line, uint64_t chunk, const qoDioSample& s, bool) {
    // The whole digital word goes into one cell; a reader of the file has to take the single bits
    // out of it.
    line.cell(chunk).cell(s.timestamp).cell(s.bits).end();
    return 1;
}
template <>
const CSVDescription& CSVLayout<qoDioSample>::description(bool) {
    static const CSVDescription d{"qoDio sample", {kChunk, kTimestamp, {"value", "uint32", "bits"}}};
    return d;
}

template <>
void CSVLayout<CoreDouble>::header(CSVLine& line, const CoreDouble&, bool) {
    names(line, {"chunk", "timestamp", "value"});
}
template <>
uint64_t CSVLayout<CoreDouble>::rows(CSVLine& line, uint64_t chunk, const CoreDouble& s, bool) {
    line.cell(chunk).cell(s.timestamp).cell(s.value).end();
    return 1;
}
template <>
const CSVDescription& CSVLayout<CoreDouble>::description(bool) {
    static const CSVDescription d{"qoData CoreDouble", {kChunk, kTimestamp, {"double", "double", "-"}}};
    return d;
}

template <>
void CSVLayout<CoreInteger>::header(CSVLine& line, const CoreInteger&, bool) {
    names(line, {"chunk", "timestamp", "value"});
}
template <>
uint64_t CSVLayout<CoreInteger>::rows(CSVLine& line, uint64_t chunk, const CoreInteger& s, bool) {
    line.cell(chunk).cell(s.timestamp).cell(s.value).end();
    return 1;
}
template <>
const CSVDescription& CSVLayout<CoreInteger>::description(bool) {
    // Header words and cell order equal those of CoreDouble, so the value type given here, int64
    // instead of double, is what tells the two layouts apart.
    static const CSVDescription d{"qoData CoreInteger", {kChunk, kTimestamp, {"value", "int64", "-"}}};
    return d;
}

// A bare uint64_t carries no timestamp, so header, rows and description all leave that column out.
// The layout of std::string does the same.
template <>
void CSVLayout<uint64_t>::header(CSVLine& line, const uint64_t&, bool) {
    names(line, {"chunk", "value"});
}
template <>
uint64_t CSVLayout<uint64_t>::rows(CSVLine& line, uint64_t chunk, const uint64_t& s, bool) {
    line.cell(chunk).cell(s).end();
    return 1;
}
template <>
const CSVDescription& CSVLayout<uint64_t>::description(bool) {
    static const CSVDescription d{"qoData uint64_t", {kChunk, {"value", "uint64", "-"}}};
    return d;
}

template <>
void CSVLayout<std::string>::header(CSVLine& line, const std::string&, bool) {
    names(line, {"chunk", "value"});
}
template <>
uint64_t CSVLayout<std::string>::rows(CSVLine& line, uint64_t chunk, const std::string& s, bool) {
    // Strings that come from the data go through text, and words fixed in this code go through
    // raw; a new cell should keep to that split.
    line.cell(chunk).text(s).end();
    return 1;
}
template <>
const CSVDescription& CSVLayout<std::string>::description(bool) {
    static const CSVDescription d{"qoData string", {kChunk, {"string", "string", "-"}}};
    return d;
}

// ---- records

template <>
void CSVLayout<CoreAsyncReply>::header(CSVLine& line, const CoreAsyncReply&, bool) {
    names(line, {"chunk", "timestamp", "sampletimestamp", "command", "resultcode", "tag"});
}
template <>
uint64_t CSVLayout<CoreAsyncReply>::rows(CSVLine& line, uint64_t chunk, const CoreAsyncReply& s, bool) {
    line.cell(chunk).cell(s.timestamp).cell(s.sampletimestamp).cell(s.command);
    line.cell(static_cast<int32_t>(s.resultcode)).cell(s.tag).end();
    return 1;
}
template <>
const CSVDescription& CSVLayout<CoreAsyncReply>::description(bool) {
    static const CSVDescription d{"CoreAsyncReply",
                                  {kChunk,
                                   kTimestamp,
                                   {"sampletimestamp", "uint64", "samplets"},
                                   {"command", "uint32", "command"},
                                   {"resultcode", "uint32", "resultcode"},
                                   {"tag", "uint32", "tag"}}};
    return d;
}

// The word "vector" stands for however many element cells follow, so a row can be wider than the
// header: 4 elements make a row of seven cells under four names.
template <>
void CSVLayout<CoreVectorData>::header(CSVLine& line, const CoreVectorData&, bool) {
    names(line, {"chunk", "timestamp", "size", "vector"});
}
template <>
uint64_t CSVLayout<CoreVectorData>::rows(CSVLine& line, uint64_t chunk, const CoreVectorData& s, bool) {
    line.cell(chunk).cell(s.timestamp);
    // The element type decides how the same bytes are read: 0 as characters, 1 to 3 as unsigned
    // integers of 16, 32 and 64 bits, 4 as float, 5 as double and 6 as one string. Eight bytes
    // thus give 4 elements for type 1 but a single one for type 5. Each case writes the size cell
    // before its elements, since the header has "size" in third place.
    switch (s.elementType) {
        case 0:
            line.cell(static_cast<uint64_t>(s.data.size()));
            // Each byte becomes a text of one character and not a number, so the bytes of "abc"
            // give size 3 and three one-letter cells.
            for (uint8_t byte : s.data) {
                line.text(std::string_view(reinterpret_cast<const char*>(&byte), 1));
            }
            break;
        case 1:
            valueCells<uint16_t>(line, s.data);
            break;
        case 2:
            valueCells<uint32_t>(line, s.data);
            break;
        case 3:
            valueCells<uint64_t>(line, s.data);
            break;
        case 4:
            valueCells<float>(line, s.data);
            break;
        case 5:
            valueCells<double>(line, s.data);
            break;
        default:
            // A string counts as one element however long it is, so its size cell is 1. An empty
            // string and an element type outside 0 to 6 both give size 0 and one empty cell, which
            // keeps the row at the four cells of the header.
            if (s.elementType == 6 && !s.data.empty()) {
                line.cell(uint64_t{1})
                    .text(std::string_view(reinterpret_cast<const char*>(s.data.data()), s.data.size()));
            } else {
                line.cell(uint64_t{0}).empty();
            }
    }
    line.end();
    return 1;
}
template <>
const CSVDescription& CSVLayout<CoreVectorData>::description(bool) {
    // Made without a name or columns, as the number of cells depends on the data. The advisor,
    // spectrum, sweeper and qoPwaWave layouts return such a description too.
    static const CSVDescription d;
    return d;
}

template <>
void CSVLayout<qoWaveProperty>::header(CSVLine& line, const qoWaveProperty&, bool) {
    names(line, {"chunk", "timestamp", "id", "name", "status", "groupindex", "color"});
}
template <>
uint64_t CSVLayout<qoWaveProperty>::rows(CSVLine& line, uint64_t chunk, const qoWaveProperty& s, bool) {
    line.cell(chunk)
        .cell(s.timestamp)
        .cell(s.id)
        .text(s.name)
        .cell(s.status)
        .cell(s.groupindex)
        .cell(s.color)
        .end();
    return 1;
}
template <>
const CSVDescription& CSVLayout<qoWaveProperty>::description(bool) {
    static const CSVDescription d{"qoWavePropertye", {}};
    return d;
}

template <>
void CSVLayout<qoTreeChanged>::header(CSVLine& line, const qoTreeChanged&, bool) {
    names(line, {"chunk", "timestamp", "action", "name"});
}
template <>
uint64_t CSVLayout<qoTreeChanged>::rows(CSVLine& line, uint64_t chunk, const qoTreeChanged& s, bool) {
    line.cell(chunk).cell(s.timestamp).cell(s.action).text(s.name).end();
    return 1;
}
template <>
const CSVDescription& CSVLayout<qoTreeChanged>::description(bool) {
    static const CSVDescription d{
        "qoTreeChanged", {kChunk, kTimestamp, {"action", "uint32", "action"}, {"name", "string", "name"}}};
    return d;
}

// ---- waves

template <>
void CSVLayout<CoreAdvisorWave>::header(CSVLine& line, const CoreAdvisorWave& first, bool) {
    // The width follows the wave handed in: with 100 points in its first signal the header has 104
    // cells.
    waveHeader(line, pointsOf(first.signals));
}
template <>
uint64_t CSVLayout<CoreAdvisorWave>::rows(CSVLine& line, uint64_t chunk, const CoreAdvisorWave& w, bool) {
    // A wave gives as many lines as it has signals, and none when the map is empty, so a caller
    // must not count on one line per element.
    return signalLines(line, chunk, w.timestamp, w.signals);
}
template <>
const CSVDescription& CSVLayout<CoreAdvisorWave>::description(bool) {
    static const CSVDescription d;
    return d;
}

template <>
void CSVLayout<CoreSpectrumWave>::header(CSVLine& line, const CoreSpectrumWave& first, bool) {
    waveHeader(line, pointsOf(first.doubleSignals));
}
template <>
uint64_t CSVLayout<CoreSpectrumWave>::rows(CSVLine& line, uint64_t chunk, const CoreSpectrumWave& w, bool) {
    return signalLines(line, chunk, w.timestamp, w.doubleSignals);
}
template <>
const CSVDescription& CSVLayout<CoreSpectrumWave>::description(bool) {
    static const CSVDescription d;
    return d;
}

template <>
void CSVLayout<CoreSweeperWave>::header(CSVLine& line, const CoreSweeperWave& first, bool) {
    // The double signals alone set the width; with none of them the header consists of its four
    // names.
    waveHeader(line, pointsOf(first.doubleSignals));
}
template <>
uint64_t CSVLayout<CoreSweeperWave>::rows(CSVLine& line, uint64_t chunk, const CoreSweeperWave& w, bool) {
    // Both maps use the same line form, and the sum is the number of lines: 5 double and 2
    // unsigned signals give 7.
    return signalLines(line, chunk, w.timestamp, w.doubleSignals) +
           signalLines(line, chunk, w.timestamp, w.uintSignals);
}
template <>
const CSVDescription& CSVLayout<CoreSweeperWave>::description(bool) {
    static const CSVDescription d;
    return d;
}

// These names belong to the first of the five lines a wave gives, the one with its settings. The
// four bin lines after it have their own order, chunk, timestamp, number of bins and quantity,
// followed by the values, and so do not line up with these words.
template <>
void CSVLayout<qoPwaWave>::header(CSVLine& line, const qoPwaWave&, bool) {
    names(line, {"chunk", "timestamp", "samplecount", "frequency", "harmonic", "inputselect", "oscselect",
                 "mode", "type", "overflow", "commensurable"});
}
template <>
uint64_t CSVLayout<qoPwaWave>::rows(CSVLine& line, uint64_t chunk, const qoPwaWave& w, bool) {
    line.cell(chunk)
        .cell(w.timestamp)
        .cell(w.samplecount)
        .cell(w.frequency)
        .cell(w.harmonic)
        .cell(w.inputselect);
    line.cell(w.oscselect).cell(w.mode).cell(w.type).cell(w.overflow).cell(w.commensurable).end();
    // Turns the list of bins on its side: one line holds one quantity over all bins, with get
    // picking the member. With 2 bins the line for "x" has the cells chunk, timestamp, 2, x and
    // then the x of both bins.
    auto binLine = [&](const char* name, auto get) {
        line.cell(chunk).cell(w.timestamp).cell(static_cast<uint64_t>(w.bins.size())).raw(name);
        for (const qoPwaSample& bin : w.bins) {
            line.cell(get(bin));
        }
        line.end();
    };
    binLine("binphase", [](const qoPwaSample& b) { return b.binphase; });
    binLine("x", [](const qoPwaSample& b) { return b.x; });
    binLine("y", [](const qoPwaSample& b) { return b.y; });
    binLine("countbin", [](const qoPwaSample& b) { return b.countbin; });
    // One line of settings and four bin lines, which are written even when there are no bins. The
    // number is not derived, so it has to change along with the calls of binLine.
    return 5;
}
template <>
const CSVDescription& CSVLayout<qoPwaWave>::description(bool) {
    static const CSVDescription d;
    return d;
}

// The type flag picks between a short form, with the settings of one channel, and a full form with
// those of all four. Rows and description make the same choice, so one file has to be written with
// the same flag throughout for its columns to match.
template <>
void CSVLayout<qoScopeWave>::header(CSVLine& line, const qoScopeWave& first, bool typeFlag) {
    if (!typeFlag) {
        line.raw("chunk")
            .raw("timestamp")
            .raw("dt")
            .raw("scopechannel")
            .raw("triggerchannel")
            .raw("bwlimit")
            .raw("size");
        // One empty cell per sample after the seven names: 3 samples give a header of ten cells,
        // the same as a row with 3 samples.
        for (std::size_t i = 0; i < first.data16.size(); ++i) {
            line.empty();
        }
        line.end();
        return;
    }
    line.raw("chunk").raw("timestamp").raw("triggertimestamp").raw("dt").raw("channelenable");
    for (const char* group : {"channelinput_", "triggerenable", "triggerinput", "channelbwlimit_",
                              "channelmath_", "channelscaling_"}) {
        const std::string name = group;
        // A trailing underscore marks a group with one cell per channel, so "channelinput_" gives
        // channelinput_0 to channelinput_3, while triggerenable and triggerinput stay single. The
        // six entries thus make 4 * 4 + 2 = 18 cells.
        if (name.back() != '_') {
            line.raw(name);
            continue;
        }
        for (int channel = 0; channel < 4; ++channel) {
            line.raw(name + std::to_string(channel));
        }
    }
    for (const char* name : {"sequencenumber", "segmentnumber", "blocknumber", "totalsamples",
                             "datatransfermode", "blockmarker", "flags", "sampleFormat"}) {
        line.raw(name);
    }
    // An unknown format gets one empty cell in place of "size" and the samples, and the row does
    // the same, so both keep equal width.
    if (knownScopeFormat(first)) {
        line.raw("size");
        // Only 0 and 1 get past the check above, so a test for 0 is enough to choose between the
        // two sample lists.
        const std::size_t samples = (first.sampleFormat & 3) == 0 ? first.data16.size() : first.data32.size();
        for (std::size_t i = 0; i < samples; ++i) {
            line.empty();
        }
    } else {
        line.empty();
    }
    line.end();
}
template <>
uint64_t CSVLayout<qoScopeWave>::rows(CSVLine& line, uint64_t chunk, const qoScopeWave& w, bool typeFlag) {
    // Writes the number of samples first, as "size" comes before them in the header. The cast
    // sends both sample widths through the same signed form of cell.
    auto samples = [&line](const auto& values) {
        line.cell(static_cast<uint64_t>(values.size()));
        for (auto value : values) {
            line.cell(static_cast<int64_t>(value));
        }
    };
    if (!typeFlag) {
        // The channel cells of the short form come from entry 0 of the channel arrays, and the
        // cell headed "triggerchannel" is filled from triggerinput.
        line.cell(chunk).cell(w.timestamp).cell(w.dt).cell(w.channelinput[0]).cell(w.triggerinput);
        line.cell(w.channelbwlimit[0]);
        samples(w.data16);
        line.end();
        return 1;
    }
    // The enable flags of channels 0 to 3 as bits 0 to 3 of one cell, as the header has one cell for them.
    uint64_t enabled = 0;
    for (int channel = 0; channel < 4; ++channel) {
        // Any set flag counts as 1 before the shift, whatever its value: channels 0 and 2 enabled
        // give 1 + 4 = 5.
        enabled |= (w.channelenable[channel] ? 1u : 0u) << channel;
    }
    line.cell(chunk).cell(w.timestamp).cell(w.triggertimestamp).cell(w.dt).cell(enabled);
    // From here on the order has to follow the groups of the header: inputs, the two trigger
    // cells, bandwidth limits, math settings, scalings. The loops write an array to its end, while
    // the header names exactly four channels for each.
    for (uint8_t v : w.channelinput)
        line.cell(v);
    line.cell(w.triggerenable).cell(w.triggerinput);
    for (uint8_t v : w.channelbwlimit)
        line.cell(v);
    for (uint8_t v : w.channelmath)
        line.cell(v);
    for (float v : w.channelscaling)
        line.cell(static_cast<double>(v));
    line.cell(w.sequencenumber).cell(w.segmentnumber).cell(w.blocknumber).cell(w.totalsamples);
    line.cell(w.datatransfermode).cell(w.blockmarker).cell(w.flags).cell(w.sampleFormat);
    // Has to branch as the header does, or the cells would shift against the names. The check logs
    // on each call, so an unknown format is reported once for each such row.
    if (knownScopeFormat(w)) {
        if ((w.sampleFormat & 3) == 0) {
            samples(w.data16);
        } else {
            samples(w.data32);
        }
    } else {
        line.empty();
    }
    line.end();
    return 1;
}
template <>
const CSVDescription& CSVLayout<qoScopeWave>::description(bool typeFlag) {
    // The cells of a set type flag, in the order the rows write them; the samples are int16 or int32 by
    // the sample format, so int32 holds them all.
    static const CSVDescription typed{
        "qoScopeWave",
        {kChunk,
         kTimestamp,
         {"trigger time stamp", "uint64", "triggertimestamp"},
         {"time difference between samples", "double", "dt"},
         {"enable flags of channels 0 to 3 as bits 0 to 3", "uint8", "channelenable"},
         {"input of channel 0", "uint8", "channelinput_0"},
         {"input of channel 1", "uint8", "channelinput_1"},
         {"input of channel 2", "uint8", "channelinput_2"},
         {"input of channel 3", "uint8", "channelinput_3"},
         {"trigger enable", "uint8", "triggerenable"},
         {"trigger input", "uint8", "triggerinput"},
         {"bandwidth limit flag of channel 0", "uint8", "channelbwlimit_0"},
         {"bandwidth limit flag of channel 1", "uint8", "channelbwlimit_1"},
         {"bandwidth limit flag of channel 2", "uint8", "channelbwlimit_2"},
         {"bandwidth limit flag of channel 3", "uint8", "channelbwlimit_3"},
         {"math setting of channel 0", "uint8", "channelmath_0"},
         {"math setting of channel 1", "uint8", "channelmath_1"},
         {"math setting of channel 2", "uint8", "channelmath_2"},
         {"math setting of channel 3", "uint8", "channelmath_3"},
         {"scaling of channel 0", "float", "channelscaling_0"},
         {"scaling of channel 1", "float", "channelscaling_1"},
         {"scaling of channel 2", "float", "channelscaling_2"},
         {"scaling of channel 3", "float", "channelscaling_3"},
         {"sequence number", "uint32", "sequencenumber"},
         {"segment number", "uint32", "segmentnumber"},
         {"block number", "uint32", "blocknumber"},
         {"total samples", "uint64", "totalsamples"},
         {"data transfer mode", "uint8", "datatransfermode"},
         {"block marker", "uint8", "blockmarker"},
         {"flags", "uint8", "flags"},
         {"sample format", "uint8", "sampleFormat"},
         {"scope array size", "uint32", "size"},
         {"scope wave data", "int32", "wave"}},
        true};
    // The description above is made on the first call even if the flag is not set; the flag only
    // selects which of the two is returned.
    if (typeFlag) {
        return typed;
    }
    // The last entry, "wave", stands for all sample cells, so eight entries describe the seven
    // leading cells and however many samples follow.
    static const CSVDescription d{"qoScopeWave",
                                  {kChunk,
                                   kTimestamp,
                                   {"time difference between samples", "double", "dt"},
                                   {"scope channel of the represented data", "uint32", "scopechannel"},
                                   {"trigger channel of the represented data", "uint32", "triggerchannel"},
                                   {"bandwidth limit flag", "uint32", "bwlimit"},
                                   {"scope array size", "uint32", "size"},
                                   {"scope wave data", "int16", "wave"}},
                                  true};
    return d;
}

}  // namespace kelvor
