// The once-a-day update check against a real HTTP server on 127.0.0.1 that each test
// starts itself, with the day stamp in a temporary home folder.

#include "AlertBoxes.h"
#include "MessagePump.h"
#include "PluginProcessor.h"
#include "ScopedEnvironmentVariable.h"
#include "SilentListener.h"
#include "TestHome.h"
#include "XDisplay.h"
#include "UpdateBoxes.h"
#include "UpdateReply.h"
#include "UpdateSearch.h"
#include "zel_call_home.h"
#include "zel_global_data.h"
#include "zel_settings.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Sends all of the text; false once the client has hung up.
bool sendAll (int connection, const std::string& text)
{
    // Loops because send may take only part of the buffer; MSG_NOSIGNAL turns a write to a closed
    // peer into an error return instead of a SIGPIPE that would end the test process.
    for (std::size_t sent = 0; sent < text.size();)
    {
        const auto n = ::send (connection, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        // Zero or an error, such as EPIPE after the client hung up, stops the loop; partial
        // progress so far is kept in sent.
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t> (n);
    }

    return true;
}

// A minimal HTTP/1.1 server: one connection at a time, one request per connection.
// It records each request line and runs the handler under its lock before
// answering, so once the client call has returned, requests() shows every request
// and whatever the handler stored is safe to read.
class LocalHttpServer
{
public:
    // How the server answers one request; answer applies silentMs first, then writeRaw, and only
    // otherwise builds a reply from status, body and location.
    struct Reply
    {
        int status = 200;
        std::string body;
        // When non-empty it is sent as a Location header, used with a 3xx status for redirects.
        std::string location;
        int silentMs = 0; // read the request, say nothing, hang up after this long or when the client does
        std::function<void (int connection)> writeRaw; // answers by itself instead
    };

    using Handler = std::function<Reply (const std::string& path)>;

    // Binds to port 0 on loopback so the kernel picks a free port, reads it back with getsockname,
    // then starts the accept thread; a failure throws before any thread exists.
    explicit LocalHttpServer (Handler handlerToUse)
        : handler (std::move (handlerToUse))
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);

        if (::bind (listener, reinterpret_cast<sockaddr*> (&address), length) != 0
            || ::listen (listener, 8) != 0
            || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
            throw std::runtime_error ("cannot listen on 127.0.0.1");

        // sin_port is in network byte order.
        port = ntohs (address.sin_port);
        // Started in the constructor body, after every member including mutex and requestLines has
        // been constructed, so the thread never sees a half-built object.
        thread = std::thread ([this] { serve(); });
    }

    ~LocalHttpServer()
    {
        ::shutdown (listener, SHUT_RDWR); // wakes the blocked accept
        // serve has returned here because accept failed with an error other than EINTR; the
        // listener is closed only after the join, so its descriptor stays valid while the thread
        // could still use it.
        thread.join();
        ::close (listener);
    }

    juce::String address() const { return "http://127.0.0.1:" + juce::String (port); }

    // Returns a copy taken under the lock, so callers can inspect it while the server keeps
    // running.
    std::vector<std::string> requests() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return requestLines;
    }

private:
    // Connections are served strictly one after another: a slow or silent reply delays every later
    // connection, which waits in the listen backlog of 8.
    void serve()
    {
        for (;;)
        {
            const auto connection = ::accept (listener, nullptr, nullptr);

            if (connection < 0)
            {
                // An accept cut short by a signal is retried; any other failure, including the one
                // shutdown causes in the destructor, ends the thread.
                if (errno == EINTR)
                    continue;
                return;
            }

            answer (connection);
            ::close (connection);
        }
    }

    // Reads until the blank line that ends the headers and ignores any body; a client that
    // disconnects or fails before that gets no reply and leaves no recorded request.
    void answer (int connection)
    {
        std::string request;
        char chunk[1024];

        while (request.find ("\r\n\r\n") == std::string::npos)
        {
            const auto received = ::recv (connection, chunk, sizeof (chunk), 0);
            if (received <= 0)
                return;
            request.append (chunk, static_cast<std::size_t> (received));
        }

        // The path is the text between the first and second space, so "GET /a/b HTTP/1.1" gives
        // method "GET" and path "/a/b".
        const auto methodEnd = request.find (' ');
        const auto pathEnd = request.find (' ', methodEnd + 1);
        const auto path = request.substr (methodEnd + 1, pathEnd - methodEnd - 1);

        Reply reply;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // Stored as method and path only, such as "GET /Plugin/..."; headers and the HTTP
            // version are dropped.
            requestLines.push_back (request.substr (0, methodEnd) + " " + path);
            reply = handler (path);
        }

        // poll returns on more data, on the client's hang-up (which also signals POLLIN) or after
        // silentMs; its result does not matter, since serve closes the connection either way.
        if (reply.silentMs > 0)
        {
            pollfd hangUp { connection, POLLIN, 0 };
            ::poll (&hangUp, 1, reply.silentMs);
            return;
        }

        // writeRaw gets the raw socket and must send the whole HTTP response itself, status line
        // included; serve still closes the connection afterwards.
        if (reply.writeRaw)
        {
            reply.writeRaw (connection);
            return;
        }

        // The reason phrase is fixed text whatever the status; status 302 with location "/hop/1"
        // gives "HTTP/1.1 302 Reply" plus a Location header.
        std::string response = "HTTP/1.1 " + std::to_string (reply.status) + " Reply\r\n";
        if (! reply.location.empty())
            response += "Location: " + reply.location + "\r\n";
        // Content-Length matches the body exactly, and Connection: close tells the client that no
        // second request follows on this connection.
        response += "Content-Type: text/plain\r\nContent-Length: " + std::to_string (reply.body.size())
                  + "\r\nConnection: close\r\n\r\n" + reply.body;

        // A client that hung up early makes sendAll fail; the result is ignored because serve
        // closes the connection anyway.
        sendAll (connection, response);
    }

    Handler handler;
    int listener = -1;
    int port = 0;
    std::thread thread;
    // mutable so the const requests() can lock it; it guards requestLines and every handler call.
    mutable std::mutex mutex;
    std::vector<std::string> requestLines;
};

// A handler that ignores the path and gives every request the same status and body.
LocalHttpServer::Handler answering (std::string body, int status = 200)
{
    return [body, status] (const std::string&) { return LocalHttpServer::Reply { status, body, {}, 0, {} }; };
}

// A port on 127.0.0.1 that nobody listens on.
int closedPort()
{
    // Binds to port 0 to get a free port chosen by the kernel, then closes the socket without
    // listening, so a connection to that port is refused.
    const auto probe = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    ::bind (probe, reinterpret_cast<sockaddr*> (&address), length);
    ::getsockname (probe, reinterpret_cast<sockaddr*> (&address), &length);
    ::close (probe);
    return ntohs (address.sin_port);
}

// The same two numbers of local time that stampText writes.
struct LocalDate
{
    int day;  // day of the year, 0 = 1 January
    int year; // years since 1900
};

LocalDate today()
{
    const auto now = std::time (nullptr);
    std::tm local {};
    // localtime_r fills this caller-owned tm instead of a shared static one.
    localtime_r (&now, &local);
    return { local.tm_yday, local.tm_year };
}

// The stamp format these tests write and expect: day, three colons, year; day 41 and year value
// 124 give "41:::124".
std::string stampText (int day, int year)
{
    return std::to_string (day) + ":::" + std::to_string (year);
}

// Set on globalData for every test unless a case overrides it; the request path carries its
// digest, not the code itself.
const char* const installationCode = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
// printf %s 7c9e6679-7425-40de-944b-e07fc1f90ae7 | md5sum
const char* const installationDigest = "04e92dfec7a6939d7b2f65a2c267abb8";
// Every check request is expected to start with this path, with the code's digest appended
// directly after it.
const std::string requestPrefix = "GET /Plugin/geraettypId/54/Mac/1.2.5/";
} // namespace

// Members are built in declaration order, so HOME already points at the fresh test home when
// settings and globalData are built, and they are destroyed before HOME is restored; the stamp
// file starts absent in every test.
class CallHomeTest : public ::testing::Test
{
protected:
    // A fixed code makes the expected request path known in advance.
    CallHomeTest()
    {
        globalData.installationCode = installationCode;
    }

    // Where the tests expect the day stamp: a settings file under the .config folder of the test
    // home.
    juce::File stampFile() const
    {
        return home.configFolder().getChildFile ("Orbenwald").getChildFile ("Nebelgrund")
                   .getChildFile ("UpdateSettings.ini");
    }

    void writeStamp (const std::string& text) const
    {
        stampFile().getParentDirectory().createDirectory();
        // ASSERT_TRUE inside a void helper ends only this helper, not the calling test, which then
        // goes on with whatever file exists.
        ASSERT_TRUE (stampFile().replaceWithText (text));
    }

    // Opens one "window": builds a checker, runs it, and counts the times it decided
    // to show the question box.
    int openWindow (const juce::String& baseAddress)
    {
        // Scoped to this call, so each window uses the address passed in and the variable is
        // restored on return.
        const ScopedEnvironmentVariable base ("NEBELGRUND_UPDATE_BASE_URL", baseAddress);
        CallHome check (&globalData, &settings);
        int announcements = 0;
        // Counting through announceUpdate lets these tests run without a display; the tests that
        // leave it unset start Xvfb first.
        check.announceUpdate = [&announcements] (const juce::String&) { ++announcements; };
        // calling may start a background request and return before its answer; an exception is
        // recorded as a failure and the wait still follows.
        EXPECT_NO_THROW (check.calling());
        waitForAnswer (check);
        return announcements;
    }

    // The request runs in the background: deliver messages until its answer was handled.
    static void waitForAnswer (const CallHome& check)
    {
        // At most 2000 rounds of pumpMessages (10); the loop ends as soon as isAsking turns false
        // and returns quietly if it never does, leaving the following expectations to fail.
        for (int i = 0; i < 2000 && check.isAsking(); ++i)
            pumpMessages (10);
    }

    TestHome home;
    // Keeps any proxy set in the environment from taking the requests meant for the local server.
    const ScopedEnvironmentVariable noProxy { "no_proxy", "127.0.0.1" };
    Settings settings;
    // Built from settings, so it is declared after it.
    GlobalData globalData { &settings };
};

TEST_F (CallHomeTest, RequestPathCarriesIdVersionAndDigestOfTheCode)
{
    // Digests from `printf %s <code> | md5sum`.
    const std::pair<juce::String, const char*> cases[] {
        { installationCode, installationDigest },
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { juce::String::fromUTF8 ("Nebel \xc3\xbc" "ber dem Grund"), "c3e29420af760aa4aa21ad951f2f30fa" },
    };

    // Three codes: the fixed one, the empty one and one with non-ASCII text given as UTF-8, whose
    // digest is taken over its UTF-8 bytes.
    for (const auto& [code, digest] : cases)
    {
        SCOPED_TRACE (code);
        stampFile().deleteFile();
        globalData.installationCode = code;
        // A new server per case, so requests() holds only this case's requests; the stamp deleted
        // just before makes each case due.
        LocalHttpServer server (answering ("1.2.5,update:false"));

        openWindow (server.address());

        // Exactly one request, whose path is the fixed prefix followed directly by the digest,
        // with no query and no trailing slash.
        EXPECT_EQ (server.requests(), std::vector<std::string> { requestPrefix + digest });
    }
}

TEST_F (CallHomeTest, QuestionBoxOpensExactlyWhenTheReplyReportsANewerVersion)
{
    struct Case
    {
        const char* body;
        int status;
        bool box;
    };

    // From the cases: only a 2xx reply is read and a body with "404" anywhere never opens the box;
    // otherwise R is the piece after the first ',' up to the next one (the whole body when there
    // is no ','), V is R after its first ':', and the box opens when V contains "true". So
    // "a,b:false,true" stays shut because R is "b:false".
    const Case cases[] {
        { "1.2.6,update:true", 200, true },
        { "1.2.6,update:true,https://downloads.example/nebelgrund", 200, true },
        { "version:true", 200, true },                  // no ',': R is the whole body
        { "a,b:untrue", 200, true },                    // "true" anywhere in V
        { "{\"error\":\"Service Unavailable\",\"retry\":true}", 200, true },
        { "1.2.6,update:true", 201, true },             // any success status
        { "{\"error\":\"Service Unavailable\",\"retry\":true}", 503, false }, // only a success reply is read
        { "1.2.6,update:true", 500, false },
        { "1.2.6,update:true", 502, false },
        { "a,b:true", 404, false },
        { "a,b:true", 302, false },                     // a redirect that leads nowhere
        { "1.2.5,update:false", 200, false },
        { "404", 200, false },
        { "1.2.6,update:true,build 4041", 200, false }, // "404" anywhere
        { "Error 404: not found", 404, false },
        { "update true", 200, false },                  // no ':' at all
        { "", 200, false },
        { "a:b,update true", 200, false },              // piece after ',' has no ':'
        { "a,true:false", 200, false },                 // true before the ':' only
        { "a,b:false,true", 200, false },               // true in a third piece only
        { "a,b,c:true", 200, false },                   // ',' before the ':' of R: V is empty
        { "x:true,b:false", 200, false },               // true before the first ',' only
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("body \"") + c.body + "\" status " + std::to_string (c.status));
        stampFile().deleteFile();
        LocalHttpServer server (answering (c.body, c.status));

        // One announcement or none, and one request either way, since every case starts with no
        // stamp.
        EXPECT_EQ (openWindow (server.address()), c.box ? 1 : 0);
        EXPECT_EQ (server.requests().size(), 1u);
    }
}

TEST_F (CallHomeTest, FollowsUpToFiveRedirects)
{
    // Five redirects after the first request still end in the announcing reply; a sixth makes the
    // check give up without a box.
    const std::pair<int, bool> cases[] { { 5, true }, { 6, false } };

    for (const auto& [redirects, box] : cases)
    {
        SCOPED_TRACE (std::to_string (redirects) + " redirects");
        stampFile().deleteFile();

        LocalHttpServer server ([redirects = redirects] (const std::string& path) {
            // Path "/hop/N" gives N and any other path gives 0; with redirects 5, the first
            // request and hops 1 to 4 answer 302 to the next hop, and /hop/5 answers 200.
            const auto hop = path.rfind ("/hop/", 0) == 0 ? std::stoi (path.substr (5)) : 0;
            if (hop < redirects)
                return LocalHttpServer::Reply { 302, {}, "/hop/" + std::to_string (hop + 1), 0, {} };
            return LocalHttpServer::Reply { 200, "1.2.6,update:true", {}, 0, {} };
        });

        EXPECT_EQ (openWindow (server.address()), box ? 1 : 0);
        // Only the first request is checked in full; later ones go to the /hop/ paths the server
        // named.
        EXPECT_EQ (server.requests().front(), requestPrefix + installationDigest);
    }
}

TEST_F (CallHomeTest, DayStampDecidesWhetherTheCheckIsDue)
{
    const auto now = today();

    struct Case
    {
        const char* name;
        bool present;
        std::string stamp;
        bool due;
    };

    // From the cases: the check is due when the stamp is missing or unparsable, or when its day is
    // below today's day of the year, or its year below this year. The year is read two characters
    // after the first ':', and leading blanks, a '+' and trailing text are accepted. So (today +
    // 1, next year) is not due while (today - 1, next year) is.
    const Case cases[] {
        { "absent", false, {}, true },
        { "today", true, stampText (now.day, now.year), false },
        { "yesterday", true, stampText (now.day - 1, now.year), true },
        { "new year, later day of the year", true, stampText (365, now.year - 1), true },
        { "clock set back within the year", true, stampText (now.day + 50, now.year), false },
        { "later year, earlier day", true, stampText (now.day - 1, now.year + 1), true },
        { "later year, same day", true, stampText (now.day, now.year + 1), false },
        { "later year, later day", true, stampText (now.day + 1, now.year + 1), false },
        { "ends after the separator", true, std::to_string (now.day) + ":::", true },
        { "empty", true, "", true },
        { "no ':'", true, std::to_string (now.day), true },
        { "nothing after ':'", true, std::to_string (now.day) + ":", true },
        { "one character after ':'", true, std::to_string (now.day) + "::", true },
        { "any two characters skipped", true, std::to_string (now.day) + ":ab" + std::to_string (now.year), false },
        { "blanks, sign and trailing text", true, "  +" + stampText (now.day, now.year) + " trailing", false },
        { "numbers that do not parse", true, "day:::year", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        stampFile().deleteFile();
        if (c.present)
            writeStamp (c.stamp);

        std::string stampAtRequest;
        // The handler runs on the server thread under its lock and copies the stamp as it stands
        // when the request arrives.
        LocalHttpServer server ([this, &stampAtRequest] (const std::string&) {
            stampAtRequest = stampFile().loadFileAsString().toStdString();
            return LocalHttpServer::Reply { 200, "1.2.5,update:false", {}, 0, {} };
        });

        openWindow (server.address());

        // A due check is expected to write today's stamp before it sends the request; a check that
        // is not due leaves the file untouched and the handler never runs, so stampAtRequest stays
        // empty.
        const auto expectedStamp = c.due ? stampText (now.day, now.year) : c.stamp;
        EXPECT_EQ (server.requests().size(), c.due ? 1u : 0u); // also orders the read below
        EXPECT_EQ (stampFile().loadFileAsString().toStdString(), expectedStamp);
        EXPECT_EQ (stampAtRequest, c.due ? expectedStamp : "");
    }
}

TEST_F (CallHomeTest, SecondWindowOnTheSameDayMakesNoRequest)
{
    LocalHttpServer server (answering ("1.2.6,update:true"));

    // Both windows share one home: the first writes today's stamp, which makes the second skip the
    // request.
    EXPECT_EQ (openWindow (server.address()), 1);
    EXPECT_EQ (openWindow (server.address()), 0);
    EXPECT_EQ (server.requests().size(), 1u);
}

TEST_F (CallHomeTest, UnreachableServiceStillCountsAsTodaysCheck)
{
    const auto now = today();

    // A refused connection opens no box but still writes today's stamp.
    EXPECT_EQ (openWindow ("http://127.0.0.1:" + juce::String (closedPort())), 0);
    EXPECT_EQ (stampFile().loadFileAsString().toStdString(), stampText (now.day, now.year));

    // The working server that follows sees nothing, because the stamp already marks today as
    // checked.
    LocalHttpServer server (answering ("1.2.6,update:true"));
    EXPECT_EQ (openWindow (server.address()), 0);
    EXPECT_TRUE (server.requests().empty());
}

// The server reads the request, says nothing and hangs up a second later; a server
// that kept the connection open without a byte would hold the check until the
// exchange's 15-second bound before it gave up the same way.
TEST_F (CallHomeTest, SilentServiceEndsTheCheckQuietly)
{
    const auto now = today();
    LocalHttpServer server ([] (const std::string&) { return LocalHttpServer::Reply { 200, {}, {}, 1000, {} }; });

    EXPECT_EQ (openWindow (server.address()), 0);
    EXPECT_EQ (server.requests().size(), 1u);
    // The stamp is written even though no answer came.
    EXPECT_EQ (stampFile().loadFileAsString().toStdString(), stampText (now.day, now.year));
}

TEST_F (CallHomeTest, UnwritableStampMeansTheNextWindowChecksAgain)
{
    // A folder with something in it where the stamp belongs cannot be replaced.
    ASSERT_TRUE (stampFile().getChildFile ("keep").create());
    // stampFile() is now a folder holding a file, so writing the stamp fails and every window is
    // due: two windows, two requests, two announcements.
    LocalHttpServer server (answering ("1.2.6,update:true"));

    EXPECT_EQ (openWindow (server.address()), 1);
    EXPECT_EQ (openWindow (server.address()), 1);
    EXPECT_EQ (server.requests().size(), 2u);
}

TEST_F (CallHomeTest, OnlyHttpAndHttpsServiceAddressesAreUsed)
{
    LocalHttpServer server (answering ("1.2.6,update:true"));
    const auto hostAndPort = server.address().fromFirstOccurrenceOf ("http://", false, false);

    // A reply that would announce an update if the check read it from disk.
    const auto localRoot = home.folder().getChildFile ("service");
    const auto localReply = localRoot.getChildFile (juce::String ("Plugin/geraettypId/54/Mac/1.2.5/") + installationDigest);
    localReply.getParentDirectory().createDirectory();
    ASSERT_TRUE (localReply.replaceWithText ("1.2.6,update:true"));

    const auto now = today();

    for (const auto& base : { "ftp://" + hostAndPort, hostAndPort, juce::String ("http://"),
                              "file://" + localRoot.getFullPathName() })
    {
        SCOPED_TRACE (base);
        stampFile().deleteFile();

        EXPECT_EQ (openWindow (base), 0);
        EXPECT_EQ (stampFile().loadFileAsString().toStdString(), stampText (now.day, now.year));
    }

    EXPECT_TRUE (server.requests().empty());

    stampFile().deleteFile();
    // The scheme is matched regardless of case, and a trailing slash on the base yields the same
    // single-slash request path as the plain base.
    EXPECT_EQ (openWindow ("HTTP://" + hostAndPort + "/"), 1);
    EXPECT_EQ (server.requests(), std::vector<std::string> { requestPrefix + installationDigest });
}

TEST_F (CallHomeTest, WithoutRunTimeRecordNothingHappens)
{
    LocalHttpServer server (answering ("1.2.6,update:true"));
    const ScopedEnvironmentVariable base ("NEBELGRUND_UPDATE_BASE_URL", server.address());

    // With a null GlobalData, calling must return without a request, an announcement or a stamp
    // file.
    CallHome check (nullptr, &settings);
    int announcements = 0;
    check.announceUpdate = [&announcements] (const juce::String&) { ++announcements; };
    check.calling();

    EXPECT_EQ (announcements, 0);
    EXPECT_TRUE (server.requests().empty());
    EXPECT_FALSE (stampFile().exists());
}

// The real box, on a desktop: it is open and modal when the check returns, which
// has not waited for an answer.
TEST_F (CallHomeTest, NewerVersionOpensTheQuestionBox)
{
    // The box needs a real desktop, so the private Xvfb display must be up; ASSERT_TRUE ends the
    // test otherwise.
    ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb";

    LocalHttpServer server (answering ("1.2.6,update:true"));
    const ScopedEnvironmentVariable base ("NEBELGRUND_UPDATE_BASE_URL", server.address());

    CallHome check (&globalData, &settings);
    check.calling();
    // The wait is only for the background answer, after which exactly one modal box is expected.
    waitForAnswer (check);

    auto& modal = *juce::ModalComponentManager::getInstance();
    ASSERT_EQ (modal.getNumModalComponents(), 1);
    auto* box = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (box->isOnDesktop());
    EXPECT_EQ (box->getName(), "Plug-in update available");
    EXPECT_TRUE (box->getDescription().endsWith ("Do you want to download the latest version of the plug-in?"));
    EXPECT_EQ (box->getAlertType(), juce::MessageBoxIconType::QuestionIcon);

    juce::StringArray buttons;
    for (auto* child : box->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            buttons.add (button->getButtonText());

    EXPECT_EQ (buttons, juce::StringArray ({ "OK", "Cancel" }));

    // Closing with result 0 and pumping lets the modal manager drop the box, so later tests start
    // with no modal component.
    box->exitModalState (0);
    pumpMessages (100);
    EXPECT_EQ (modal.getNumModalComponents(), 0);
}

// --- bounds of the request ------------------------------------------------------------

namespace
{
using Clock = std::chrono::steady_clock;

// Whole elapsed milliseconds on the monotonic clock, which wall-clock changes do not move.
long long millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
}

// No Content-Length: with Connection: close the body ends only when the server closes, so the
// client cannot know its size in advance.
const std::string okHeaderWithoutLength = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";

// A body that announces an update and then never ends (cut off after 256 MiB).
void endlessBody (int connection)
{
    // The announcing start arrives first, so only a cut-off read keeps the box away.
    if (! sendAll (connection, okHeaderWithoutLength + "1.2.6,update:true,"))
        return;

    // 16,384 blocks of 16 KiB make the 256 MiB cap; the loop stops early once the client hangs up
    // and sendAll fails.
    const std::string block (16 * 1024, 'x');
    for (int i = 0; i < 16 * 1024 && sendAll (connection, block); ++i) {}
}

// One byte every 5 ms, above curl's usual stall limit of 100 bytes a second, for up to a minute.
void tricklingBody (int connection)
{
    if (! sendAll (connection, okHeaderWithoutLength + "1.2.6,update:true,"))
        return;

    // 12,000 bytes at one per 5 ms take about 60 s, far past the 16 s the test allows.
    for (int i = 0; i < 12000 && sendAll (connection, "x"); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
}

// 200,000 reply headers before a short body.
void headerFlood (int connection)
{
    // Each header line is about 45 bytes, so the 200,000 of them come to roughly 9 MB before the
    // body.
    std::string headers = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 200000; ++i)
        headers += "X-Filler-" + std::to_string (i) + ": abcdefghijklmnopqrstuvwxyz\r\n";

    // Content-Length 17 is exactly the length of "1.2.6,update:true".
    sendAll (connection, headers + "Content-Length: 17\r\nConnection: close\r\n\r\n1.2.6,update:true");
}

// A body of exactly the given size that announces an update.
std::string updateBodyOfSize (std::size_t size)
{
    // The announcing prefix is 18 bytes and resize pads with 'x', so updateBodyOfSize (65536) is
    // that prefix plus 65,518 'x'; sizes under 18 would cut the prefix.
    std::string body = "1.2.6,update:true,";
    body.resize (size, 'x');
    return body;
}
} // namespace

TEST_F (CallHomeTest, HostileRepliesEndTheCheckWithinItsBoundsWithoutABox)
{
    struct Case
    {
        const char* what;
        LocalHttpServer::Reply reply;
    };

    // Every case announces an update at its start, so no box means the check gave up: on a body
    // beyond 64 KiB (endless, or 65,537 bytes), on a flood of headers, and on a body that never
    // ends.
    const Case cases[] {
        { "endless body", { 200, {}, {}, 0, endlessBody } },
        { "body of 64 KiB and one byte", { 200, updateBodyOfSize (64 * 1024 + 1), {}, 0, {} } },
        { "200,000 headers", { 200, {}, {}, 0, headerFlood } },
        { "trickling body", { 200, {}, {}, 0, tricklingBody } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        stampFile().deleteFile();
        // The handler returns a copy of the case's reply, writeRaw function included.
        LocalHttpServer server ([&c] (const std::string&) { return c.reply; });

        const auto start = Clock::now();
        EXPECT_EQ (openWindow (server.address()), 0);
        // 16,000 ms leaves one second over the 15-second bound of the exchange named earlier in
        // this file.
        EXPECT_LE (millisecondsSince (start), 16000);
        // Exactly one request, so no case may make the check try again.
        EXPECT_EQ (server.requests().size(), 1u);
    }
}

TEST_F (CallHomeTest, ABodyOfExactly64KiBIsStillRead)
{
    // 65,536 bytes, one fewer than the rejected size, is still read and announces the update.
    LocalHttpServer server (answering (updateBodyOfSize (64 * 1024)));
    EXPECT_EQ (openWindow (server.address()), 1);
}

TEST_F (CallHomeTest, RedirectsLeadOnlyToHttpAndHttps)
{
    // SilentListener queues connections without accepting them, so connectionWaiting shows whether
    // the check dialled the ftp address.
    const SilentListener ftpPort;
    const auto ftpAddress = "ftp://127.0.0.1:" + std::to_string (ftpPort.getPort()) + "/nebelgrund";
    LocalHttpServer server ([&ftpAddress] (const std::string&) {
        return LocalHttpServer::Reply { 302, {}, ftpAddress, 0, {} };
    });

    EXPECT_EQ (openWindow (server.address()), 0);
    EXPECT_EQ (server.requests().size(), 1u);
    EXPECT_FALSE (ftpPort.connectionWaiting());
}

// --- where OK leads ------------------------------------------------------------------

TEST (UpdateReplyLink, OkOpensOnlyAnHttpAddressOnTheServiceOrWebHost)
{
    const juce::String service = "https://update.orbenwald.example";
    const juce::String productPage = "https://www.orbenwald.example/nebelgrund/";

    // From the cases: a link is taken only from a "link:" piece, ends at the next ',' or line
    // break, and must be http or https (any case) to the service's host or productPage's host
    // exactly, with an optional non-empty port and no user part, blank or backslash; anything else
    // falls back to productPage.
    const std::pair<const char*, juce::String> cases[] {
        { "1.2.6,update:true,link:https://update.orbenwald.example/get/1.2.6", "https://update.orbenwald.example/get/1.2.6" },
        { "1.2.6,update:true,link:http://www.orbenwald.example:8080/dl?v=1.2.6#x", "http://www.orbenwald.example:8080/dl?v=1.2.6#x" },
        { "1.2.6,update:true,link:HTTPS://WWW.Orbenwald.example/dl\r\n", "HTTPS://WWW.Orbenwald.example/dl" },
        { "1.2.6,update:true,link:https://www.orbenwald.example/a,rest", "https://www.orbenwald.example/a" },
        { "1.2.6,update:true", productPage },
        { "1.2.6,update:true,https://www.orbenwald.example/dl", productPage },              // no "link:"
        { "1.2.6,update:true,link:https://elsewhere.example/dl", productPage },              // unknown host
        { "1.2.6,update:true,link:https://www.orbenwald.example.evil.example/", productPage },
        { "1.2.6,update:true,link:https://www.orbenwald.example@evil.example/", productPage }, // user part
        { "1.2.6,update:true,link:ftp://www.orbenwald.example/dl", productPage },
        { "1.2.6,update:true,link:file:///etc/passwd", productPage },
        { "1.2.6,update:true,link:javascript:alert(1)", productPage },
        { "1.2.6,update:true,link:https://www.orbenwald.example/a b", productPage },          // blank inside
        { "1.2.6,update:true,link:https://www.orbenwald.example:/dl", productPage },           // empty port
        { "1.2.6,update:true,link:https://www.orbenwald.example\\@evil.example/", productPage },
        { "1.2.6,update:true,link:https:///dl", productPage },
    };

    for (const auto& [body, expected] : cases)
    {
        SCOPED_TRACE (body);
        // toString (true) keeps the query, so query and fragment are compared as well.
        EXPECT_EQ (UpdateReply::downloadAddress (body, service).toString (true), expected);
    }

    // Without a usable service address only the web host is trusted.
    EXPECT_EQ (UpdateReply::downloadAddress ("a,b:true,link:https://update.orbenwald.example/x", {}).toString (true),
               productPage);
}

// --- Search for Update ----------------------------------------------------------------

namespace
{
// Pumps the message loop until a modal box is up, for at most 20 s.
juce::AlertWindow* waitForModalBox()
{
    return waitForAlertBox (2000);
}

void closeModalBox (juce::AlertWindow& box)
{
    // Result 0 dismisses the box without pressing a button; pumping lets it leave the desktop
    // before the next step.
    box.exitModalState (0);
    pumpMessages (100);
}

// Texts of the direct children that are buttons, in child order, such as {"OK", "Cancel"} for the
// question box.
juce::StringArray buttonTexts (juce::AlertWindow& box)
{
    juce::StringArray buttons;
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            buttons.add (button->getButtonText());
    return buttons;
}

void saveScreenshot (juce::Component& component, const char* fileName)
{
    // Written next to the test executable, replacing any earlier file; ASSERT_TRUE here ends only
    // this helper.
    const auto target = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getParentDirectory()
                            .getChildFile (fileName);
    target.deleteFile();
    juce::FileOutputStream out (target);
    ASSERT_TRUE (out.openedOk());
    // createComponentSnapshot paints the component into an image itself rather than reading what
    // the X server shows.
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (component.createComponentSnapshot (component.getLocalBounds()), out));
}
} // namespace

TEST_F (CallHomeTest, SearchAsksNowWhateverTheStampAndAnswersWithABox)
{
    ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb";
    const auto now = today();

    const juce::String latestTitle = "Search for Update";
    const juce::String latestMessage = "You have the latest version of the plug-in (1.2.5).";
    const juce::String unreachableMessage = "The update service could not be reached. Please try again later.";

    struct Case
    {
        const char* what;
        std::string body;
        std::string stamp; // empty: no stamp file
        juce::String title, message;
        juce::MessageBoxIconType icon;
        juce::StringArray buttons;
    };

    // The stamps show that a search ignores the day stamp: a stamp of today still leads to a
    // request, and the file is left exactly as it was, whether absent, current or outdated. A
    // "404" body and an over-long body both give the warning text.
    const Case cases[] {
        { "newer version", "1.2.6,update:true", stampText (now.day, now.year), "Plug-in update available",
          "Do you want to download the latest version of the plug-in?", juce::MessageBoxIconType::QuestionIcon,
          { "OK", "Cancel" } },
        { "no newer version", "1.2.5,update:false", stampText (now.day, now.year), latestTitle, latestMessage,
          juce::MessageBoxIconType::InfoIcon, { "OK" } },
        { "no answer", "404", stampText (now.day - 1, now.year), latestTitle, unreachableMessage,
          juce::MessageBoxIconType::WarningIcon, { "OK" } },
        { "reply too long", updateBodyOfSize (64 * 1024 + 1), {}, latestTitle, unreachableMessage,
          juce::MessageBoxIconType::WarningIcon, { "OK" } },
        { "service unreachable", {}, stampText (now.day, now.year), latestTitle, unreachableMessage,
          juce::MessageBoxIconType::WarningIcon, { "OK" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        stampFile().deleteFile();
        if (! c.stamp.empty())
            writeStamp (c.stamp);

        LocalHttpServer server (answering (c.body));
        // An empty body selects a closed port, so that case sends nothing; its server is still
        // built but never contacted.
        const ScopedEnvironmentVariable base ("NEBELGRUND_UPDATE_BASE_URL",
                                              c.body.empty() ? "http://127.0.0.1:" + juce::String (closedPort())
                                                             : server.address());
        UpdateSearch search;
        search.start (globalData, settings);

        auto* box = waitForModalBox();
        ASSERT_NE (box, nullptr);
        EXPECT_TRUE (box->isOnDesktop());
        EXPECT_EQ (box->getName(), c.title);
        // The description is expected as the title, ". ", then the message.
        EXPECT_EQ (box->getDescription(), c.title + ". " + c.message);
        EXPECT_EQ (box->getAlertType(), c.icon);
        EXPECT_EQ (buttonTexts (*box), c.buttons);

        // Only the latest-version box is saved as a picture.
        if (c.message == latestMessage)
            saveScreenshot (*box, "update-latest-version-box.png");

        closeModalBox (*box);
        EXPECT_EQ (server.requests(), c.body.empty() ? std::vector<std::string> {}
                                                     : std::vector<std::string> { requestPrefix + installationDigest });
        // A search neither creates nor rewrites the stamp.
        EXPECT_EQ (stampFile().existsAsFile(), ! c.stamp.empty());
        EXPECT_EQ (stampFile().loadFileAsString().toStdString(), c.stamp);
    }
}

TEST_F (CallHomeTest, DestroyingTheProcessorDuringASearchCancelsItAtOnce)
{
    ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb";
    // silentMs 30000 keeps the request open far longer than the 1000 ms the processor's
    // destruction may take.
    LocalHttpServer server ([] (const std::string&) { return LocalHttpServer::Reply { 200, {}, {}, 30000, {} }; });
    const ScopedEnvironmentVariable base ("NEBELGRUND_UPDATE_BASE_URL", server.address());

    auto processor = std::make_unique<PluginProcessor>();
    processor->updateSearch.start (*processor->globalData, *processor->settings);

    // Polls for up to about 5 s until the server has recorded the request, so the search is in
    // flight when the processor is destroyed.
    for (int i = 0; i < 500 && server.requests().empty(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_EQ (server.requests().size(), 1u);
    EXPECT_TRUE (processor->updateSearch.isRunning());

    const auto start = Clock::now();
    // Destroying the processor is expected to cancel the pending request rather than wait out the
    // server's 30 s.
    processor.reset();
    EXPECT_LE (millisecondsSince (start), 1000);

    pumpMessages (300);
    // No box may appear afterwards, even once queued messages have been delivered.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (CallHomeTest, OkOnTheUpdateBoxOpensTheDownloadPageCancelOpensNothing)
{
    ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb";
    juce::StringArray opened;
    // ScopedValueSetter swaps UpdateBoxes::openInBrowser for a recorder until the test ends, so OK
    // records the address instead of opening a browser.
    const juce::ScopedValueSetter<std::function<void (const juce::URL&)>> browser (
        UpdateBoxes::openInBrowser, [&opened] (const juce::URL& address) { opened.add (address.toString (true)); });

    // The lambda captures server by reference and calls address() only when a request arrives, by
    // which time the constructor has set the port.
    LocalHttpServer server ([&server] (const std::string&) {
        return LocalHttpServer::Reply { 200, "1.2.6,update:true,link:" + server.address().toStdString() + "/get", {}, 0, {} };
    });
    const ScopedEnvironmentVariable base ("NEBELGRUND_UPDATE_BASE_URL", server.address());

    // Cancel first, then OK: only OK should record the link from the reply, the server's own /get
    // address, which passes because its host is the service's host.
    for (const auto& [button, expected] : { std::pair<juce::String, juce::StringArray> { "Cancel", {} },
                                            std::pair<juce::String, juce::StringArray> { "OK", { server.address() + "/get" } } })
    {
        SCOPED_TRACE (button);
        opened.clear();
        stampFile().deleteFile();
        CallHome check (&globalData, &settings);
        check.calling();
        waitForAnswer (check);

        auto* box = waitForModalBox();
        ASSERT_NE (box, nullptr);
        // Presses the button found by its text, then pumping lets the box close and run its
        // callback.
        box->triggerButtonClick (button);
        pumpMessages (100);

        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        EXPECT_EQ (opened, expected);
    }
}

// A reply that is no answer, whatever its body says, is told apart from "no newer version".
TEST_F (CallHomeTest, SearchAnswersServerErrorsAndCutOffRepliesWithTheWarningBox)
{
    ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb";

    // Announces 100 bytes but sends only the 18 of "1.2.5,update:false" before the connection
    // closes, so the body ends short.
    const auto cutOffBody = [] (int connection)
    {
        sendAll (connection, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n"
                             "Connection: close\r\n\r\n1.2.5,update:false");
    };

    struct Case
    {
        const char* what;
        LocalHttpServer::Reply reply;
    };

    // Each body alone would read as "no newer version" or as an update; the expected warning box
    // shows that a non-2xx status, "404" anywhere in the body and a short body all count as no
    // answer.
    const Case cases[] {
        { "status 500", { 500, "1.2.5,update:false", {}, 0, {} } },
        { "status 503", { 503, "Service Unavailable", {}, 0, {} } },
        { "status 500 with a reply that announces an update", { 500, "1.2.6,update:true", {}, 0, {} } },
        { "status 404", { 404, "not here", {}, 0, {} } },
        { "404 inside a longer body", { 200, "1.2.5,update:false,error 404", {}, 0, {} } },
        { "body cut off before its announced length", { 200, {}, {}, 0, cutOffBody } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LocalHttpServer server ([&c] (const std::string&) { return c.reply; });
        const ScopedEnvironmentVariable base ("NEBELGRUND_UPDATE_BASE_URL", server.address());
        UpdateSearch search;
        search.start (globalData, settings);

        auto* box = waitForModalBox();
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getAlertType(), juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (box->getDescription(),
                   "Search for Update. The update service could not be reached. Please try again later.");
        closeModalBox (*box);
        // One request per case, so the search does not retry after a reply that is no answer.
        EXPECT_EQ (server.requests().size(), 1u);
    }
}
