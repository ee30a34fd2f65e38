// SPDX-License-Identifier: GPL-3.0-or-later
// The lab page in a real browser, served by a real nephodar-lab between a real mosquitto and
// two real `nephodar-cli measure --mqtt` instruments: it shows the instruments with their
// curves and the status page one of them serves, finds a run by its title, opens its curve
// and overlays two runs from their starts.
#include "HeadlessBrowser.h"
#include "LabProcesses.h"
#include "MosquittoBroker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <httplib.h>
#include <thread>

namespace {

// The lab page's API, as the test reads it beside the browser.
QJsonObject labApi(const std::string& pageUrl, const std::string& path) {
    httplib::Client client(pageUrl.substr(0, pageUrl.size() - 1)); // without its final "/"
    const auto answer = client.Get(path);
    if (!answer || answer->status != 200)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(answer->body)).object();
}

template <typename Condition> bool waitUntil(Condition condition, int milliseconds = 30000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // other processes at work
    }
    return true;
}

} // namespace

TEST(LabPageBrowser, ShowsInstrumentsFindsARunAndOverlaysTwo) {
    if (!HeadlessBrowser::available())
        GTEST_SKIP() << "chromium is not installed";
    TempDirectory temp;
    MosquittoBroker broker;
    std::string pageUrl;
    auto collector = startCollector(broker.port(), {"--data-dir", temp.path("lab")}, &pageUrl);
    ASSERT_FALSE(pageUrl.empty()) << collector->errorOutput();

    auto yeast = startInstrument(temp, "ws2", broker.port(), 6, "Yeast B");
    while (!yeast->nextLine(20000).empty()) {
    }
    ASSERT_EQ(yeast->wait(20000), 0) << yeast->errorOutput();
    // The other runs on, with its status page served.
    const int statusPort = MosquittoBroker::freePort();
    auto coli = startInstrument(temp, "ws1", broker.port(), 100000, "Overnight E. coli",
                                {"--serve", std::to_string(statusPort)});
    const std::string statusPage = "http://127.0.0.1:" + std::to_string(statusPort) + "/";
    ASSERT_TRUE(waitUntil([&] {
        const QJsonArray runs = labApi(pageUrl, "/api/runs").value("runs").toArray();
        return runs.size() == 2 && runs[0].toObject().value("samples").toInt() == 6 &&
               runs[1].toObject().value("samples").toInt() >= 3;
    })) << "the archive never held both runs";

    HeadlessBrowser browser;
    browser.open(pageUrl);
    ASSERT_TRUE(browser.waitUntil(QStringLiteral("document.body.dataset.instruments === '2'")))
        << "the page never showed the two instruments";
    const QString card =
        QStringLiteral("document.querySelector('[data-instrument=\"nephodar/ws1\"]')");
    EXPECT_EQ(
        browser.evaluate(card + QStringLiteral(".querySelector('h3').textContent")).toString(),
        QStringLiteral("Overnight E. coli"));
    EXPECT_EQ(
        browser.evaluate(card + QStringLiteral(".querySelector('a.pagelink').href")).toString(),
        QString::fromStdString(statusPage));
    EXPECT_TRUE(
        browser.waitUntil(card + QStringLiteral(".querySelector('.curve canvas') !== null")))
        << "its live curve was not drawn";
    EXPECT_TRUE(
        browser.waitUntil(QStringLiteral("/connected.*reachable.*0 messages set aside/.test("
                                         "document.getElementById('labStatus').textContent)")))
        << browser.evaluate(QStringLiteral("document.getElementById('labStatus').textContent"))
               .toString()
               .toStdString();

    // Found by a part of its title, in another case.
    browser.evaluate(QStringLiteral("document.getElementById('searchTitle').value = 'YEAST';"
                                    "document.getElementById('search').requestSubmit(); true"));
    ASSERT_TRUE(browser.waitUntil(QStringLiteral(
        "document.body.dataset.runs === '1' && "
        "document.querySelector('#runs tbody td.title').textContent === 'Yeast B'")));
    browser.evaluate(QStringLiteral("document.querySelector('#runs tbody tr').click(); true"));
    // A busy machine (the suite runs two tests at once) may take its time over the run.
    ASSERT_TRUE(browser.waitUntil(QStringLiteral("document.body.dataset.runPoints === '6' && "
                                                 "!!document.querySelector('#runChart canvas')"),
                                  30000))
        << "the run's curve was not drawn: "
        << browser.evaluate(QStringLiteral("document.getElementById('problem').textContent"))
               .toString()
               .toStdString();
    EXPECT_EQ(browser.evaluate(QStringLiteral("document.getElementById('runTitle').textContent"))
                  .toString(),
              QStringLiteral("Yeast B"));
    // Its text download, sent gzipped as it is made, comes whole to the browser: a head and
    // a line per sample.
    EXPECT_EQ(browser
                  .evaluate(QStringLiteral(
                      "fetch(document.getElementById('downloadTsv').href).then((answer) => "
                      "answer.text()).then((text) => text.split('\\r\\n').length)"))
                  .toInt(),
              1 + 6 + 1);

    // Both runs ticked: one chart, a curve each, in ln OD too.
    browser.evaluate(QStringLiteral("document.getElementById('searchTitle').value = '';"
                                    "document.getElementById('search').requestSubmit(); true"));
    ASSERT_TRUE(browser.waitUntil(QStringLiteral("document.body.dataset.runs === '2'")));
    browser.evaluate(QStringLiteral(
        "for (const tick of document.querySelectorAll('#runs tbody input')) tick.click(); true"));
    ASSERT_TRUE(
        browser.waitUntil(QStringLiteral("document.body.dataset.compared === '2' && "
                                         "!!document.querySelector('#compareChart canvas')")));
    EXPECT_EQ(browser.evaluate(QStringLiteral("compareChart.getLabels().slice(1).sort().join('|')"))
                  .toString(),
              QStringLiteral("Overnight E. coli|Yeast B"));
    // Each curve from its own start, in OD and then in ln OD, every sample in its place.
    const QString eachCurveIs = QStringLiteral(
        "[...compared.values()].every((run, column) => {"
        "  const shown = [];"
        "  for (let row = 0; row < compareChart.numRows(); ++row)"
        "    if (compareChart.getValue(row, column + 1) !== null)"
        "      shown.push([compareChart.getValue(row, 0), compareChart.getValue(row, column + 1)]);"
        "  const expected = run.samples.map((s) => [s.minutes, %1])"
        "    .filter((point) => point[1] !== null);"
        "  return shown.length === expected.length && shown[0][0] < 1 &&"
        "    shown.every((point, i) => point[0] === expected[i][0] &&"
        "      Math.abs(point[1] - expected[i][1]) < 1e-9); })");
    EXPECT_TRUE(browser.evaluate(eachCurveIs.arg(QStringLiteral("s.od"))).toBool());
    browser.evaluate(QStringLiteral("document.querySelector('input[value=ln]').click(); true"));
    ASSERT_TRUE(browser.waitUntil(QStringLiteral("compareChart.getOption('ylabel') === 'ln OD'")));
    EXPECT_TRUE(
        browser.evaluate(eachCurveIs.arg(QStringLiteral("s.od > 0 ? Math.log(s.od) : null")))
            .toBool());

    coli->signal(SIGTERM);
    EXPECT_EQ(coli->wait(20000), 0) << coli->errorOutput();
    collector->signal(SIGTERM);
    EXPECT_EQ(collector->wait(), 0) << collector->errorOutput();
}
