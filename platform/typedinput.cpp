#include "platform/typedinput.h"

#include <QAction>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>

#include <algorithm>

namespace {

bool MayBringText(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:           // typing, and the paste, cut, undo and redo keys
    case QEvent::InputMethod:        // a composed text
    case QEvent::Drop:               // a dragged text
    case QEvent::MouseButtonRelease: // the middle button pastes the selection
    case QEvent::ContextMenu:        // the menu's paste, undo and redo
        return true;
    default:
        return false;
    }
}

using Caret = TypedInputFilter::Caret;

Caret CaretOf(const QLineEdit& edit) {
    return {edit.cursorPosition(), edit.selectionStart(), static_cast<int>(edit.selectedText().size())};
}

void Restore(QLineEdit& edit, const QString& text, const Caret& caret) {
    edit.setText(text);
    if (caret.SelectionLength <= 0)
        edit.setCursorPosition(caret.Position);
    else if (caret.Position == caret.SelectionStart)
        edit.setSelection(caret.SelectionStart + caret.SelectionLength, -caret.SelectionLength);
    else
        edit.setSelection(caret.SelectionStart, caret.SelectionLength);
}

} // namespace

TypedInputFilter::TypedInputFilter(QLineEdit* edit, CharFilter allowed, int typedLimit)
    : QObject(edit), allowed_(std::move(allowed)), typedLimit_(typedLimit) {}

void TypedInputFilter::Install(QLineEdit* edit, CharFilter allowed, int typedLimit) {
    edit->installEventFilter(new TypedInputFilter(edit, std::move(allowed), typedLimit));
}

// The edit handles the event here, so that its text can be seen before and after; the event keeps the
// accepted state the edit gave it, so an ignored key still goes on to the parent.
bool TypedInputFilter::eventFilter(QObject* watched, QEvent* event) {
    const QPointer<QLineEdit> edit = qobject_cast<QLineEdit*>(watched);
    if (!edit || !MayBringText(event->type())) return false;
    const QString before = edit->text();
    const Caret caret = CaretOf(*edit);
    const QList<QMenu*> menusBefore = edit->findChildren<QMenu*>();
    watched->event(event);
    if (!edit) return true;
    Judge(*edit, before, caret);
    // The context menu acts after the event, when one of its entries (paste, an inserted control
    // character) is chosen: what that entry changes is judged against the text the menu opened on.
    for (QMenu* menu : edit->findChildren<QMenu*>())
        if (!menusBefore.contains(menu))
            for (QAction* action : menu->actions())
                connect(action, &QAction::triggered, this, [this, edit, before, caret] {
                    if (edit) Judge(*edit, before, caret);
                });
    return true;
}

void TypedInputFilter::Judge(QLineEdit& edit, const QString& before, const Caret& caret) const {
    const QString after = edit.text();
    if (after == before) return;

    // What came in: the stretch of the new text between what it kept at either end.
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < shorter && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    const QString inserted = after.mid(head, after.size() - head - tail);

    if (!std::all_of(inserted.cbegin(), inserted.cend(), allowed_)) {
        Restore(edit, before, caret);
        return;
    }
    if (typedLimit_ > 0) {
        const qsizetype room = std::max<qsizetype>(0, typedLimit_ - (after.size() - inserted.size()));
        if (inserted.size() > room) {
            edit.setText(after.left(head) + inserted.left(room) + after.right(tail));
            edit.setCursorPosition(static_cast<int>(head + room));
        }
    }
}
