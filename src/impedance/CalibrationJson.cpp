// The instrument reads this document with a parser of its own: member order, spacing and the number
// format are fixed byte for byte.
#include <cmath>
#include <charconv>
#include <string>

#include "base/JsonEscape.hpp"
#include "impedance/ImpedanceCalibration.hpp"

namespace kelvor {

namespace {

// Writes up to eight significant digits without trailing zeros and changes to an exponent from
// 1e+08 upwards. So 10000000 stays as it is, 100000000 becomes 1e+08, and the float 0.01F, widened
// to double, comes out as 0.0099999998.
void appendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        // Only the frequencies of an entry that no step filled can be missing; null keeps the file JSON.
        out += "null";
        return;
    }
    // As printf's "%.8g" writes it.
    char text[32];
    // The longest result, such as -1.2345678e-308, has 15 characters, so the buffer cannot
    // overflow and the error code needs no test. Unlike printf, to_chars does not depend on the
    // locale's decimal point.
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 8);
    out.append(text, written.ptr);
}

std::string number(double value) {
    std::string text;
    appendNumber(text, value);
    return text;
}

// The separator is a space and then a comma, the reverse of the one inside a pair: two values give
// [1 ,2], none give [].
template <typename Value>
std::string numberArray(const std::vector<Value>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += i == 0 ? "" : " ,";
        appendNumber(text, static_cast<double>(values[i]));
    }
    return text + "]";
}

void appendPair(std::string& out, double first, double second) {
    out += '[';
    appendNumber(out, first);
    out += ", ";
    appendNumber(out, second);
    out += ']';
}

std::string pairText(double first, double second) {
    std::string text;
    appendPair(text, first, second);
    return text;
}

std::string traceText(const ComplexTrace& trace) {
    std::string text = "[";
    // A pair takes at most 34 characters and its separator 2, so 40 per point spares the string
    // from growing during a long sweep.
    text.reserve(trace.size() * 40);
    for (std::size_t i = 0; i < trace.size(); ++i) {
        text += i == 0 ? "" : " ,";
        appendPair(text, trace[i].real(), trace[i].imag());
    }
    return text + "]";
}

std::string quoted(const std::string& text) {
    return "\"" + escapeJsonString(text) + "\"";
}

// Builds the text at two spaces per level. The initial text already holds the root brace, which is
// why the level starts at 1; writeJson adds the closing one itself. Each open or openElement needs
// a matching close, and the caller must say through more whether a comma is due, since nothing
// here looks ahead.
class JsonLines {
public:
    void line(const std::string& text) { text_.append(2 * level_, ' ').append(text).append("\n"); }
    void member(const std::string& key, const std::string& value, bool more) {
        text_.append(2 * level_, ' ').append("\"").append(key).append("\": ").append(value);
        text_.append(more ? ",\n" : "\n");
    }
    void open(const std::string& key, const char* bracket) {
        line("\"" + key + "\":");
        line(bracket);
        ++level_;
    }
    void openElement() {
        line("{");
        ++level_;
    }
    void close(const char* bracket, bool more) {
        // Lowered first, so that the bracket lines up with the one that opened the block.
        --level_;
        line(std::string(bracket) + (more ? "," : ""));
    }
    const std::string& text() const { return text_; }

private:
    std::string text_ = "{\n";
    std::size_t level_ = 1;
};

void writeCondition(JsonLines& json, const CalibTraceEntry& entry) {
    json.open("CONDITION", "{");
    json.member("FLAGS", std::to_string(entry.flags), true);
    json.member("VOLTAGECHANNEL", std::to_string(entry.voltageChannel), true);
    json.member("VOLTAGERANGES", numberArray(entry.voltageRanges), true);
    json.member("CURRENTCHANNEL", std::to_string(entry.currentChannel), true);
    json.member("CURRENTRANGES", numberArray(entry.currentRanges), true);
    json.member("OUTPUTCHANNEL", std::to_string(entry.outputChannel), true);
    json.member("EXTVOLTAGEGAIN", number(entry.extVoltageGain), true);
    json.member("EXTCURRENTGAIN", number(entry.extCurrentGain), true);
    json.member("VOLTAGEOFFSET", number(entry.voltageOffset), true);
    json.member("CURRENTOFFSET", number(entry.currentOffset), true);
    json.member("SHORTRL", pairText(entry.shortRL.first, entry.shortRL.second), true);
    json.member("OPENRC", pairText(entry.openRC.first, entry.openRC.second), true);
    json.member("LOADRC", pairText(entry.loadRC.first, entry.loadRC.second), true);
    json.member("SHORT2TRL", pairText(entry.short2TRL.first, entry.short2TRL.second), true);
    json.member("OPEN2TRC", pairText(entry.open2TRC.first, entry.open2TRC.second), true);
    json.member("LOAD2TRC", pairText(entry.load2TRC.first, entry.load2TRC.second), false);
    json.close("}", true);
}

void writeTraces(JsonLines& json, const CalibTraceEntry& entry, uint32_t mode) {
    // The order of this array is the order in the file. The numbers only select the names: in LLL
    // mode the first three traces come out as LOAD2, LOAD1 and LOAD0.
    const std::pair<uint64_t, const ComplexTrace*> slots[] = {
        {2, &entry.loadTrace},       {1, &entry.openTrace},      {0, &entry.shortTrace},
        {8, &entry.commonModeTrace}, {9, &entry.short2PtTrace}, {10, &entry.load2PtTrace},
    };
    // Gathered before anything is written, because the comma after FREQUENCY and after each trace
    // depends on whether another valid trace follows.
    std::vector<std::pair<std::string, const ComplexTrace*>> valid;
    for (const auto& [index, trace] : slots) {
        if (isValidTrace(*trace)) {
            valid.emplace_back(impedanceStep2String(mode, index), trace);
        }
    }
    json.open("TRACE", "{");
    json.member("FREQUENCY", numberArray(entry.frequency), !valid.empty());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        json.member(valid[i].first, traceText(*valid[i].second), i + 1 < valid.size());
    }
    json.close("}", false);
}

}  // namespace

void CalibTraces::writeJson(std::vector<uint8_t>& out) const {
    JsonLines json;
    json.open("HEADER", "{");
    // Without entries the header stays an empty object and the mode is not converted, so an
    // invalid mode raises only when there are entries.
    if (!entries.empty()) {
        json.member("MODE", quoted(impedanceCalibrationModeToString(mode)), true);
        json.member("VERSION", std::to_string(version), true);
        json.member("TIME", quoted(time), true);
        json.member("DEVICE", quoted(device), true);
        json.member("COMMENT", quoted(comment), true);
        json.member("PREAMP", quoted(preamp), true);
        json.member("LASTINTERNALCALIB", quoted(lastInternalCalib), true);
        json.member("START", number(start), true);
        json.member("STOP", number(stop), true);
        json.member("POINTS", std::to_string(points), true);
        json.member("COMPDELAY", numberArray(compDelay), false);
    }
    json.close("}", true);
    json.open("TRACES", "[");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        json.openElement();
        writeCondition(json, entries[i]);
        writeTraces(json, entries[i], mode);
        json.close("}", i + 1 < entries.size());
    }
    json.close("]", false);
    const std::string& text = json.text();
    // out is first touched here, after the mode and trace names are converted, so an exception for
    // a bad mode leaves its old contents. The two extra bytes are the root's closing brace and
    // line break.
    out.reserve(text.size() + 2);
    out.assign(text.begin(), text.end());
    out.push_back('}');
    out.push_back('\n');
}

}  // namespace kelvor
