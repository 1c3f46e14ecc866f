#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>

class QTcpSocket;

// Raised when the address or port of an open (connecting or connected) socket is to be changed.
class SocketBusyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A literal IPv4 address in dotted decimal, the whole text and nothing else.
bool IsIpv4Literal(const QString& text);

// Non-blocking TCP client. Open and Close return at once; the connection completes or fails later.
// Errors never raise a message: they go to OnError, whose code is cleared, and the socket drops.
class ClientSocket : public QObject {
    Q_OBJECT
public:
    explicit ClientSocket(QObject* parent = nullptr);
    ~ClientSocket() override;

    // A literal IPv4 address; anything else makes the next Open fail silently (no name lookup).
    // Throws SocketBusyError when the socket is active and the address differs.
    void SetAddress(const QString& address);
    QString Address() const { return address_; }
    void SetPort(std::uint16_t port);
    std::uint16_t Port() const { return port_; }

    void Open();
    void Close();
    // Connecting or connected.
    bool Active() const;
    bool Connected() const;

    // Bytes read into buffer (at most max), or a value below 1 when nothing is there or not connected.
    // Bytes that arrived before the instrument closed the connection are still handed out.
    int Receive(std::uint8_t* buffer, int max);
    // Bytes received and not yet handed out by Receive.
    qint64 BytesWaiting() const;
    // Bytes queued by Send and not yet taken by the system.
    qint64 BytesQueued() const;
    // Queues the bytes when connected; returns the count queued, or -1.
    int Send(const std::uint8_t* data, int size);

    // Error event: kind of error (an ErrorKind) and the error code by reference, which the handler may
    // clear. The code is the system's error number for the failure (ECONNREFUSED, ECONNRESET, ...).
    std::function<void(int kind, int& code)> OnError;
    // Read event: new bytes have arrived.
    std::function<void()> OnRead;
    // A new connection is being opened.
    std::function<void()> OnOpen;

    // Received bytes held in the process at most; the rest waits in the system.
    static constexpr qint64 ReadBufferBytes = qint64{64} * 1024;
    // Bytes waiting to be sent held in the process at most (four command frames).
    static constexpr qint64 MaxQueuedBytes = qint64{4} * 64;
    // The system's send buffer asked for (the system doubles it for its bookkeeping).
    static constexpr int SystemSendBufferBytes = 16 * 1024;
    enum ErrorKind { ErrorGeneral, ErrorSend, ErrorReceive, ErrorConnect, ErrorDisconnect };

private:
    QTcpSocket* socket_;
    QString address_;
    std::uint16_t port_ = 0;
};
