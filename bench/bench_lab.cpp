// What the overview costs: kvr7-lab watching a folder of synthetic stations, some of which write a new
// state every second, as real stations do during an upload or a fast test. It prints the overview's
// processor time over the measured seconds in % of one core, from /proc/PID/stat, with the figures the
// run rests on; then how long the window keeps a caller waiting, over PROBE_SECONDS more.
//
//   bench_lab LAB_PROGRAM STATIONS UPDATING SECONDS [PROBE_SECONDS]
//
// The state files are written as the station writes them (whole, under their name in one step), by this
// program's own thread, whose time is not counted. The overview runs on the display the environment
// names (scripts/measure-lab.sh gives it an Xvfb screen) with a settings folder of its own.
//
// The window's answers are timed as a desktop tells a window that does not answer: the X server passes
// a ping (_NET_WM_PING) to the window, and the window's own thread sends it back when its event loop
// comes to it. Pings go back to back, 5 ms apart, so that the longest wait is the longest time the
// event loop was busy with something else. They come after the processor time is taken: each wakes the
// window.
#include "results/stationstate.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

StationStateRecord Station(int k, qint64 sequence) {
    const QDateTime now = QDateTime::currentDateTime();
    StationStateRecord s;
    s.Version = QStringLiteral("1.0");
    s.Pid = QCoreApplication::applicationPid();
    s.Host = QSysInfo::machineHostName();
    s.Started = now.addSecs(-3600);
    s.Folder = QStringLiteral("/srv/lab/bench%1").arg(k, 4, 10, QLatin1Char('0'));
    s.Address = QStringLiteral("10.0.%1.%2").arg(k / 250).arg(k % 250 + 1);
    s.LinkUp = true;
    s.LinkSince = s.Started;
    s.Mode = 2;
    s.ModeText = QStringLiteral("В РАБОТЕ");
    s.TestStateText = QStringLiteral("ВЫПОЛНЯЕТСЯ");
    s.ModeSince = s.Started;
    s.ClockDays = 3.0 + double(sequence) / 86400.0;
    s.EndVolts = 1.0;
    s.EndDays = 30.0;
    s.ObjectName = QStringLiteral("Объект %1").arg(k);
    s.Readings = 4000 + sequence;
    s.ReadingsThisRun = sequence;
    s.First = StateReading{1.0, 2.2, s.Started};
    // A new reading every second, its voltage falling in the last digit.
    s.Last = StateReading{*s.ClockDays, 2.0 - 0.001 * double(sequence % 500) - 0.0001 * k, now};
    s.RecordsWaiting = 0;
    s.ResultsFile = s.Folder + QStringLiteral("/results.txt");
    s.Verdict = QStringLiteral("projected");
    s.ProjectedDays = 20.0;
    s.LowDays = 18.0;
    s.HighDays = 23.0;
    s.ProjectedCalendar = now.addDays(17);
    s.ProjectedAt = now;
    s.Written = now;
    s.Sequence = sequence;
    return s;
}

bool Publish(const QString& folder, const StationStateRecord& state) {
    const QString path = QDir(folder).filePath(StationStateFileName);
    QFile file(path + QStringLiteral(".new"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    file.write(StationStateJson(state));
    file.close();
    return std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) ==
           0;
}

qint64 CpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// An X connection of its own that pings the overview's window and waits for the answer.
class WindowPinger {
public:
    ~WindowPinger() {
        if (connection_) xcb_disconnect(connection_);
    }

    // Finds the shown window of the process; false when there is none (yet).
    bool Open(qint64 pid) {
        if (!connection_) {
            connection_ = xcb_connect(nullptr, nullptr);
            if (xcb_connection_has_error(connection_)) return false;
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
            protocols_ = Atom("WM_PROTOCOLS");
            ping_ = Atom("_NET_WM_PING");
            pidAtom_ = Atom("_NET_WM_PID");
            // The answer is sent to the root window for its structure's listeners.
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        }
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (!tree) return false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int k = 0; k < xcb_query_tree_children_length(tree) && !window_; ++k) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, children[k]), nullptr);
            const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (!shown) continue;
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, children[k], pidAtom_, XCB_ATOM_CARDINAL, 0, 1),
                nullptr);
            if (property && xcb_get_property_value_length(property) == 4 &&
                *static_cast<const uint32_t*>(xcb_get_property_value(property)) == uint32_t(pid))
                window_ = children[k];
            free(property);
        }
        free(tree);
        return window_ != 0;
    }

    // Milliseconds from the ping to its answer; none when it did not come within the limit.
    std::optional<double> Ping(int limitMs) {
        const uint32_t stamp = ++stamp_;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window_;
        message.type = protocols_;
        message.data.data32[0] = ping_;
        message.data.data32[1] = stamp;
        message.data.data32[2] = window_;
        const auto sent = std::chrono::steady_clock::now();
        xcb_send_event(connection_, 0, window_, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
        const auto elapsedMs = [&sent] {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
        };
        while (elapsedMs() < limitMs) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const bool answer =
                    (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                    reinterpret_cast<xcb_client_message_event_t*>(event)->data.data32[1] == stamp;
                free(event);
                if (answer) return elapsedMs();
            }
            if (xcb_connection_has_error(connection_)) return std::nullopt;
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&fd, 1, std::max(1, limitMs - int(elapsedMs())));
        }
        return std::nullopt;
    }

private:
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    xcb_atom_t protocols_ = 0;
    xcb_atom_t ping_ = 0;
    xcb_atom_t pidAtom_ = 0;
    uint32_t stamp_ = 0;
};

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 5 && a.size() != 6) {
        std::fprintf(stderr, "usage: bench_lab LAB_PROGRAM STATIONS UPDATING SECONDS [PROBE_SECONDS]\n");
        return 2;
    }
    const int stations = a[2].toInt();
    const int updating = a[3].toInt();
    const int seconds = a[4].toInt();
    const int probeSeconds = a.size() == 6 ? a[5].toInt() : 20;
    QTemporaryDir parent;
    QTemporaryDir config;
    QStringList folders;
    for (int k = 0; k < stations; ++k) {
        folders << QDir(parent.path()).filePath(QStringLiteral("bench%1").arg(k, 4, 10, QLatin1Char('0')));
        QDir().mkpath(folders.last());
        if (!Publish(folders.last(), Station(k, 1))) return 1;
    }

    QProcess lab;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    lab.setProcessEnvironment(environment);
    lab.setProcessChannelMode(QProcess::ForwardedChannels);
    lab.start(a[1], {parent.path()});
    if (!lab.waitForStarted(10000)) return 1;

    // The stations' writes, each second, on a thread of their own.
    QElapsedTimer clock;
    clock.start();
    std::atomic<bool> stop{false};
    std::atomic<qint64> writes{0};
    QThread* writer = QThread::create([&] {
        qint64 sequence = 1;
        while (!stop) {
            const qint64 due = sequence * 1000;
            while (!stop && clock.elapsed() < due)
                QThread::msleep(10);
            ++sequence;
            for (int k = 0; k < updating && !stop; ++k)
                if (Publish(folders[k], Station(k, sequence))) ++writes;
        }
    });
    writer->start();

    // Settle: the overview lists the folder and reads every file once.
    QThread::sleep(5);
    const long hz = ::sysconf(_SC_CLK_TCK);
    const qint64 writes0 = writes;
    const qint64 ticks0 = CpuTicks(lab.processId());
    const qint64 t0 = clock.elapsed();
    QThread::sleep(static_cast<unsigned long>(seconds));
    const qint64 ticks1 = CpuTicks(lab.processId());
    const qint64 t1 = clock.elapsed();
    const qint64 writes1 = writes;

    WindowPinger pinger;
    std::vector<double> waits;
    int unanswered = 0;
    if (probeSeconds > 0 && pinger.Open(lab.processId())) {
        const qint64 end = clock.elapsed() + qint64(probeSeconds) * 1000;
        while (clock.elapsed() < end) {
            if (const std::optional<double> wait = pinger.Ping(5000))
                waits.push_back(*wait);
            else
                ++unanswered;
            QThread::msleep(5);
        }
    }
    stop = true;
    writer->wait();
    delete writer;
    const bool running = lab.state() == QProcess::Running;
    lab.terminate();
    lab.waitForFinished(5000);
    if (!running || ticks0 < 0 || ticks1 < 0) {
        std::fprintf(stderr, "bench_lab: kvr7-lab ended during the run\n");
        return 1;
    }
    const double wall = double(t1 - t0) / 1000.0;
    std::printf("stations %d\nupdating_each_second %d\nmeasured_seconds %.1f\n", stations, updating, wall);
    std::printf("state_writes_per_second %.1f\n", double(writes1 - writes0) / wall);
    std::printf("lab_cpu_percent %.2f\n", 100.0 * double(ticks1 - ticks0) / double(hz) / wall);
    if (probeSeconds > 0) {
        if (waits.empty()) {
            std::fprintf(stderr, "bench_lab: the window did not answer a ping (none found, or it hangs)\n");
            return 1;
        }
        std::printf("pings_answered %zu\npings_unanswered %d\n", waits.size(), unanswered);
        std::printf("ping_median_ms %.2f\nping_p99_ms %.2f\nping_longest_ms %.1f\n", Percentile(waits, 0.5),
                    Percentile(waits, 0.99), *std::max_element(waits.begin(), waits.end()));
    }
    return 0;
}
