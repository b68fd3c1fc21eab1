#include "ui/RegisterPlot.h"

#include <QPainter>
#include <QRegularExpression>
#include <algorithm>

namespace {

const QColor kLineColours[] = {QColor(31, 119, 180),  QColor(214, 39, 40),  QColor(44, 160, 44),
                               QColor(148, 103, 189), QColor(255, 127, 14), QColor(23, 190, 207)};
constexpr size_t kMostSeries = 6;

}  // namespace

QString PlotSeries::Name() const {
    return QStringLiteral("0x%1%2")
        .arg(reg, 2, 16, QLatin1Char('0'))
        .arg(word ? QStringLiteral("w") : QString());
}

std::optional<std::vector<PlotSeries>> ParsePlotSeries(const QString& text, QString& error) {
    static const QRegularExpression kWord(
        QStringLiteral("^(0[xX][0-9a-fA-F]{1,2}|[0-9]{1,3})([wW]?)$"));
    std::vector<PlotSeries> series;
    for (const QString& word :
         text.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = kWord.match(word);
        bool ok = false;
        const QString number = match.captured(1);
        const int reg = number.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)
                            ? number.mid(2).toInt(&ok, 16)
                            : number.toInt(&ok, 10);
        const bool wordWide = !match.captured(2).isEmpty();
        if (!match.hasMatch() || !ok || reg > (wordWide ? 0xFE : 0xFF)) {
            error = QStringLiteral("'%1' is no register to plot: 0x10, or 0x10w for a word")
                        .arg(word.left(20));
            return std::nullopt;
        }
        series.push_back({reg, wordWide});
    }
    if (series.size() > kMostSeries) {
        error = QStringLiteral("at most 6 registers at once");
        return std::nullopt;
    }
    return series;
}

RegisterPlot::RegisterPlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("registerPlot"));
    setAccessibleName(QStringLiteral("Plot of registers"));
    setMinimumHeight(120);
}

void RegisterPlot::SetSeries(std::vector<PlotSeries> chosen) {
    series = std::move(chosen);
    samples.clear();
    QStringList names;
    for (const PlotSeries& s : series) {
        names << s.Name();
    }
    setAccessibleName(names.isEmpty() ? QStringLiteral("Plot of registers")
                                      : QStringLiteral("Plot of registers ") +
                                            names.join(QStringLiteral(", ")));
    update();
}

void RegisterPlot::Add(qint64 ms, const std::vector<std::optional<uint8_t>>& registers) {
    if (paused || series.empty()) {
        return;
    }
    Sample sample{ms, {}};
    const auto at = [&](int reg) -> std::optional<uint8_t> {
        return static_cast<size_t>(reg) < registers.size() ? registers[static_cast<size_t>(reg)]
                                                           : std::nullopt;
    };
    for (const PlotSeries& s : series) {
        const std::optional<uint8_t> low = at(s.reg);
        const std::optional<uint8_t> high = s.word ? at(s.reg + 1) : std::optional<uint8_t>(0);
        sample.values.push_back(low && high ? std::optional<int>(*low | *high << 8) : std::nullopt);
    }
    samples.push_back(std::move(sample));
    while (samples.size() > kMostSamples || samples.back().ms - samples.front().ms > kSpanMs) {
        samples.pop_front();
    }
    QStringList last;
    for (size_t i = 0; i < series.size(); ++i) {
        const std::optional<int> v = samples.back().values[i];
        last << series[i].Name() + QStringLiteral(" = ") +
                    (v ? QString::number(*v) : QStringLiteral("unread"));
    }
    setAccessibleDescription(last.join(QStringLiteral(", ")));
    update();
}

void RegisterPlot::Clear() {
    samples.clear();
    update();
}

std::string RegisterPlot::Csv() const {
    std::string text = "time_ms";
    for (const PlotSeries& s : series) {
        text += "," + s.Name().toStdString();
    }
    text += "\n";
    const qint64 start = samples.empty() ? 0 : samples.front().ms;
    for (const Sample& sample : samples) {
        text += std::to_string(sample.ms - start);
        for (const std::optional<int>& v : sample.values) {
            text += "," + (v ? std::to_string(*v) : std::string());
        }
        text += "\n";
    }
    return text;
}

void RegisterPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const QRect area = rect().adjusted(44, 8, -8, -18);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(area);
    if (series.empty() || samples.empty()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(area, Qt::AlignCenter,
                         series.empty() ? QStringLiteral("Name registers to plot, then Watch.")
                                        : QStringLiteral("No samples yet."));
        return;
    }
    int low = INT_MAX;
    int high = INT_MIN;
    for (const Sample& sample : samples) {
        for (const std::optional<int>& v : sample.values) {
            if (v) {
                low = std::min(low, *v);
                high = std::max(high, *v);
            }
        }
    }
    if (low > high) {
        return;
    }
    if (low == high) {
        --low;
        ++high;
    }
    const qint64 last = samples.back().ms;
    const qint64 first = std::max(samples.front().ms, last - kSpanMs);
    const double spanMs = std::max<qint64>(1, last - first);
    const auto x = [&](qint64 ms) { return area.left() + area.width() * (ms - first) / spanMs; };
    const auto y = [&](int v) {
        return area.bottom() - area.height() * double(v - low) / double(high - low);
    };
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QRect(0, area.top() - 6, 40, 14), Qt::AlignRight, QString::number(high));
    painter.drawText(QRect(0, area.bottom() - 8, 40, 14), Qt::AlignRight, QString::number(low));
    painter.drawText(QRect(area.left(), area.bottom() + 2, area.width(), 14), Qt::AlignRight,
                     QStringLiteral("%1 s").arg(spanMs / 1000.0, 0, 'f', 1));
    painter.setRenderHint(QPainter::Antialiasing);
    for (size_t i = 0; i < series.size(); ++i) {
        // At most the lowest and highest value of each pixel column, drawn
        // as polylines with a cosmetic pen: ten minutes of samples cost a
        // paint no more than the plot is wide.
        painter.setPen(QPen(kLineColours[i % std::size(kLineColours)], 0));
        QPolygonF line;
        int column = INT_MIN;
        int columnLow = 0;
        int columnHigh = 0;
        const auto flush = [&] {
            if (column != INT_MIN) {
                line << QPointF(column, y(columnLow)) << QPointF(column, y(columnHigh));
            }
            column = INT_MIN;
        };
        const auto draw = [&] {
            flush();
            if (line.size() > 1) {
                painter.drawPolyline(line);
            }
            line.clear();
        };
        for (const Sample& sample : samples) {
            const std::optional<int> v = sample.values[i];
            if (!v) {
                draw();
                continue;
            }
            const int x0 = static_cast<int>(x(sample.ms));
            if (x0 != column) {
                flush();
                column = x0;
                columnLow = columnHigh = *v;
            } else {
                columnLow = std::min(columnLow, *v);
                columnHigh = std::max(columnHigh, *v);
            }
        }
        draw();
        painter.drawText(area.left() + 6 + static_cast<int>(i) * 70, area.top() + 14,
                         series[i].Name());
    }
}
