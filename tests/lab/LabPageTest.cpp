// SPDX-License-Identifier: GPL-3.0-or-later
// The lab page's API over real sockets on both kinds of archive: the instruments with their
// curves and links, the runs found by title, instrument and day, a run whose id holds any
// character, the page's rules of address and token, and a store that goes away and comes back.
#include "LabArchive.h"
#include "lab/LabArchiveReaders.h"
#include "lab/LabHealth.h"
#include "lab/LabOptions.h"
#include "lab/LabPageServer.h"
#include "lab/LabRunFiles.h"
#include "lab/LabStore.h"
#include "web/GuardedHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <chrono>
#include <httplib.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A fixed instant with a two-hour offset. The culture run starts at it, and every message in SetUp
// is stored as received at it.
const QDateTime march29(QDate(2026, 3, 29), QTime(9, 30), QTimeZone(7200));
// An earlier instant with a one-hour offset. The control run begins here, so it comes first in the
// oldest-first run list even though its sample is stored after the culture's.
const QDateTime march20(QDate(2026, 3, 20), QTime(8, 0), QTimeZone(3600));
// The prefix of the instrument that sends state messages and a page link; the other prefix never
// sends state.
const QString first = QStringLiteral("lab/ws-1/Default");
// A prefix and a host as a hostile or odd broker client may send them.
const QString odd = QStringLiteral("lab/ws-2/Ä +%");
// Run ids come from a start time and a host. The yeast host holds a space, a slash, an escape-like
// sequence and query and fragment characters, so its id exercises encoding on every path that
// carries a run.
const QString culture = PublishMessages::runId(march29, QStringLiteral("ws-1"));
const QString control = PublishMessages::runId(march20, QStringLiteral("ws-1"));
const QString yeast = PublishMessages::runId(march29.addDays(1), QStringLiteral("ws 2/ä%2F+?#&"));

// A body that is not a JSON object yields an empty object, so a bad answer shows up as missing
// values in the checks rather than a crash.
QJsonObject json(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// Encodes with the server's own encoder, so the test builds paths exactly as the page builds its
// links; the download test compares a link against this.
std::string encoded(const QString& text) {
    return GuardedHttpServer::percentEncoded(text.toStdString());
}

// Each test runs once per archive kind. The base supplies the database, its server, the temporary
// directory and the open() used for fresh connections.
class LabPageTest : public LabArchive {
protected:
    void SetUp() override {
        LabArchive::SetUp();
        // The base may skip an archive kind. Returning here keeps SetUp from touching a database
        // that was never made.
        if (IsSkipped())
            return;
        LabStore store(*database_);
        // ASSERT_TRUE inside the lambda ends only the lambda. A failed store is recorded, and
        // SetUp goes on with the next message.
        const auto add = [&store](const QString& prefix, ReceivedMessages::Message message) {
            ASSERT_TRUE(store.store({prefix, std::move(message)}, march29));
        };
        // The third argument is what the page reports as minutes, and the fifth is the calculated
        // OD. Sample 3 gives 3 × 10.0 = 30 minutes and 0.2 × 3 = 0.6, which the run test reads
        // back.
        for (int number = 1; number <= 3; ++number)
            add(first, PublishMessages::Sample{culture, number, number * 10.0, 0.1 * number,
                                               0.2 * number, march29.addSecs(number * 600),
                                               QStringLiteral("Overnight E. coli")});
        // The note lands between samples 2 and 3. Its angle brackets must come back unescaped in
        // the JSON, and its 2 is what the page reports as the note's number.
        add(first, ReceivedMessages::Note{culture, 1, QStringLiteral("glucose <added>"), 2,
                                          march29.addSecs(1300)});
        // The last sample this instrument sends belongs to the older control run, so the
        // instruments list shows the control's single-point curve and its OD of 0.05.
        add(first, PublishMessages::Sample{control, 1, 0, 0.05, 0.1, march20,
                                           QStringLiteral("overnight control")});
        // Stopped, and so its runs have their growth figures; then running again, serving.
        add(first, PublishMessages::State{"stopped", "Overnight E. coli", march29, "Sim0", ""});
        // The later state wins, so the instrument reads as running and carries this page address.
        // The earlier stop is what gives the culture its growth figures.
        add(first, PublishMessages::State{"running", "Overnight E. coli", march29, "Sim0", "",
                                          "http://127.0.0.1:8765/"});
        // Sample 2 of the yeast run gives 2 × 5.0 = 10 minutes at OD 0.3, the second point of the
        // other instrument's curve.
        for (int number = 1; number <= 2; ++number)
            add(odd, PublishMessages::Sample{yeast, number, number * 5.0, 0.3, 0.6,
                                             march29.addDays(1), QStringLiteral("Yeast B")});
        // One message set aside makes /api/lab report a count of exactly 1.
        store.setAside(QStringLiteral("lab/x/sample"), "not json", QStringLiteral("not JSON"),
                       march29);

        // Both flags start true. The store-down test shows storeReachable turning false by itself
        // once reading fails, while brokerConnected stays as set here.
        health_.brokerConnected = true;
        health_.storeReachable = true;
        // Two readers share the connections made by open(). The 100 ms is the readers' pause that
        // the reconnect test waits through before reads are tried again.
        readers_ = std::make_unique<LabArchiveReaders>([this] { return open(); }, 2, 100ms);
        // The page holds references to readers_ and health_. Members are destroyed in reverse
        // order, so page_ goes before either of them.
        page_ = std::make_unique<LabPageServer>(*readers_, health_);
    }

    void start(GuardedHttpOptions options = {}) {
        // Port 0 lets the system choose a free port, which page_->port() then reports. start
        // answers nullopt on success and a message on refusal.
        options.port = 0;
        ASSERT_EQ(page_->start(options), std::nullopt);
    }

    // The answer's JSON; its status must be the one expected.
    QJsonObject get(const std::string& path, int status = 200) {
        httplib::Client client("127.0.0.1", page_->port());
        client.set_url_encode(false); // the tests send their paths encoded as browsers do
        // Ten seconds is enough for the long download, and a hung server still ends the test.
        client.set_read_timeout(10);
        const auto answer = client.Get(path);
        // With no answer, the failure is recorded and an empty object returned, so the caller's
        // checks fail instead of dereferencing nothing.
        if (!answer) {
            ADD_FAILURE() << "no answer to " << path;
            return {};
        }
        EXPECT_EQ(answer->status, status) << path << ": " << answer->body;
        // Errors are JSON too, so this check holds for the 400, 404 and 503 answers as well.
        EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json") << path;
        return json(answer->body);
    }

    // Titles are kept in the server's order, since the searches compare whole ordered lists.
    std::vector<QString> runTitles(const std::string& query) {
        std::vector<QString> titles;
        for (const auto& run : get("/api/runs" + query).value("runs").toArray())
            titles.push_back(run.toObject().value("title").toString());
        return titles;
    }

    LabHealth health_;
    std::unique_ptr<LabArchiveReaders> readers_;
    std::unique_ptr<LabPageServer> page_;
};

} // namespace

TEST_P(LabPageTest, InstrumentsWithTheirCurvesAndLinks) {
    start();
    // Two instruments are expected, listed in the order their prefixes were stored.
    const QJsonArray instruments = get("/api/instruments").value("instruments").toArray();
    ASSERT_EQ(instruments.size(), 2);
    const QJsonObject serving = instruments[0].toObject();
    EXPECT_EQ(serving.value("instrument").toString(), first);
    EXPECT_EQ(serving.value("state").toString(), "running");
    EXPECT_EQ(serving.value("title").toString(), "Overnight E. coli");
    EXPECT_EQ(serving.value("page").toString(), "http://127.0.0.1:8765/");
    // Its curve is the run of the last sample it sent: the control's, although it is older.
    EXPECT_EQ(serving.value("run").toString(), control);
    EXPECT_DOUBLE_EQ(serving.value("lastOd").toDouble(), 0.05);
    EXPECT_EQ(serving.value("curve").toArray().size(), 1);

    const QJsonObject other = instruments[1].toObject();
    EXPECT_EQ(other.value("instrument").toString(), odd);
    // Without any state message there is no page address, so the field is null rather than an
    // empty string.
    EXPECT_TRUE(other.value("page").isNull());
    EXPECT_TRUE(other.value("state").toString().isEmpty()); // it never sent one
    EXPECT_EQ(other.value("title").toString(), "Yeast B");  // its last run's, then
    const QJsonArray curve = other.value("curve").toArray();
    ASSERT_EQ(curve.size(), 2);
    EXPECT_EQ(curve[1].toArray()[0].toDouble(), 10.0); // [minutes, OD], oldest first
    EXPECT_DOUBLE_EQ(curve[1].toArray()[1].toDouble(), 0.3);

    const QJsonObject status = get("/api/lab");
    EXPECT_TRUE(status.value("brokerConnected").toBool());
    EXPECT_TRUE(status.value("storeReachable").toBool());
    // Counts the single message set aside in SetUp.
    EXPECT_EQ(status.value("setAside").toInt(), 1);
}

TEST_P(LabPageTest, RunsAreFoundAndARunWithAnyCharactersInItsIdOpens) {
    start();
    const struct {
        std::string query;
        std::vector<QString> titles; // oldest first
    } searches[] = {
        {"", {"overnight control", "Overnight E. coli", "Yeast B"}},
        {"?title=OVERNIGHT", {"overnight control", "Overnight E. coli"}},
        {"?title=e.%20coli&from=2026-03-29&to=2026-03-29", {"Overnight E. coli"}},
        {"?instrument=" + encoded(odd), {"Yeast B"}},
        {"?from=2026-03-31", {}},
    };
    // Title matching ignores case and matches part of a title. The day bounds include both ends,
    // the instrument must match the whole encoded prefix, and a start after every run gives an
    // empty list.
    for (const auto& search : searches)
        EXPECT_EQ(runTitles(search.query), search.titles) << search.query;
    // A date in another format, an impossible day and a date with a time part are each refused
    // with 400, and the error names the expected format.
    for (const char* bad : {"?from=29.03.2026", "?to=2026-02-30", "?from=2026-03-29T00"})
        EXPECT_TRUE(get(std::string("/api/runs") + bad, 400)
                        .value("error")
                        .toString()
                        .contains("yyyy-MM-dd"))
            << bad;

    // The id with its odd characters is sent percent-encoded and must come back unchanged.
    const QJsonObject run = get("/api/runs/" + encoded(yeast));
    EXPECT_EQ(run.value("run").toString(), yeast);
    EXPECT_EQ(run.value("instrument").toString(), odd);
    EXPECT_EQ(run.value("samples").toArray().size(), 2);
    EXPECT_TRUE(run.value("growth").isNull()); // the run has not ended
    // The oldest listed run is the control, whose instrument was stopped, so its growth list
    // starts with the growth rate.
    const QJsonArray listed = get("/api/runs").value("runs").toArray();
    EXPECT_EQ(listed[0].toObject().value("growth").toArray()[0].toObject().value("name"),
              "growth rate");

    const QJsonObject withNote = get("/api/runs/" + encoded(culture));
    EXPECT_FALSE(withNote.value("growth").toArray().isEmpty()); // its instrument stopped it
    const QJsonArray samples = withNote.value("samples").toArray();
    ASSERT_EQ(samples.size(), 3);
    // Sample 3 gives 3 × 10.0 = 30 minutes and 0.2 × 3 = 0.6 calculated OD.
    EXPECT_EQ(samples[2].toObject().value("minutes").toDouble(), 30.0);
    EXPECT_DOUBLE_EQ(samples[2].toObject().value("calcOd").toDouble(), 0.6);
    const QJsonArray notes = withNote.value("notes").toArray();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].toObject().value("text").toString(), "glucose <added>");
    EXPECT_EQ(notes[0].toObject().value("number").toInt(), 2);

    // Another run's id, cut or extended, is no run.
    for (const QString& missing : {yeast.left(yeast.size() - 1), yeast + QStringLiteral("/x"),
                                   QStringLiteral("..%2F..%2Fetc")})
        EXPECT_EQ(get("/api/runs/" + encoded(missing), 404).value("error").toString(),
                  "No such run in the archive")
            << missing.toStdString();
}

// Each download is the workstation's file of the run, named after it whatever its title holds.
TEST_P(LabPageTest, ARunDownloadsAsTheWorkstationWritesIt) {
    start();
    httplib::Client client("127.0.0.1", page_->port());
    client.set_url_encode(false);
    const QJsonObject links = get("/api/runs/" + encoded(yeast)).value("downloads").toObject();
    // One link each for tsv, xlsx and the measurement archive.
    ASSERT_EQ(links.size(), 3);
    const struct {
        const char* kind;
        const char* type;
        std::string start; // of the file's bytes
        std::string name;  // what it is offered under
    } kinds[] = {
        {"tsv", "text/tab-separated-values; charset=utf-8", "", ".tsv\""},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "PK",
         ".xlsx\""},
        {"measurement", "application/x-tar", "", ".tar\""},
    };
    for (const auto& kind : kinds) {
        const std::string link = links.value(kind.kind).toString().toStdString();
        // Links are relative and carry the encoded id; the request below adds the leading slash.
        ASSERT_EQ(link, std::string("download/") + kind.kind + "/" + encoded(yeast));
        const auto answer = client.Get("/" + link);
        ASSERT_TRUE(answer) << link;
        EXPECT_EQ(answer->status, 200) << answer->body;
        EXPECT_EQ(answer->get_header_value("Content-Type"), kind.type);
        // xlsx is a zip container, so it starts with PK. An empty start skips the check for the
        // other kinds.
        EXPECT_EQ(answer->body.substr(0, kind.start.size()), kind.start);
        const std::string disposition = answer->get_header_value("Content-Disposition");
        // rfind at position 0 is a starts-with test: the offered name begins with the title and an
        // underscore.
        EXPECT_EQ(disposition.rfind("attachment; filename=\"Yeast B_", 0), 0u) << disposition;
        EXPECT_NE(disposition.find(kind.name), std::string::npos) << disposition;
    }
    // The text sent as it is made is the file the workstation's export writes, also for a
    // run long enough to be sent in many pieces, gzipped or as it is.
    LabStore store(*database_, LabStore::Schema::AsFound);
    const QString longRun = PublishMessages::runId(march20.addDays(2), QStringLiteral("ws-1"));
    // The 6000 samples are stored in one transaction, with minutes rising to 6000 / 60 = 100 and a
    // title holding quotes.
    database_->inTransaction([&] {
        for (int number = 1; number <= 6000; ++number)
            ASSERT_TRUE(store.store(
                {first, PublishMessages::Sample{longRun, number, number / 60.0, 0.0001 * number,
                                                0.0002 * number, march20.addSecs(number),
                                                QStringLiteral("Long \"one\"")}},
                march20.addSecs(number)));
    });
    // Each run's export is written by LabRunFiles to a file, then compared with the download, once
    // with compression accepted and once without.
    for (const QString& run : {yeast, longRun}) {
        const QString file = QString::fromStdString(temp_.path("export.tsv"));
        LabRunFiles::write(store, run, LabRunFiles::Kind::Tsv, file);
        const std::string expected = TempDirectory::readFile(file.toStdString());
        for (const char* accepted : {"gzip, deflate, br, zstd", "identity"}) {
            const auto answer =
                client.Get("/download/tsv/" + encoded(run), {{"Accept-Encoding", accepted}});
            ASSERT_TRUE(answer) << accepted;
            // Sizes are compared first, so a mismatch reports two lengths instead of printing a
            // large body.
            EXPECT_EQ(answer->body.size(), expected.size()) << accepted;
            // EXPECT_TRUE on == keeps a failure from dumping both large bodies.
            EXPECT_TRUE(answer->body == expected) << accepted;
        }
    }
    // An unknown kind and an unknown run are both answered with 404.
    EXPECT_EQ(client.Get("/download/pdf/" + encoded(yeast))->status, 404);
    EXPECT_EQ(client.Get("/download/tsv/" + encoded(yeast + "x"))->status, 404);

    // A title may hold what would end the header: the plain name leaves it out, the UTF-8
    // form keeps it encoded.
    httplib::Response hostile;
    // In the plain name, the two UTF-8 bytes of ü, both quotes, the semicolon, CR, LF and the
    // colon each become an underscore, while spaces stay. The filename* form percent-encodes
    // everything instead.
    GuardedHttpServer::sendDownload(hostile, "Tür \"7\";\r\nX: y.tsv", "text/plain", "x");
    EXPECT_EQ(hostile.get_header_value("Content-Disposition"),
              "attachment; filename=\"T__r _7____X_ y.tsv\"; "
              "filename*=UTF-8''T%C3%BCr%20%227%22%3B%0D%0AX%3A%20y.tsv");
}

// A PostgreSQL server that goes away: the page answers at once, says so, and reads again as
// soon as the server is back.
TEST_P(LabPageTest, AStoreThatGoesAwayIsSaidAndReadAgainWhenBack) {
    // Only the PostgreSQL kind has a server to stop.
    if (GetParam() != ArchiveKind::Postgres)
        GTEST_SKIP() << "a SQLite file does not go away";
    start();
    EXPECT_EQ(get("/api/instruments").value("instruments").toArray().size(), 2);
    // Stops the database server, not the page.
    server_->stop();
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(get("/api/instruments", 503).value("error").toString().isEmpty());
    const QJsonObject status = get("/api/lab");
    EXPECT_FALSE(status.value("storeReachable").toBool());
    EXPECT_FALSE(status.value("problem").toString().isEmpty());
    EXPECT_TRUE(status.value("brokerConnected").toBool());
    // The 503 and the status must both arrive within five seconds of the stop.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);

    server_->start();
    // Tried again once the readers' pause is over.
    httplib::Client client("127.0.0.1", page_->port());
    const auto until = std::chrono::steady_clock::now() + 5s;
    auto answer = client.Get("/api/instruments");
    // Polls while the answer is 503, for at most five seconds. A missing answer also ends the
    // loop, and the ASSERT below then fails.
    while (answer && answer->status == 503 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms); // polling the server in its own threads
        answer = client.Get("/api/instruments");
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
    EXPECT_TRUE(get("/api/lab").value("storeReachable").toBool());
}

// archiveKindName names each instance after its archive kind.
INSTANTIATE_TEST_SUITE_P(Kinds, LabPageTest,
                         testing::Values(ArchiveKind::Sqlite, ArchiveKind::Postgres),
                         archiveKindName);

// The status page's rules: loopback alone without a token; beyond it, every request carries
// the token, which never comes from the command line.
TEST(LabPageRules, ATokenBeyondLoopbackFromAFileOrTheEnvironment) {
    TempDirectory temp;
    const std::string tokenFile = temp.path("token");
    // The trailing newline must not end up in the token read from the file.
    TempDirectory::writeFile(tokenFile, "lab-s3cret\n");
    // Arguments are taken by value, so the data() pointers stay valid through the call. The
    // program name goes first, as in a real argv.
    const auto parse = [](std::vector<std::string> arguments) {
        std::vector<char*> argv{const_cast<char*>("nephodar-lab")};
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        return LabOptions::parse(static_cast<int>(argv.size()), argv.data());
    };
    // Clears any token from the environment, so only the file or the variable set below can supply
    // one.
    qunsetenv("NEPHODAR_LAB_TOKEN");
    // The defaults are loopback and this port, and they need no token.
    EXPECT_EQ(parse({}).pageAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(parse({}).pagePort, 8766);
    try {
        parse({"--page-address", "0.0.0.0"});
        ADD_FAILURE() << "the network without a token";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("needs a token"), std::string::npos) << e.what();
    }
    // With the page turned off, a non-loopback address needs no token.
    EXPECT_NO_THROW(parse({"--page-address", "0.0.0.0", "--no-page"}));
    EXPECT_EQ(parse({"--page-address", "0.0.0.0", "--page-token-file", tokenFile}).pageToken,
              QStringLiteral("lab-s3cret"));
    qputenv("NEPHODAR_LAB_TOKEN", "from-the-environment");
    EXPECT_EQ(parse({"--page-address", "0.0.0.0"}).pageToken,
              QStringLiteral("from-the-environment"));
    // Cleared again, so later parses and other tests do not inherit the variable.
    qunsetenv("NEPHODAR_LAB_TOKEN");
    // A token on the command line is refused even on loopback, as are a port above 65535 and a
    // token file that does not exist.
    EXPECT_THROW(parse({"--page-token", "lab-s3cret"}), std::invalid_argument);
    EXPECT_THROW(parse({"--page-port", "70000"}), std::invalid_argument);
    EXPECT_THROW(parse({"--page-token-file", temp.path("missing")}), std::invalid_argument);

    const QString archive = QString::fromStdString(temp.path("lab.db"));
    {
        // Making the file and a LabStore over it in their own scope closes both before the readers
        // open the file.
        SqliteLabDatabase made(archive);
        LabStore tables(made);
    }
    LabHealth health;
    // One reader, with the default pause.
    LabArchiveReaders readers([&archive] { return std::make_unique<SqliteLabDatabase>(archive); },
                              1);
    LabPageServer page(readers, health);
    GuardedHttpOptions open;
    open.address = "0.0.0.0";
    // With a non-loopback address and no token, start returns a message: a refusal.
    EXPECT_TRUE(page.start(open)); // refused: no token
    GuardedHttpOptions guarded;
    guarded.port = 0;
    guarded.token = "lab-s3cret";
    // Token set, on a free port. The client below still reaches it over loopback.
    ASSERT_EQ(page.start(guarded), std::nullopt);
    httplib::Client client("127.0.0.1", page.port());
    const struct {
        const char* method;
        std::string path;
        httplib::Headers headers;
        int status;
    } cases[] = {
        {"GET", "/api/lab", {}, 401},
        {"GET", "/", {}, 401},
        {"GET", "/api/lab?token=wrong", {}, 401},
        {"GET", "/api/lab?token=lab-s3cret", {}, 200},
        {"GET", "/api/runs", {{"Authorization", "Bearer lab-s3cret"}}, 200},
        {"GET", "/?token=lab-s3cret", {}, 200},
        {"POST", "/api/lab?token=lab-s3cret", {}, 405},
        {"GET", "/api/nothing?token=lab-s3cret", {}, 404},
    };
    // Requests are built by hand so the method can vary. Without the token, even the index is
    // refused. The token is accepted in the query or as a bearer header, and the method and path
    // checks come only after it.
    for (const auto& c : cases) {
        httplib::Request request;
        request.method = c.method;
        request.path = c.path;
        request.headers = c.headers;
        const auto answer = client.send(request);
        ASSERT_TRUE(answer) << c.method << " " << c.path;
        EXPECT_EQ(answer->status, c.status) << c.method << " " << c.path;
    }
    // The page names its own files with the token, which only it was given.
    const auto index = client.Get("/?token=lab-s3cret");
    // The page passes the token on to its script's address, so the browser's follow-up request is
    // allowed.
    EXPECT_NE(index->body.find("lab.js?token=lab-s3cret"), std::string::npos);
}
