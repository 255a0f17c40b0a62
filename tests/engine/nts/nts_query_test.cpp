// Authenticated queries against a real NTS server: chronyd on loopback with a
// certificate from an authority the test makes, its clock shifted by
// libfaketime. Nothing sets this machine's clock (a dry-run clock takes the
// corrections).

#include "engine/engine_context.h"
#include "engine/sync_cycle.h"
#include "engine/time_query.h"
#include "platform/dry_run_clock.h"
#include "platform/linux/sd_event_loop.h"
#include "platform/posix/posix_network.h"
#include "platform/posix/posix_system_clock.h"
#include "platform/question.h"
#include "support/chrony_server.h"
#include "support/loop_runner.h"
#include "support/recording_event_sink.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChronyServer;

// The slack allowed, either way, between the offset a test expects and the one it measures; with
// the server shifted by +3600 s, the expected value is 3'600'000 ms.
constexpr std::int64_t ToleranceMs = 50;

// Output is thrown away, so only the exit status counts. A command that fails or cannot be found
// gives a nonzero status, and the && chain in Certificates then leaves ok false.
bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A certificate authority and a server certificate for localhost and
// 127.0.0.1, made once for all tests; a second authority that signed nothing.
class Certificates {
public:
    // If mkdtemp fails, the constructor returns with folder empty and ok false, so SetUp skips
    // every test. Otherwise it writes two certtool templates next to the keys it makes.
    Certificates() {
        char folderTemplate[] = "/tmp/quorvex-nts-XXXXXX";
        if (::mkdtemp(folderTemplate) == nullptr) {
            return;
        }
        folder = folderTemplate;
        // A self-signed authority allowed to sign certificates, valid for 30 days.
        std::ofstream(folder / "ca.tmpl") << "cn = Quorvex test CA\nca\ncert_signing_key\n"
                                             "expiration_days = 30\n";
        std::ofstream(folder / "server.tmpl")
            << "cn = localhost\ndns_name = localhost\nip_address = 127.0.0.1\n"
               "tls_www_server\nencryption_key\nsigning_key\nexpiration_days = 30\n";
        const std::string f = folder.string();
        // Order matters: the CA key, then the CA certificate, then the server key and its
        // certificate signed by that CA, then an unrelated self-signed "other" authority built
        // from the same CA template. other.pem has the same common name but signed nothing, so
        // trusting it cannot validate server.pem. The && stops at the first failing command.
        ok = run("certtool --generate-privkey --key-type=ecdsa --outfile " + f + "/ca.key") &&
             run("certtool --generate-self-signed --load-privkey " + f + "/ca.key --template " + f +
                 "/ca.tmpl --outfile " + f + "/ca.pem") &&
             run("certtool --generate-privkey --key-type=ecdsa --outfile " + f + "/server.key") &&
             run("certtool --generate-certificate --load-privkey " + f +
                 "/server.key --load-ca-certificate " + f + "/ca.pem --load-ca-privkey " + f +
                 "/ca.key --template " + f + "/server.tmpl --outfile " + f + "/server.pem") &&
             run("certtool --generate-privkey --key-type=ecdsa --outfile " + f + "/other.key") &&
             run("certtool --generate-self-signed --load-privkey " + f + "/other.key --template " +
                 f + "/ca.tmpl --outfile " + f + "/other.pem");
    }
    // Removes the whole temporary tree and ignores errors. It is skipped when mkdtemp failed, so
    // remove_all is never given an empty path.
    ~Certificates() {
        std::error_code ignored;
        if (!folder.empty()) {
            fs::remove_all(folder, ignored);
        }
    }
    // The mkdtemp folder that holds ca.pem, server.key, server.pem and other.pem.
    fs::path folder;
    // True only when every certtool step exited with 0.
    bool ok = false;
};

// A free TCP port on 127.0.0.1 (free a moment ago).
std::uint16_t freeTcpPort() {
    // Binding to port 0 lets the kernel choose a port, and getsockname reads it back. Closing the
    // socket frees the port, so another process could take it before chronyd binds it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        // sin_port is in network order, so it is converted to host order.
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    // Stays 0 when bind or getsockname failed.
    return port;
}

// Relays datagrams between the client and a server on loopback and does to
// them what someone on the path could.
class TamperingProxy {
public:
    // Each kind is applied only to datagrams coming back from the server's port. NakFirst also
    // forges a reply to each request.
    enum class Tamper {
        FlipBit,     // one bit of every reply's receive timestamp
        StripFields, // the same, and every reply cut to its 48-byte header
        NakFirst,    // answers each request at once with a NAK made from it;
                     // the server's reply follows 20 ms later, untouched
    };

    // Binds a UDP socket to a kernel-chosen loopback port; the kept cookie state is later pointed
    // at that port. The thread is started last, so m_fd and m_server are set before relay reads
    // them.
    explicit TamperingProxy(std::uint16_t serverPort, Tamper tamper = Tamper::FlipBit)
        : m_tamper(tamper) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
        m_server.sin_family = AF_INET;
        m_server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_server.sin_port = htons(serverPort);
        m_thread = std::jthread([this](std::stop_token stop) { relay(stop); });
    }
    // Stops and joins the relay thread before closing the socket, so relay never polls a closed
    // descriptor. Because poll wakes every 20 ms, the join waits about that long at most.
    ~TamperingProxy() {
        m_thread.request_stop();
        m_thread.join();
        ::close(m_fd);
    }
    std::uint16_t port() const { return m_port; }
    // Atomic because the relay thread increments it while the test thread reads it.
    int tampered() const { return m_tampered.load(); }

private:
    // The direction is chosen by source port alone. Datagrams from the server's port go to the
    // last client seen; anything else is taken as a client request, remembered as the client and
    // forwarded to the server. Only one client is tracked at a time.
    void relay(std::stop_token stop) {
        sockaddr_in client{};
        std::byte buffer[4096];
        while (!stop.stop_requested()) {
            pollfd waiting{m_fd, POLLIN, 0};
            // A short timeout, so a stop request is noticed within about 20 ms even when no
            // traffic arrives.
            if (::poll(&waiting, 1, 20) <= 0) {
                continue;
            }
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0) {
                continue;
            }
            // Both ports are in network order, so they compare directly.
            if (from.sin_port == m_server.sin_port) {
                std::size_t size = static_cast<std::size_t>(n);
                // Delaying the genuine reply makes the forged NAK reach the client first. The
                // genuine reply is forwarded unchanged and is not counted.
                if (m_tamper == Tamper::NakFirst) {
                    std::this_thread::sleep_for(20ms);
                } else if (size >= 48) {
                    // Byte 35 lies in the header's receive timestamp (bytes 32 to 39), which the
                    // reply's authenticator covers, so one flipped bit is enough to break
                    // authentication. Replies shorter than 48 bytes pass unaltered and uncounted.
                    buffer[35] ^= std::byte{0x01}; // the receive timestamp, a few seconds' worth
                    // Truncating to 48 bytes drops every extension field, the authenticator among
                    // them, leaving a reply that looks like plain unauthenticated NTP.
                    size = m_tamper == Tamper::StripFields ? 48 : size;
                    ++m_tampered;
                }
                ::sendto(m_fd, buffer, size, 0, reinterpret_cast<sockaddr*>(&client),
                         sizeof client);
            } else {
                // Remembered so the server's reply, which comes from the server's port, can be
                // sent back here.
                client = from;
                // The forged NAK copies 36 bytes after the 48-byte header, so shorter requests get
                // none. The NAK goes out before the request is forwarded.
                if (m_tamper == Tamper::NakFirst && n >= 48 + 36) {
                    sendNak(std::span(buffer, static_cast<std::size_t>(n)), client);
                }
                ::sendto(m_fd, buffer, n, 0, reinterpret_cast<sockaddr*>(&m_server),
                         sizeof m_server);
            }
        }
    }
    // A kiss-o'-death "NTSN" carrying the request's unique identifier (its
    // first extension field) and answering its transmit timestamp.
    void sendNak(std::span<const std::byte> request, const sockaddr_in& client) {
        // Starts from an all-zero 48-byte NTP header.
        std::vector<std::byte> nak(48);
        nak[0] = std::byte{0x24}; // leap 0, version 4, mode 4
        // The reference identifier field (bytes 12 to 15) carries the kiss code.
        std::memcpy(nak.data() + 12, "NTSN", 4);
        // The origin timestamp (bytes 24 to 31) is set to the request's transmit timestamp (bytes
        // 40 to 47), so the NAK matches the request the way a genuine answer would.
        std::memcpy(nak.data() + 24, request.data() + 40, 8);
        // Receive and transmit timestamps are filled with a constant; they carry no real time.
        std::memset(nak.data() + 32, 0x11, 16);
        // Echoes the 36 bytes that follow the request's header. No authenticator is appended, so
        // nothing authenticates this NAK.
        nak.insert(nak.end(), request.begin() + 48, request.begin() + 48 + 36);
        ::sendto(m_fd, nak.data(), nak.size(), 0, reinterpret_cast<const sockaddr*>(&client),
                 sizeof client);
        // Counted so tests can check that a NAK was actually injected.
        ++m_tampered;
    }

    const Tamper m_tamper;
    int m_fd = -1;
    std::uint16_t m_port = 0;
    sockaddr_in m_server{};
    // Incremented on the relay thread for each altered reply or forged NAK.
    std::atomic<int> m_tampered{0};
    std::jthread m_thread;
};

// Each test gets its own event loop, dry-run clock, network and state folder, while one set of
// certificates serves the whole suite. The DryRunClock takes every correction, so the machine's
// clock is never set.
class NtsQueryTest : public ::testing::Test {
protected:
    // Builds the certificates once, so certtool runs once per suite rather than once per test.
    static void SetUpTestSuite() { certificates = new Certificates; }
    static void TearDownTestSuite() {
        delete certificates;
        certificates = nullptr;
    }

    // Relies on member order: realClock is declared before clock and context is declared last, so
    // every service exists before it is used. If mkdtemp fails, ntsStateFolder stays empty.
    NtsQueryTest()
        : clock(realClock), context(EngineServices{loop, clock, network, question, events}) {
        char folderTemplate[] = "/tmp/quorvex-nts-state-XXXXXX";
        if (::mkdtemp(folderTemplate) != nullptr) {
            context.ntsStateFolder = fs::path(folderTemplate) / "nts";
        }
    }
    // Removes the mkdtemp folder itself. That folder also holds chronyd's default dump directory,
    // the "other" dump and the settings file written by the headless-program test.
    ~NtsQueryTest() override {
        std::error_code ignored;
        fs::remove_all(context.ntsStateFolder.parent_path(), ignored);
    }

    void SetUp() override {
        QUORVEX_REQUIRE_CHRONYD(true);
        // A failed certificate build skips the test instead of failing it.
        if (!certificates->ok) {
            GTEST_SKIP() << "certtool (gnutls-bin) is not installed";
        }
    }

    // chronyd serving NTP and NTS-KE on 127.0.0.1.
    // dumpFolder: where chronyd keeps its cookie keys; a server with another
    // one knows none of the cookies of the first.
    std::unique_ptr<ChronyServer> startServer(const std::string& fakeTime,
                                              std::string dumpFolder = {}) {
        // The default dump is the test's own temporary folder, so key state does not carry over
        // between tests.
        if (dumpFolder.empty()) {
            dumpFolder = context.ntsStateFolder.parent_path().string();
        }
        // Each call picks a new key exchange port and overwrites kePort. addServer copies the port
        // into the server record, so a later startServer does not change where an already added
        // server does its key exchange.
        kePort = freeTcpPort();
        const std::string f = certificates->folder.string();
        // ntsprocesses 0 keeps chronyd's key exchange in its main process. ntsdumpdir decides
        // which cookie keys the server holds, and therefore whose cookies it can read.
        ChronyServer::Options options{
            fakeTime,
            true,
            false,
            {"ntsserverkey " + f + "/server.key", "ntsservercert " + f + "/server.pem",
             "ntsport " + std::to_string(kePort), "ntsprocesses 0", "ntsdumpdir " + dumpFolder}};
        return std::make_unique<ChronyServer>(options);
    }

    // Queries look the record up by the name "nts". NtsCaFile is the only authority the key
    // exchange trusts, and the timeout in seconds bounds each attempt of a sync cycle.
    void addServer(const std::string& address, std::uint16_t port, const std::string& caFile,
                   std::int32_t timeoutSeconds = 10) {
        ServerRecord record;
        record.ServerName = "nts";
        record.ServerAddress = address;
        record.Timeout = timeoutSeconds;
        record.NTS = 1;
        record.NtsKePort = port;
        record.NtsCaFile = caFile;
        context.serverList.insertServer(record);
    }

    // Runs the loop until the query finishes or 10 s pass. On a timeout the EXPECT fails, but the
    // query is still returned so the test can inspect it.
    std::unique_ptr<TimeQuery> query(const std::string& address = "127.0.0.1",
                                     std::chrono::milliseconds deadline = 3s) {
        auto q = std::make_unique<TimeQuery>(context, "nts", address, true);
        q->setAttemptDeadline(deadline);
        q->start();
        EXPECT_TRUE(testing::runUntil(
            loop, [&q] { return q->finished(); }, 10s));
        return q;
    }

    // True only when a trace step whose detail starts with "NTS key exchange" passed; false means
    // the query spent kept cookies instead.
    static bool exchangedKeys(const TimeQuery& q) {
        for (const QueryStepReport& step : q.trace().steps()) {
            if (step.detail.starts_with("NTS key exchange") && step.passed) {
                return true;
            }
        }
        return false;
    }

    // Positive when the local clock is behind. For a server at +3600 s, the local clock is behind
    // with about 3600 s and 0 ms, giving about +3'600'000.
    static std::int64_t signedOffsetMs(const TimeQuery& q) {
        const std::int64_t magnitude =
            std::int64_t{q.offsetSeconds()} * 1000 + q.offsetMilliseconds();
        return q.localClockBehind() ? magnitude : -magnitude;
    }

    // Returns the first .nts file in the state folder, or an empty path when there is none. Tests
    // use the empty path to check that the kept state was dropped.
    fs::path cookieFile() const {
        for (const auto& entry : fs::directory_iterator(context.ntsStateFolder)) {
            if (entry.path().extension() == ".nts") {
                return entry.path();
            }
        }
        return {};
    }

    // Points the kept state at another NTP port, as a key exchange could have.
    void redirectKeptCookies(std::uint16_t port) {
        std::string text = cookieText();
        const auto portLine = text.find("\nport ");
        ASSERT_NE(portLine, std::string::npos) << text;
        text.replace(portLine + 6, text.find('\n', portLine + 1) - portLine - 6,
                     std::to_string(port));
        std::ofstream(cookieFile()) << text;
    }

    // Empty when no state file exists, because cookieFile then gives an empty path and the stream
    // opens nothing.
    std::string cookieText() const {
        std::ifstream in(cookieFile());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Counts lines that begin with "cookie ", except a first line, since each match needs a
    // preceding newline.
    static std::size_t countCookies(const std::string& text) {
        std::size_t count = 0;
        for (std::size_t at = text.find("\ncookie "); at != std::string::npos;
             at = text.find("\ncookie ", at + 1)) {
            ++count;
        }
        return count;
    }

    // Built in SetUpTestSuite and shared by every test in the suite.
    static inline Certificates* certificates = nullptr;
    // The key exchange port of the server started last.
    std::uint16_t kePort = 0;
    SdEventLoop loop;
    PosixSystemClock realClock;
    DryRunClock clock;
    // Names come from here, never from DNS.
    PosixNetwork network{loop, [](const std::string& host) {
                             return host == "nts.test"
                                        ? std::vector<IpAddress>{*IpAddress::parse("127.0.0.1")}
                                        : std::vector<IpAddress>{};
                         }};
    FixedAnswer question{loop, Answer::No};
    testing::RecordingEventSink events;
    EngineContext context;
};

// The first query does a key exchange and finds the +3600 s shift. The dry-run clock records that
// correction, so the second measurement against the same server is near zero.
TEST_F(NtsQueryTest, MeasuresAnAuthenticatedServerAndKeepsItsCookiesForTheNextRun) {
    auto server = startServer("+3600");
    ASSERT_TRUE(server->running()) << server->log();
    addServer("127.0.0.1", kePort, (certificates->folder / "ca.pem").string());

    auto first = query();
    ASSERT_EQ(first->status(), QueryStatus::Available) << events.messages().back();
    EXPECT_TRUE(exchangedKeys(*first));
    EXPECT_NEAR(signedOffsetMs(*first), 3'600'000, ToleranceMs);
    // offsetMicroseconds / 1000 brings the dry-run clock's correction to milliseconds for
    // comparison.
    EXPECT_NEAR(clock.offsetMicroseconds() / 1000, 3'600'000, ToleranceMs);

    // The keys open every reply: the file is the owner's alone.
    struct stat info {};
    // The permission bits must be 0600, owner read and write only.
    ASSERT_EQ(::stat(cookieFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    const std::string before = cookieText();
    // The key exchange leaves eight cookies.
    EXPECT_EQ(countCookies(before), 8u);

    // A second run (a new query, as after a restart) spends a kept cookie,
    // exchanges no keys, and the reply's fresh cookie replaces it.
    first.reset();
    // A new TimeQuery reads the state back from the file.
    auto second = query();
    EXPECT_EQ(second->status(), QueryStatus::Available);
    EXPECT_FALSE(exchangedKeys(*second));
    // The dry-run clock took the first correction: the server is in step now.
    EXPECT_NEAR(signedOffsetMs(*second), 0, ToleranceMs);
    const std::string after = cookieText();
    // The spent cookie is replaced rather than dropped, so the count holds at eight while the text
    // changes.
    EXPECT_EQ(countCookies(after), 8u);
    EXPECT_NE(after, before);
}

// The key exchange fails certificate validation before any NTP packet is exchanged, so no reply is
// evaluated and the clock stays untouched.
TEST_F(NtsQueryTest, RefusesACertificateFromAnotherAuthorityAndSaysWhy) {
    auto server = startServer("+3600");
    ASSERT_TRUE(server->running()) << server->log();
    addServer("127.0.0.1", kePort, (certificates->folder / "other.pem").string());

    auto q = query();
    EXPECT_EQ(q->status(), QueryStatus::Unresponsive);
    EXPECT_FALSE(q->replyEvaluated());
    EXPECT_EQ(clock.offsetMicroseconds(), 0);
    EXPECT_TRUE(events.contains("nts: NTS certificate not trusted"));
    EXPECT_NE(context.statusText.text().find("NTS certificate not trusted"), std::string::npos);
}

TEST_F(NtsQueryTest, RefusesRepliesAlteredOnThePath) {
    auto server = startServer("+3600");
    ASSERT_TRUE(server->running()) << server->log();
    addServer("127.0.0.1", kePort, (certificates->folder / "ca.pem").string());
    // This first query does the key exchange and writes the state that the proxy then intercepts.
    ASSERT_EQ(query()->status(), QueryStatus::Available);

    // Whoever answers at the NTP address the key exchange named now alters
    // every reply in flight.
    TamperingProxy proxy(server->port());
    // The next query reads this state, spends a kept cookie and sends its NTP request to the
    // proxy, doing no new key exchange.
    redirectKeptCookies(proxy.port());

    // The correction taken by the first query; no later query may change it.
    const std::int64_t measured = clock.offsetMicroseconds();
    // Forged replies are waited out: the real one might still come.
    auto q = query("127.0.0.1", 1s);
    EXPECT_GE(proxy.tampered(), 1);
    EXPECT_EQ(q->status(), QueryStatus::Unresponsive);
    EXPECT_FALSE(q->replyEvaluated());
    EXPECT_EQ(clock.offsetMicroseconds(), measured);
    EXPECT_TRUE(events.contains("nts: NTS reply failed authentication"));

    // Nor is a reply whose NTS fields were taken off taken as plain time.
    TamperingProxy stripping(server->port(), TamperingProxy::Tamper::StripFields);
    redirectKeptCookies(stripping.port());
    auto stripped = query("127.0.0.1", 1s);
    EXPECT_GE(stripping.tampered(), 1);
    EXPECT_EQ(stripped->status(), QueryStatus::Unresponsive);
    EXPECT_EQ(clock.offsetMicroseconds(), measured);
    // One authentication failure per tampered query, so two in all.
    EXPECT_EQ(events.count("nts: NTS reply failed authentication"), 2u);
}

TEST_F(NtsQueryTest, RefusesACertificateForAnotherName) {
    auto server = startServer("+3600");
    ASSERT_TRUE(server->running()) << server->log();
    addServer("nts.test", kePort, (certificates->folder / "ca.pem").string());

    // The name resolves to the right server, and validation still fails on the name.
    auto q = query("nts.test");
    EXPECT_EQ(q->status(), QueryStatus::Unresponsive);
    EXPECT_TRUE(events.contains("nts: NTS name mismatch"));
}

TEST_F(NtsQueryTest, ANakFailsTheAttemptAndTheNextOneExchangesKeysAnew) {
    auto first = startServer("+3600");
    ASSERT_TRUE(first->running()) << first->log();
    addServer("127.0.0.1", kePort, (certificates->folder / "ca.pem").string());
    ASSERT_EQ(query()->status(), QueryStatus::Available);

    // The kept cookies now reach another server. A server with keys of its own (a restart without
    // its dump, say) cannot read the kept cookies.
    const fs::path otherDump = context.ntsStateFolder.parent_path() / "other";
    fs::create_directories(otherDump);
    // This overwrites kePort, but the server record still holds the first server's key exchange
    // port.
    auto second = startServer("+3600", otherDump.string());
    ASSERT_TRUE(second->running()) << second->log();
    // Kept cookies now go to the second server's NTP port, and it answers them with a genuine NAK.
    redirectKeptCookies(second->port());

    // Only once the attempt's time is up: an authentic reply might still have come.
    auto nak = query("127.0.0.1", 1s);
    EXPECT_EQ(nak->status(), QueryStatus::Unresponsive);
    EXPECT_TRUE(events.contains("nts: NTS NAK"));
    // After the NAK, the kept state file is removed.
    EXPECT_TRUE(cookieFile().empty());

    // With no state left, this query does a key exchange with the first server at the port stored
    // in the record.
    auto renewed = query();
    EXPECT_EQ(renewed->status(), QueryStatus::Available);
    EXPECT_TRUE(exchangedKeys(*renewed));
}

TEST_F(NtsQueryTest, DestroyingAQueryDuringTheHandshakeReturnsPromptly) {
    // A key exchange server that takes the connection and never answers.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    addServer("127.0.0.1", ntohs(address.sin_port), (certificates->folder / "ca.pem").string());

    auto q = std::make_unique<TimeQuery>(context, "nts", "127.0.0.1", true);
    q->setAttemptDeadline(10s);
    q->start();
    // Half-open TCP connections are queued by the kernel, so the connect succeeds even though the
    // listener never calls accept.
    testing::runFor(loop, 300ms); // connected, the client hello sent
    const auto before = std::chrono::steady_clock::now();
    // Destroying the query must abandon the pending handshake without waiting out its 10 s
    // deadline.
    q.reset();
    const auto took = std::chrono::steady_clock::now() - before;
    ::close(listener);
    // The destructor must finish in well under the attempt's deadline.
    EXPECT_LT(took, 100ms);
    // Given up long before its time: no time-out to tell.
    EXPECT_FALSE(events.contains("nts: NTS key exchange timed out"));
}

TEST_F(NtsQueryTest, AForgedNakIsWaitedOutAndTheAuthenticReplyAfterItIsUsed) {
    auto server = startServer("+3600");
    ASSERT_TRUE(server->running()) << server->log();
    addServer("127.0.0.1", kePort, (certificates->folder / "ca.pem").string());
    ASSERT_EQ(query()->status(), QueryStatus::Available);

    // Each request gets a forged, unauthenticated NAK first, and the genuine reply 20 ms later.
    TamperingProxy proxy(server->port(), TamperingProxy::Tamper::NakFirst);
    redirectKeptCookies(proxy.port());
    auto q = query();
    EXPECT_GE(proxy.tampered(), 1);
    // The forged NAK is ignored, so the genuine reply that follows is accepted.
    EXPECT_EQ(q->status(), QueryStatus::Available);
    EXPECT_FALSE(exchangedKeys(*q));
    EXPECT_FALSE(events.contains("nts: NTS NAK"));
    // The cookies were kept: the reply's fresh one took the spent one's place.
    EXPECT_EQ(countCookies(cookieText()), 8u);
}

TEST_F(NtsQueryTest, RepliesThatFailAuthenticationAreNamedSoHoweverTheAttemptEnds) {
    auto server = startServer("+3600");
    ASSERT_TRUE(server->running()) << server->log();
    // A 1 s server timeout keeps each sync cycle short.
    addServer("127.0.0.1", kePort, (certificates->folder / "ca.pem").string(), 1);
    ASSERT_EQ(query()->status(), QueryStatus::Available);
    const std::int64_t measured = clock.offsetMicroseconds();

    TamperingProxy proxy(server->port());
    // Every reply now reaches the client with a flipped bit.
    redirectKeptCookies(proxy.port());
    // A timed update ends each attempt at the server's timeout, just when the
    // query's own wait would end.
    for (int run = 1; run <= 3; ++run) {
        // A new cycle each run on the same context, so each one reads the redirected state again.
        SyncCycle cycle(context);
        cycle.start();
        ASSERT_TRUE(testing::runUntil(
            loop, [&cycle] { return cycle.hasEnded(); }, 10s));
        EXPECT_FALSE(cycle.succeeded());
        EXPECT_EQ(context.statusText.text(),
                  "Failed nts (127.0.0.1): NTS reply failed authentication.");
        // Exactly one new event per cycle, so none is lost and none is doubled.
        EXPECT_EQ(events.count("nts: NTS reply failed authentication"),
                  static_cast<std::size_t>(run));
    }

    // Ended by its owner long before its own time, it still names what it met.
    auto q = std::make_unique<TimeQuery>(context, "nts", "127.0.0.1", true);
    q->setAttemptDeadline(5s);
    q->start();
    // Returns as soon as the query has met a forged reply. The 5 s deadline is still far off when
    // the query is destroyed.
    testing::runUntil(
        loop, [&q] { return q->ntsFailure() == nts::NtsFailure::Authentication; }, 3s);
    q.reset();
    // The destroyed query still reports the authentication failure and does not report the server
    // as unavailable.
    EXPECT_EQ(events.count("nts: NTS reply failed authentication"), 4u);
    EXPECT_EQ(events.count("nts is unavailable"), 0u);
    EXPECT_EQ(clock.offsetMicroseconds(), measured);
}

TEST_F(NtsQueryTest, AKeyExchangeThatNeverAnswersIsNamedATimeOut) {
    // As in the handshake test above, a listener that never answers stands in for a key exchange
    // server that does not respond.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    addServer("127.0.0.1", ntohs(address.sin_port), (certificates->folder / "ca.pem").string());

    auto alone = query("127.0.0.1", 500ms);
    EXPECT_EQ(alone->status(), QueryStatus::Unresponsive);
    // A query that runs to its deadline names the key exchange time-out in the status text.
    EXPECT_EQ(context.statusText.text(), "nts: NTS key exchange timed out.");
    // Its owner ending it at the deadline, as quorvex-sync --query does.
    auto owned = std::make_unique<TimeQuery>(context, "nts", "127.0.0.1", true);
    owned->setAttemptDeadline(500ms);
    owned->start();
    // Ends either when the query finishes or after 500 ms. Either way the reset below must add
    // exactly one more time-out event.
    testing::runUntil(
        loop, [&owned] { return owned->finished(); }, 500ms);
    owned.reset();
    ::close(listener);
    EXPECT_EQ(events.count("nts: NTS key exchange timed out"), 2u);
    EXPECT_EQ(events.count("nts is unavailable"), 0u);
}

TEST_F(NtsQueryTest, ACookieTooLargeToSendIsNamedAndTheNextAttemptExchangesKeysAnew) {
    auto server = startServer("+3600");
    ASSERT_TRUE(server->running()) << server->log();
    addServer("127.0.0.1", kePort, (certificates->folder / "ca.pem").string());
    ASSERT_EQ(query()->status(), QueryStatus::Available);

    // One cookie as long as a key exchange record may be, and no other.
    std::string text = cookieText();
    // Cuts the text just after the newline that precedes the first cookie line, dropping all
    // cookie lines. This only works when the cookies come last in the file.
    text.erase(text.find("\ncookie ") + 1);
    // 2 × 65'400 hex characters make one cookie of 65'400 bytes, which the cookie file test shows
    // ntsPlaceholders rejects as too large for any datagram.
    text += "cookie " + std::string(2 * 65'400, 'a') + "\n";
    std::ofstream(cookieFile()) << text;

    auto q = query();
    EXPECT_EQ(q->status(), QueryStatus::Unresponsive);
    // The oversized cookie is reported by name rather than as an unavailable server.
    EXPECT_TRUE(events.contains("nts: NTS cookie too large to send"));
    EXPECT_EQ(events.count("nts is unavailable"), 0u);
    // The unusable state is deleted, so the next attempt exchanges keys anew.
    EXPECT_TRUE(cookieFile().empty());

    auto renewed = query();
    EXPECT_EQ(renewed->status(), QueryStatus::Available);
    EXPECT_TRUE(exchangedKeys(*renewed));
}

} // namespace
} // namespace quorvex

namespace quorvex {
namespace {

// Runs the quorvex-sync binary through the shell with stderr merged into stdout and returns
// everything it printed. The result is empty if popen fails, and the exit status is not checked.
std::string runProgram(const std::string& arguments) {
    const std::string command = std::string(QUORVEX_SYNC_BINARY) + " " + arguments + " 2>&1";
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        ::pclose(pipe);
    }
    return out;
}

// quorvex-sync's query keeps nothing between runs, and --add stores the NTS
// settings that the engine reads.
TEST_F(NtsQueryTest, TheHeadlessProgramQueriesWithNtsAndStoresItsSettings) {
    auto server = startServer("+3600");
    ASSERT_TRUE(server->running()) << server->log();
    // --nts-ca comes last so each call can append a different authority file.
    const std::string options = "--query 127.0.0.1 --nts --nts-port=" + std::to_string(kePort) +
                                " --timeout 3 --json --nts-ca ";

    const std::string good = runProgram(options + (certificates->folder / "ca.pem").string());
    EXPECT_NE(good.find("\"status\":\"Available\""), std::string::npos) << good;
    // The 12 added to the match position skips the text "\"offset_ms\":" itself. stoll then reads
    // the number that follows and stops at the first character that is not part of it.
    const auto offset = good.find("\"offset_ms\":");
    ASSERT_NE(offset, std::string::npos) << good;
    EXPECT_NEAR(std::stoll(good.substr(offset + 12)), 3'600'000, ToleranceMs) << good;

    // The same query trusting the authority that signed nothing must not report Available.
    const std::string untrusted =
        runProgram(options + (certificates->folder / "other.pem").string());
    EXPECT_NE(untrusted.find("NTS certificate not trusted"), std::string::npos) << untrusted;
    EXPECT_EQ(untrusted.find("\"status\":\"Available\""), std::string::npos) << untrusted;

    // --settings directs --add to write into the test's temporary folder.
    const fs::path settings = context.ntsStateFolder.parent_path() / "quorvex.ini";
    // --add needs no running server; it only stores the record. It also passes the port as a
    // separate argument rather than with "=".
    const std::string added = runProgram("--add secure 127.0.0.1 --nts --nts-port 4461 "
                                         "--nts-ca /etc/quorvex-ca.pem --settings " +
                                         settings.string());
    std::stringstream stored;
    stored << std::ifstream(settings).rdbuf();
    // Checks the NTS keys as stored in the settings file, the same fields addServer fills in for
    // the engine.
    EXPECT_NE(stored.str().find("NTS=1"), std::string::npos) << added << stored.str();
    EXPECT_NE(stored.str().find("NtsKePort=4461"), std::string::npos) << stored.str();
    EXPECT_NE(stored.str().find("NtsCaFile=/etc/quorvex-ca.pem"), std::string::npos)
        << stored.str();
}

} // namespace
} // namespace quorvex
