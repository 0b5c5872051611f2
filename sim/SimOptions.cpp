/*
 * Turns the command line into a SimOptions in two stages. Boost.Program_options first parses the
 * text and fills local variables and some fields of the result; the locals are then checked,
 * converted and moved into the result, with defaults worked out for whatever was not given. Each
 * instrument's text, the default one included, passes through parseDeviceArgument, so one syntax
 * holds for all of them. The interface switches set here are what interfaceAllowed later consults.
 */
#include "sim/SimOptions.hpp"

#include <boost/program_options.hpp>

#include <cmath>
#include <regex>
#include <set>
#include <sstream>

namespace kelvor {

namespace po = boost::program_options;

namespace {

// Serves as the caption of the options description, so it is printed ahead of the option list in
// the help text.
constexpr const char* usage =
    "qoDataServer - SIMULATED data server.\n"
    "This program is a simulator for tests and demonstrations: it speaks the data server's client\n"
    "protocol and serves simulated instruments (a resonator measured by lock-in demodulators, scopes\n"
    "and more). It controls no real instrument.\n\n"
    "Options";

// "AMPLITUDE,OFFSET": both numbers, the amplitude not negative.
std::pair<double, double> parseInterferer(const std::string& text) {
    const auto comma = text.find(',');
    std::size_t amplitudeEnd = 0;
    std::size_t offsetEnd = 0;
    // stod raises invalid_argument for text that is no number and out_of_range for one too large.
    // Both are logic_error, so they end in the same message as a missing comma.
    try {
        if (comma != std::string::npos) {
            const double amplitude = std::stod(text.substr(0, comma), &amplitudeEnd);
            const double offset = std::stod(text.substr(comma + 1), &offsetEnd);
            // stod stops quietly at the first character it cannot use, so the end positions prove
            // that both halves were read whole: "0.1V,50" stops at 3 while the comma is at 4. The
            // finite checks are needed because stod accepts "inf" and "nan".
            if (amplitudeEnd == comma && offsetEnd == text.size() - comma - 1 && amplitude >= 0.0 &&
                std::isfinite(amplitude) && std::isfinite(offset)) {
                return {amplitude, offset};
            }
        }
    } catch (const std::logic_error&) {
    }
    throw std::invalid_argument("--interferer must be AMPLITUDE,OFFSET (V peak, Hz), not '" + text + "'");
}

}  // namespace

SimDeviceIdentity parseDeviceArgument(const std::string& argument, const std::string& defaultSerial) {
    // Matches the whole argument: "JXRAWG:PID,BOX@dev3001" gives the type "JXRAWG", the options
    // "PID,BOX" and the serial "dev3001". The serial must have a lower-case "dev". Static, so that
    // the expression is compiled once.
    static const std::regex form("([A-Za-z0-9]+)(?::([A-Za-z0-9,]*))?(?:@(dev[0-9]+))?");
    std::smatch match;
    if (!std::regex_match(argument, match, form)) {
        throw std::invalid_argument("bad device '" + argument + "': expected TYPE[:OPTION,...][@devNNNN]");
    }
    SimDeviceIdentity identity;
    identity.deviceType = match[1].str();
    deviceFamilyOf(identity.deviceType);  // rejects unknown types
    std::stringstream options(match[2].str());
    for (std::string option; std::getline(options, option, ',');) {
        // Empty items are dropped, so "PID,,BOX" gives two options and a bare ':' none.
        if (!option.empty()) {
            identity.options.push_back(option);
        }
    }
    identity.serial = match[3].matched ? match[3].str() : defaultSerial;
    return identity;
}

// The names are compared exactly, case included. Whatever is neither "USB" nor "PCIe" counts as a
// network interface.
bool interfaceAllowed(const SimOptions& options, const std::string& interface) {
    if (interface == "USB") {
        return options.interfaceUsb;
    }
    if (interface == "PCIe") {
        return options.interfacePcie;
    }
    return options.interfaceIp;
}

SimOptions parseSimOptions(const std::vector<std::string>& arguments) {
    SimOptions options;
    // Values that need a check, a conversion or an optional wrapper are read into locals first.
    // Options bound straight to a field of `options` declare no default, so the field keeps the
    // struct's own when the option is absent.
    std::vector<unsigned> ports;
    std::vector<std::string> devices;
    std::string hello = "current";
    std::string interferer;
    std::string deviceSerial, deviceIp, portFile, controlPortFile, deviceDirectory, logPath;
    unsigned controlPort = 0;
    int interfaceIp = 1, interfaceUsb = 1, interfacePcie = 1;

    po::options_description description(usage);
    description.add_options()("help", "print this help and exit")(
        "port", po::value(&ports)->composing(),
        "TCP port on 127.0.0.1 (repeatable; 0 picks a free port; "
        "default 8005 and 8004)")("port-file", po::value(&portFile),
                                  "write the first bound port to this file once listening")(
        "control-port", po::value(&controlPort), "port of the test control channel (0 picks a free port)")(
        "control-port-file", po::value(&controlPortFile),
        "write the control port to this file; turns the "
        "control channel on")("device", po::value(&devices)->composing(),
                              "simulated instrument TYPE[:OPTION,...][@devNNNN], e.g. "
                              "KX2LI, JXRAWG:PID, RQIA@dev3001 (repeatable; default one "
                              "KX2LI named dev1001)")("device-dir", po::value(&deviceDirectory),
                                                      "folder of the device family files")(
        "hello", po::value(&hello), "server generation in the hello line: current or legacy")(
        "revision", po::value(&options.revision), "revision number in the hello line")(
        "hello-line", po::value(&options.helloLine), "send exactly this hello line")(
        "log-path", po::value(&logPath), "also write rotating log files below this folder")(
        "debug", po::value(&options.logLevel), "log threshold 0 (trace) to 6 (status); default 3")(
        "device-ip", po::value(&deviceIp), "accepted from the web server's auto-start; not used")(
        "interface-ip", po::value(&interfaceIp), "serve instruments over the network interfaces (1/0)")(
        "interface-usb", po::value(&interfaceUsb), "serve instruments over USB (1/0)")(
        "interface-pcie", po::value(&interfacePcie), "serve instruments over PCIe (1/0)")(
        "device-serial", po::value(&deviceSerial), "serial of the default instrument")(
        "discovery-port", po::value(&options.discoveryPort),
        "UDP port of the discovery answers on 127.0.0.1 and 239.253.1.1 (default 8017, 0 off)")(
        "discovery-group-interface", po::value(&options.discoveryGroupInterface),
        "address of the adapter on which to join 239.253.1.1 (default 127.0.0.1)")(
        "exit-with-stdin", po::bool_switch(&options.exitWithStdin),
        "stop when standard input is closed (for test harnesses that pass a pipe)")(
        "clock-start", po::value(&options.clockStart),
        "device clock ticks at the start (default 2^40; 0 for a device just switched on)")(
        "interferer", po::value(&interferer),
        "a tone of AMPLITUDE V peak at OFFSET Hz from oscillator 1 at the signal input: AMPLITUDE,OFFSET");

    po::variables_map values;
    try {
        po::store(po::command_line_parser(arguments).options(description).run(), values);
        // The bound variables receive their values here, not in store, so nothing may read them
        // earlier.
        po::notify(values);
    } catch (const po::error& error) {
        // Covers unknown options and unreadable values, and turns the library's error into the
        // type promised to callers.
        throw std::invalid_argument(error.what());
    }
    std::ostringstream helpText;
    helpText << description;
    options.helpText = helpText.str();
    // Asking for help only sets a flag: the checks below still run and may still throw.
    options.help = values.count("help") != 0;

    // Given ports replace the two default ones instead of joining them.
    if (!ports.empty()) {
        options.ports.clear();
        for (unsigned port : ports) {
            // Checked before the narrowing cast, which would turn 70000 into 4464.
            if (port > 65535) {
                throw std::invalid_argument("port " + std::to_string(port) + " is out of range");
            }
            options.ports.push_back(static_cast<std::uint16_t>(port));
        }
        options.portsGiven = true;
    }
    if (!portFile.empty()) {
        options.portFile = portFile;
    }
    // Tests for presence, not for a non-zero value, because 0 is a valid request for a free port.
    if (values.count("control-port")) {
        options.controlPort = static_cast<std::uint16_t>(controlPort);
    }
    if (!controlPortFile.empty()) {
        options.controlPortFile = controlPortFile;
        // Has to follow the step above: a port given there is kept, and a port file alone turns
        // the channel on with a free port.
        options.controlPort = options.controlPort.value_or(0);
    }
    if (!deviceDirectory.empty()) {
        options.deviceDirectory = deviceDirectory;
    }
    if (!logPath.empty()) {
        options.logPath = logPath;
    }
    if (!interferer.empty()) {
        options.interferer = parseInterferer(interferer);
    }
    if (hello != "current" && hello != "legacy") {
        throw std::invalid_argument("--hello must be current or legacy");
    }
    options.legacy = hello == "legacy";
    // Built once the generation and the revision are known; a line from the user wins. The
    // defaults give "qoDataServer V21.02 revision 38985 (simulator)".
    if (options.helloLine.empty()) {
        options.helloLine = std::string(options.legacy ? "qoServer" : "qoDataServer") + " V21.02 revision " +
                            std::to_string(options.revision) + " (simulator)";
    }
    options.interfaceIp = interfaceIp != 0;
    options.interfaceUsb = interfaceUsb != 0;
    options.interfacePcie = interfacePcie != 0;

    // The separate serial option matters only when no device is given. It is lowered first because
    // the device syntax takes no upper-case "DEV": "DEV2002" becomes "KX2LI@dev2002". Text that is
    // no serial, such as "3001", is then refused by the parser.
    if (devices.empty()) {
        for (char& c : deviceSerial) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        devices.push_back("KX2LI@" + (deviceSerial.empty() ? std::string("dev1001") : deviceSerial));
    }
    std::set<std::string> serials;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // The default serial follows the position in the list, so a third device without one is
        // dev1003.
        auto identity = parseDeviceArgument(devices[i], "dev" + std::to_string(1001 + i));
        for (char& c : identity.serial) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // A default serial can clash with a given one: with "RQIA@dev1002" first, an unnamed
        // second device is refused.
        if (!serials.insert(identity.serial).second) {
            throw std::invalid_argument("two devices named " + identity.serial);
        }
        options.devices.push_back(std::move(identity));
    }
    return options;
}

}  // namespace kelvor
