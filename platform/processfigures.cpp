/*
 * Takes this process's memory and processor time from the Linux kernel and reads a socket without
 * blocking; the functions share no state.
 */
#include "platform/processfigures.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <sys/resource.h>
#include <sys/socket.h>

qint64 ResidentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    // A line such as "VmRSS: 1234 kB" loses its six-character label and its unit, and 1234 becomes
    // 1263616 bytes.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').constFirst().toLongLong() * 1024;
    return -1;
}

double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Seconds and microseconds are summed apart: 1.6 s user and 0.7 s system give 1 + 1300000 /
    // 1e6 = 2.3.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

qint64 ReceiveWithoutWaiting(qintptr socket, char* buffer, qint64 size) {
    // The flag makes this one call non-blocking, whatever mode the socket is in.
    return ::recv(int(socket), buffer, std::size_t(size), MSG_DONTWAIT);
}
