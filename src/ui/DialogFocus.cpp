#include "ui/DialogFocus.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QItemSelectionModel>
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
        } else if (event->type() == QEvent::Hide) {
            // A closed combo box's list keeps no current item, which would
            // say it is focused (the combo box sets one when it opens again).
            // Later, not now: the combo box takes its choice from the current
            // item after it has hidden the list.
            auto* list = qobject_cast<QAbstractItemView*>(watched);
            if (list != nullptr && InComboBox(list)) {
                QMetaObject::invokeMethod(
                    list,
                    [list] {
                        if (!list->isVisible() && list->selectionModel() != nullptr) {
                            list->selectionModel()->setCurrentIndex(QModelIndex(),
                                                                    QItemSelectionModel::NoUpdate);
                        }
                    },
                    Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    static bool InComboBox(const QWidget* widget) {
        for (const QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
            if (qobject_cast<const QComboBox*>(up) != nullptr) {
                return true;
            }
        }
        return false;
    }
};

// Qt's accessible item says it is focused whenever it is its view's current
// one, so a screen reader hears a list item focused while typing elsewhere.
// The view keeps no current item while the focus is outside it and gets the
// same one back when the focus returns.
class ItemFocus : public QObject {
public:
    explicit ItemFocus(QAbstractItemView* view) : QObject(view), view(view) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        QItemSelectionModel* selection = view->selectionModel();
        if (selection == nullptr) {
            return false;
        }
        if (event->type() == QEvent::FocusOut) {
            const auto* focus = static_cast<QFocusEvent*>(event);
            const QWidget* now = QApplication::focusWidget();
            // An open editor or context menu is still the view's own.
            if (focus->reason() == Qt::PopupFocusReason ||
                (now != nullptr && view->isAncestorOf(now))) {
                return false;
            }
            kept = selection->currentIndex();
            selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        } else if (event->type() == QEvent::FocusIn && kept.isValid() &&
                   !selection->currentIndex().isValid()) {
            selection->setCurrentIndex(kept, QItemSelectionModel::NoUpdate);
        }
        return false;
    }

private:
    QAbstractItemView* view;
    QPersistentModelIndex kept;
};

}  // namespace

void FocusItemOnlyWhenFocused(QAbstractItemView* view) {
    view->installEventFilter(new ItemFocus(view));
}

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
