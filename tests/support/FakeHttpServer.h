#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QSslConfiguration;
class QTcpServer;
class QTcpSocket;

namespace corvane::test {

// An HTTP server on 127.0.0.1 in the test's own process: each request, once its head has
// arrived, is answered as the test says, and kept. HTTPS when given a TLS configuration.
class FakeHttpServer : public QObject
{
public:
    // Given the client's socket once its request has arrived.
    using Answer = std::function<void(QTcpSocket*)>;

    explicit FakeHttpServer(Answer answer, const QSslConfiguration* tls = nullptr);

    [[nodiscard]] bool listening() const { return m_listening; }
    [[nodiscard]] QString url(const QString& scheme = QStringLiteral("http")) const;
    // Every request's head, in order.
    [[nodiscard]] const QList<QByteArray>& requests() const { return m_requests; }

private:
    void serve(QTcpSocket* socket);

    Answer m_answer;
    QTcpServer* m_server = nullptr;
    bool m_listening = false;
    QList<QByteArray> m_requests;
};

// A whole HTTP/1.1 response with its length, closing the connection.
[[nodiscard]] QByteArray httpResponse(int status, const QByteArray& body,
                                      const QByteArray& headers = {});
// Writes these bytes and closes.
[[nodiscard]] FakeHttpServer::Answer replyWith(QByteArray bytes);
// A 200 body without a length, one MiB at a time as the client takes it, until total bytes or
// until the client leaves: never more than a few MiB held on the server's side.
[[nodiscard]] FakeHttpServer::Answer flood(qint64 total);

} // namespace corvane::test
