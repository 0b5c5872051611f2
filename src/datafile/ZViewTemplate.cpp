/*
 * Supplies the text pattern for ZView files, from a template file that is created with default
 * contents if absent. load() splits the file at its last line break: everything before becomes the
 * header, and the last line becomes the pattern repeated for each data point. headerFor() then
 * fills the header's placeholders with a time and a point count, while those in `line` are left
 * for the code that writes the data.
 */
#include "datafile/ZViewTemplate.hpp"

#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <boost/algorithm/string/replace.hpp>
#include <boost/format.hpp>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "datafile/DataFileLimits.hpp"
#include "datafile/SafeFile.hpp"

namespace kelvor {

// Built once, on first use. Rows end in CR LF, and the row of data placeholders must stay last,
// because load() takes the last line as the data pattern.
const std::string& ZViewTemplate::defaultText() {
    static const std::string text = [] {
        const char* const lines[] = {
            "ZPLOT2 ASCII",
            "  Saved Data, ZView:          3",
            "  Experiment Type:            Sweep Frequency, Control Voltage",
            "  Date:                       ${month}-${day}-${year}",
            "  Time:                       ${hours}:${minutes}:${seconds}",
            "  Open Circuit Potential (V): 0",
            "  Begin User Comments:        0",
            "  End User Comments:          0",
            "  Begin Information:          Cell Information",
            "    Surface Area:             1",
            "    Density:                  0",
            "    Weight:                   0",
            "    Polarity:                 0",
            "    PolarityI:                0",
            "    Corrosion Unit Type:      0",
            "    Reference Type:           0",
            "    Reference Potential:      0",
            "    User-Defined Potential:   0",
            "    Stern-Geary:              26",
            "  End Information:            Cell Information",
            "  Null Configuration:         0,2,0,1,0.001,1000000",
            "  Data Points:                ${numpoints}",
            "  Freq(Hz)\tAmpl\tBias\tTime(Sec)\tZ'(a)\tZ''(b)\tAux\tErr\tRange",
            "End Comments",
            "${frequency}\t${drive}\t${bias}\t${time_sec}\t${real}\t${imag}\t0.0000E+00\t0\t0",
        };
        std::string joined;
        for (const char* row : lines) {
            joined += row;
            joined += "\r\n";
        }
        return joined;
    }();
    return text;
}

ZViewTemplate ZViewTemplate::load(const std::string& folder) {
    ZViewTemplate result;
    result.path = folder + "/" + kFileName;
    if (::access(result.path.c_str(), F_OK) != 0) {
        QO_LOG(logging::status) << "Creating default template in " << result.path;
        try {
            // The file gets its final name only in commit(), which does not replace an existing
            // file, so a half-written template is never left under that name.
            AtomicOutputFile file(result.path);
            file.stream() << defaultText();
            file.commit();
        } catch (const QOException& error) {
            BOOST_THROW_EXCEPTION(
                QOException("Could not create default template " + result.path + ": " + error.getMessage()));
        }
    }
    // On failure file_size() returns the largest possible value, which would pass for an oversized
    // template; the check of `sizeError` rules that out. Such a failure is left to the read below.
    std::error_code sizeError;
    if (std::filesystem::file_size(result.path, sizeError) > DataFileLimits::maxZViewTemplateBytes &&
        !sizeError) {
        BOOST_THROW_EXCEPTION(QOException("The template " + result.path + " is larger than " +
                                          std::to_string(DataFileLimits::maxZViewTemplateBytes) + " bytes."));
    }
    std::ifstream in(result.path, std::ios::binary);
    std::ostringstream text;
    if (!in || !(text << in.rdbuf())) {
        const int error = errno;
        // EIO stands in when errno is 0, so the message still names a cause.
        raiseFileError("Reading template", result.path, error ? error : EIO);
    }
    // Lines end at LF; a CR before it stays part of the line.
    std::string content = text.str();
    if (content.empty()) {
        return result;
    }
    // The final LF is taken off first, or the search below would find it and leave the data
    // pattern empty. It is put back when `line` is set.
    if (content.back() == '\n') {
        content.pop_back();
    }
    // For "A\r\nB\r\nC\r\n" the header becomes "A\r\nB\r\n" and the line "C\r\n". A template of a
    // single line has no header, and that line is the data pattern.
    const auto lastBreak = content.rfind('\n');
    if (lastBreak == std::string::npos) {
        result.line = content + "\n";
    } else {
        result.header = content.substr(0, lastBreak + 1);
        result.line = content.substr(lastBreak + 1) + "\n";
    }
    return result;
}

// Works on a copy, so the stored header keeps its placeholders for the next file or sweep.
// `tm_mon` must lie between 0 and 11, as it also indexes the month names.
std::string ZViewTemplate::headerFor(uint64_t points, const std::tm& local) const {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    auto two = [](int value) { return (boost::format("%02d") % value).str(); };
    std::string text = header;
    // std::tm counts years from 1900 and months from 0: a `tm_year` of 124 gives "2024", and a
    // `tm_mon` of 0 gives "01" and "Jan".
    boost::algorithm::replace_all(text, "${year}", std::to_string(local.tm_year + 1900));
    boost::algorithm::replace_all(text, "${month}", two(local.tm_mon + 1));
    // The closing brace is part of the search text, so replacing ${month} has left ${month_str}
    // untouched.
    boost::algorithm::replace_all(text, "${month_str}", months[local.tm_mon]);
    boost::algorithm::replace_all(text, "${day}", two(local.tm_mday));
    boost::algorithm::replace_all(text, "${hours}", two(local.tm_hour));
    boost::algorithm::replace_all(text, "${minutes}", two(local.tm_min));
    boost::algorithm::replace_all(text, "${seconds}", two(local.tm_sec));
    boost::algorithm::replace_all(text, "${numpoints}", std::to_string(points));
    return text;
}

}  // namespace kelvor
