#include "ui/CommandLock.h"

#include <QGroupBox>
#include <QLabel>
#include <QWidget>

void CommandLock::Lock(QWidget* form, const QWidget* keepEnabled) {
    enabledBefore.clear();
    QWidget* focus = form->window()->focusWidget();
    focusBefore = focus != nullptr && form->isAncestorOf(focus) ? focus : nullptr;
    for (QWidget* child : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<QLabel*>(child) != nullptr || qobject_cast<QGroupBox*>(child) != nullptr ||
            child == keepEnabled) {
            continue;
        }
        enabledBefore[child] = child->isEnabled();
        child->setEnabled(false);
    }
    form->setCursor(Qt::BusyCursor);
    locked = form;
}

void CommandLock::Unlock() {
    for (const auto& [child, enabled] : enabledBefore) {
        child->setEnabled(enabled);
    }
    enabledBefore.clear();
    QWidget* form = locked;
    if (form != nullptr) {
        form->unsetCursor();
        locked = nullptr;
    }
    // Back to where it was, unless the user has gone outside the form
    // meanwhile (a dialog, the map).
    if (form != nullptr && focusBefore != nullptr && focusBefore->isEnabled()) {
        QWidget* now = form->window()->focusWidget();
        if (now == nullptr || form->isAncestorOf(now)) {
            focusBefore->setFocus(Qt::OtherFocusReason);
        }
    }
    focusBefore = nullptr;
}
