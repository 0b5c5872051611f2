/*
 * Reads text files of waveform samples into 16-bit words, with a cache in front of the parsing.
 * readDataLines strips comments and blanks, and a header comment selects between two forms: lines
 * of time and value, stacked in one block per channel, and plain rows of numbers. Plain rows are
 * first normalized so that a comma follows each number, which lets the comma count serve as the
 * column count. Content that does not fit the form ends in a CsvException, and such a file is not
 * cached. getChannels reads the file anew and does not consult the cache.
 */
#include "awg/CsvParser.hpp"

#include "awg/ErrorMessages.hpp"
#include "awg/SampleWord.hpp"
#include "awg/WaveLimits.hpp"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string_view>

namespace kelvor {
namespace {

constexpr std::string_view timeFormHeader = "% Time (s), Wave (V)";

// Compares characters directly, so it depends on no locale and accepts negative char values, which
// std::isspace does not.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The data lines of a file, trimmed, without empty and comment lines; views into `text`.
struct DataLines {
    // Must stay unchanged and in place while `lines` is in use, because the views point into its
    // characters.
    std::string text;
    std::vector<std::string_view> lines;
    // Set when the header appears in any comment line, not just the first line of the file.
    bool timeForm = false;
};

// A file that cannot be opened gives no lines and no exception. parse then returns no words, while
// getChannels throws because it finds no channels.
DataLines readDataLines(const std::string& path) {
    DataLines data;
    // Opening at the end makes tellg the file size, and binary mode keeps that equal to the bytes
    // read; the carriage returns left in the text go away with the trimming.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        return data;
    }
    const auto bytes = static_cast<uint64_t>(file.tellg());
    // Checked before memory is taken. A failed tellg gives -1, which as an unsigned number is far
    // above the limit and is refused as well.
    if (bytes > WaveLimits::maxTextFileBytes) {
        throw CsvException(formatMessage(62, "size", path));
    }
    data.text.resize(static_cast<std::size_t>(bytes));
    file.seekg(0);
    file.read(data.text.data(), static_cast<std::streamsize>(bytes));
    std::string_view rest = data.text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        // For a last line without a newline `end` is npos, and substr then takes the rest of the
        // text.
        const std::string_view line = trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty()) {
            continue;
        }
        if (line.front() == '%') {
            data.timeForm = data.timeForm || line == timeFormHeader;
            continue;
        }
        data.lines.push_back(line);
    }
    return data;
}

// The number at the start of `text` as the normalizing pattern reads it: digits, an optional fraction,
// an optional lowercase exponent with an optional minus. Returns its length, 0 when there is none.
std::size_t numberLength(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
    }
    // A number must begin with a digit: a sign or a leading point is not part of it, and
    // appendNormalized copies such characters unchanged.
    if (i == 0) {
        return 0;
    }
    // The point belongs to the number only with a digit behind it, so "3." has length 1 and "3.25"
    // has length 4.
    if (i + 1 < text.size() && text[i] == '.' && isDigit(text[i + 1])) {
        i += 2;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
        }
    }
    // `i` moves past the e only once a digit is found behind it: "1e-3" has length 4, but "1e" and
    // "1e+3" have length 1.
    std::size_t exponent = i + 1;
    if (exponent < text.size() && text[i] == 'e') {
        if (text[exponent] == '-') {
            ++exponent;
        }
        if (exponent < text.size() && isDigit(text[exponent])) {
            i = exponent;
            while (i < text.size() && isDigit(text[i])) {
                ++i;
            }
        }
    }
    return i;
}

// Writes one comma behind each number and swallows the blanks and the one separator that followed
// it: "1; 2 3" becomes "1,2,3,". Other characters pass through, so "-0.5" becomes "-0.5,".
void appendNormalized(std::string_view line, std::string& out) {
    std::size_t i = 0;
    while (i < line.size()) {
        const std::size_t length = numberLength(line.substr(i));
        if (length == 0) {
            out.push_back(line[i++]);
            continue;
        }
        out.append(line.substr(i, length));
        out.push_back(',');
        i += length;
        while (i < line.size() && isBlank(line[i])) {
            ++i;
        }
        // Just one separator is dropped. "1,,2" keeps its second comma and becomes "1,,2,", whose
        // empty field fails later when it is converted.
        if (i < line.size() && (line[i] == ',' || line[i] == ';')) {
            ++i;
        }
        while (i < line.size() && isBlank(line[i])) {
            ++i;
        }
    }
}

// Splits at commas outside quotes; a backslash escapes n, backslash, comma or quotation mark. Calls
// `field` with every field but the last. False for an escape the format does not know.
template <typename FieldHandler>
bool forEachField(std::string_view line, std::string& field, FieldHandler&& handler) {
    // The caller supplies the buffer, so its memory is reused from line to line. The handler must
    // take what it needs before it returns.
    field.clear();
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\') {
            // A backslash at the very end has nothing to escape and makes the line invalid.
            if (++i == line.size()) {
                return false;
            }
            switch (line[i]) {
                case 'n':
                    field.push_back('\n');
                    break;
                case '\\':
                case ',':
                case '"':
                    field.push_back(line[i]);
                    break;
                default:
                    return false;
            }
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            handler(field);
            field.clear();
        } else {
            field.push_back(c);
        }
    }
    // What follows the last comma is not handed over. In a normalized line the last number already
    // has its comma, so no number is lost.
    return true;
}

// The whole text must be a number: an empty text or trailing characters raise message 30.
double toNumber(std::string_view text, const std::string& path) {
    double value = 0;
    if (!boost::conversion::try_lexical_convert(text.data(), text.size(), value)) {
        throw CsvException(formatMessage(30, path));
    }
    return value;
}

uint16_t amplitudeWord(std::string_view text, const std::string& path) {
    const double amplitude = toNumber(text, path);
    // An amplitude that is no number has no sample word; it is a wrong value of the file.
    if (std::isnan(amplitude)) {
        throw CsvException(formatMessage(30, path));
    }
    return makeSample(amplitude, 0);
}

// The number is taken as the finished 16-bit word, without scaling; 65536 no longer fits and is an
// error.
uint16_t integerWord(std::string_view text, const std::string& path) {
    uint16_t word = 0;
    if (!boost::conversion::try_lexical_convert(text.data(), text.size(), word)) {
        throw CsvException(formatMessage(30, path));
    }
    return word;
}

std::size_t countCommas(std::string_view line) {
    return static_cast<std::size_t>(std::count(line.begin(), line.end(), ','));
}

// Without a semicolon the whole line is taken as the time.
std::string_view timeText(std::string_view line) {
    return line.substr(0, line.find(';'));
}

// Time form: the line index where each block starts (a negative time after a positive one; the line
// before the first counts as time 1.0).
std::vector<std::size_t> timeBlockStarts(const DataLines& data, const std::string& path) {
    std::vector<std::size_t> starts;
    double previous = 1.0;
    for (std::size_t i = 0; i < data.lines.size(); ++i) {
        const double time = toNumber(timeText(data.lines[i]), path);
        if (time < 0 && previous > 0) {
            starts.push_back(i);
        }
        previous = time;
    }
    return starts;
}

std::vector<uint16_t> parseTimeForm(const DataLines& data, const std::string& path) {
    const std::vector<std::size_t> starts = timeBlockStarts(data, path);
    const std::size_t channels = starts.size();
    // Without a block there is nothing to divide the lines by below.
    if (channels == 0) {
        throw CsvException(formatMessage(29, path));
    }
    // Every block must be as long as the first, and lines before the first block would have none.
    const std::size_t blockLength = data.lines.size() / channels;
    // The product reveals a remainder: 7 lines in 2 blocks give a length of 3, and 3 * 2 is not 7.
    if (starts.front() != 0 || blockLength * channels != data.lines.size()) {
        throw CsvException(formatMessage(29, path));
    }
    for (std::size_t k = 0; k < channels; ++k) {
        // Equal totals are not enough; blocks of 2 and 4 lines also add up to 6, but the second
        // would start at 2 instead of 3.
        if (starts[k] != k * blockLength) {
            throw CsvException(formatMessage(29, path));
        }
    }
    std::vector<uint16_t> words(data.lines.size());
    for (std::size_t i = 0; i < data.lines.size(); ++i) {
        const std::string_view line = data.lines[i];
        const std::size_t separator = line.find(';');
        // A line without a semicolon has an empty value, which amplitudeWord rejects.
        const std::string_view value =
            separator == std::string_view::npos ? std::string_view() : trim(line.substr(separator + 1));
        const uint16_t word = amplitudeWord(value, path);
        toNumber(timeText(line), path);
        words[(i % blockLength) * channels + i / blockLength] = word;
    }
    return words;
}

// Needs two passes, since a fraction in the last line still decides how the first line is read.
// The first pass normalizes and checks the columns, the second converts.
std::vector<uint16_t> parsePlainForm(const DataLines& data, const std::string& path) {
    std::string normalized;
    normalized.reserve(data.text.size() + data.lines.size());
    // End offsets are kept instead of views, because `normalized` may move in memory while it
    // grows.
    std::vector<std::size_t> ends;
    ends.reserve(data.lines.size());
    bool amplitudes = false;
    std::size_t columns = 0;
    for (const std::string_view line : data.lines) {
        const std::size_t begin = normalized.size();
        appendNormalized(line, normalized);
        ends.push_back(normalized.size());
        const std::string_view text = std::string_view(normalized).substr(begin);
        // One point or e makes the whole file amplitudes: beside a 0.5, a 1 means the amplitude
        // 1.0 and not the word 1.
        amplitudes = amplitudes || text.find_first_of(".e") != std::string_view::npos;
        const std::size_t commas = countCommas(text);
        // Zero means that no column count is known yet, so leading lines without a number or comma
        // are passed over and the next line sets it.
        if (columns == 0) {
            columns = commas;
        } else if (commas != columns) {
            throw CsvException(formatMessage(29, path));
        }
    }
    // The number of words is bounded before they are reserved, and the product is formed in 64
    // bits.
    if (static_cast<uint64_t>(columns) * data.lines.size() > WaveLimits::maxWaveformWords) {
        throw CsvException(formatMessage(62, "size", path));
    }
    std::vector<uint16_t> words;
    words.reserve(columns * data.lines.size());
    std::string field;
    std::size_t begin = 0;
    for (const std::size_t end : ends) {
        const std::string_view line = std::string_view(normalized).substr(begin, end - begin);
        begin = end;
        const bool complete = forEachField(line, field, [&](const std::string& text) {
            words.push_back(amplitudes ? amplitudeWord(text, path) : integerWord(text, path));
        });
        if (!complete) {
            throw CsvException(formatMessage(30, path));
        }
    }
    return words;
}

}  // namespace

CsvParser::CsvParser(bool useCache, const std::string& directory, TimeSource now)
    : CachedParser(useCache, directory, std::move(now)) {}

std::string CsvParser::normalizeLine(const std::string& line) {
    std::string out;
    appendNormalized(line, out);
    return out;
}

std::vector<uint16_t> CsvParser::parse(const std::string& path) {
    const Key key = computeKey(path);
    // An empty vector counts as a miss, so a file that yields no words is parsed again on the next
    // call.
    if (std::vector<uint16_t> cached = lookup(path, key); !cached.empty()) {
        return cached;
    }
    const DataLines data = readDataLines(path);
    std::vector<uint16_t> words = data.timeForm ? parseTimeForm(data, path) : parsePlainForm(data, path);
    // Reached only when parsing did not throw.
    store(words, path, key);
    return words;
}

// In time form the channels are the blocks, without parse's check that they are equally long. In
// plain form they are the smaller of the row and column counts, so 2 rows of 8 values and 8 rows
// of 2 values both give 2.
int32_t CsvParser::getChannels(const std::string& path) {
    const DataLines data = readDataLines(path);
    std::size_t channels = 0;
    if (data.timeForm) {
        channels = std::min(timeBlockStarts(data, path).size(), data.lines.size());
    } else {
        std::string normalized;
        std::size_t taken = 0;
        for (const std::string_view line : data.lines) {
            normalized.clear();
            appendNormalized(line, normalized);
            const std::size_t values = countCommas(normalized);
            ++taken;
            channels = std::min(taken, values);
            // Once there are as many rows as values in a row, further rows cannot raise the
            // minimum for that width, and the rest of the file need not be normalized.
            if (taken >= values) {
                break;
            }
        }
    }
    // A waveform without channels has no length.
    if (channels == 0) {
        throw CsvException(formatMessage(29, path));
    }
    return static_cast<int32_t>(channels);
}

}  // namespace kelvor
