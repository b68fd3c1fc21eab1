/*
 * Shows a command's current step as text and, when its steps are counted, as a bar with an
 * estimate of the time left. The estimate rests on a clock that Show starts anew when the phase
 * name changes or after Restart.
 */
#include "ui/StepProgress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <climits>

#include "bus/BusForm.h"

StepProgress::StepProgress(QWidget* parent) : QWidget(parent) {
    text = new QLabel(this);
    text->setObjectName(QStringLiteral("progressLabel"));
    bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("progressBar"));
    bar->setAccessibleName(QStringLiteral("Progress"));
    bar->setVisible(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(text);
    row->addWidget(bar, 1);
}

void StepProgress::Show(const CommandProgress& step) {
    text->setText(QString::fromStdString(step.Text()));
    // A bar of pages or bytes, and the time left.
    if (step.steps <= 0) {
        return;
    }
    const qint64 done = step.step;
    const qint64 all = step.steps;
    if (QString::fromStdString(step.what) != phase || !phaseTime.isValid()) {
        phase = QString::fromStdString(step.what);
        phaseTime.start();
    }
    bar->setVisible(true);
    bar->setRange(0, static_cast<int>(std::min<qint64>(all, INT_MAX)));
    bar->setValue(static_cast<int>(std::min<qint64>(done, INT_MAX)));
    QString format = QStringLiteral("%v of %m");
    const qint64 elapsed = phaseTime.elapsed();
    // Step 1 has nothing timed yet and would make the divisor below zero; the first half second is
    // too short to estimate from.
    if (done > 1 && elapsed > 500) {
        // The clock started when the phase was first shown, taken as step 1, so `done - 1` steps
        // have been timed. Step 5 of 21 after 2000 ms gives 2000 * 16 / 4 / 1000 = 8 s.
        const qint64 left = elapsed * (all - done) / (done - 1) / 1000;
        format += QStringLiteral(", about %1 s left").arg(left);
    }
    bar->setFormat(format);
}

void StepProgress::Restart() {
    // Makes the next counted step start a new clock even if its phase has the same name as the
    // last one.
    phaseTime.invalidate();
}

void StepProgress::Clear() {
    text->clear();
    bar->setVisible(false);
}
