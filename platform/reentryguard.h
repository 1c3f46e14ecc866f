#pragma once

// A handler that opens a modal box or a dialog can be called again from the box's own event loop, in
// which timers, the socket and signals keep being served. Every such handler begins with a guard on a
// flag of its own:
//
//     const ReentryGuard guard(running);
//     if (!guard.Entered()) return;
//
// The guard sets the flag for its scope, however the scope ends. A guard made while the flag is set
// has not entered and leaves the flag to the one that set it.
class ReentryGuard {
public:
    explicit ReentryGuard(bool& flag) : flag_(flag), entered_(!flag) { flag_ = true; }
    ~ReentryGuard() {
        if (entered_) flag_ = false;
    }
    ReentryGuard(const ReentryGuard&) = delete;
    ReentryGuard& operator=(const ReentryGuard&) = delete;

    bool Entered() const { return entered_; }

private:
    bool& flag_;
    const bool entered_;
};
