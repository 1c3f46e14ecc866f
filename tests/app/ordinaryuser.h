#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <grp.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <vector>

// The superuser passes every permission check that a file-failure test means to fail. While an
// OrdinaryUser lives, a test run by the superuser has the rights of "nobody" (the saved user id stays
// 0, so the rights come back afterwards); for anybody else it changes nothing.
class OrdinaryUser {
public:
    static constexpr uid_t Uid = 65534;
    static constexpr gid_t Gid = 65534;

    OrdinaryUser() {
        if (geteuid() != 0) return;
        groups_.resize(static_cast<std::size_t>(getgroups(0, nullptr)));
        if (!groups_.empty()) getgroups(static_cast<int>(groups_.size()), groups_.data());
        if (setgroups(0, nullptr) != 0 || setresgid(Gid, Gid, 0) != 0 || setresuid(Uid, Uid, 0) != 0) {
            Restore();
            failed_ = true;
            return;
        }
        active_ = true;
    }
    ~OrdinaryUser() {
        if (active_) Restore();
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

    bool Failed() const { return failed_; }

    // Hands a path made by the superuser to the user the test is about to become.
    static void Give(const QString& path) {
        if (geteuid() == 0) {
            const QByteArray native = QFile::encodeName(path);
            [[maybe_unused]] const int rc = lchown(native.constData(), Uid, Gid);
        }
    }

private:
    void Restore() {
        [[maybe_unused]] int rc = setresuid(0, 0, 0);
        rc = setresgid(0, 0, 0);
        rc = setgroups(groups_.size(), groups_.data());
    }

    std::vector<gid_t> groups_;
    bool active_ = false;
    bool failed_ = false;
};

// Writes past `bytes` fail as on a full disk, for the superuser too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};
