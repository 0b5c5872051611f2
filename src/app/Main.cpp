/*
 * Runs the web server with 8005 as its default data server port.
 */
#include "app/RunWebServer.hpp"

namespace {

constexpr uint16_t DEFAULT_DATA_SERVER_PORT = 8005;

}  // namespace

int main(int argc, char* argv[]) {
    return kelvor::runWebServer(argc, argv, DEFAULT_DATA_SERVER_PORT);
}
