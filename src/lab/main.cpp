// SPDX-License-Identifier: GPL-3.0-or-later
// nephodar-lab: collects every instrument's runs from the broker into the lab's archive.
#include "LabArchiveReaders.h"
#include "LabCollector.h"
#include "LabDatabaseChoice.h"
#include "LabOptions.h"
#include "LabPageServer.h"
#include "lumo/Version.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

namespace {

std::atomic<bool> stopping{false};

extern "C" void stop(int) {
    stopping = true;
}

void sayStatus(const QString& text) {
    std::cout << text.toStdString() << std::endl;
}

// A topic or a reason may come from anyone on the broker: control characters never reach the
// terminal.
void sayProblem(const QString& text) {
    QString shown = text;
    for (QChar& c : shown)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    std::cerr << "nephodar-lab: " << shown.toStdString() << std::endl;
}

// The page's readers, a few connections of their own beside the collector's.
constexpr int pageConnections = 4;

std::unique_ptr<LabDatabase> openArchive(const LabOptions& options) {
    return LabDatabaseChoice::open(options.database, options.databasePassword,
                                   options.dataDirectory);
}

// A server that is down at the start is waited for, as one that goes down later is.
std::unique_ptr<LabDatabase> openWhenReachable(const LabOptions& options) {
    bool told = false;
    while (!stopping) {
        try {
            return openArchive(options);
        } catch (const LabDatabase::Unreachable& e) {
            if (!told)
                sayProblem(QStringLiteral("store unreachable, waiting for it: %1")
                               .arg(QString::fromUtf8(e.what())));
            told = true;
        }
        for (int i = 0; i < 20 && !stopping; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
}

int collect(int argc, char** argv) {
    LabOptions options;
    try {
        options = LabOptions::parse(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::cerr << "nephodar-lab: " << e.what() << "\nTry 'nephodar-lab --help'." << std::endl;
        return 2;
    }
    if (options.help) {
        std::cout << LabOptions::usage();
        return 0;
    }
    if (options.version) {
        std::cout << "nephodar-lab " << Talvessa::programVersion << std::endl;
        return 0;
    }
    try {
        LabHealth health;
        // The page answers from the start, also while the store is still waited for; it goes
        // before the readers and the health it reads.
        LabArchiveReaders readers([&options] { return openArchive(options); }, pageConnections);
        LabPageServer page(readers, health);
        if (options.servePage) {
            GuardedHttpOptions pageOptions;
            pageOptions.address = options.pageAddress.toStdString();
            pageOptions.port = options.pagePort;
            pageOptions.token = options.pageToken.toStdString();
            // The archive comes first: a page that cannot be had is said, and the collector
            // goes on without it rather than leave the instruments' messages to the broker.
            if (const auto failure = page.start(pageOptions))
                sayProblem(QString::fromStdString(*failure) +
                           QStringLiteral(" The collector goes on without its page; choose "
                                          "another with --page-address or --page-port."));
            else
                sayStatus(QStringLiteral("lab page: %1").arg(QString::fromStdString(page.url())));
        }
        const auto database = openWhenReachable(options);
        if (!database)
            return 0;
        sayStatus(QStringLiteral("store reachable: %1").arg(database->name()));
        LabCollector collector(*database, options.broker, options.topicFilter, sayStatus,
                               sayProblem, health);
        collector.keepWaitingMessagesIn(LabCollector::waitingFileIn(options.dataDirectory));
        collector.run(stopping);
        const auto& counts = collector.counts();
        sayStatus(QStringLiteral("stopped: %1 messages stored, %2 repeats dropped, %3 set aside")
                      .arg(counts.stored)
                      .arg(counts.repeated)
                      .arg(counts.setAside));
    } catch (const std::invalid_argument& e) {
        std::cerr << "nephodar-lab: " << e.what() << std::endl;
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);
    std::signal(SIGPIPE, SIG_IGN);
    // Whatever is thrown ends the collector with a message, not with an abort.
    try {
        return collect(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "nephodar-lab: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "nephodar-lab: stopped by an unexpected error" << std::endl;
    }
    return 1;
}
