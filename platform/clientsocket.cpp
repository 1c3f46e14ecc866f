#include "platform/clientsocket.h"

#include "platform/programstart.h"

#include <QTcpSocket>

#include <optional>

namespace {

std::optional<QHostAddress> Ipv4Address(const QString& text) {
    if (!IsIpv4Literal(text)) return std::nullopt;
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol) return std::nullopt;
    return address;
}

int KindOf(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::SocketTimeoutError:
        return ClientSocket::ErrorConnect;
    case QAbstractSocket::RemoteHostClosedError:
        return ClientSocket::ErrorDisconnect;
    default:
        return ClientSocket::ErrorGeneral;
    }
}

// Never 0, which would read as "no error".
int ErrorNumberOf(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError:
        return ECONNRESET;
    case QAbstractSocket::HostNotFoundError:
        return EHOSTUNREACH;
    case QAbstractSocket::SocketAccessError:
        return EACCES;
    case QAbstractSocket::SocketResourceError:
        return ENOBUFS;
    case QAbstractSocket::SocketTimeoutError:
        return ETIMEDOUT;
    case QAbstractSocket::NetworkError:
        return ENETUNREACH;
    case QAbstractSocket::AddressInUseError:
        return EADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return EADDRNOTAVAIL;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return EOPNOTSUPP;
    default:
        return EIO;
    }
}

} // namespace

bool IsIpv4Literal(const QString& text) {
    // Four decimal numbers of up to three digits, 0..255, and nothing else: no blank, no byte order
    // mark, no NUL with something behind it that the system's parser would silently ignore.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3) return false;
        for (const QChar c : part)
            if (c < u'0' || c > u'9') return false;
        if (part.toInt() > 255) return false;
    }
    return true;
}

ClientSocket::ClientSocket(QObject* parent) : QObject(parent), socket_(new QTcpSocket(this)) {
    // What the station has not taken yet stays in the system's buffers, so TCP itself slows a peer that
    // sends faster than the station answers; the process never holds more than this.
    socket_->setReadBufferSize(ReadBufferBytes);
    connect(socket_, &QAbstractSocket::connected, this, [this] {
        // Each command frame answers one telemetry frame: send it at once rather than wait to coalesce.
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // A fraction of a second of answers at full pace. The system would grow its buffer to megabytes
        // for a peer that does not read: a minute of stale answers, and a Start or Stop queued behind them.
        socket_->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, SystemSendBufferBytes);
    });
    connect(socket_, &QIODevice::readyRead, this, [this] {
        if (OnRead) OnRead();
    });
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        int code = ErrorNumberOf(error);
        if (OnError) OnError(KindOf(error), code);
        // Whatever the handler leaves in the code, the station shows nothing: loss of the link is
        // found by silence. Qt itself drops the connection on every error that ends it.
    });
}

ClientSocket::~ClientSocket() {
    disconnect(socket_, nullptr, this, nullptr);
    socket_->abort();
}

void ClientSocket::SetAddress(const QString& address) {
    if (address == address_) return;
    if (Active())
        throw SocketBusyError("  Нельзя сменить адрес прибора при открытом соединении! Сначала разъедините.");
    address_ = address;
}

void ClientSocket::SetPort(std::uint16_t port) {
    if (port == port_) return;
    if (Active())
        throw SocketBusyError("  Нельзя сменить порт прибора при открытом соединении! Сначала разъедините.");
    port_ = port;
}

void ClientSocket::Open() {
    if (Active()) return;
    // Only a numeric address: a name lookup could stall the window's thread.
    const std::optional<QHostAddress> address = Ipv4Address(address_);
    if (!address) return;
    if (socket_->state() != QAbstractSocket::UnconnectedState) socket_->abort();
    // Bytes of an earlier connection never meet those of the new one.
    if (OnOpen) OnOpen();
    socket_->connectToHost(*address, port_);
}

void ClientSocket::Close() {
    socket_->abort();
}

bool ClientSocket::Active() const {
    switch (socket_->state()) {
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ConnectingState:
    case QAbstractSocket::ConnectedState:
        return true;
    default:
        return false;
    }
}

bool ClientSocket::Connected() const {
    return socket_->state() == QAbstractSocket::ConnectedState;
}

qint64 ClientSocket::BytesWaiting() const {
    return socket_->bytesAvailable();
}

qint64 ClientSocket::BytesQueued() const {
    return socket_->bytesToWrite();
}

int ClientSocket::Receive(std::uint8_t* buffer, int max) {
    // Bytes that arrived just before the peer closed are still handed out: they may hold frames.
    if (max < 1 || socket_->bytesAvailable() <= 0) return 0;
    return static_cast<int>(socket_->read(reinterpret_cast<char*>(buffer), max));
}

int ClientSocket::Send(const std::uint8_t* data, int size) {
    if (!Connected()) return -1;
    // A peer that does not read fills the system's buffer first and then ours: a frame that cannot be
    // handed over is dropped rather than kept.
    if (socket_->bytesToWrite() + size > MaxQueuedBytes) return -1;
    int sent = 0;
    // Nothing queued before it: the frame goes to the system at once. Qt's buffered write would switch
    // the event loop's write watch on and off for it, one more turn of the loop for every answer.
    if (socket_->bytesToWrite() == 0) {
        if (const qintptr descriptor = socket_->socketDescriptor(); descriptor >= 0) {
            const int taken = SendWithoutWaiting(descriptor, reinterpret_cast<const char*>(data), size);
            if (taken == size) return size;
            // What the system did not take (all of it when its buffer is full, or on an error, which
            // Qt's own write then meets and reports) goes through Qt's buffer.
            if (taken > 0) sent = taken;
        }
    }
    const auto queued = socket_->write(reinterpret_cast<const char*>(data) + sent, size - sent);
    // Handed to the system at once (flush never blocks): an acknowledgement must not wait in our buffer
    // for the next turn of the event loop, which a closing window never gets.
    socket_->flush();
    return queued < 0 ? (sent > 0 ? sent : -1) : sent + static_cast<int>(queued);
}
