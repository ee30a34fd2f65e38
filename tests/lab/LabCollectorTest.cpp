// SPDX-License-Identifier: GPL-3.0-or-later
// nephodar-lab as a real process between a real mosquitto, real `nephodar-cli measure --mqtt`
// instruments and either kind of archive: every stored row arrives once, also across a
// stopped or killed collector, a restarted broker, a restarted database server and an
// instrument that republishes its outbox, and hostile messages are set aside while the rest
// arrives.
#include "lab/LabCollector.h"
#include "LabArchive.h"
#include "LabProcesses.h"
#include "MosquittoBroker.h"
#include "lab/LabStore.h"
#include "lumo/Version.h"
#include "workstation/RecordTable.h"

#include <QFile>
#include <QTimeZone>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <mosquitto.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

template <typename Condition> bool waitUntil(Condition condition, int milliseconds = 30000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // polling another process
    }
    return true;
}

// Publishes messages as they are, at QoS 1, and returns once the broker took them all.
void publishRaw(int port, const std::vector<std::pair<std::string, QByteArray>>& messages) {
    mosquitto_lib_init();
    std::atomic<int> acknowledged{0};
    mosquitto* client = mosquitto_new(nullptr, true, &acknowledged);
    mosquitto_publish_callback_set(
        client, [](mosquitto*, void* count, int) { ++*static_cast<std::atomic<int>*>(count); });
    ASSERT_EQ(mosquitto_connect(client, "127.0.0.1", port, 30), MOSQ_ERR_SUCCESS);
    mosquitto_loop_start(client);
    for (const auto& [topic, payload] : messages)
        mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                          payload.constData(), 1, false);
    EXPECT_TRUE(waitUntil([&] { return acknowledged == static_cast<int>(messages.size()); }));
    mosquitto_disconnect(client);
    mosquitto_loop_stop(client, false);
    mosquitto_destroy(client);
}

struct CollectorProcess : LabArchive {
    std::unique_ptr<Subprocess> startCollector(int port) {
        auto arguments = archiveArguments();
        // The data directory also keeps a message that waits for the store.
        if (GetParam() == ArchiveKind::Postgres)
            arguments.insert(arguments.end(), {"--data-dir", temp_.path()});
        return ::startCollector(port, arguments);
    }
    // Whether a line of the collector's standard output begins with start.
    static bool says(Subprocess& collector, const std::string& start) {
        for (std::string line = collector.nextLine(30000); !line.empty();
             line = collector.nextLine(30000))
            if (line.rfind(start, 0) == 0)
                return true;
        return false;
    }
    // Ended as a service manager ends it; returns the counts of its last line, the summary.
    static LabIngest::Counts stopCollector(Subprocess& collector) {
        collector.signal(SIGTERM);
        EXPECT_EQ(collector.wait(), 0) << collector.errorOutput();
        std::string summary;
        for (std::string line = collector.nextLine(); !line.empty(); line = collector.nextLine())
            summary = line;
        LabIngest::Counts counts;
        if (std::sscanf(summary.c_str(),
                        "stopped: %lld messages stored, %lld repeats dropped, "
                        "%lld set aside",
                        &counts.stored, &counts.repeated, &counts.setAside) != 3)
            ADD_FAILURE() << "no summary: " << summary;
        return counts;
    }

    std::unique_ptr<Subprocess> startInstrument(const std::string& name, int port, int samples) {
        return ::startInstrument(temp_, name, port, samples, name);
    }

    static void finish(Subprocess& instrument) {
        while (!instrument.nextLine(20000).empty()) {
        }
        EXPECT_EQ(instrument.wait(20000), 0) << instrument.errorOutput();
    }
    // Until the instrument said it stored count more rows.
    static void waitForRows(Subprocess& instrument, int count) {
        for (int i = 0; i < count; ++i)
            ASSERT_FALSE(instrument.nextLine(20000).empty()) << instrument.errorOutput();
    }
    // A run that goes on until it is ended as End ends it (Ctrl+C), however slow the servers
    // around it are to stop and start.
    static constexpr int untilEnded = 100000;
    static void endRun(Subprocess& instrument) {
        instrument.signal(SIGINT);
        finish(instrument);
    }

    std::vector<RecordRow> rowsOf(const std::string& name) {
        return RecordTable::openFile(
                   QString::fromStdString(temp_.path(name + "/program/Record1.db")), true)
            ->allRows();
    }

    // The archive's runs of an instrument, oldest first, once it holds count of them.
    std::vector<LabStore::Run> runsOf(LabStore& store, const std::string& name, size_t count = 1) {
        std::vector<LabStore::Run> runs;
        EXPECT_TRUE(waitUntil([&] {
            runs = store.runs({QString::fromStdString("nephodar/" + name), {}, {}, {}});
            return runs.size() >= count;
        })) << name;
        return runs;
    }

    static void expectSameValues(const PublishMessages::Sample& sample, const RecordRow& row) {
        EXPECT_EQ(sample.number, row.number);
        EXPECT_DOUBLE_EQ(sample.od, row.od);
        EXPECT_DOUBLE_EQ(sample.calcOd, row.calcOd);
        EXPECT_DOUBLE_EQ(sample.minutes, row.minutes);
        EXPECT_EQ(sample.title, row.title);
    }

    // Every row in the archive's run once, with its values, once it came.
    static void expectRun(LabStore& store, const QString& run, const std::vector<RecordRow>& rows) {
        std::vector<PublishMessages::Sample> samples;
        EXPECT_TRUE(waitUntil([&] {
            samples = store.samples(run);
            return samples.size() >= rows.size();
        })) << run.toStdString()
            << ": " << samples.size() << " of " << rows.size();
        ASSERT_EQ(samples.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            expectSameValues(samples[i], rows[i]);
    }

    void expectArchived(LabStore& store, const std::string& name) {
        expectRun(store, runsOf(store, name).front().run, rowsOf(name));
    }

    // Whether a last state never came or an earlier one came after it.
    static std::string statesOf(LabStore& store, const QString& prefix) {
        std::string states;
        for (const auto& change : store.stateChanges(prefix))
            states += change.state.toStdString() + " ";
        return states;
    }

    // The numbers of the instrument's rows its archived run lacks, once its last message (the
    // state "stopped", published after every row) is in; the rows it holds have their values.
    std::vector<int> rowsMissing(LabStore& store, const std::string& name) {
        const QString prefix = QString::fromStdString("nephodar/" + name);
        EXPECT_TRUE(waitUntil([&] {
            const auto found = store.instruments();
            return std::any_of(found.begin(), found.end(), [&](const auto& instrument) {
                return instrument.prefix == prefix && instrument.state == "stopped";
            });
        })) << name
            << ": its states in the archive, in the order stored: " << statesOf(store, prefix);
        const auto samples = store.samples(runsOf(store, name).front().run);
        std::vector<int> missing;
        size_t next = 0;
        for (const auto& row : rowsOf(name)) {
            if (next < samples.size() && samples[next].number == row.number)
                expectSameValues(samples[next++], row);
            else
                missing.push_back(row.number);
        }
        EXPECT_EQ(next, samples.size()) << name << ": samples of rows never stored";
        return missing;
    }
};

} // namespace

TEST_P(CollectorProcess, EveryRowOfSeveralInstrumentsArrivesOnce) {
    MosquittoBroker broker;
    auto collector = startCollector(broker.port());
    LabStore store(*database_);
    const std::vector<std::string> names{"ws1", "ws2", "ws3"};
    std::vector<std::unique_ptr<Subprocess>> instruments;
    for (const auto& name : names)
        instruments.push_back(startInstrument(name, broker.port(), 8));
    for (auto& instrument : instruments)
        finish(*instrument);
    for (const auto& name : names)
        expectArchived(store, name);
    EXPECT_EQ(store.runs().size(), names.size());
    ASSERT_EQ(store.instruments().size(), names.size());
    EXPECT_TRUE(waitUntil([&] {
        const auto found = store.instruments();
        return std::all_of(found.begin(), found.end(),
                           [](const auto& instrument) { return instrument.state == "stopped"; });
    }));
    EXPECT_EQ(store.setAsideCount(), 0);
    stopCollector(*collector);
}

TEST_P(CollectorProcess, RowsPublishedWhileTheCollectorIsAwayArriveWhenItReturns) {
    MosquittoBroker broker;
    auto collector = startCollector(broker.port());
    LabStore store(*database_);
    auto instrument = startInstrument("ws1", broker.port(), 30);
    waitForRows(*instrument, 5);
    stopCollector(*collector);
    waitForRows(*instrument, 8); // published to the session the broker keeps
    collector = startCollector(broker.port());
    finish(*instrument);
    expectArchived(store, "ws1");
}

TEST_P(CollectorProcess, HostileMessagesAreSetAsideAndTheRestArrives) {
    MosquittoBroker broker;
    auto collector = startCollector(broker.port());
    LabStore store(*database_);
    const QDateTime when(QDate(2026, 3, 29), QTime(9, 30), QTimeZone(3600));
    const QByteArray sample = PublishMessages::sample(
        {PublishMessages::runId(when, "elsewhere"), 1, 0, 0.5, 0.5, when, "copy"});
    publishRaw(broker.port(),
               {{"nephodar/x/sample", "{\"run\": "},
                {"nephodar/x/sample", QByteArray("\xff\x00\xfe", 3)},
                {"nephodar/x/sample", QByteArray(sample).replace("0.5,", "\"0.5\",")},
                {"nephodar/x/pressure", sample},
                {"nephodar/x/note", QByteArray(200 * 1024, '{')},
                {"nephodar/x/sample", sample},
                {"nephodar/x/sample", sample}});
    auto instrument = startInstrument("ws1", broker.port(), 6);
    finish(*instrument);
    expectArchived(store, "ws1");
    EXPECT_TRUE(waitUntil([&] { return store.setAsideCount() == 5; })) << store.setAsideCount();
    EXPECT_EQ(store.samples(PublishMessages::runId(when, "elsewhere")).size(), 1u);
    EXPECT_EQ(stopCollector(*collector).setAside, 5);
}

// The broker stopped and started again on its port, with its persistence: the instruments'
// outboxes keep what the broker missed, and the collector's session (its subscription and
// what is queued for it) survives, so that what the instruments send again before the
// collector is back waits for it.
TEST_P(CollectorProcess, EveryRowArrivesOnceAcrossARestartedBroker) {
    MosquittoBroker::Options options;
    options.persistent = true;
    MosquittoBroker broker(options);
    auto collector = startCollector(broker.port());
    LabStore store(*database_);
    auto ws1 = startInstrument("ws1", broker.port(), untilEnded);
    auto ws2 = startInstrument("ws2", broker.port(), untilEnded);
    waitForRows(*ws1, 5);
    broker.stop();
    waitForRows(*ws1, 8);       // sampled and queued in the outboxes meanwhile
    collector->signal(SIGSTOP); // back last
    broker.start();
    // An instrument says "connected" again once its outbox went out.
    const auto deliveredAgain = [](const Subprocess& instrument) {
        const std::string said = instrument.errorOutput();
        const auto lost = said.rfind("broker unreachable");
        return lost != std::string::npos && said.find(": connected", lost) != std::string::npos;
    };
    EXPECT_TRUE(waitUntil([&] { return deliveredAgain(*ws1) && deliveredAgain(*ws2); }))
        << ws1->errorOutput() << ws2->errorOutput();
    collector->signal(SIGCONT);
    waitForRows(*ws1, 5);
    endRun(*ws1);
    endRun(*ws2);
    expectArchived(store, "ws1");
    expectArchived(store, "ws2");
    EXPECT_NE(collector->errorOutput().find("broker unreachable"), std::string::npos);
    EXPECT_EQ(stopCollector(*collector).setAside, 0);
}

// The MQTT library acknowledges a message to the broker as it hands it over, before it is
// stored: the messages in hand are in the collector's own file then, and a collector killed
// outright finds them there. Only a message the library had acknowledged and not yet handed
// over, in the microseconds between, may be lost. What is published while it is away waits in
// its session on the broker.
TEST_P(CollectorProcess, KilledOutrightItLosesAtMostTheMessageInHand) {
    MosquittoBroker broker;
    auto collector = startCollector(broker.port());
    LabStore store(*database_);
    auto ws1 = startInstrument("ws1", broker.port(), 40);
    auto ws2 = startInstrument("ws2", broker.port(), 40);
    waitForRows(*ws1, 6);
    collector->signal(SIGKILL);
    ASSERT_EQ(collector->wait(), 128 + SIGKILL);
    waitForRows(*ws1, 6);
    collector = startCollector(broker.port());
    finish(*ws1);
    finish(*ws2);
    std::vector<std::string> missing;
    for (const std::string name : {"ws1", "ws2"})
        for (const int number : rowsMissing(store, name))
            missing.push_back(name + " row " + std::to_string(number));
    EXPECT_LE(missing.size(), 1u) << testing::PrintToString(missing);
    EXPECT_EQ(stopCollector(*collector).setAside, 0);
}

// Killed with messages on their way that the broker took but never acknowledged, an
// instrument publishes its whole outbox again when it starts next: the collector keeps each
// row once and counts the rest as repeats.
TEST_P(CollectorProcess, RowsAnInstrumentPublishesAgainAreStoredOnce) {
    MosquittoBroker broker;
    auto collector = startCollector(broker.port());
    LabStore store(*database_);
    auto instrument = startInstrument("ws1", broker.port(), 1000);
    waitForRows(*instrument, 3);
    broker.pause(); // it takes the next messages into its socket, but answers none
    waitForRows(*instrument, 5);
    instrument->signal(SIGKILL);
    instrument->wait();
    const auto killedRows = rowsOf("ws1");
    broker.resume();
    // The broker gives out the instrument's last will once it has read what came before it.
    EXPECT_TRUE(waitUntil([&] {
        const auto found = store.instruments();
        return !found.empty() && found.front().state == "lost";
    }));
    instrument = startInstrument("ws1", broker.port(), 3);
    finish(*instrument);
    const auto runs = runsOf(store, "ws1", 2);
    ASSERT_EQ(runs.size(), 2u);
    expectRun(store, runs[0].run, killedRows);
    expectRun(store, runs[1].run, rowsOf("ws1"));
    EXPECT_GT(stopCollector(*collector).repeated, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CollectorProcess,
                         testing::Values(ArchiveKind::Sqlite, ArchiveKind::Postgres),
                         archiveKindName);

// A database server stopped and started again, which only PostgreSQL has.
using CollectorOnServer = CollectorProcess;

TEST_P(CollectorOnServer, WaitsForARestartedServerAndEveryRowArrivesOnce) {
    MosquittoBroker broker;
    auto collector = startCollector(broker.port());
    auto instrument = startInstrument("ws1", broker.port(), untilEnded);
    waitForRows(*instrument, 5);
    server_->stop();
    EXPECT_TRUE(waitUntil([&] {
        return collector->errorOutput().find("store unreachable") != std::string::npos;
    })) << collector->errorOutput();
    waitForRows(*instrument, 5); // sampled and published while the store is away
    server_->start();
    EXPECT_TRUE(says(*collector, "store reachable"));
    waitForRows(*instrument, 5);
    endRun(*instrument);
    database_ = open();
    LabStore store(*database_);
    expectArchived(store, "ws1");
    EXPECT_EQ(stopCollector(*collector).setAside, 0);
}

// While it waits for the store, the message in hand is kept in the data directory: neither a
// stop nor a kill meanwhile loses it, and the next start stores it before anything else.
TEST_P(CollectorOnServer, AMessageWaitingForTheStoreSurvivesAStopAndAKill) {
    MosquittoBroker broker;
    auto collector = startCollector(broker.port());
    auto instrument = startInstrument("ws1", broker.port(), untilEnded);
    const QString waiting = LabCollector::waitingFileIn(QString::fromStdString(temp_.path()));
    const auto storeGoesAway = [&] {
        ASSERT_FALSE(instrument->nextLine(20000).empty());
        server_->stop();
        EXPECT_TRUE(waitUntil([&] {
            return collector->errorOutput().find("store unreachable") != std::string::npos;
        })) << collector->errorOutput();
        EXPECT_TRUE(QFile::exists(waiting));
    };
    storeGoesAway();
    stopCollector(*collector);
    EXPECT_NE(collector->errorOutput().find("stored first at the next start"), std::string::npos)
        << collector->errorOutput();
    server_->start();
    collector = startCollector(broker.port());
    storeGoesAway();
    collector->signal(SIGKILL);
    ASSERT_EQ(collector->wait(), 128 + SIGKILL);
    server_->start();
    collector = startCollector(broker.port());
    waitForRows(*instrument, 3);
    endRun(*instrument);
    database_ = open();
    LabStore store(*database_);
    expectArchived(store, "ws1");
    EXPECT_FALSE(QFile::exists(waiting));
    stopCollector(*collector);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CollectorOnServer, testing::Values(ArchiveKind::Postgres),
                         archiveKindName);

TEST(CollectorProgram, HelpVersionAndWrongOptions) {
    const std::string lab = NEPHODAR_PROGRAM_DIR "/nephodar-lab";
    Subprocess help(lab, {"--help"});
    EXPECT_EQ(help.nextLine(), "Usage: nephodar-lab [OPTION]...");
    EXPECT_EQ(help.wait(), 0);
    Subprocess version(lab, {"--version"});
    EXPECT_EQ(version.nextLine(), std::string("nephodar-lab ") + Talvessa::programVersion);
    EXPECT_EQ(version.wait(), 0);
    // Refused before anything is opened, each with its reason.
    const struct {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {{"--db", "postgresql://lab:secret@db.example/lab"}, "carries a password"},
        {{"--db", "lab.db"}, "--db takes a PostgreSQL address"},
        {{"--topic", "nephodar/#/sample"}, "no MQTT topic filter"},
        {{"--broker", "host:http"}, "is no number"},
        {{"--password"}, "unknown option"},
        {{"--db-password-file", "/nonexistent/password"}, "cannot be read"},
        {{"--page-address", "0.0.0.0"}, "needs a token"},
        {{"--page-port", "http"}, "--page-port takes a port"},
    };
    for (const auto& c : cases) {
        TempDirectory data;
        auto arguments = c.arguments;
        arguments.insert(arguments.end(), {"--data-dir", data.path()});
        Subprocess refused(lab, arguments);
        EXPECT_EQ(refused.wait(), 2) << c.reason;
        EXPECT_NE(refused.errorOutput().find(c.reason), std::string::npos) << refused.errorOutput();
    }
}

// The archive comes first: a page whose port another program holds is said, and the
// collector collects without it.
TEST(CollectorProgram, GoesOnWithoutAPageItCannotServe) {
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    MosquittoBroker broker;
    TempDirectory data;
    Subprocess collector(NEPHODAR_PROGRAM_DIR "/nephodar-lab",
                         {"--broker", "127.0.0.1:" + std::to_string(broker.port()), "--data-dir",
                          data.path(), "--page-port", std::to_string(ntohs(address.sin_port))});
    bool subscribed = false;
    for (std::string line = collector.nextLine(30000); !line.empty();
         line = collector.nextLine(30000)) {
        subscribed = line.rfind("broker connected", 0) == 0;
        if (subscribed)
            break;
    }
    ::close(holder);
    EXPECT_TRUE(subscribed) << collector.errorOutput();
    EXPECT_NE(collector.errorOutput().find("already in use"), std::string::npos)
        << collector.errorOutput();
    collector.signal(SIGTERM);
    EXPECT_EQ(collector.wait(), 0) << collector.errorOutput();
}
