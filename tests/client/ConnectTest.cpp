/*
 * Drives ConnectionStateImpl::connect against a FakeDataServer on loopback, from the hello line to
 * the acknowledgement. The server's options fix its greeting, the type of its acknowledgement and
 * whether it sends one. The client then holds a session at the requested level, or the handshake
 * throws and leaves none. Servers that answer are given patient time-outs, and short ones serve
 * the cases where waiting must run out. Other tests cover refused levels, a closed port, a new
 * connect after a failure, and a disconnect with a message still unread.
 */
#include "ClientFixture.hpp"
#include "base/LogCapture.hpp"

#include <boost/lexical_cast.hpp>

#include <optional>

namespace kelvor {
namespace {

using namespace test;

std::vector<std::string> errorRecords(const LogCapture& log) {
    std::vector<std::string> errors;
    for (const std::string& record : log.records()) {
        // rfind from position 0 can match only at the start, so this is a prefix test: a record
        // that merely mentions the tag further on is left out.
        if (record.rfind("[error]", 0) == 0) {
            errors.push_back(record);
        }
    }
    return errors;
}

struct HandshakeCase {
    const char* hello;
    QOAPIVersion_enum level;
    std::optional<std::string> protocolLine;  // nullopt: the handshake fails
    // Empty in the rows that connect. Calling an empty std::function throws, so it is used only in
    // the failure branch.
    ErrorKind failure;
    // Empty means that no error record may be written.
    std::string loggedError;
};

TEST(Connect, HandshakeMatrix) {
    const ErrorKind none;
    // Server name, revision and level decide the outcome together. A qoDataServer gets the v4 line
    // at levels 4 and 5 and the plain one at 0 and 1; a qoServer accepts only 0 and 1, each with a
    // line of its own. The pairs 26999 and 27000, 34345 and 34346 show that the minimum itself is
    // accepted. Blanks around a hello make it unrecognized, though the logged text appears
    // trimmed.
    const std::vector<HandshakeCase> cases = {
        {"qoDataServer V21.2 revision 27000", QO_API_LEVEL_5, "proto bin v4 r38985\n", none, ""},
        {"qoDataServer V21.2 revision 27000", QO_API_LEVEL_4, "proto bin v4 r38985\n", none, ""},
        {"qoDataServer V21.2 revision 27000", QO_API_LEVEL_1, "proto bin r38985\n", none, ""},
        {"qoDataServer V21.2 revision 27000", QO_API_LEVEL_0, "proto bin r38985\n", none, ""},
        {"qoDataServer V21.2 revision 41000 (simulated) build 7", QO_API_LEVEL_5, "proto bin v4 r38985\n",
         none, ""},
        {"qoDataServer V21.2 revision 26999", QO_API_LEVEL_5, std::nullopt, kind<QOAPIConnectionException>(),
         "[error] Data Server revision 26999 is below minimum 27000 required by API r38985"},
        {"qoServer V15.1 revision 34346", QO_API_LEVEL_1, "proto bin\n", none, ""},
        {"qoServer V15.1 revision 34346", QO_API_LEVEL_0, "proto bin 0\n", none, ""},
        {"qoServer V15.1 revision 34345", QO_API_LEVEL_1, std::nullopt, kind<QOAPIConnectionException>(),
         "[error] Data Server revision 34345 is below minimum 34346 required by API r38985"},
        {"qoServer V15.1 revision 34346", QO_API_LEVEL_4, std::nullopt, kind<QOAPILevelException>(), ""},
        {"qoServer V15.1 revision 34346", QO_API_LEVEL_5, std::nullopt, kind<QOAPILevelException>(), ""},
        {" qoDataServer V21.2 revision 40000\t", QO_API_LEVEL_5, std::nullopt,
         kind<QOAPIConnectionException>(),
         "[error] Data Server hello string is not recognized: 'qoDataServer V21.2 revision 40000'"},
        {"someServer 1.0", QO_API_LEVEL_1, std::nullopt, kind<QOAPIConnectionException>(),
         "[error] Data Server hello string is not recognized: 'someServer 1.0'"},
    };
    for (const HandshakeCase& c : cases) {
        SCOPED_TRACE(std::string(c.hello) + " level " + std::to_string(c.level));
        FakeServerOptions options;
        options.hello = c.hello;
        FakeDataServer server(options);
        LogCapture log(logging::error);
        ConnectionStateImpl client(patientTimeouts());
        QOAPIVersion_enum level;
        if (c.protocolLine) {
            client.connect("127.0.0.1", server.port(), c.level);
            EXPECT_EQ(server.protocolLine(), *c.protocolLine);
            EXPECT_TRUE(client.isConnected());
            EXPECT_EQ(client.getAPILevel(level), c.level);
            EXPECT_TRUE(errorRecords(log).empty());
            continue;
        }
        try {
            client.connect("127.0.0.1", server.port(), c.level);
            ADD_FAILURE() << "connected";
        } catch (const QOException& e) {
            EXPECT_TRUE(c.failure(e)) << e.what();
        }
        EXPECT_FALSE(client.isConnected()) << "a failed handshake leaves no session";
        // Without a session the level reads as QO_API_LEVEL_1, whatever level was asked for.
        EXPECT_EQ(client.getAPILevel(level), QO_API_LEVEL_1);
        const std::vector<std::string> records = errorRecords(log);
        // A refused level throws without an error record, while a low revision or an unknown hello
        // writes exactly one.
        if (c.loggedError.empty()) {
            EXPECT_TRUE(records.empty());
        } else {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0], c.loggedError);
        }
    }
}

TEST(Connect, ARevisionBeyond32BitsFailsInTheConversion) {
    FakeServerOptions options;
    // The number is above 4294967295, the largest unsigned 32-bit value, so the caller sees
    // Boost's conversion error instead of a client exception.
    options.hello = "qoDataServer V1.0 revision 99999999999";
    FakeDataServer server(options);
    ConnectionStateImpl client(patientTimeouts());
    EXPECT_THROW(client.connect("127.0.0.1", server.port(), QO_API_LEVEL_5), boost::bad_lexical_cast);
    EXPECT_FALSE(client.isConnected());
}

TEST(Connect, UnsupportedLevelsAreRefusedBeforeAnyNetworkActivity) {
    ConnectionStateImpl client(patientTimeouts());
    // Values beside and between the levels 0, 1, 4 and 5 that the handshake matrix uses.
    for (int level : {-1, 2, 3, 6}) {
        // Port 1 on loopback is closed: reaching the network would raise a socket error instead.
        expectError([&] { client.connect("127.0.0.1", 1, static_cast<QOAPIVersion_enum>(level)); },
                    kind<QOAPILevelException>(),
                    "QOAPILevelException with status code: 32780. Connection invalid");
    }
}

TEST(Connect, TheHandshakeNeedsAnAcknowledgementOfType1) {
    FakeServerOptions wrongType;
    wrongType.acknowledgementType = 3;
    FakeServerOptions silent;
    silent.acknowledge = false;
    FakeServerOptions mute;
    mute.hello = std::nullopt;
    struct Case {
        const char* name;
        FakeServerOptions options;
        ErrorKind failure;
        ClientTimeouts timeouts;
    };
    // A wrong type is still an answer, so that case waits patiently. The silent server never
    // acknowledges, so its case uses the short limit to reach the time-out soon.
    for (const Case& c :
         {Case{"wrong type", wrongType, kind<QOAPIConnectionException>(), patientTimeouts()},
          Case{"no acknowledgement", silent, kind<QOAPITimeoutException>(), shortTimeouts()}}) {
        SCOPED_TRACE(c.name);
        FakeDataServer server(c.options);
        ConnectionStateImpl client(c.timeouts);
        try {
            client.connect("127.0.0.1", server.port(), QO_API_LEVEL_5);
            ADD_FAILURE() << "connected";
        } catch (const QOException& e) {
            EXPECT_TRUE(c.failure(e)) << e.what();
        }
        EXPECT_FALSE(client.isConnected());
    }
    // Kept out of the table because this failure is a boost::system::system_error, which the
    // handler for QOException above would not catch.
    FakeDataServer server(mute);
    ConnectionStateImpl client(shortTimeouts());
    EXPECT_THROW(client.connect("127.0.0.1", server.port(), QO_API_LEVEL_5), boost::system::system_error)
        << "a server that never greets is given up after the hello time-out";
    EXPECT_FALSE(client.isConnected());
}

TEST(Connect, AfterAFailedHandshakeTheNextConnectReallyConnects) {
    FakeServerOptions legacy;
    legacy.hello = "qoServer V15.1 revision 34346";
    FakeDataServer legacyServer(legacy);
    FakeDataServer currentServer;
    ConnectionStateImpl client(patientTimeouts());
    // This attempt gets as far as the old server's hello line before the level is refused, so a
    // link had already been opened and must not be taken for a session.
    EXPECT_THROW(client.connect("127.0.0.1", legacyServer.port(), QO_API_LEVEL_5), QOAPILevelException);
    client.connect("127.0.0.1", currentServer.port(), QO_API_LEVEL_5);
    // The line received by the second server proves that the client really spoke to it, which
    // isConnected() alone would not show.
    EXPECT_EQ(currentServer.protocolLine(), "proto bin v4 r38985\n");
    EXPECT_TRUE(client.isConnected());
}

TEST(Connect, ARefusedConnectionRaisesTheSocketErrorAndKeepsThePreviousSession) {
    FakeDataServer server;
    ConnectionStateImpl client(patientTimeouts());
    client.connect("127.0.0.1", server.port(), QO_API_LEVEL_5);
    LogCapture quiet(logging::fatal);
    // No link comes about here, so the handshake never starts and the first session stays. A
    // handshake that fails, by contrast, leaves the client without a session.
    EXPECT_THROW(client.connect("127.0.0.1", 1, QO_API_LEVEL_5), QOSocketException);
    EXPECT_TRUE(client.isConnected());
}

TEST(Connect, DisconnectDropsTheSessionAndItsMessages) {
    // The event left unread in the first session must not pass for the second handshake's acknowledgement.
    FakeDataServer first(FakeServerOptions{}, [](const FakeDataServer::Frame& request) {
        // The value message carries reference 0 and goes out ahead of the reply that bears the
        // request's reference, so update() has to take it in on the way to its answer.
        return FakeDataServer::Answer{frameBytes(15, 0, valueMessage(2, "/dev1/x", le<std::int64_t>(1))) +
                                      frameBytes(18, request.reference, {})};
    });
    FakeDataServer second;
    ConnectionStateImpl client(patientTimeouts());
    client.connect(nullptr, first.port(), QO_API_LEVEL_4);
    client.update();
    client.disconnect();
    QOAPIVersion_enum level;
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.getAPILevel(level), QO_API_LEVEL_1);
    expectError([&] { client.update(); }, kind<QOAPIConnectionException>(),
                "QOAPIConnectionException with status code: 32780. Connection invalid");
    // This handshake needs a message of type 1. A leftover of type 15 from the first session would
    // make it fail as a wrong acknowledgement type does.
    client.connect(nullptr, second.port(), QO_API_LEVEL_4);
    EXPECT_TRUE(client.isConnected());
}

}  // namespace
}  // namespace kelvor
