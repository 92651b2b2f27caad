/*
 * Answers the simulated host's HTTP requests. Each request is decoded into a route and its query
 * items, then answered by the first match among a script for its file path, a script for its
 * route, a registered route, or else a 404. The request is logged, and the answer is written at
 * once or later from a timer. The constructor's route groups register the routes and file
 * prefixes, and tests lay scripts and delays over them. The log keeps every handled request in
 * arrival order and feeds requests(), count() and frameFollowsBlockingMove().
 */
#include "SimHost.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

QString HostRequest::value(const QString& key) const
{
    // The first match wins, so a key sent twice gives its first value. A missing key and a key
    // sent without '=' both give an empty string.
    for (const auto& kv : items)
        if (kv.first == key)
            return kv.second;
    return QString();
}

bool HostRequest::has(const QString& key) const
{
    for (const auto& kv : items)
        if (kv.first == key)
            return true;
    return false;
}

QString SimHost::LogEntry::value(const QString& key) const
{
    for (const auto& kv : items)
        if (kv.first == key)
            return kv.second;
    return QString();
}

HostReply HostReply::jpeg(const QByteArray& body)
{
    HostReply r;
    r.body = body;
    r.contentType = "image/jpeg";
    return r;
}

SimHost::SimHost(QObject* parent) : QAbstractHttpServer(parent)
{
    addLoginRoutes(*this);
    addImageRoutes(*this);
    addPointListRoutes(*this);
    addScheduleRoutes(*this);
    addStageRoutes(*this);
    addJobRoutes(*this);
}

quint16 SimHost::listen(quint16 port, const QHostAddress& address)
{
    // The base listen returns the bound port, or 0 on failure. With port 0 the system picks a free
    // port, and m_port keeps the real one for hostField().
    m_port = QAbstractHttpServer::listen(address, port);
    return m_port;
}

QString SimHost::hostField() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

void SimHost::addRoute(const QString& route, Handler handler)
{
    routes.insert(route, std::move(handler));
    // Only routes starting with '/' become file prefixes for decode. They are kept in registration
    // order, without duplicates.
    if (route.startsWith(QLatin1Char('/')) && !prefixes.contains(route))
        prefixes.append(route);
}

void SimHost::script(const QString& route, Handler handler)
{
    scripts.insert(route, std::move(handler));
}

void SimHost::scriptReply(const QString& route, int status, const QByteArray& body, int delayMs)
{
    script(route, [status, body, delayMs](const HostRequest&) {
        HostReply r;
        r.status = status;
        r.body = body;
        r.delayMs = delayMs;
        return r;
    });
}

void SimHost::setDelay(const QString& route, int delayMs)
{
    delays.insert(route, delayMs);
}

// Routes and the log are left as they are; only the test layer goes.
void SimHost::clearScripts()
{
    scripts.clear();
    delays.clear();
}

QList<SimHost::LogEntry> SimHost::requests(const QString& route) const
{
    QList<LogEntry> out;
    for (const LogEntry& e : m_log)
        if (e.route == route)
            out.append(e);
    return out;
}

bool SimHost::frameFollowsBlockingMove() const
{
    // The current request is logged only after its answer is chosen, so the newest entry is the
    // request before it. If a frame is met before any move, the move's frame has already been
    // given.
    qsizetype i = m_log.size() - 1;
    for (; i >= 0; --i) {
        if (m_log[i].route == QLatin1String("iserv:p"))
            return false;
        if (m_log[i].route == QLatin1String("iserv:m")) {
            if (m_log[i].value(QStringLiteral("b")) != QLatin1String("y"))
                return false;
            break;
        }
    }
    // The log holds no move at all.
    if (i < 0)
        return false;
    // A blocking move after an inset is a focus stack's way back to its centre.
    for (; i >= 0; --i)
        if (m_log[i].route == QLatin1String("iserv:p"))
            return m_log[i].value(QStringLiteral("inset")) != QLatin1String("1");
    // No frame comes before the move. For example, [m b=y] alone gives true, [p inset=1, m b=y]
    // gives false, and [m b=y, p] gives false.
    return true;
}

HostRequest SimHost::decode(const QHttpServerRequest& request) const
{
    HostRequest r;
    const QUrl url = request.url();
    // The decoded path is used for matching; the encoded path and query are kept as sent for the
    // log.
    r.path = url.path(QUrl::FullyDecoded);
    r.rawPath = url.path(QUrl::FullyEncoded).toLatin1();
    r.rawQuery = url.query(QUrl::FullyEncoded).toLatin1();
    // Split on '&' only and percent-decode; '+' stays '+'.
    if (!r.rawQuery.isEmpty()) {
        // A part without '=' becomes a key with an empty value, and an empty query gives no items.
        for (const QByteArray& part : r.rawQuery.split('&')) {
            const int eq = part.indexOf('=');
            const QByteArray k = eq < 0 ? part : part.left(eq);
            const QByteArray v = eq < 0 ? QByteArray() : part.mid(eq + 1);
            r.items.append({QString::fromUtf8(QByteArray::fromPercentEncoding(k)),
                            QString::fromUtf8(QByteArray::fromPercentEncoding(v))});
        }
    }
    const QString f = r.value(QStringLiteral("f"));
    // A missing "f" still gives a route: "iserv:" with nothing after it.
    if (r.path == QLatin1String("/cgi-bin/iserv"))
        r.route = QStringLiteral("iserv:") + f;
    else if (r.path == QLatin1String("/cgi-bin/icount"))
        r.route = QStringLiteral("icount:") + f;
    else {
        // Every matching prefix overwrites the one before it, so the last registered match wins,
        // not the longest.
        for (const QString& p : prefixes)
            if (r.path.startsWith(p)) {
                r.route = p;
                r.rest = r.path.mid(p.size());
            }
        // When no prefix matches, the whole path is the route, so a script can name it exactly.
        if (r.route.isEmpty())
            r.route = r.path;
    }
    return r;
}

bool SimHost::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const HostRequest r = decode(request);
    HostReply reply;
    // A script for one file's own path comes before one for its whole route.
    if (const auto p = scripts.constFind(r.path); p != scripts.constEnd() && r.path != r.route)
        reply = (*p)(r);
    else if (const auto s = scripts.constFind(r.route); s != scripts.constEnd())
        reply = (*s)(r);
    else if (const auto h = routes.constFind(r.route); h != routes.constEnd())
        reply = (*h)(r);
    else
        reply = HostReply::notFound();
    // A reply's own nonzero delay wins; only zero falls back to the route's setDelay value.
    if (reply.delayMs == 0)
        reply.delayMs = delays.value(r.route, 0);

    LogEntry e;
    e.route = r.route;
    e.path = r.path;
    e.rawPath = r.rawPath;
    e.rawQuery = r.rawQuery;
    e.items = r.items;
    e.status = reply.status;
    // The entry is logged before the answer is written, so a delayed request already shows in
    // requests() while the client waits. The status is the reply's status as chosen.
    m_log.append(e);

    respond(request, socket, reply);
    // For a delayed or waiting reply, this fires when the answer is scheduled, not when it is
    // written.
    emit requestServed(r.route);
    return true;
}

void SimHost::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    respond(request, socket, HostReply::notFound());
}

namespace {

// How often a waiting reply asks the world again.
constexpr int kWaitPollMs = 5;

void write(QHttpServerResponder& responder, const HostReply& reply)
{
    responder.write(reply.body, reply.contentType, static_cast<QHttpServerResponder::StatusCode>(reply.status));
}

} // namespace

void SimHost::respond(const QHttpServerRequest& request, QTcpSocket* socket, const HostReply& reply)
{
    // The responder is shared so that the timer's lambda keeps it alive after this function
    // returns.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    const int travelMs = m_latency;
    if (reply.delayMs <= 0 && !reply.ready && travelMs <= 0) {
        write(*responder, reply);
        return;
    }
    // Filled in at once, or by `ready` once the world has it; then on its way for travelMs.
    auto out = std::make_shared<std::optional<HostReply>>();
    // A waiting reply leaves out empty, and the lambda fills it from ready.
    if (!reply.ready)
        out->emplace(reply);
    // If the client's socket is gone when the timer fires, the timer deletes itself and nothing is
    // written.
    QPointer<QTcpSocket> alive(socket);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);     // a coarse one may fire 5% early
    connect(timer, &QTimer::timeout, this, [timer, responder, alive, reply, out, travelMs]() {
        if (!alive) {
            timer->deleteLater();
            return;
        }
        if (!*out) {
            HostReply filled = reply;
            // ready fills a copy of the reply. While it returns false, the reply is asked again
            // every kWaitPollMs.
            if (!reply.ready(filled)) {
                timer->start(kWaitPollMs);
                return;
            }
            out->emplace(std::move(filled));
            // Latency starts counting only once a waiting reply has been filled.
            if (travelMs > 0) {
                timer->start(travelMs);
                return;
            }
        }
        write(*responder, **out);
        timer->deleteLater();
    });
    // A plain reply waits delayMs plus latency in one shot; a waiting reply is first asked after
    // delayMs alone. For example, with delay 100 and latency 50, a plain reply is written at 150
    // ms, while a waiting reply is first asked at 100 ms and written 50 ms after ready succeeds.
    timer->start(qMax(0, reply.delayMs) + (reply.ready ? 0 : travelMs));
}
