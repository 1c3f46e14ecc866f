#include "ui/hostaddress.h"

#include <QHostAddress>
#include <QHostInfo>

HostAddress::HostAddress(QObject* parent) : QObject(parent) {}

void HostAddress::Renew() {
    if (pending_ || (sinceStart_.isValid() && sinceStart_.elapsed() < RenewMs)) return;
    pending_ = true;
    sinceStart_.start();
    // The receiver-and-slot form: a lookup still pending when the window closes must not leave a
    // functor behind.
    QHostInfo::lookupHost(QHostInfo::localHostName(), this, SLOT(LookedUp(QHostInfo)));
}

void HostAddress::LookedUp(const QHostInfo& info) {
    pending_ = false;
    address_.clear();
    if (info.error() != QHostInfo::NoError) return;
    for (const QHostAddress& address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            address_ = address.toString();
            return;
        }
    }
}
