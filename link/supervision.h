#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>

// What the supervision needs from the window: the socket, the address edit, the automatic-connection
// mark and the reconnection timer. Tests install their own.
struct SupervisionHooks {
    // The text of the address edit, read afresh at every open.
    std::function<QString()> Address;
    // Whether the operator wants the station to reconnect by itself.
    std::function<bool()> AutoConnect;
    // Gives the socket the address and the port, then opens it without waiting for the connection.
    // Throws (SocketBusyError) when the socket is open on another address; nothing changes then.
    std::function<void(const QString& address, std::uint16_t port)> Open;
    std::function<void()> Close;
    // The 3 s reconnection timer; a valid frame stops it.
    std::function<QTimer*()> ReconnectTimer;
};

// Connection supervision: manual connect and disconnect, the watchdog that declares the link lost
// after 25 silent ticks, and the automatic reconnection. The link state itself is LinkAlive and
// SilenceCount in DevState; nothing here asks the socket whether it is connected.
class ConnectionSupervisor : public QObject {
    Q_OBJECT
public:
    static constexpr std::uint16_t InstrumentPort = 5003;
    static constexpr std::uint8_t SilenceLimit = 25;
    static constexpr int ReopenPauseMs = 100;

    explicit ConnectionSupervisor(SupervisionHooks hooks, QObject* parent = nullptr);

    // Opens on the typed address. Lets the socket's refusal to change the address of an open
    // connection pass to the caller, so the click changes nothing.
    void Connect();
    void Disconnect();
    // Every 100 ms.
    void WatchdogTick();
    // Every 3 s while the reconnection timer runs.
    void ReconnectTick();

    // Between the close and the re-open of a reconnection.
    bool ReopenPending() const { return pause_.isActive(); }

private:
    void Reopen();

    SupervisionHooks hooks_;
    QTimer pause_;
    // A re-open is running: the open may show a message, under which the reconnection keeps ticking.
    bool reopening_ = false;
};
