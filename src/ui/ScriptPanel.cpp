/*
 * Shows one script run at a time as a summary line and a list. Start empties the list and keeps
 * the name that Finish puts into the verdict; the Add methods append items between the two.
 * Failure items alone carry log rows in their item data, and that data, not the text, decides what
 * Picked passes on and FailureCount counts.
 */
#include "ui/ScriptPanel.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "ui/DialogFocus.h"

namespace {

// This role doubles as the mark of a failure: messages, output and the verdict must leave it
// unset.
constexpr int kFirstRowRole = Qt::UserRole;
constexpr int kRowCountRole = Qt::UserRole + 1;

}  // namespace

ScriptPanel::ScriptPanel(QWidget* parent)
    : QWidget(parent), summary(new QLabel(this)), list(new QListWidget(this)) {
    setObjectName(QStringLiteral("scriptPanel"));
    summary->setObjectName(QStringLiteral("scriptSummary"));
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    list->setObjectName(QStringLiteral("scriptResults"));
    list->setAccessibleName(QStringLiteral("Script results"));
    FocusItemOnlyWhenFocused(list);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(summary);
    layout->addWidget(list);
    summary->setText(QStringLiteral("No script has run."));
    // A double click, or a single one where the platform activates on it, can raise both signals,
    // so RowsPicked may come twice for the same rows.
    connect(list, &QListWidget::itemClicked, this, &ScriptPanel::Picked);
    connect(list, &QListWidget::itemActivated, this, &ScriptPanel::Picked);
}

void ScriptPanel::Start(const QString& scriptName) {
    name = scriptName;
    list->clear();
    summary->setText(QStringLiteral("Running %1...").arg(name));
}

void ScriptPanel::AddFailure(const QString& text, int firstRow, int rowCount) {
    // Constructing the item with the list as its parent appends it and makes the list its owner.
    auto* item = new QListWidgetItem(QStringLiteral("Failed: ") + text, list);
    item->setData(kFirstRowRole, firstRow);
    item->setData(kRowCountRole, rowCount);
    item->setToolTip(text + QStringLiteral("\nA click selects its rows in the log."));
    item->setForeground(QColor(0xB0, 0x00, 0x20));
}

void ScriptPanel::AddMessage(const QString& text) {
    auto* item = new QListWidgetItem(QStringLiteral("Error: ") + text, list);
    item->setToolTip(item->text());
}

void ScriptPanel::AddOutput(const QString& text) {
    auto* item = new QListWidgetItem(text, list);
    item->setToolTip(text);
}

// The counts are the caller's and are not checked against the list. For a script "boot", 7, 1, 2
// and true give "boot: Checks: 7 passed, 1 failed; 2 messages (cancelled)".
void ScriptPanel::Finish(int passed, int failed, int messages, bool cancelled) {
    QString text =
        QStringLiteral("%1: Checks: %2 passed, %3 failed").arg(name).arg(passed).arg(failed);
    if (messages > 0) {
        text += messages == 1 ? QStringLiteral("; 1 message")
                              : QStringLiteral("; %1 messages").arg(messages);
    }
    if (cancelled) {
        text += QStringLiteral(" (cancelled)");
    }
    summary->setText(text);
    // In the list too, where Tab and a screen reader reach it.
    auto* verdict = new QListWidgetItem(text, list);
    verdict->setToolTip(text);
    Q_EMIT Finished(text);
}

int ScriptPanel::FailureCount() const {
    int count = 0;
    for (int i = 0; i < list->count(); ++i) {
        count += list->item(i)->data(kFirstRowRole).isValid() ? 1 : 0;
    }
    return count;
}

void ScriptPanel::Picked(QListWidgetItem* item) {
    // isValid tells an item without rows from a failure whose first row is 0; toInt gives 0 for
    // both.
    if (item != nullptr && item->data(kFirstRowRole).isValid()) {
        Q_EMIT RowsPicked(item->data(kFirstRowRole).toInt(), item->data(kRowCountRole).toInt());
    }
}
