#include "ui/CommandLock.h"

#include <QGroupBox>
#include <QLabel>
#include <QWidget>

void CommandLock::Lock(QWidget* form, const QWidget* keepEnabled) {
    enabledBefore.clear();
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
    if (locked != nullptr) {
        locked->unsetCursor();
        locked = nullptr;
    }
}
