// Replays fuzz inputs (files, or every file in the folders given) through the fuzz target, so the
// checked-in corpus runs as an ordinary test without libFuzzer.
#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Weak, so a target without an initializer still links and leaves this address null; main tests it
// before calling.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {
// False means the file could not be opened; a failed check in the target aborts the whole process
// instead of returning here.
bool Replay(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    const QByteArray data = file.readAll();
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(data.constData()),
                           static_cast<std::size_t>(data.size()));
    return true;
}
} // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    int count = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(arg).isDir()) {
            QDirIterator it(arg, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                // Replay stands left of &&, so an earlier failure does not stop later inputs from
                // running.
                ok = Replay(it.next()) && ok;
                ++count;
            }
        } else {
            ok = Replay(arg) && ok;
            ++count;
        }
    }
    std::printf("replayed %d inputs\n", count);
    // Zero inputs counts as failure: an empty corpus folder would otherwise pass without testing
    // anything.
    return ok && count > 0 ? 0 : 1;
}
