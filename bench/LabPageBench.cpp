// SPDX-License-Identifier: GPL-3.0-or-later
// The lab page on a full archive, for each kind of store (lab.db on disk, a PostgreSQL server
// of its own): 10 000 runs of 20 instruments, each with its growth figures, and one run of
// 100 000 samples. Measured: the answer of /api/runs (the newest 500 runs with their figures)
// and of a title search; the page in a real browser until it shows its instruments' curves and
// its runs; one click to the long run's curve; and the long run's downloads against reading
// the same rows with the database's own client (sqlite3, psql) into a file. Each figure again
// with the other core kept busy, for the record; the targets are on the quiet machine's.
#include "BenchBusyCore.h"
#include "BenchLabArchive.h"
#include "BenchStatistics.h"
#include "BenchTarget.h"
#include "HeadlessBrowser.h"
#include "PostgresServer.h"
#include "Subprocess.h"
#include "TempDirectory.h"
#include "lab/LabArchiveReaders.h"
#include "lab/LabHealth.h"
#include "lab/LabPageServer.h"
#include "lab/LabStore.h"
#include "publish/PublishMessages.h"
#include "web/GuardedHttpServer.h"

#include <QCoreApplication>
#include <QTimeZone>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <httplib.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int instrumentCount = 20;
constexpr int runCount = 10000;
constexpr int samplesPerRun = 24;
constexpr int longRunSamples = 100000;
// The targets: the download at most twice the client's time; the list and the page as a user
// waits for them.
constexpr double downloadRatioTarget = 2;
constexpr double listTargetMs = 1000;
constexpr double pageTargetMs = 3000;

double millisecondsSince(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// The median time of the work, done `times` times.
double medianMilliseconds(int times, const std::function<void()>& work) {
    std::vector<double> timings;
    for (int i = 0; i < times; ++i) {
        const auto began = Clock::now();
        work();
        timings.push_back(millisecondsSince(began));
    }
    return median(timings);
}

// The run of the long curve, and where its rows are written.
const QDateTime longRunStart(QDate(2026, 1, 5), QTime(18, 0), QTimeZone(3600));

// A logistic curve, so that every run has its growth figures.
double odAt(int number, int samples) {
    const double x = 12.0 * number / samples;
    return 0.05 + 1.2 / (1 + std::exp(-(x - 6)));
}

// A full archive of the kind.
class FullArchive {
public:
    explicit FullArchive(BenchStore store) : archive_(store) {
        const auto began = Clock::now();
        fill();
        std::printf("%s: archive filled in %.1f s (%d runs of %d samples, one of %d)\n",
                    nameOf(store), millisecondsSince(began) / 1000, runCount, samplesPerRun,
                    longRunSamples);
    }

    std::unique_ptr<LabDatabase> open() const { return archive_.open(); }

    QString longRun() const { return PublishMessages::runId(longRunStart, QStringLiteral("ws-1")); }

    // The long run's rows as the database's own client reads them, tab-separated into a file.
    void readWithClient(const std::string& target) const {
        const std::string select = "SELECT Number, Minutes, Od, CalcOd, TakenAt, Title FROM "
                                   "Samples WHERE Run = '" +
                                   longRun().toStdString() + "' ORDER BY Number";
        std::unique_ptr<Subprocess> client;
        if (!archive_.isPostgres())
            client = std::make_unique<Subprocess>(
                "/bin/sh",
                std::vector<std::string>{"-c", "sqlite3 -separator '\t' \"$1\" \"$2\" > \"$3\"",
                                         "sh", archive_.sqliteFile(), select, target});
        else
            client = std::make_unique<Subprocess>(
                "/usr/bin/psql",
                std::vector<std::string>{archive_.postgresAddress(), "-X", "-A", "-t", "-F", "\t",
                                         "-c", select, "-o", target},
                std::map<std::string, std::string>{
                    {"PGPASSWORD", archive_.password().toStdString()}});
        if (client->wait(60000) != 0)
            throw std::runtime_error("the database's client failed: " + client->errorOutput());
    }

private:
    // As the collector stores them: a run's messages in one transaction, each instrument's
    // runs one after the other, so that each ends with the start of the next.
    void fill() {
        const auto database = open();
        LabStore store(*database);
        const QDateTime first(QDate(2025, 1, 1), QTime(8, 0), QTimeZone(3600));
        std::map<int, QDateTime> lastStart; // of each instrument's runs, ws-1 the long one's
        for (int index = 0; index < runCount; ++index) {
            const int instrument = index % instrumentCount;
            const QString host = QStringLiteral("ws-%1").arg(instrument + 2);
            const QString prefix = QStringLiteral("lab/%1/Default").arg(host);
            // Each instrument's runs a few hours apart, all of them before the long run.
            const QDateTime start = first.addSecs(static_cast<qint64>(index) * 1800);
            const QString run = PublishMessages::runId(start, host);
            const QString title = QStringLiteral("Culture %1 on %2").arg(index).arg(host);
            lastStart[instrument + 1] = start;
            database->inTransaction([&] {
                for (int number = 1; number <= samplesPerRun; ++number)
                    store.store(
                        {prefix, PublishMessages::Sample{run, number, (number - 1) * 5.0,
                                                         odAt(number, samplesPerRun),
                                                         2 * odAt(number, samplesPerRun),
                                                         start.addSecs((number - 1) * 300), title}},
                        start.addSecs((number - 1) * 300));
            });
        }
        const QString prefix = QStringLiteral("lab/ws-1/Default");
        const QString title = QStringLiteral("Overnight long culture");
        for (int from = 1; from <= longRunSamples; from += 1000)
            database->inTransaction([&] {
                for (int number = from; number < from + 1000; ++number) {
                    const QDateTime time = longRunStart.addSecs(number - 1);
                    store.store({prefix,
                                 PublishMessages::Sample{
                                     longRun(), number, std::trunc((number - 1) / 0.06) / 1000,
                                     odAt(number, longRunSamples), 2 * odAt(number, longRunSamples),
                                     time, title}},
                                time);
                }
            });
        // Every instrument stopped at the end of its last run, which then has its figures too.
        lastStart[0] = longRunStart;
        for (const auto& [instrument, start] : lastStart)
            store.store({QStringLiteral("lab/ws-%1/Default").arg(instrument + 1),
                         PublishMessages::State{"stopped", {}, start, "Sim0", {}}},
                        QDateTime::currentDateTime());
        const auto growing =
            database->query(QStringLiteral("SELECT count(*) FROM RunGrowth WHERE Growing <> 0"));
        if (growing.empty() || growing[0][0].toLongLong() != runCount + 1)
            throw std::runtime_error("not every run of the archive has its growth figures");
    }

    BenchLabArchive archive_;
};

// A GET that must answer 200, as a browser asks, taking every compression it knows, or as a
// plain client that takes none; the body.
std::string get(int port, const std::string& path, bool asBrowser = true) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(120);
    httplib::Headers headers;
    if (asBrowser)
        headers.emplace("Accept-Encoding", "gzip, deflate, br, zstd");
    const auto answer = client.Get(path, headers);
    if (!answer || answer->status != 200)
        throw std::runtime_error(
            "no answer to " + path +
            (answer ? ": " + std::to_string(answer->status) + " " + answer->body : std::string()));
    return answer->body;
}

// How long the page takes in the browser until the condition holds, counted from the
// navigation's start (to the browser's next look, some 20 ms).
double pageMilliseconds(HeadlessBrowser& browser, const std::string& url,
                        const QString& condition) {
    browser.open(url);
    if (!browser.waitUntil(condition, 120000))
        throw std::runtime_error(
            "the page did not show: " + condition.toStdString() + "; it shows " +
            browser
                .evaluate(QStringLiteral(
                    "JSON.stringify({...document.body.dataset, canvases: "
                    "document.querySelectorAll('#instruments canvas').length, problem: "
                    "document.getElementById('problem').textContent})"))
                .toString()
                .toStdString());
    return browser.evaluate(QStringLiteral("performance.now()")).toDouble();
}

void measurePage(const FullArchive& archive, int port, bool loaded) {
    const auto busy = BenchBusyCore::startIf(loaded);
    const std::string load = BenchBusyCore::nameOf(loaded);
    const std::string longRun = GuardedHttpServer::percentEncoded(archive.longRun().toStdString());

    std::size_t listBytes = 0;
    const double listMs =
        medianMilliseconds(10, [&] { listBytes = get(port, "/api/runs").size(); });
    const double searchMs =
        medianMilliseconds(10, [&] { get(port, "/api/runs?title=culture%2077"); });
    std::size_t runBytes = 0;
    const double runMs =
        medianMilliseconds(3, [&] { runBytes = get(port, "/api/runs/" + longRun).size(); });
    std::printf("  %s: /api/runs %.1f ms (%zu bytes), a title search %.1f ms, the long run "
                "%.0f ms (%zu bytes)\n",
                load.c_str(), listMs, listBytes, searchMs, runMs, runBytes);

    double pageMs = NAN;
    double curveMs = NAN;
    if (HeadlessBrowser::available()) {
        HeadlessBrowser browser;
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
        const QString shown =
            QStringLiteral(
                "document.body.dataset.runs === '%1' && document.body.dataset.instruments === '%2' "
                "&& [...document.querySelectorAll('#instruments .curve')].filter((curve) => "
                "curve.querySelector('canvas')).length === %2")
                .arg(LabPageServer::listedRuns)
                .arg(instrumentCount + 1);
        std::vector<double> pages;
        for (int i = 0; i < 5; ++i)
            pages.push_back(pageMilliseconds(browser, url, shown));
        pageMs = median(pages);
        std::vector<double> curves;
        for (int i = 0; i < 3; ++i) {
            pageMilliseconds(browser, url, shown);
            const auto began = Clock::now();
            browser.evaluate(
                QStringLiteral("document.querySelector('#runs tbody tr').click(); true"));
            if (!browser.waitUntil(
                    QStringLiteral("document.body.dataset.runPoints === '%1'").arg(longRunSamples),
                    120000))
                throw std::runtime_error("the long run's curve was not drawn");
            curves.push_back(millisecondsSince(began));
        }
        curveMs = median(curves);
        std::printf("  %s: the page with its curves and runs %.0f ms; a click to the curve of "
                    "%d samples %.0f ms\n",
                    load.c_str(), pageMs, longRunSamples, curveMs);
    } else {
        std::printf("  the page in a browser: not measured, chromium is not installed\n");
    }

    TempDirectory temp;
    const std::string clientFile = temp.path("client.tsv");
    const double clientMs = medianMilliseconds(5, [&] { archive.readWithClient(clientFile); });
    std::printf("  %s: the database's client reads the %d rows into a file in %.0f ms (%lld "
                "bytes)\n",
                load.c_str(), longRunSamples, clientMs,
                static_cast<long long>(std::ifstream(clientFile, std::ios::ate).tellg()));
    const std::string plainTsv = "tsv, asked for without compression";
    for (const std::string& kind :
         {std::string("tsv"), plainTsv, std::string("xlsx"), std::string("measurement")}) {
        std::size_t bytes = 0;
        const bool asBrowser = kind != plainTsv;
        const double downloadMs = medianMilliseconds(3, [&] {
            const std::string body =
                get(port, "/download/" + (asBrowser ? kind : std::string("tsv")) + "/" + longRun,
                    asBrowser);
            std::ofstream(temp.path("download"), std::ios::binary) << body;
            bytes = body.size();
        });
        std::printf("  %s: download %s %.0f ms (%zu bytes): %.2f x the client's time\n",
                    load.c_str(), kind.c_str(), downloadMs, bytes, downloadMs / clientMs);
        if (!loaded && kind == "tsv")
            BenchTarget::atMost("download of the 100 000-row run as TSV, x the client's time",
                                downloadMs / clientMs, downloadRatioTarget);
    }
    if (!loaded) {
        BenchTarget::atMost("/api/runs of 10 000 runs, ms", listMs, listTargetMs);
        if (!std::isnan(pageMs))
            BenchTarget::atMost("the page shown with 10 000 runs, ms", pageMs, pageTargetMs);
    }
}

void measureStore(BenchStore store) {
    const FullArchive archive(store);
    LabArchiveReaders readers([&archive] { return archive.open(); }, 4);
    LabHealth health;
    health.brokerConnected = true;
    health.storeReachable = true;
    LabPageServer page(readers, health);
    GuardedHttpOptions options;
    options.port = 0;
    if (const auto failure = page.start(options))
        throw std::runtime_error(*failure);
    std::printf("%s:\n", nameOf(store));
    for (const bool loaded : {false, true})
        measurePage(archive, page.port(), loaded);
}

} // namespace

// With an argument, "sqlite" or "postgresql", only that store is measured.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string only = argc > 1 ? argv[1] : "";
    try {
        if (only.empty() || only == "sqlite")
            measureStore(BenchStore::Sqlite);
        const std::string missing = PostgresServer::unavailable();
        if (!only.empty() && only != "postgresql")
            return BenchTarget::exitStatus();
        if (missing.empty())
            measureStore(BenchStore::Postgres);
        else
            BenchTarget::holds(("PostgreSQL: not measured, " + missing).c_str(), false);
        return BenchTarget::exitStatus();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lab page benchmark: %s\n", e.what());
        return 1;
    }
}
