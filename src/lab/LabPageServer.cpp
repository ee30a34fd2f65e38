// SPDX-License-Identifier: GPL-3.0-or-later
#include "LabPageServer.h"

#include "LabArchiveReaders.h"
#include "LabHealth.h"
#include "LabPageJson.h"
#include "LabRunFiles.h"
#include "LabRunGrowth.h"
#include "web/GuardedHttpServer.h"
#include "web/PageAddress.h"
#include "workstation/GrowthTexts.h"

#include <QDate>
#include <QFileInfo>

namespace {

const std::vector<GuardedHttpServer::PageFile> pageFiles = {
    {"/", ":/lab/index.html", "text/html; charset=utf-8"},
    {"/lab.js", ":/lab/lab.js", "text/javascript; charset=utf-8"},
    {"/lab.css", ":/lab/lab.css", "text/css; charset=utf-8"},
    // The status page's chart library, built in once for both pages.
    {"/dygraph.min.js", ":/web/dygraph.min.js", "text/javascript; charset=utf-8"},
    {"/dygraph.min.css", ":/web/dygraph.min.css", "text/css; charset=utf-8"},
};

// A request the page cannot answer as asked: a 400 with its message.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A parameter's value, empty when the request has none.
QString parameter(const httplib::Request& request, const char* name) {
    return request.has_param(name) ? QString::fromStdString(request.get_param_value(name))
                                   : QString();
}

// "yyyy-MM-dd" or nothing: a day that the archive's ISO times can be compared with.
QString dayParameter(const httplib::Request& request, const char* name) {
    QString day = parameter(request, name);
    if (!day.isEmpty() &&
        (day.size() != 10 || !QDate::fromString(day, QStringLiteral("yyyy-MM-dd")).isValid()))
        throw BadRequest(std::string(name) + " takes a day as yyyy-MM-dd, not '" +
                         day.left(40).toStdString() + "'");
    return day;
}

class NotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void sendJson(httplib::Response& response, const std::string& body) {
    response.set_content(body, "application/json");
}

// A run's figures once it has ended; Detail::OneLine for a list.
LabPageJson::GrowthLines growthOf(LabStore& store, const QString& run,
                                  GrowthTexts::Detail detail = GrowthTexts::Detail::Full) {
    const auto result = LabRunGrowth::of(store.database(), run);
    if (!result)
        return std::nullopt;
    return GrowthTexts::lines(*result, detail);
}

// The downloads of a run, by the name their URLs give them.
const struct {
    const char* name;
    LabRunFiles::Kind kind;
} downloads[] = {
    {"tsv", LabRunFiles::Kind::Tsv},
    {"xlsx", LabRunFiles::Kind::Workbook},
    {"measurement", LabRunFiles::Kind::Measurement},
};

LabRunFiles::Kind downloadKind(const std::string& name) {
    for (const auto& download : downloads)
        if (name == download.name)
            return download.kind;
    throw NotFound("No such download");
}

// Where the page finds them: relative to itself, the run's id encoded.
std::vector<std::pair<QString, QString>> downloadLinks(const QString& run) {
    const QString id = QString::fromStdString(GuardedHttpServer::percentEncoded(run.toStdString()));
    std::vector<std::pair<QString, QString>> links;
    for (const auto& download : downloads)
        links.emplace_back(QLatin1String(download.name),
                           QStringLiteral("download/%1/%2").arg(QLatin1String(download.name), id));
    return links;
}

} // namespace

// The page's routes over the guarded server. Every answer that reads the archive borrows a
// connection of its own from the readers.
class LabPageServer::Routes {
public:
    Routes(LabArchiveReaders& readers, const LabHealth& health, const GuardedHttpOptions& options)
        : readers_(readers), health_(health), http_(options, "lab page") {
        http_.servePageFiles(pageFiles);
        http_.get("/api/lab", [this](const httplib::Request&, httplib::Response& response) {
            GuardedHttpServer::noStore(response);
            sendJson(response, LabPageJson::status(status()));
        });
        route("/api/instruments", [this](const httplib::Request&, httplib::Response& response) {
            sendJson(response, LabPageJson::instruments(readers_.read([](LabStore& store) {
                         std::vector<LabPageJson::InstrumentView> views;
                         for (auto& instrument : store.instruments()) {
                             std::vector<PublishMessages::Sample> curve;
                             if (!instrument.lastRun.isEmpty()) {
                                 curve = store.lastSamples(instrument.lastRun, curveSamples);
                                 // A lost instrument's state says no title: its last run still
                                 // does.
                                 if (instrument.title.isEmpty() && !curve.empty())
                                     instrument.title = curve.back().title;
                             }
                             views.push_back({std::move(instrument), std::move(curve)});
                         }
                         return views;
                     })));
        });
        route("/api/runs", [this](const httplib::Request& request, httplib::Response& response) {
            LabStore::RunFilter filter;
            filter.title = parameter(request, "title");
            filter.instrument = parameter(request, "instrument");
            filter.from = dayParameter(request, "from");
            filter.to = dayParameter(request, "to");
            sendJson(response, readers_.read([&filter](LabStore& store) {
                std::vector<LabStore::Run> found = store.runs(filter);
                const bool more = found.size() > static_cast<std::size_t>(listedRuns);
                if (more)
                    found.erase(found.begin(), found.end() - listedRuns);
                std::vector<LabPageJson::RunView> views;
                for (auto& run : found) {
                    auto growth = growthOf(store, run.run, GrowthTexts::Detail::OneLine);
                    views.push_back({std::move(run), std::move(growth)});
                }
                return LabPageJson::runs(views, more);
            }));
        });
        // The run's id is the rest of the path, decoded: any character may be in it.
        route("^/api/runs/(.+)$",
              [this](const httplib::Request& request, httplib::Response& response) {
                  const QString id = QString::fromStdString(request.matches[1].str());
                  sendJson(response, readers_.read([&id](LabStore& store) {
                      auto run = store.findRun(id);
                      if (!run)
                          throw NotFound("No such run in the archive");
                      return LabPageJson::run({*run, growthOf(store, id)}, store.samples(id),
                                              store.notes(id), downloadLinks(id));
                  }));
              });
        // A run as the workstation writes it, made from the archive as it is asked for; the
        // text as it is sent, so that a long run is never held whole.
        route("^/download/([a-z]+)/(.+)$", [this](const httplib::Request& request,
                                                  httplib::Response& response) {
            const LabRunFiles::Kind kind = downloadKind(request.matches[1].str());
            const QString id = QString::fromStdString(request.matches[2].str());
            const std::string name = readers_.read([&id, kind](LabStore& store) {
                if (!store.findRun(id))
                    throw NotFound("No such run in the archive");
                return LabRunFiles::fileName(store, id, kind).toStdString();
            });
            const char* type = LabRunFiles::mimeType(kind);
            if (kind == LabRunFiles::Kind::Tsv) {
                GuardedHttpServer::streamDownload(
                    request, response, name, type,
                    [this, id](const GuardedHttpServer::PieceSender& send) { sendTsv(id, send); });
                return;
            }
            const std::string bytes = readers_.read([&](LabStore& store) {
                return GuardedHttpServer::writtenFile(
                    QFileInfo(QString::fromStdString(name)).suffix().toStdString(),
                    [&](const QString& target) { LabRunFiles::write(store, id, kind, target); });
            });
            GuardedHttpServer::sendDownload(response, name, type, bytes);
        });
    }

    GuardedHttpServer& http() { return http_; }

private:
    // An answer read from the archive, with what went wrong as a JSON error: 503 while the
    // store cannot be reached, so that the page says so and tries again.
    void route(const std::string& pattern, GuardedHttpServer::Handler answer) {
        http_.get(pattern, [answer = std::move(answer)](const httplib::Request& request,
                                                        httplib::Response& response) {
            GuardedHttpServer::noStore(response);
            try {
                answer(request, response);
            } catch (const BadRequest& e) {
                GuardedHttpServer::reply(response, 400, e.what());
            } catch (const NotFound& e) {
                GuardedHttpServer::reply(response, 404, e.what());
            } catch (const LabDatabase::Unreachable& e) {
                response.set_header("Retry-After", "5");
                GuardedHttpServer::reply(response, 503, e.what());
            } catch (const std::exception& e) {
                GuardedHttpServer::reply(response, 500,
                                         std::string("The archive could not be read: ") + e.what());
            }
        });
    }

    // A reader that fails before the first piece is sent is replaced and tried again; once
    // a piece has gone, trying again would send the rows twice.
    void sendTsv(const QString& id, const GuardedHttpServer::PieceSender& send) {
        bool sent = false;
        readers_.read([&](LabStore& store) {
            try {
                LabRunFiles::writeTsv(store, id, [&](const std::string& piece) {
                    sent = true;
                    send(piece);
                });
            } catch (const LabDatabase::Unreachable& e) {
                if (!sent)
                    throw;
                throw std::runtime_error(e.what());
            }
            return true;
        });
    }

    // The collector's links, and the archive as the page reads it now.
    LabPageJson::Status status() {
        LabPageJson::Status status;
        status.brokerConnected = health_.brokerConnected;
        bool readable = false;
        try {
            status.setAside = readers_.read([](LabStore& store) { return store.setAsideCount(); });
            readable = true;
        } catch (const std::exception& e) {
            status.problem = QString::fromUtf8(e.what());
            if (health_.setAside >= 0)
                status.setAside = health_.setAside.load();
        }
        status.storeReachable = readable && health_.storeReachable;
        if (readable && !health_.storeReachable)
            status.problem = QStringLiteral("The collector cannot write to the archive now.");
        return status;
    }

    LabArchiveReaders& readers_;
    const LabHealth& health_;
    // Last: it stops, and its threads end, before anything its routes use goes.
    GuardedHttpServer http_;
};

LabPageServer::LabPageServer(LabArchiveReaders& readers, const LabHealth& health)
    : readers_(readers), health_(health) {}

LabPageServer::~LabPageServer() {
    stop();
}

std::optional<std::string> LabPageServer::start(const GuardedHttpOptions& options) {
    stop();
    auto routes = std::make_unique<Routes>(readers_, health_, options);
    if (auto failure = routes->http().start())
        return failure;
    routes_ = std::move(routes);
    return std::nullopt;
}

void LabPageServer::stop() {
    if (!routes_)
        return;
    routes_->http().stop();
    routes_.reset();
}

int LabPageServer::port() const {
    return routes_ ? routes_->http().port() : 0;
}

std::string LabPageServer::url() const {
    if (!routes_)
        return {};
    const std::string link =
        PageAddress::linkUrl(routes_->http().options().address, routes_->http().port());
    return link.empty() ? routes_->http().url() : link;
}
