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

// Registers over time, the last ten minutes, painted by the widget itself.
// Samples are kept in a ring of bounded size, so a long watch uses flat memory.
class RegisterPlot : public QWidget {
    Q_OBJECT

public:
    static constexpr qint64 kSpanMs = 10 * 60 * 1000;
    static constexpr size_t kMostSamples = 60000;  // ten minutes at the shortest interval

    explicit RegisterPlot(QWidget* parent = nullptr);

    void SetSeries(std::vector<PlotSeries> series);
    const std::vector<PlotSeries>& Series() const { return series; }
    // One sample of every series at `ms`, from the registers as read.
    void Add(qint64 ms, const std::vector<std::optional<uint8_t>>& registers);
    void Clear();
    void SetPaused(bool on) { paused = on; }
    bool Paused() const { return paused; }
    size_t SampleCount() const { return samples.size(); }
    // "time_ms,0x10,0x20w" and a line a sample.
    std::string Csv() const;

    QSize sizeHint() const override { return {600, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Sample {
        qint64 ms;
        std::vector<std::optional<int>> values;
    };

    std::vector<PlotSeries> series;
    std::deque<Sample> samples;
    bool paused = false;
};
