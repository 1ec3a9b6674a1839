/*
 * Runs a loopback HTTP or HTTPS listener. Each accepted socket goes to serve(), which buffers
 * reads until a request head ends, records the buffer and hands the socket to the test's Answer.
 * The free functions build Answers: a complete closing response, fixed bytes followed by a
 * disconnect, or a body streamed as the write buffer drains.
 */
#include "FakeHttpServer.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace corvane::test {

FakeHttpServer::FakeHttpServer(Answer answer, const QSslConfiguration* tls)
    : m_answer(std::move(answer))
{
    if (tls) {
        auto* server = new QSslServer(this);
        server->setSslConfiguration(*tls);
        m_server = server;
    } else {
        m_server = new QTcpServer(this);
    }
    // A TLS connection is pending only once its handshake succeeded.
    QObject::connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection())
            serve(socket);
    });
    // No port is given, so the system picks a free one and url() reads it back from serverPort().
    m_listening = m_server->listen(QHostAddress::LocalHost);
}

QString FakeHttpServer::url(const QString& scheme) const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(m_server->serverPort());
}

void FakeHttpServer::serve(QTcpSocket* socket)
{
    // Reparented so that the socket lives as long as the server does.
    socket->setParent(this);
    auto held = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, held] {
        *held += socket->readAll();
        // Only the head's blank line is awaited, and the recorded entry holds everything read so
        // far, including any body bytes that came with the head.
        if (!held->contains("\r\n\r\n"))
            return;
        m_requests.append(*held);
        held->clear();
        m_answer(socket);
    });
}

QByteArray httpResponse(int status, const QByteArray& body, const QByteArray& headers)
{
    // headers is inserted verbatim before the blank line, so each header it holds must end with
    // \r\n.
    return "HTTP/1.1 " + QByteArray::number(status) +
           " Whatever\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

FakeHttpServer::Answer replyWith(QByteArray bytes)
{
    return [bytes](QTcpSocket* socket) {
        socket->write(bytes);
        socket->disconnectFromHost();
    };
}

FakeHttpServer::Answer flood(qint64 total)
{
    return [total](QTcpSocket* socket) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                      "Connection: close\r\n\r\n[");
        auto sent = std::make_shared<qint64>(0);
        const QByteArray chunk(1024 * 1024, ' ');
        const auto more = [socket, sent, total, chunk] {
            // Refills only while less than one chunk is queued, so about two MiB at most wait on
            // the server. sent counts whole chunks, so a total of 1.5 MiB sends two chunks.
            while (socket->bytesToWrite() < chunk.size() && *sent < total) {
                socket->write(chunk);
                *sent += chunk.size();
            }
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    };
}

} // namespace corvane::test
