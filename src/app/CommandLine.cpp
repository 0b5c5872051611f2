/*
 * Defines the option table, turns the command line into a typed CommandLineOptions, and produces
 * the texts for --info and the banner. makeOptionsDescription() supplies the table that
 * parseCommandLine() parses against. Defaults come from that table, so the parser checks for
 * presence only where an option may be missing. answerInfoRequest() then works on the parsed info
 * text and tells its caller whether to exit.
 */
#include "app/CommandLine.hpp"

#include "base/ProductInfo.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/program_options/parsers.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/program_options/variables_map.hpp>

namespace kelvor {

namespace po = boost::program_options;

namespace {

// Boost keeps at least 40 of the 80 columns for the descriptions, so the option names get at most
// the other 40; a longer name pushes its description onto the next line.
constexpr unsigned LINE_LENGTH = 80;
constexpr unsigned MIN_DESCRIPTION_LENGTH = 40;

}  // namespace

// Each name here is repeated as a string key in parseCommandLine(), where as<T>() must use the
// exact T given to po::value<T>. A mismatch still compiles and throws boost::bad_any_cast at run
// time.
po::options_description makeOptionsDescription(uint16_t defaultServerPort) {
    po::options_description options("Options", LINE_LENGTH, MIN_DESCRIPTION_LENGTH);
    // clang-format off
    options.add_options()
        ("help,h", "Produce help message")
        ("ip", po::value<std::string>()->default_value("0.0.0.0"),
         "IP address to which the webserver should listen")
        ("allowed-host", po::value<std::vector<std::string>>()->composing(),
         "A host name under which the browser may reach the webserver, besides localhost and the addresses "
         "of this machine; may be repeated")
        ("port", po::value<std::vector<uint16_t>>()->composing(),
         "The ports on which the webserver should listen, default is 8006 if none is specified")
        ("websocket,w", po::value<bool>()->default_value(true),
         "Enable WebSocket use, if available, for data streaming to the browser. Default is on, will use AJAX "
         "if switched off.")
        ("discovery", po::value<bool>()->default_value(true), "Enable discovery based session dialog. Default is on.")
        ("device-ip", po::value<std::string>()->default_value(""),
         "Set static IP for the device, or specify 'usb' to force connection via USB (has effect only with "
         "--auto-start, passed on to qoDataServer)")
        ("interface-ip", po::value<bool>()->default_value(true),
         "Enables devices search on ip via multicast (has effect only with --auto-start, passed on to "
         "qoDataServer)")
        ("interface-usb", po::value<bool>()->default_value(true),
         "Enables devices search on usb (has effect only with --auto-start, passed on to qoDataServer)")
        ("interface-pcie", po::value<bool>()->default_value(false),
         "Enables devices search on PCIe (has effect only with --auto-start, passed on to qoDataServer)")
        ("server-ip", po::value<std::string>()->default_value("127.0.0.1"), "IP address of the qoDataServer")
        ("server-port", po::value<uint16_t>()->default_value(defaultServerPort), "The port on of the qoDataServer")
        ("resource-path,r", po::value<std::string>(), "Home directory for the web server (read access rights)")
        ("data-path,d", po::value<std::string>(), "Data directory for the web server (write access rights)")
        ("setting-path,s", po::value<std::string>(), "Setting directory for the web server (write access rights)")
        ("log-path,l", po::value<std::string>(), "Log directory for the web server (write access rights)")
        ("api-log", po::value<uint32_t>()->default_value(255), "API command log mask")
        ("auto-start,a", po::value<uint32_t>()->default_value(0), "Start automatically device server and browser page")
        ("device-serial", po::value<std::string>()->default_value(""),
         "Connects to a given device serial (devnnn). Will automatically detect if not specified.")
        ("debug", po::value<int32_t>()->default_value(3),
         "Set the debug level (trace:0, info:1, debug:2, warning:3, error:4, fatal:5, status:6)")
        ("api-level", po::value<int32_t>()->default_value(5),
         "Stick to the given qoAPI version: 1 = qoAPI v1; 4 = qoAPI v4; 5 = qoAPI v5 (default)")
        ("hide-console", po::value<bool>()->default_value(false), "Start process without console window.")
        ("wait-on-exit", po::value<bool>()->default_value(true), "Wait for key press on exit of the server")
        ("info,i", po::value<std::string>()->default_value(""),
         "Output requested information and exit, available arguments are: product, version, revision");
    // clang-format on
    return options;
}

CommandLineOptions parseCommandLine(int argc, const char* const argv[],
                                    const po::options_description& description) {
    po::variables_map values;
    // A value that does not fit its type is refused here, before any field is filled: --port 70000
    // exceeds uint16_t and raises an error.
    po::store(po::command_line_parser(argc, argv).options(description).allow_unregistered().run(), values);
    po::notify(values);

    // Gives an empty string for an absent option, which is how the four path options, having no
    // default, read when not given. Only options declared as std::string may go through it.
    const auto text = [&values](const char* name) {
        return values.count(name) != 0 ? values[name].as<std::string>() : std::string();
    };
    CommandLineOptions options;
    // The help option takes no value and has no default, so its mere presence is the answer. For
    // an option with a default, count() is nonzero even when the user left it out.
    options.help = values.count("help") != 0;
    options.ip = text("ip");
    if (values.count("allowed-host") != 0) {
        options.allowedHosts = values["allowed-host"].as<std::vector<std::string>>();
    }
    // The table has no default for the ports, so an empty vector means none were given, and
    // runWebServer() then adds 8006. Repeats add up in order: --port 8010 --port 8011 gives {8010,
    // 8011}.
    if (values.count("port") != 0) {
        options.ports = values["port"].as<std::vector<uint16_t>>();
    }
    // The typed reads from here on need no count() check because the table gives each of them a
    // default. Removing one would make as<T>() throw when the option is left out.
    options.webSocket = values["websocket"].as<bool>();
    options.discovery = values["discovery"].as<bool>();
    options.deviceIp = text("device-ip");
    options.interfaceIp = values["interface-ip"].as<bool>();
    options.interfaceUsb = values["interface-usb"].as<bool>();
    options.interfacePcie = values["interface-pcie"].as<bool>();
    options.serverIp = text("server-ip");
    options.serverPort = values["server-port"].as<uint16_t>();
    options.resourcePath = text("resource-path");
    options.dataPath = text("data-path");
    options.settingPath = text("setting-path");
    options.logPath = text("log-path");
    options.apiLog = values["api-log"].as<uint32_t>();
    options.autoStart = values["auto-start"].as<uint32_t>();
    options.deviceSerial = text("device-serial");
    options.debug = values["debug"].as<int32_t>();
    options.apiLevel = values["api-level"].as<int32_t>();
    options.hideConsole = values["hide-console"].as<bool>();
    options.waitOnExit = values["wait-on-exit"].as<bool>();
    options.info = text("info");
    return options;
}

// std::nullopt means go on with the normal start, while both integers mean exit: 0 after an
// answer, 1 after an unknown word. The error text goes to the same stream as an answer would.
std::optional<int> answerInfoRequest(const std::string& info, std::ostream& out) {
    if (info.empty()) {
        return std::nullopt;
    }
    const std::string request = boost::algorithm::to_upper_copy(info);
    if (request == "PRODUCT") {
        out << PRODUCT_NAME << '\n';
    } else if (request == "VERSION") {
        out << PRODUCT_VERSION << '\n';
    } else if (request == "REVISION") {
        out << PRODUCT_REVISION << '\n';
    } else {
        out << "Error: unrecognized argument for option '--info'" << '\n';
        return 1;
    }
    return 0;
}

std::string versionBanner() {
    return std::string(PRODUCT_NAME) + " version " + PRODUCT_VERSION + ", revision " +
           std::to_string(PRODUCT_REVISION) + "\n\n";
}

}  // namespace kelvor
