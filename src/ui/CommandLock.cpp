#include "ui/CommandLock.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

namespace {

// Swallows what the user does to a control while a command runs; the
// focus, and whatever a screen reader hears, stay as they are.
class InputBlock : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::InputMethod:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::Drop:
                return true;
            default:
                return false;
        }
    }
};

}  // namespace

void CommandLock::Lock(QWidget* form, const QWidget* keepEnabled) {
    enabledBefore.clear();
    QWidget* focus = form->window()->focusWidget();
    focusBefore = focus != nullptr && form->isAncestorOf(focus) ? focus : nullptr;
    kept = nullptr;
    if (focusBefore != nullptr) {
        inputBlock = std::make_unique<InputBlock>();
        for (QWidget* w = focusBefore; w != nullptr && w != form; w = w->parentWidget()) {
            w->installEventFilter(inputBlock.get());
            if (w->parentWidget() == form) {
                kept = w;
            }
        }
    }
    for (QWidget* child : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<QLabel*>(child) != nullptr || qobject_cast<QGroupBox*>(child) != nullptr ||
            child == keepEnabled || child == kept) {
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
    inputBlock.reset();  // its filters go with it
    kept = nullptr;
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
