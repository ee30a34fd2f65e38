// SPDX-License-Identifier: GPL-3.0-or-later
// The archive on both kinds of database: each row once with its values, only real state
// changes, hostile messages set aside, a PostgreSQL server that goes away and comes back.
#include "lab/LabStore.h"
#include "LabArchive.h"
#include "lab/LabIngest.h"

#include <QTimeZone>
#include <cmath>
#include <functional>

namespace {

const QDateTime when(QDate(2026, 3, 29), QTime(9, 30, 0, 125), QTimeZone(7200));
const QString prefix = QStringLiteral("nephodar/ws-3/Default");
const QString run = PublishMessages::runId(when, QStringLiteral("ws-3"));

PublishMessages::Sample sampleRow(int number, double od) {
    return {run, number, number * 0.5, od, od * 2, when.addSecs(number), QStringLiteral("Tür")};
}

ReceivedMessages::Received received(ReceivedMessages::Message message) {
    return {prefix, std::move(message)};
}

struct LabStoreTest : LabArchive {};

} // namespace

TEST_P(LabStoreTest, EachSampleIsStoredOnceWithItsValues) {
    LabStore store(*database_);
    EXPECT_TRUE(store.store(received(sampleRow(1, 0.125)), when));
    EXPECT_TRUE(store.store(received(sampleRow(2, NAN)), when));
    // Delivered again, with whatever values: the first stays.
    EXPECT_FALSE(store.store(received(sampleRow(1, 0.5)), when));
    ReceivedMessages::SampleError error{sampleRow(3, 0), QStringLiteral("device error")};
    EXPECT_TRUE(store.store(received(error), when));
    EXPECT_FALSE(store.store(received(error), when));

    // A second store on the same archive (a restarted collector) finds it all.
    auto reopened = open();
    LabStore again(*reopened);
    const auto samples = again.samples(run);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].number, 1);
    EXPECT_EQ(samples[0].od, 0.125);
    EXPECT_EQ(samples[0].calcOd, 0.25);
    EXPECT_EQ(samples[0].minutes, 0.5);
    EXPECT_EQ(samples[0].time, when.addSecs(1));
    EXPECT_EQ(samples[0].title, QStringLiteral("Tür"));
    EXPECT_TRUE(std::isnan(samples[1].od));
    const auto runs = again.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].run, run);
    EXPECT_EQ(runs[0].prefix, prefix);
    EXPECT_EQ(runs[0].samples, 2);
    EXPECT_EQ(runs[0].start, PublishMessages::isoTime(when));
    const auto instruments = again.instruments();
    ASSERT_EQ(instruments.size(), 1u);
    EXPECT_TRUE(std::isnan(instruments[0].lastOd)); // the newest row's

    // Rows handed over one at a time: a reader that stops halfway with an exception leaves
    // the query to be asked again from its start.
    std::vector<int> numbers;
    EXPECT_THROW(again.forEachSample(run,
                                     [&numbers](const PublishMessages::Sample& sample) {
                                         numbers.push_back(sample.number);
                                         throw std::runtime_error("stop");
                                     }),
                 std::runtime_error);
    again.forEachSample(run, [&numbers](const PublishMessages::Sample& sample) {
        numbers.push_back(sample.number);
    });
    EXPECT_EQ(numbers, (std::vector<int>{1, 1, 2}));
}

TEST_P(LabStoreTest, StatesNotesAndAlarmsAreKeptOnceEach) {
    LabStore store(*database_);
    const PublishMessages::State running{"running", "culture", when, "Sim0", ""};
    EXPECT_TRUE(store.store(received(running), when));
    EXPECT_FALSE(store.store(received(running), when.addSecs(5))); // retained, told again
    EXPECT_TRUE(store.store(received(PublishMessages::State{"lost", {}, {}, {}, {}}), when));
    EXPECT_TRUE(store.store(received(running), when));
    const auto changes = store.stateChanges(prefix);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].start, when);
    EXPECT_EQ(changes[1].state, QStringLiteral("lost"));
    EXPECT_FALSE(changes[1].start.isValid());
    EXPECT_EQ(store.instruments().front().state, QStringLiteral("running"));

    const ReceivedMessages::Note note{run, 1, QStringLiteral("fed 'glucose'"), 4, when};
    EXPECT_TRUE(store.store(received(note), when));
    EXPECT_FALSE(store.store(received(note), when));
    ASSERT_EQ(store.notes(run).size(), 1u);
    EXPECT_EQ(store.notes(run)[0].text, note.text);
    EXPECT_EQ(store.notes(run)[0].number, 4);

    const PublishMessages::Alarm fired{run, "od", "fired", when, true, 0.8, "0.75", "above"};
    const PublishMessages::Alarm on{{}, "od", "on", when, false, 0, {}, {}};
    EXPECT_TRUE(store.store(received(fired), when));
    EXPECT_FALSE(store.store(received(fired), when));
    EXPECT_TRUE(store.store(received(on), when));
    const auto alarms = store.alarms(prefix);
    ASSERT_EQ(alarms.size(), 2u);
    EXPECT_TRUE(alarms[0].hasOd);
    EXPECT_EQ(alarms[0].od, 0.8);
    EXPECT_EQ(alarms[0].threshold, QStringLiteral("0.75"));
    EXPECT_FALSE(alarms[1].hasOd);
}

TEST_P(LabStoreTest, UnusableMessagesAreSetAsideAndCounted) {
    LabStore store(*database_);
    std::vector<QString> said;
    LabIngest ingest(store, [&](const QString& text) { said.push_back(text); });
    const QByteArray binary("\x00\xff{\x01", 4);
    ingest.take(QStringLiteral("nephodar/ws/sample"), binary);
    ingest.take(QStringLiteral("nephodar/ws/sample"), "still not json");
    ingest.take(QStringLiteral("nephodar/ws/humidity"), "{}");
    ingest.take(QStringLiteral("nephodar/ws/sample"),
                QByteArray(ReceivedMessages::maximumPayloadBytes + 10, 'x'));
    ingest.take(prefix + QStringLiteral("/sample"), PublishMessages::sample(sampleRow(1, 0.1)));
    ingest.take(prefix + QStringLiteral("/sample"), PublishMessages::sample(sampleRow(1, 0.1)));

    EXPECT_EQ(ingest.counts().setAside, 4);
    EXPECT_EQ(ingest.counts().stored, 1);
    EXPECT_EQ(ingest.counts().repeated, 1);
    EXPECT_EQ(store.setAsideCount(), 4);
    EXPECT_EQ(store.samples(run).size(), 1u);
    const auto aside = store.setAsideMessages();
    ASSERT_EQ(aside.size(), 4u);
    EXPECT_EQ(aside[0].payload, binary); // kept byte for byte
    EXPECT_TRUE(aside[0].reason.startsWith(QLatin1String("not JSON")));
    EXPECT_EQ(aside[2].reason, QStringLiteral("unknown topic"));
    EXPECT_EQ(aside[3].payload.size(), LabStore::keptPayloadBytes);
    EXPECT_EQ(aside[3].size, ReceivedMessages::maximumPayloadBytes + 10);
    // Once for each kind of reason, not once for each message.
    EXPECT_EQ(said.size(), 3u);
}

// Messages that came together are stored in one transaction; one that the archive refuses
// (here by a rule a lab wrote into its table) is set aside alone and the others of its batch
// are stored.
TEST_P(LabStoreTest, ABatchKeepsItsMessagesWhenTheArchiveRefusesOne) {
    database_->execute(QStringLiteral(
        "CREATE TABLE Samples (Run TEXT NOT NULL, Number INTEGER NOT NULL CHECK (Number <> 13), "
        "Minutes DOUBLE PRECISION, Od DOUBLE PRECISION, CalcOd DOUBLE PRECISION, TakenAt TEXT "
        "NOT NULL, Title TEXT NOT NULL, PRIMARY KEY (Run, Number))"));
    LabStore store(*database_);
    std::vector<QString> said;
    LabIngest ingest(store, [&](const QString& text) { said.push_back(text); });
    const QString topic = prefix + QStringLiteral("/sample");
    std::vector<LabIngest::Message> batch;
    for (int number = 12; number <= 14; ++number)
        batch.push_back({topic, PublishMessages::sample(sampleRow(number, 0.1)), when});
    batch.push_back({topic, "not json", when});
    batch.push_back({topic, PublishMessages::sample(sampleRow(12, 0.1)), when});
    std::size_t done = 0;
    ingest.takeAll(batch, done);

    EXPECT_EQ(done, batch.size());
    std::vector<int> numbers;
    for (const auto& sample : store.samples(run))
        numbers.push_back(sample.number);
    EXPECT_EQ(numbers, (std::vector<int>{12, 14}));
    const auto aside = store.setAsideMessages();
    ASSERT_EQ(aside.size(), 2u);
    EXPECT_EQ(aside[0].payload, batch[1].payload);
    EXPECT_TRUE(aside[0].reason.startsWith(QLatin1String("the archive refused it")))
        << aside[0].reason.toStdString();
    EXPECT_EQ(ingest.counts().stored, 2);
    EXPECT_EQ(ingest.counts().repeated, 1);
    EXPECT_EQ(ingest.counts().setAside, 2);
    EXPECT_EQ(said.size(), 2u);
}

// A statement sent ahead that fails undoes its transaction, whichever later call says so, and
// leaves the connection ready for the next one.
TEST_P(LabStoreTest, AStatementSentAheadThatFailsUndoesItsTransaction) {
    LabDatabase& database = *database_;
    database.execute(QStringLiteral("CREATE TABLE Ahead (Number INTEGER PRIMARY KEY)"));
    const auto insert = [&](int number) {
        database.executeAhead(QStringLiteral("INSERT INTO Ahead (Number) VALUES (?)"),
                              {qint64(number)});
    };
    const auto numbers = [&] {
        return database.query(QStringLiteral("SELECT count(*) FROM Ahead"))[0][0].toLongLong();
    };
    const std::vector<std::function<void()>> failing{
        // said by the next statement that is waited for
        [&] {
            insert(1);
            insert(1);
            insert(2);
            numbers();
        },
        // said by the commit
        [&] {
            insert(1);
            insert(1);
        },
        // another failure undoes it while the refusal is still unread
        [&] {
            insert(1);
            insert(1);
            throw std::logic_error("not the database's");
        },
    };
    for (size_t i = 0; i < failing.size(); ++i) {
        EXPECT_ANY_THROW(database.inTransaction(failing[i])) << "case " << i;
        EXPECT_EQ(numbers(), 0) << "case " << i;
    }
    database.inTransaction([&] {
        insert(3);
        insert(4);
    });
    EXPECT_EQ(numbers(), 2);
}

// An archive made before instruments named their status pages opens, gains the column and
// keeps what it held.
TEST_P(LabStoreTest, AnArchiveWithoutThePageColumnGainsIt) {
    database_->execute(QStringLiteral(
        "CREATE TABLE Instruments (Prefix TEXT PRIMARY KEY, State TEXT NOT NULL, Title TEXT NOT "
        "NULL, StartedAt TEXT, Device TEXT NOT NULL, Formula TEXT NOT NULL, LastOd DOUBLE "
        "PRECISION, LastCalcOd DOUBLE PRECISION, LastRun TEXT, LastSeen TEXT NOT NULL)"));
    database_->execute(QStringLiteral("CREATE TABLE StateChanges (Id %1, Prefix TEXT NOT NULL, "
                                      "State TEXT NOT NULL, Title TEXT "
                                      "NOT NULL, StartedAt TEXT, Device TEXT NOT NULL, Formula "
                                      "TEXT NOT NULL, ReceivedAt TEXT "
                                      "NOT NULL)")
                           .arg(database_->generatedKeyType()));
    database_->execute(QStringLiteral("INSERT INTO Instruments (Prefix, State, Title, Device, "
                                      "Formula, LastSeen) VALUES (?, 'stopped', 'old', '', '', ?)"),
                       {prefix, PublishMessages::isoTime(when)});
    ASSERT_FALSE(database_->hasColumn(QStringLiteral("Instruments"), QStringLiteral("Page")));

    LabStore store(*database_);
    ASSERT_EQ(store.instruments().size(), 1u);
    EXPECT_EQ(store.instruments().front().title, QStringLiteral("old"));
    EXPECT_TRUE(store.instruments().front().page.isEmpty());
    const PublishMessages::State serving{"running", "new", when, "Sim0", "", "http://ws-3:8765/"};
    EXPECT_TRUE(store.store(received(serving), when));
    EXPECT_EQ(store.instruments().front().page, serving.page);
    EXPECT_EQ(store.stateChanges(prefix).back().page, serving.page);
    // The page going away is a change of its own.
    EXPECT_TRUE(
        store.store(received(PublishMessages::State{"running", "new", when, "Sim0", ""}), when));
    EXPECT_TRUE(store.instruments().front().page.isEmpty());
    LabStore again(*database_); // opened once more: nothing left to add
}

INSTANTIATE_TEST_SUITE_P(Kinds, LabStoreTest,
                         testing::Values(ArchiveKind::Sqlite, ArchiveKind::Postgres),
                         archiveKindName);

TEST(PostgresLabDatabase, AddressesWithAPasswordAreRefused) {
    const struct {
        const char* address;
        bool usable;
    } cases[] = {
        {"postgresql://lab@db.example/archive", true},
        {"postgres://db.example:5433/archive?sslmode=require", true},
        {"postgresql://lab:secret@db.example/archive", false},
        {"postgresql://db.example/archive?password=secret", false},
        {"mysql://db.example/archive", false},
        {"lab.db", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PostgresLabDatabase::addressProblem(QString::fromUtf8(c.address)).isEmpty(),
                  c.usable)
            << c.address;
}

TEST(PostgresLabDatabase, AServerThatGoesAwayIsUnreachableUntilItIsBack) {
    const std::string missing = PostgresServer::unavailable();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    PostgresServer server;
    const QString address = QString::fromStdString(server.address());
    // The server wants the password: without it the login is refused, not waited for.
    qunsetenv("PGPASSWORD");
    try {
        PostgresLabDatabase refused(address, {});
        ADD_FAILURE() << "connected without the password";
    } catch (const LabDatabase::Unreachable& e) {
        ADD_FAILURE() << "a refused login taken for a server that is down: " << e.what();
    } catch (const std::runtime_error&) {
    }
    PostgresLabDatabase database(address, QStringLiteral("lab-secret"));
    LabStore store(database);
    EXPECT_TRUE(store.store(received(sampleRow(1, 0.1)), when));

    server.stop();
    EXPECT_THROW(store.store(received(sampleRow(2, 0.2)), when), LabDatabase::Unreachable);
    EXPECT_THROW(database.reconnect(), LabDatabase::Unreachable);
    server.start();
    database.reconnect();
    EXPECT_TRUE(store.store(received(sampleRow(2, 0.2)), when));
    EXPECT_EQ(store.samples(run).size(), 2u);
}

TEST_P(LabStoreTest, RunsAreFoundByInstrumentTitleAndDay) {
    LabStore store(*database_);
    const QDateTime april = when.addDays(4);
    const struct {
        const char* prefix;
        QDateTime start;
        const char* title;
    } runs[] = {{"nephodar/ws1", when, "E. coli 100%"},
                {"nephodar/ws1", april, "yeast"},
                {"nephodar/ws2", april, "E. coli 1_0"}};
    for (const auto& run : runs)
        store.store({QString::fromUtf8(run.prefix),
                     PublishMessages::Sample{
                         PublishMessages::runId(run.start, QString::fromUtf8(run.prefix)), 1, 0,
                         0.1, 0.1, run.start, QString::fromUtf8(run.title)}},
                    when);
    const struct {
        LabStore::RunFilter filter;
        std::vector<const char*> titles;
    } cases[] = {
        {{}, {"E. coli 100%", "yeast", "E. coli 1_0"}},
        {{"nephodar/ws1", {}, {}, {}}, {"E. coli 100%", "yeast"}},
        {{{}, "COLI", {}, {}}, {"E. coli 100%", "E. coli 1_0"}},
        {{{}, "1_", {}, {}}, {"E. coli 1_0"}}, // "_" and "%" are no wildcards
        {{{}, "%", {}, {}}, {"E. coli 100%"}},
        {{{}, {}, "2026-04-01", {}}, {"yeast", "E. coli 1_0"}},
        {{{}, "coli", {}, "2026-03-31"}, {"E. coli 100%"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> found;
        for (const auto& run : store.runs(c.filter))
            found.push_back(run.title.toStdString());
        EXPECT_EQ(found, std::vector<std::string>(c.titles.begin(), c.titles.end()))
            << c.filter.title.toStdString() << c.filter.instrument.toStdString();
    }
}
