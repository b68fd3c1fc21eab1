#include "ui/DialogFocus.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QWidget>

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

void ResizeWithinScreen(QWidget* window, const QSize& wanted) {
    const QWidget* parent = window->parentWidget();
    const QScreen* screen = parent != nullptr ? parent->screen() : window->screen();
    if (screen == nullptr) {
        window->resize(wanted);
        return;
    }
    const int border = window->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    const QSize frame(2 * border,
                      window->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * border);
    window->resize(wanted.boundedTo(screen->availableGeometry().size() - frame)
                       .expandedTo(window->minimumSizeHint()));
}

QString StartFolder(const QString& remembered) {
    for (const QString& folder :
         {remembered, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)}) {
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
            return folder;
        }
    }
    return QDir::homePath();
}
