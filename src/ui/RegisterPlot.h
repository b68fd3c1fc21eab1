#pragma once

#include <QWidget>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

// One register plotted: a byte, or a word (two registers, low byte first as
// i2cget w reads it).
struct PlotSeries {
    int reg = 0;
    bool word = false;
    QString Name() const;
};

// "0x10 0x20w 5": the registers to plot; the reason for a text that is none.
std::optional<std::vector<PlotSeries>> ParsePlotSeries(const QString& text, QString& error);

// An axis: where its ticks stand, from the first to the last, `step` apart.
struct PlotAxis {
    qint64 first = 0;
    qint64 last = 0;
    qint64 step = 1;
    std::vector<qint64> Ticks() const;
};

// Values from `low` to `high` on at most `most` steps of a power of two, so
// the ticks read evenly in hex (0x00 0x40 0x80 0xc0 0x100); the axis begins
// and ends on a tick.
PlotAxis ValueAxis(qint64 low, qint64 high, int most);
// Times from `firstMs` to `lastMs` on at most `most` steps of 0.1, 0.2, 0.5,
// 1, 2, 5, 10, 15, 30 s, 1, 2, 5 or 10 min; the first tick at or after
// `firstMs`, the axis itself as given.
PlotAxis TimeAxis(qint64 firstMs, qint64 lastMs, int most);
// "0:45", "12:05", "3.5 s" for times under ten seconds when the step needs it.
QString TimeLabel(qint64 ms, qint64 stepMs);
// A value in the register's notation: 0x1a for a byte, 0x3322 for a word.
QString ValueLabel(qint64 value, bool word);

// Registers over time, the last ten minutes, painted by the widget itself
// with ticks and a grid on both axes: values in hex, times since the watch
// began along the bottom. All registers share one scale, or each has its own
// (the axis then runs from 0 to 100 % and the legend gives each one's range).
// Samples are kept in a ring of bounded size, so a long watch uses flat memory.
class RegisterPlot : public QWidget {
    Q_OBJECT

public:
    static constexpr qint64 kSpanMs = 10 * 60 * 1000;
    static constexpr size_t kMostSamples = 60000;  // ten minutes at the shortest interval

    explicit RegisterPlot(QWidget* parent = nullptr);

    // The registers to plot; those plotted before keep their samples, the
    // others begin now, and the time axis goes on.
    void SetSeries(std::vector<PlotSeries> series);
    const std::vector<PlotSeries>& Series() const { return series; }
    void SetOwnScales(bool on);
    bool OwnScales() const { return ownScales; }
    // One sample of every series at `ms`, from the registers as read.
    void Add(qint64 ms, const std::vector<std::optional<uint8_t>>& registers);
    void Clear();
    void SetPaused(bool on) { paused = on; }
    bool Paused() const { return paused; }
    size_t SampleCount() const { return samples.size(); }
    // "time_ms,0x10,0x20w" and a line a sample.
    std::string Csv() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Sample {
        qint64 ms;
        std::vector<std::optional<int>> values;
    };

    void Describe();

    std::vector<PlotSeries> series;
    std::deque<Sample> samples;
    std::optional<qint64> originMs;  // the first sample since the plot was cleared
    std::optional<qint64> describedMs;
    bool paused = false;
    bool ownScales = false;
};
