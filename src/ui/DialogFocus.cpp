#include "ui/DialogFocus.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>

namespace {

class DialogFocus : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<QDialog*>(watched); dialog != nullptr) {
                // The style draws a focus frame only after a key moved the focus.
                dialog->setAttribute(Qt::WA_KeyboardFocusChange, true);
            }
        }
        return false;
    }
};

}  // namespace

void ShowFocusWhenDialogsOpen() {
    static const bool installed = [] {
        qApp->installEventFilter(new DialogFocus(qApp));
        return true;
    }();
    (void)installed;
}
