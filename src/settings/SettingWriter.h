#pragma once

#include "gen_l10n/L10n.h"
#include "libso/KVStore.h"
#include "ui/Toast.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// Writes one setting the way every screen does: the new value shows at once,
// the store is written, and a refused write shows the failure toast and puts
// back the value the store holds. A change made while a write is under way
// waits for it; of several such changes only the latest is written (the last
// one wins), so writes of one setting never overlap.
//
// The writer belongs to its screen's state (the owner): once the owner is gone,
// answers are dropped, but a write already handed to the store still runs with
// its setter (which may announce the new value to the rest of the program).
template<typename T>
class SettingWriter
{
public:
    // Writes the value; may do what has to follow a successful write.
    using Setter = std::function<QCoro::Task<KVResult>(T)>;
    // Puts a value on the screen.
    using Show = std::function<void(const T &)>;
    // The failure toast's text for a refused write.
    using FailureText = std::function<QString(const KVResult &)>;
    // The outcome of the last write of a run of changes.
    using Finished = std::function<void(bool ok)>;

    SettingWriter(QObject *owner, Setter setter, Show show)
        : _owner(owner), _setter(std::move(setter)), _show(std::move(show))
    {
    }
    SettingWriter(const SettingWriter &) = delete;
    SettingWriter &operator=(const SettingWriter &) = delete;

    // "Save failed: <the core's sentence, else ours>".
    static QString saveFailedText(const KVResult &r)
    {
        const AppLocalizations &tr = L10n::instance().tr();
        return tr.saveFailed(r.userText(tr.pleaseTryAgainLater()));
    }

    void setFailureText(FailureText text) { _failureText = std::move(text); }
    void setFinished(Finished finished) { _finished = std::move(finished); }

    // The user chose value; before is what the screen showed until then. The
    // failure toast goes to page.
    void write(const T &value, const T &before, QQuickItem *page)
    {
        _page = page;
        if (_busy) {
            _next = value;
            _show(value);
            return;
        }
        _stored = before;
        _show(value);
        run(value);
    }

    bool busy() const { return _busy; }
    // The value the screen shows while a write is under way (a screen that
    // reads the store again shows this instead), else nothing.
    std::optional<T> pending() const
    {
        if (!_busy)
            return std::nullopt;
        return _next ? _next : _writing;
    }

private:
    QCoro::Task<> run(T value)
    {
        QPointer<QObject> owner(_owner);
        // Copied: the run may outlive the writer.
        const Setter setter = _setter;
        _busy = true;
        std::optional<KVResult> failure;
        for (T current = std::move(value);;) {
            _writing = current;
            const KVResult r = co_await setter(current);
            if (!owner)
                co_return;
            if (r.isSuccess()) {
                _stored = current;
                failure.reset();
            } else {
                failure = r;
            }
            if (!_next)
                break;
            current = *std::exchange(_next, std::nullopt);
        }
        _busy = false;
        _writing.reset();
        if (failure) {
            _show(*_stored);
            showErrorToast(_page, _failureText ? _failureText(*failure) : saveFailedText(*failure));
        }
        if (_finished)
            _finished(!failure);
    }

    QPointer<QObject> _owner;
    Setter _setter;
    Show _show;
    FailureText _failureText;
    Finished _finished;
    QPointer<QQuickItem> _page;
    std::optional<T> _stored;
    std::optional<T> _writing;
    std::optional<T> _next;
    bool _busy = false;
};
