// SPDX-License-Identifier: GPL-3.0-or-later
// nephodar-lab as a lab runs it, between a real mosquitto and each archive (lab.db, and a
// PostgreSQL server that flushes its commits as a real one does), measured from outside with a
// reader connection of its own: the time from an instrument's publishing of a sample to the
// sample being readable in the archive while 100 instruments publish one sample a second each,
// and the rate at which a backlog of 50 000 samples, kept by the broker while the collector was
// away, is stored. Each figure again with the other core kept busy, for the record; the targets
// are on the figures of the quiet machine.
//
// The phases last NEPHODAR_LAB_BENCH_SECONDS each (or the first argument; 20 by default).
#include "BenchBusyCore.h"
#include "BenchLabArchive.h"
#include "BenchStatistics.h"
#include "BenchTarget.h"
#include "MosquittoBroker.h"
#include "PostgresServer.h"
#include "Subprocess.h"
#include "TempDirectory.h"
#include "publish/PublishMessages.h"
#include "workstation/RecordTable.h"

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <linux/magic.h>
#include <memory>
#include <mosquitto.h>
#include <stdexcept>
#include <string>
#include <sys/vfs.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int instrumentCount = 100;
constexpr int backlogPerInstrument = 500; // 50 000 samples in all
constexpr double lagTargetSeconds = 1;
constexpr double rateTarget = 5000;
// How long stored samples may still come after the last was published.
constexpr int settleSeconds = 30;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

int phaseSeconds(int argc, char** argv) {
    const char* text = argc > 1 ? argv[1] : std::getenv("NEPHODAR_LAB_BENCH_SECONDS");
    const int seconds = text ? std::atoi(text) : 20;
    if (seconds < 2)
        throw std::invalid_argument("the phases take at least 2 seconds");
    return seconds;
}

// nephodar-lab on the broker, returned once it has subscribed.
std::unique_ptr<Subprocess> startCollector(int brokerPort, const BenchLabArchive& archive) {
    std::vector<std::string> arguments{"--broker",    "127.0.0.1:" + std::to_string(brokerPort),
                                       "--client-id", "lab-bench",
                                       "--page-port", "0"};
    const auto archiveArguments = archive.collectorArguments();
    arguments.insert(arguments.end(), archiveArguments.begin(), archiveArguments.end());
    auto collector = std::make_unique<Subprocess>(NEPHODAR_PROGRAM_DIR "/nephodar-lab", arguments);
    for (std::string line = collector->nextLine(30000); !line.empty();
         line = collector->nextLine(30000))
        if (line.rfind("broker connected", 0) == 0)
            return collector;
    throw std::runtime_error("nephodar-lab did not subscribe: " + collector->errorOutput());
}

// What the collector said it did when it stopped.
struct CollectorCounts {
    long stored = -1;
    long repeated = -1;
    long setAside = -1;
};

CollectorCounts stopCollector(Subprocess& collector) {
    collector.signal(SIGTERM);
    CollectorCounts counts;
    for (std::string line = collector.nextLine(30000); !line.empty();
         line = collector.nextLine(30000))
        std::sscanf(line.c_str(),
                    "stopped: %ld messages stored, %ld repeats dropped, %ld set aside",
                    &counts.stored, &counts.repeated, &counts.setAside);
    collector.wait(30000);
    if (counts.setAside != 0)
        std::printf("  nephodar-lab said: %s\n", collector.errorOutput().c_str());
    return counts;
}

// One instrument's run, and the messages a workstation publishes for it.
struct Instrument {
    QString prefix;
    QString run;
    QString title;
    QDateTime start;

    QByteArray state(const char* name) const {
        return PublishMessages::state(
            {QString::fromLatin1(name), title, start, QStringLiteral("Sim0"), {}});
    }

    // Sample `number` of a culture read once a second, as the table keeps its row.
    QByteArray sample(int number) const {
        RecordRow row;
        row.number = number;
        row.minutes = std::round(number / 60.0 * 1000) / 1000;
        row.od = std::round((0.05 + 1.2 / (1 + std::exp((300.0 - number) / 60))) * 10000) / 10000;
        row.calcOd = std::round((row.od * 1.5 + 0.0123) * 10000) / 10000;
        row.title = title;
        return PublishMessages::sample(
            PublishMessages::storedSample(run, row, start.addSecs(number)));
    }
};

std::vector<Instrument> makeInstruments() {
    const QDateTime start = QDateTime::currentDateTime();
    std::vector<Instrument> instruments;
    for (int i = 1; i <= instrumentCount; ++i) {
        const QString name = QStringLiteral("bench-%1").arg(i, 3, 10, QLatin1Char('0'));
        instruments.push_back({QStringLiteral("nephodar/") + name,
                               PublishMessages::runId(start, name),
                               QStringLiteral("Culture %1").arg(i), start});
    }
    return instruments;
}

// One MQTT 5 connection that publishes for every instrument, each on its own topics, at QoS 1
// as the instruments do; it counts the broker's acknowledgements.
class InstrumentConnection {
public:
    explicit InstrumentConnection(int brokerPort) {
        mosquitto_lib_init();
        client_ = mosquitto_new(nullptr, true, this);
        mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        mosquitto_connect_v5_callback_set(client_, &InstrumentConnection::onConnect);
        mosquitto_publish_v5_callback_set(client_, &InstrumentConnection::onPublish);
        if (mosquitto_connect(client_, "127.0.0.1", brokerPort, 30) != MOSQ_ERR_SUCCESS ||
            mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS)
            throw std::runtime_error("the instruments cannot connect to the broker");
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (!connected_) {
            if (Clock::now() > until)
                throw std::runtime_error("the broker did not take the instruments' connection");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~InstrumentConnection() {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
    }
    InstrumentConnection(const InstrumentConnection&) = delete;
    InstrumentConnection& operator=(const InstrumentConnection&) = delete;

    void publish(const Instrument& instrument, const char* kind, const QByteArray& payload,
                 bool retain = false) {
        const QByteArray topic =
            (instrument.prefix + QLatin1Char('/') + QLatin1String(kind)).toUtf8();
        if (mosquitto_publish_v5(client_, nullptr, topic.constData(),
                                 static_cast<int>(payload.size()), payload.constData(), 1, retain,
                                 nullptr) != MOSQ_ERR_SUCCESS)
            throw std::runtime_error("a message could not be published");
        ++published_;
    }

    // Whether the broker acknowledged every message published so far within the time.
    bool waitAcknowledged(int timeoutSeconds) const {
        const auto until = Clock::now() + std::chrono::seconds(timeoutSeconds);
        while (acknowledged_ < published_) {
            if (Clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    static void onConnect(mosquitto*, void* self, int reasonCode, int, const mosquitto_property*) {
        static_cast<InstrumentConnection*>(self)->connected_ = reasonCode == 0;
    }
    static void onPublish(mosquitto*, void* self, int, int, const mosquitto_property*) {
        ++static_cast<InstrumentConnection*>(self)->acknowledged_;
    }

    mosquitto* client_ = nullptr;
    std::atomic<bool> connected_{false};
    std::atomic<long> published_{0};
    std::atomic<long> acknowledged_{0};
};

// Whether every run holds each of its samples 0 .. perRun - 1; the archive keeps a sample once.
bool everySampleStored(LabDatabase& reader, const std::vector<Instrument>& instruments,
                       int perRun) {
    for (const Instrument& instrument : instruments) {
        const auto found = reader.query(
            QStringLiteral("SELECT count(*), min(Number), max(Number) FROM Samples WHERE Run = ?"),
            {instrument.run});
        if (found.empty() || found[0][0].toInt() != perRun || found[0][1].toInt() != 0 ||
            found[0][2].toInt() != perRun - 1)
            return false;
    }
    return true;
}

// The instruments' steady load, on a thread of its own: each instrument publishes its state, a
// sample a second for the phase and its end, at its own moment of each second.
class SteadyLoad {
public:
    SteadyLoad(InstrumentConnection& connection, const std::vector<Instrument>& instruments,
               int seconds)
        : connection_(connection), instruments_(instruments), seconds_(seconds),
          begin_(Clock::now() + std::chrono::milliseconds(100)),
          publishedAt_(instruments.size(), std::vector<Clock::time_point>(size_t(seconds))),
          publishedCount_(instruments.size()) {
        thread_ = std::thread([this] {
            try {
                run();
            } catch (...) {
                failure_ = std::current_exception();
            }
        });
    }
    ~SteadyLoad() {
        abandoned_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    SteadyLoad(const SteadyLoad&) = delete;
    SteadyLoad& operator=(const SteadyLoad&) = delete;

    Clock::time_point momentOf(int second, size_t instrument) const {
        return begin_ + std::chrono::milliseconds(second * 1000) +
               std::chrono::milliseconds(1000) * instrument / instruments_.size();
    }
    // How many of the instrument's samples were published; their times are there to read.
    size_t publishedCount(size_t instrument) const { return publishedCount_[instrument]; }
    Clock::time_point publishedAt(size_t instrument, size_t number) const {
        return publishedAt_[instrument][number];
    }
    // Waits for the last message; throws what stopped the publishing.
    void finish() {
        thread_.join();
        if (failure_)
            std::rethrow_exception(failure_);
    }

private:
    void run() {
        for (int second = 0; second <= seconds_; ++second)
            for (size_t i = 0; i < instruments_.size(); ++i) {
                if (abandoned_)
                    return;
                std::this_thread::sleep_until(momentOf(second, i));
                const Instrument& instrument = instruments_[i];
                if (second == seconds_) {
                    connection_.publish(instrument, "state", instrument.state("stopped"), true);
                    continue;
                }
                if (second == 0)
                    connection_.publish(instrument, "state", instrument.state("running"), true);
                publishedAt_[i][size_t(second)] = Clock::now();
                connection_.publish(instrument, "sample", instrument.sample(second));
                publishedCount_[i] = size_t(second) + 1;
            }
    }

    InstrumentConnection& connection_;
    const std::vector<Instrument>& instruments_;
    const int seconds_;
    const Clock::time_point begin_;
    std::vector<std::vector<Clock::time_point>> publishedAt_;
    std::vector<std::atomic<size_t>> publishedCount_;
    std::atomic<bool> abandoned_{false};
    std::exception_ptr failure_;
    std::thread thread_;
};

struct LagFigures {
    std::vector<double> lags; // seconds, one for each sample seen
    size_t published = 0;
    bool everyStored = false;
    CollectorCounts counts;
};

// The reader looks every few milliseconds for the samples of each instrument that it has not
// seen yet; a sample's lag ends when a query first returns it.
LagFigures measureLag(const BenchLabArchive& archive, int seconds, bool loaded) {
    MosquittoBroker broker;
    auto collector = startCollector(broker.port(), archive);
    const auto reader = archive.open();
    InstrumentConnection connection(broker.port());
    const std::vector<Instrument> instruments = makeInstruments();
    const auto busy = BenchBusyCore::startIf(loaded);
    SteadyLoad load(connection, instruments, seconds);

    LagFigures figures;
    std::vector<std::vector<bool>> seen(instruments.size(), std::vector<bool>(size_t(seconds)));
    std::vector<size_t> firstUnseen(instruments.size(), 0);
    const size_t expected = instruments.size() * size_t(seconds);
    const auto until = load.momentOf(seconds + settleSeconds, 0);
    while (figures.lags.size() < expected && Clock::now() < until) {
        for (size_t i = 0; i < instruments.size(); ++i) {
            if (firstUnseen[i] >= load.publishedCount(i))
                continue;
            const auto rows = reader->query(
                QStringLiteral("SELECT Number FROM Samples WHERE Run = ? AND Number >= ?"),
                {instruments[i].run, qint64(firstUnseen[i])});
            const auto now = Clock::now();
            // A sample stored before its publishing was counted here is taken next time.
            const size_t published = load.publishedCount(i);
            for (const auto& row : rows) {
                const auto number = size_t(row[0].toLongLong());
                if (number >= published || seen[i][number])
                    continue;
                seen[i][number] = true;
                figures.lags.push_back(secondsBetween(load.publishedAt(i, number), now));
            }
            while (firstUnseen[i] < size_t(seconds) && seen[i][firstUnseen[i]])
                ++firstUnseen[i];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    load.finish();
    for (size_t i = 0; i < instruments.size(); ++i)
        figures.published += load.publishedCount(i);
    figures.everyStored = everySampleStored(*reader, instruments, seconds);
    // The runs' ends too, so that the collector stops with every message taken.
    while (Clock::now() < until &&
           reader->query(QStringLiteral("SELECT count(*) FROM Instruments WHERE State = ?"),
                         {QStringLiteral("stopped")})[0][0]
                   .toInt() < instrumentCount)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    figures.counts = stopCollector(*collector);
    return figures;
}

struct RateFigures {
    double samplesPerSecond = 0;
    long stored = 0;
    double seconds = 0; // from the collector's start to the last sample stored, or given up
    bool everyStored = false;
    CollectorCounts counts;
};

// The instruments publish a backlog while the collector is away; the broker keeps it in the
// collector's session and hands it over when it starts again. The rate is over the window in
// which the samples are seen coming in, its start-up left out.
RateFigures measureRate(const BenchLabArchive& archive, int seconds, bool loaded) {
    constexpr long backlog = static_cast<long>(instrumentCount) * backlogPerInstrument;
    MosquittoBroker::Options options;
    options.maxQueuedMessages = backlog + 4 * instrumentCount;
    MosquittoBroker broker(options);
    stopCollector(*startCollector(broker.port(), archive)); // the session, its tables made
    const std::vector<Instrument> instruments = makeInstruments();
    {
        InstrumentConnection connection(broker.port());
        for (const Instrument& instrument : instruments)
            connection.publish(instrument, "state", instrument.state("running"), true);
        for (int number = 0; number < backlogPerInstrument; ++number)
            for (const Instrument& instrument : instruments)
                connection.publish(instrument, "sample", instrument.sample(number));
        for (const Instrument& instrument : instruments)
            connection.publish(instrument, "state", instrument.state("stopped"), true);
        if (!connection.waitAcknowledged(120))
            throw std::runtime_error("the broker did not take the whole backlog");
    }
    const auto reader = archive.open();
    const auto busy = BenchBusyCore::startIf(loaded);
    const auto count = [&] {
        return static_cast<long>(
            reader->query(QStringLiteral("SELECT count(*) FROM Samples"))[0][0].toLongLong());
    };

    const auto started = Clock::now();
    auto collector = startCollector(broker.port(), archive);
    const auto until = started + std::chrono::seconds(seconds);
    RateFigures figures;
    Clock::time_point firstAt{};
    long firstCount = 0;
    auto lastAt = started;
    while (figures.stored < backlog && lastAt < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        figures.stored = count();
        lastAt = Clock::now();
        if (firstCount == 0 && figures.stored > 0) {
            firstCount = figures.stored;
            firstAt = lastAt;
        }
    }
    figures.seconds = secondsBetween(started, lastAt);
    if (figures.stored > firstCount)
        figures.samplesPerSecond = (figures.stored - firstCount) / secondsBetween(firstAt, lastAt);
    figures.everyStored = everySampleStored(*reader, instruments, backlogPerInstrument);
    figures.counts = stopCollector(*collector);
    return figures;
}

void printCounts(const CollectorCounts& counts) {
    std::printf("  nephodar-lab: %ld messages stored, %ld repeats dropped, %ld set aside\n",
                counts.stored, counts.repeated, counts.setAside);
}

void measureStore(BenchStore store, int seconds) {
    const std::string name = nameOf(store);
    for (const bool loaded : {false, true}) {
        const LagFigures lag = measureLag(BenchLabArchive(store), seconds, loaded);
        const double medianMs = lag.lags.empty() ? NAN : median(lag.lags) * 1000;
        const double p99Ms = lag.lags.empty() ? NAN : quantile(lag.lags, 0.99) * 1000;
        std::printf("%s, %s: lag publish -> stored: median %.1f ms, p99 %.1f ms, maximum "
                    "%.1f ms (%zu of %zu samples seen, %d instruments x %d s)\n",
                    name.c_str(), BenchBusyCore::nameOf(loaded), medianMs, p99Ms,
                    lag.lags.empty() ? NAN : quantile(lag.lags, 1) * 1000, lag.lags.size(),
                    lag.published, instrumentCount, seconds);
        printCounts(lag.counts);
        if (!loaded) {
            BenchTarget::below((name + ": lag publish -> stored, p99 in s").c_str(), p99Ms / 1000,
                               lagTargetSeconds);
            BenchTarget::holds((name + ": every sample of the steady load stored once").c_str(),
                               lag.everyStored && lag.counts.setAside == 0);
        }

        const RateFigures rate = measureRate(BenchLabArchive(store), seconds, loaded);
        const bool drained = rate.stored == instrumentCount * backlogPerInstrument;
        std::printf("%s, %s: ingest of a backlog: %.0f samples/s; %ld of %d samples stored %.1f "
                    "s after the collector's start%s\n",
                    name.c_str(), BenchBusyCore::nameOf(loaded), rate.samplesPerSecond, rate.stored,
                    instrumentCount * backlogPerInstrument, rate.seconds,
                    drained ? "" : ", given up");
        printCounts(rate.counts);
        if (!loaded) {
            BenchTarget::atLeast((name + ": sustained ingest, samples/s").c_str(),
                                 rate.samplesPerSecond, rateTarget);
            BenchTarget::holds((name + ": every sample of the backlog stored once" +
                                (drained ? "" : " (not all within the phase)"))
                                   .c_str(),
                               rate.everyStored && rate.counts.setAside == 0);
        }
    }
}

// What else the machine does, and where the archives are kept, make the figures; both are
// said with them.
void printConditions() {
    double load = 0;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = NAN;
        std::fclose(file);
    }
    std::printf("load average before the run: %.2f\n", load);
    struct statfs where {};
    if (statfs(TempDirectory().path().c_str(), &where) == 0 && where.f_type == TMPFS_MAGIC)
        std::printf("note: the archives are kept in memory (/tmp is a tmpfs): their commits' "
                    "flushes to disk cost nothing here\n");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // A run takes minutes: each figure shows as it comes, also in a log.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        const int seconds = phaseSeconds(argc, argv);
        printConditions();
        measureStore(BenchStore::Sqlite, seconds);
        const std::string missing = PostgresServer::unavailable();
        if (missing.empty())
            measureStore(BenchStore::Postgres, seconds);
        else
            BenchTarget::holds(("PostgreSQL: not measured, " + missing).c_str(), false);
        return BenchTarget::exitStatus();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lab ingest benchmark: %s\n", e.what());
        return 1;
    }
}
