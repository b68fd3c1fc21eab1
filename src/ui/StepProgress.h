#pragma once

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QProgressBar;
struct CommandProgress;

// Where a long command is, beside its dialog's buttons: its words ("Writing
// page 3 of 512") and, for a counted step, a bar with the time left.
class StepProgress : public QWidget {
    Q_OBJECT

public:
    explicit StepProgress(QWidget* parent = nullptr);

    void Show(const CommandProgress& step);
    // A command starts (the time left counts afresh) or has ended (nothing shown).
    void Restart();
    void Clear();
    QProgressBar* Bar() const { return bar; }

private:
    QLabel* text;
    QProgressBar* bar;
    QElapsedTimer phaseTime;  // since the current phase began
    QString phase;
};
