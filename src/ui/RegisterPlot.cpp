/*
 * Records chosen registers over time and draws them as lines, and gives the same samples as CSV
 * and as words for a screen reader. ParsePlotSeries turns typed text into a list of series,
 * SetSeries installs it, and Add then takes one value per series from each set of registers.
 * Painting, Csv and Describe all read the same queue of samples and find a value by its place in
 * the series list, so list and samples must change together. Times are stored as given and shown
 * from the first sample since the last Clear.
 */
#include "ui/RegisterPlot.h"

#include <QPainter>
#include <QRegularExpression>
#include <algorithm>
#include <climits>

namespace {

const QColor kLineColours[] = {QColor(31, 119, 180),  QColor(214, 39, 40),  QColor(44, 160, 44),
                               QColor(148, 103, 189), QColor(255, 127, 14), QColor(23, 190, 207)};
// As many as there are line colours, so no two series share one. The error text in ParsePlotSeries
// states the number too.
constexpr size_t kMostSeries = 6;
// In rising order, because TimeAxis takes the first step that fits.
constexpr qint64 kTimeSteps[] = {100,   200,   500,   1000,   2000,   5000,  10000,
                                 15000, 30000, 60000, 120000, 300000, 600000};

// Division rounds towards zero, which is too high for a negative value, so the quotient is then
// lowered by one: -5 with step 4 gives -1, then -2, hence -8. The step must be positive.
qint64 FloorTo(qint64 value, qint64 step) {
    const qint64 q = value / step;
    return (q * step > value ? q - 1 : q) * step;
}

// Rounding up is rounding down mirrored at zero: 5 with step 4 becomes -5, then -8, hence 8.
qint64 CeilTo(qint64 value, qint64 step) {
    return -FloorTo(-value, step);
}

}  // namespace

QString PlotSeries::Name() const {
    return QStringLiteral("0x%1%2")
        .arg(reg, 2, 16, QLatin1Char('0'))
        .arg(word ? QStringLiteral("w") : QString());
}

// Reads words parted by spaces or commas: "0x10w, 32" gives register 16 as a word and register 32
// as a byte. One bad word rejects the whole text. Empty text is no error but gives an empty list,
// and `error` is written only on failure.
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
        // The pattern still lets through numbers such as 300, so the range is checked here. A word
        // ends at 0xFE because its high byte comes from the register after it.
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

// Ticks fall on multiples of the step, not on the axis's ends: from 250 to 1200 with step 500 they
// are 500 and 1000.
std::vector<qint64> PlotAxis::Ticks() const {
    std::vector<qint64> ticks;
    for (qint64 at = CeilTo(first, step); at <= last; at += step) {
        ticks.push_back(at);
    }
    return ticks;
}

// Doubles the step until the range, rounded outward to whole steps, needs no more than `most` of
// them. For 19 to 71 and at most 4, step 8 gives 16 to 72, which is 7 steps; step 16 gives 16 to
// 80, just 4. Powers of two keep the labels round in hex.
PlotAxis ValueAxis(qint64 low, qint64 high, int most) {
    most = std::max(1, most);
    if (high <= low) {
        high = low + 1;
    }
    qint64 step = 1;
    // The rounded ends are measured anew for each step, as rounding outward can itself add a step.
    while (CeilTo(high, step) - FloorTo(low, step) > step * most) {
        step *= 2;
    }
    return {FloorTo(low, step), CeilTo(high, step), step};
}

// The ends stay as they are, so the plot is not padded with empty time; only the step is chosen.
// For 75 seconds and at most 4, 15 seconds gives 5 and is refused, and 30 seconds gives 2 and is
// taken. Spans too long for the whole table get its last step.
PlotAxis TimeAxis(qint64 firstMs, qint64 lastMs, int most) {
    most = std::max(1, most);
    lastMs = std::max(lastMs, firstMs);
    qint64 step = kTimeSteps[std::size(kTimeSteps) - 1];
    for (const qint64 candidate : kTimeSteps) {
        if ((lastMs - firstMs) / candidate < most) {
            step = candidate;
            break;
        }
    }
    return {firstMs, lastMs, step};
}

// With a 500 ms step, 2500 reads "2.5 s"; with a step of a second or more, 75000 reads "1:15".
QString TimeLabel(qint64 ms, qint64 stepMs) {
    if (stepMs < 1000 && ms < 10000) {
        return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
    }
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString ValueLabel(qint64 value, bool word) {
    return QStringLiteral("0x%1").arg(value, word ? 4 : 2, 16, QLatin1Char('0'));
}

RegisterPlot::RegisterPlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("registerPlot"));
    setAccessibleName(QStringLiteral("Plot of registers"));
}

QSize RegisterPlot::sizeHint() const {
    return {600, fontMetrics().height() * 10};
}

QSize RegisterPlot::minimumSizeHint() const {
    return {200, fontMetrics().height() * 7};
}

// Keeps what was recorded for series that stay in the list. Going from 0x10, 0x11 to 0x11, 0x20,
// the sources are place 1 and none, so a sample holding 5 and 6 becomes 6 and unread. A register
// as a byte and as a word counts as two different series.
void RegisterPlot::SetSeries(std::vector<PlotSeries> chosen) {
    // Each sample's values follow their register into the new list.
    std::vector<std::optional<size_t>> from;
    for (const PlotSeries& s : chosen) {
        const auto old = std::find_if(series.begin(), series.end(), [&](const PlotSeries& o) {
            return o.reg == s.reg && o.word == s.word;
        });
        from.push_back(old == series.end() ? std::nullopt
                                           : std::optional<size_t>(old - series.begin()));
    }
    // Done while `series` still holds the old list, whose places the sources refer to.
    for (Sample& sample : samples) {
        std::vector<std::optional<int>> values;
        for (const std::optional<size_t>& i : from) {
            values.push_back(i ? sample.values[*i] : std::nullopt);
        }
        sample.values = std::move(values);
    }
    series = std::move(chosen);
    // With no series left, the samples hold no values, so they go and the next recording starts
    // again at time zero.
    if (series.empty()) {
        Clear();
    }
    Describe();
    update();
}

void RegisterPlot::SetOwnScales(bool on) {
    ownScales = on;
    Describe();
    update();
}

// Takes one value per series, in list order, or does nothing while paused or without series.
void RegisterPlot::Add(qint64 ms, const std::vector<std::optional<uint8_t>>& registers) {
    if (paused || series.empty()) {
        return;
    }
    Sample sample{ms, {}};
    // A register beyond the end of the given list counts as unread.
    const auto at = [&](int reg) -> std::optional<uint8_t> {
        return static_cast<size_t>(reg) < registers.size() ? registers[static_cast<size_t>(reg)]
                                                           : std::nullopt;
    };
    for (const PlotSeries& s : series) {
        const std::optional<uint8_t> low = at(s.reg);
        // A word has its low byte first: 0x34 in 0x10 and 0x12 in 0x11 give 0x1234. A byte gets a
        // fixed high part of 0, so both kinds share the next line; if either half is unread, the
        // whole value is.
        const std::optional<uint8_t> high = s.word ? at(s.reg + 1) : std::optional<uint8_t>(0);
        sample.values.push_back(low && high ? std::optional<int>(*low | *high << 8) : std::nullopt);
    }
    // Stays put when old samples are dropped below, so the times shown go on counting rather than
    // starting over.
    if (!originMs) {
        originMs = ms;
    }
    samples.push_back(std::move(sample));
    // Runs after the new sample is in, because the span is measured back from it.
    while (samples.size() > kMostSamples || samples.back().ms - samples.front().ms > kSpanMs) {
        samples.pop_front();
    }
    // Words for a screen reader once a second are enough, and each time
    // they read every sample.
    if (!describedMs || ms - *describedMs >= 1000) {
        Describe();
    }
    update();
}

void RegisterPlot::Clear() {
    samples.clear();
    originMs.reset();
    Describe();
    update();
}

// Sets the widget's name from the series and its description from the samples, for example "0x10 =
// 0x5a (0x10 to 0x5a); from 0:00 to 1:15". It also notes the newest sample's time, which Add uses
// to space out its calls.
void RegisterPlot::Describe() {
    describedMs = samples.empty() ? std::nullopt : std::optional<qint64>(samples.back().ms);
    QStringList names;
    for (const PlotSeries& s : series) {
        names << s.Name();
    }
    setAccessibleName(names.isEmpty() ? QStringLiteral("Plot of registers")
                                      : QStringLiteral("Plot of registers ") +
                                            names.join(QStringLiteral(", ")));
    if (samples.empty()) {
        setAccessibleDescription(series.empty() ? QString() : QStringLiteral("No samples yet."));
        return;
    }
    // What a sighted user reads off the plot: the last values, and each
    // register's range over the times shown.
    QStringList parts;
    for (size_t i = 0; i < series.size(); ++i) {
        std::optional<int> low;
        std::optional<int> high;
        // Unread values are skipped. The first value read serves as both lowest and highest, and a
        // register that never varied gets no range in the text.
        for (const Sample& sample : samples) {
            if (const std::optional<int> v = sample.values[i]) {
                low = std::min(low.value_or(*v), *v);
                high = std::max(high.value_or(*v), *v);
            }
        }
        const std::optional<int> last = samples.back().values[i];
        QString part = series[i].Name() + QStringLiteral(" = ") +
                       (last ? ValueLabel(*last, series[i].word) : QStringLiteral("unread"));
        if (low && *low != *high) {
            part += QStringLiteral(" (%1 to %2)")
                        .arg(ValueLabel(*low, series[i].word), ValueLabel(*high, series[i].word));
        }
        parts << part;
    }
    // The origin is set whenever there are samples: Add sets it before storing one, and Clear
    // drops both together.
    const qint64 step = TimeAxis(0, samples.back().ms - *originMs, 6).step;
    setAccessibleDescription(parts.join(QStringLiteral(", ")) +
                             QStringLiteral("; from %1 to %2")
                                 .arg(TimeLabel(samples.front().ms - *originMs, step),
                                      TimeLabel(samples.back().ms - *originMs, step)));
}

// One row per sample, with milliseconds since the origin and values in decimal. An unread value
// leaves its field empty: 0x5a and then an unread register at 1.5 seconds give "1500,90,".
std::string RegisterPlot::Csv() const {
    std::string text = "time_ms";
    for (const PlotSeries& s : series) {
        text += "," + s.Name().toStdString();
    }
    text += "\n";
    for (const Sample& sample : samples) {
        text += std::to_string(sample.ms - originMs.value_or(0));
        for (const std::optional<int>& v : sample.values) {
            text += "," + (v ? std::to_string(*v) : std::string());
        }
        text += "\n";
    }
    return text;
}

// Works in order: the plot area from the font's size, the value ranges, the axes, the grid with
// its labels, the legend, and last the lines, so they lie over the grid.
void RegisterPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const QFontMetrics metrics = fontMetrics();
    const int line = metrics.height();
    const bool anyWord =
        std::any_of(series.begin(), series.end(), [](const PlotSeries& s) { return s.word; });
    const int gap = metrics.horizontalAdvance(QLatin1Char(' '));
    // The font need not be fixed-width, so the label column is sized by its widest hex digit and
    // keeps its width as the values change.
    int digit = 0;
    for (const QChar c : QStringLiteral("0123456789abcdef")) {
        digit = std::max(digit, metrics.horizontalAdvance(c));
    }
    const int widest =
        ownScales ? metrics.horizontalAdvance(QStringLiteral("100 %"))
                  : metrics.horizontalAdvance(QStringLiteral("0x")) + (anyWord ? 4 : 2) * digit;
    // Room for the legend above, the value labels left, the times below.
    const QRect area =
        rect().adjusted(widest + 2 * gap, line + gap,
                        -metrics.horizontalAdvance(QStringLiteral("00:00")) / 2 - gap, -line - gap);
    const QColor gridColour = palette().color(QPalette::Midlight);
    const QColor textColour = palette().color(QPalette::Text);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(area);
    if (series.empty() || samples.empty() || area.width() < 4 || area.height() < 4) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(area, Qt::AlignCenter,
                         series.empty() ? QStringLiteral("Name registers to plot, then Watch.")
                                        : QStringLiteral("No samples yet."));
        return;
    }

    // Each register's range; one range for all unless each has its own scale.
    std::vector<std::pair<int, int>> ranges(series.size(), {INT_MAX, INT_MIN});
    for (const Sample& sample : samples) {
        for (size_t i = 0; i < series.size(); ++i) {
            if (const std::optional<int> v = sample.values[i]) {
                ranges[i].first = std::min(ranges[i].first, *v);
                ranges[i].second = std::max(ranges[i].second, *v);
            }
        }
    }
    // Leaves at least two text lines of height for each step, so the value labels do not run into
    // each other.
    const int most = std::max(1, area.height() / (2 * line));
    std::vector<PlotAxis> axes;
    PlotAxis shared{INT_MAX, INT_MIN, 1};
    // Series never read do no harm here, as their inside-out ends never win against a real value.
    for (const auto& [low, high] : ranges) {
        shared.first = std::min<qint64>(shared.first, low);
        shared.last = std::max<qint64>(shared.last, high);
    }
    if (shared.first > shared.last) {
        return;  // nothing read yet
    }
    // A flat range gets one unit on either side, so that the axis has a height to divide by.
    const auto axisOf = [&](qint64 low, qint64 high) {
        if (low == high) {
            --low;
            ++high;
        }
        return ValueAxis(low, high, most);
    };
    // One axis per series, in list order. On an own scale a flat line gets room on both sides and
    // runs at half height. A series never read falls through to the shared axis, which it does not
    // use, having no points.
    for (const auto& [low, high] : ranges) {
        // An own scale runs from the register's lowest value to its highest.
        axes.push_back(ownScales && low < high    ? PlotAxis{low, high, 1}
                       : ownScales && low == high ? PlotAxis{low - 1, high + 1, 1}
                                                  : axisOf(shared.first, shared.last));
    }
    const PlotAxis percent{0, 100, most >= 4 ? 25 : most >= 2 ? 50 : 100};
    // Without own scales the axes are all the same, so the first stands for them all. There is
    // one, as an empty list has already returned.
    const PlotAxis& valueAxis = ownScales ? percent : axes.front();

    const qint64 origin = *originMs;
    const qint64 last = samples.back().ms;
    const qint64 first = std::max(samples.front().ms, last - kSpanMs);
    // At least 1, so that a single sample does not divide by zero; it lands on the left edge.
    const double spanMs = std::max<qint64>(1, last - first);
    const auto x = [&](qint64 ms) { return area.left() + area.width() * (ms - first) / spanMs; };
    // Pixel rows count downward, so the height is taken off the bottom: the axis's first value
    // lies on the bottom edge, its last at the top.
    const auto yOn = [&](const PlotAxis& axis, double v) {
        return area.bottom() -
               area.height() * (v - double(axis.first)) / double(axis.last - axis.first);
    };

    // Grid and ticks: values left, times below.
    for (const qint64 tick : valueAxis.Ticks()) {
        const int y = static_cast<int>(yOn(valueAxis, double(tick)));
        painter.setPen(gridColour);
        painter.drawLine(area.left() + 1, y, area.right() - 1, y);
        painter.setPen(textColour);
        painter.drawLine(area.left() - gap / 2, y, area.left(), y);
        painter.drawText(QRect(0, y - line / 2, area.left() - gap, line),
                         Qt::AlignRight | Qt::AlignVCenter,
                         ownScales ? QStringLiteral("%1 %").arg(tick) : ValueLabel(tick, anyWord));
    }
    const int timeTicks =
        std::max(1, area.width() / (3 * metrics.horizontalAdvance(QStringLiteral("00:00"))));
    // Ticks are chosen in time since the origin and the origin is added back to place them, so
    // they keep to round times and move left along with the samples.
    const PlotAxis timeAxis = TimeAxis(first - origin, last - origin, timeTicks);
    for (const qint64 tick : timeAxis.Ticks()) {
        const int tx = static_cast<int>(x(origin + tick));
        painter.setPen(gridColour);
        painter.drawLine(tx, area.top() + 1, tx, area.bottom() - 1);
        painter.setPen(textColour);
        painter.drawLine(tx, area.bottom(), tx, area.bottom() + gap / 2);
        const QString label = TimeLabel(tick, timeAxis.step);
        const int w = metrics.horizontalAdvance(label);
        painter.drawText(QRect(tx - w / 2 - 1, area.bottom() + gap / 2, w + 2, line),
                         Qt::AlignCenter, label);
    }

    // Legend above the plot; with own scales it gives each register's range.
    int legendX = area.left();
    for (size_t i = 0; i < series.size(); ++i) {
        const QColor colour = kLineColours[i % std::size(kLineColours)];
        QString text = series[i].Name();
        // The values read, not the room left around a flat line.
        if (ownScales && ranges[i].first < ranges[i].second) {
            text += QStringLiteral(" %1–%2").arg(ValueLabel(ranges[i].first, series[i].word),
                                                 ValueLabel(ranges[i].second, series[i].word));
        } else if (ownScales && ranges[i].first == ranges[i].second) {
            text += QStringLiteral(" %1").arg(ValueLabel(ranges[i].first, series[i].word));
        }
        painter.fillRect(QRect(legendX, gap / 2 + line / 3, line / 2, line / 2), colour);
        legendX += line / 2 + gap / 2;
        painter.setPen(textColour);
        painter.drawText(QRect(legendX, gap / 2, width() - legendX, line),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
        legendX += metrics.horizontalAdvance(text) + 2 * gap;
    }

    // Set only now, because the labels and legend lie outside this area. The extra pixel keeps
    // lines that run along the edge visible.
    painter.setClipRect(area.adjusted(0, -1, 1, 1));
    painter.setRenderHint(QPainter::Antialiasing);
    for (size_t i = 0; i < series.size(); ++i) {
        const PlotAxis& axis = axes[i];
        // An own scale is turned into percent first, to match the grid: on a range of 0x20 to
        // 0x60, 0x30 is 16 of 64, so 25 %.
        const auto y = [&](int v) {
            return ownScales
                       ? yOn(percent, 100.0 * (v - axis.first) / double(axis.last - axis.first))
                       : yOn(axis, double(v));
        };
        // At most the lowest and highest value of each pixel column, drawn
        // as polylines with a cosmetic pen: ten minutes of samples cost a
        // paint no more than the plot is wide.
        painter.setPen(QPen(kLineColours[i % std::size(kLineColours)], 0));
        QPolygonF polyline;
        // INT_MIN means that no column is open.
        int column = INT_MIN;
        int columnLow = 0;
        int columnHigh = 0;
        // Closes the open column by adding its lowest and highest value at the same x: 5, 9 and 3
        // give a stroke from 3 to 9. A lone value adds its point twice, so it passes the size test
        // in `draw`.
        const auto flush = [&] {
            if (column != INT_MIN) {
                polyline << QPointF(column, y(columnLow)) << QPointF(column, y(columnHigh));
            }
            column = INT_MIN;
        };
        const auto draw = [&] {
            flush();
            if (polyline.size() > 1) {
                painter.drawPolyline(polyline);
            }
            polyline.clear();
        };
        for (const Sample& sample : samples) {
            const std::optional<int> v = sample.values[i];
            // An unread value ends the line here, and the next value read starts a new one, so the
            // plot shows a gap instead of a bridge.
            if (!v) {
                draw();
                continue;
            }
            const int x0 = static_cast<int>(x(sample.ms));
            // Comparing with the last column alone is enough while samples come in order of time.
            if (x0 != column) {
                flush();
                column = x0;
                columnLow = columnHigh = *v;
            } else {
                columnLow = std::min(columnLow, *v);
                columnHigh = std::max(columnHigh, *v);
            }
        }
        // The last column and line are still open when the samples run out.
        draw();
    }
}
