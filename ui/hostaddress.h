#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QHostInfo;

// The PC's own IPv4 address: the first one the PC's host name resolves to, in dotted decimal, or empty.
// Resolving may wait on the system's resolver, so it runs asynchronously and is only renewed now and
// then; readers always get the latest known answer at once.
class HostAddress : public QObject {
    Q_OBJECT
public:
    static constexpr int RenewMs = 30000;

    explicit HostAddress(QObject* parent = nullptr);

    // Starts a lookup unless one is pending or the last answer is recent.
    void Renew();
    QString Current() const { return address_; }
    bool Pending() const { return pending_; }

private slots:
    void LookedUp(const QHostInfo& info);

private:
    QString address_;
    bool pending_ = false;
    QElapsedTimer sinceStart_;
};
