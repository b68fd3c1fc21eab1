#pragma once

#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;

// What a script run in the window found: a line saying where it is or how it
// ended, and a list of its failed checks, its messages and what it printed.
// A failed check names the log rows it compared; activating it (a click,
// Return) asks for those rows to be selected.
class ScriptPanel : public QWidget {
    Q_OBJECT

public:
    explicit ScriptPanel(QWidget* parent = nullptr);

    // A new run: the list is emptied.
    void Start(const QString& name);
    void AddFailure(const QString& text, int firstRow, int rowCount);
    void AddMessage(const QString& text);
    void AddOutput(const QString& text);
    void Finish(int passed, int failed, int messages, bool cancelled);

    QListWidget* List() const { return list; }
    QLabel* Summary() const { return summary; }
    // The failed checks listed, in order.
    int FailureCount() const;

Q_SIGNALS:
    void RowsPicked(int firstRow, int rowCount);
    // A run has ended: its verdict, as the summary and the list's last item say.
    void Finished(const QString& verdict);

private:
    void Picked(QListWidgetItem* item);

    QString name;
    QLabel* summary;
    QListWidget* list;
};
