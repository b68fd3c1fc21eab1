/*
 * Collects checks as JUnit test cases and writes them out as one XML document. Add formats each
 * case at once and appends it to a temporary file, or to a string when that file could not be
 * opened. The totals stand in the opening tags, ahead of the cases, so WriteTo can write the
 * document only after the last Add and SetError: header first, then the stored cases, the error
 * case and the closing tags. Names and messages pass through XmlText on their way in.
 */
#include "script/JunitReport.h"

#include <unistd.h>

#include "bus/OutputFile.h"

namespace {

// Seconds, as JUnit readers take them.
std::string Seconds(std::chrono::steady_clock::duration elapsed) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", std::chrono::duration<double>(elapsed).count());
    return text;
}

std::string HostName() {
    char name[256] = {};
    // The zeroed buffer and the size less one keep the name terminated even where a long name is
    // cut without a null.
    if (::gethostname(name, sizeof name - 1) != 0) {
        return "localhost";
    }
    return name;
}

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at `at`, 0 for none.
size_t Utf8Length(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    // Bounds of the second byte, narrowed for four leads: E0 and F0 would otherwise admit overlong
    // forms, ED surrogates, and F4 values above U+10FFFF. Leads C0, C1 and F5 upward match no
    // branch, nor does a stray continuation byte.
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test comes first, so a sequence cut off by the end of the text is refused before
    // its missing bytes are read.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string XmlText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const size_t length = Utf8Length(text, i);
            out += length > 0 ? text.substr(i, length) : kReplacement;
            // A bad byte advances by one only, so the next byte is judged afresh: E2 82 followed
            // by A gives two replacements, then A.
            i += length > 0 ? length : 1;
            continue;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            // Tab, line feed and carriage return are written as references because an XML parser
            // turns the raw characters into spaces inside an attribute.
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                // XML 1.0 forbids the other characters below 0x20 even as references, so they
                // can't be escaped and are replaced.
                out += c < 0x20 || c == 0x7F ? kReplacement : std::string(1, static_cast<char>(c));
        }
        ++i;
    }
    return out;
}

// Members are initialized in the order they are declared, so start must stay declared before last,
// which copies it. The first case's time therefore runs from construction.
JunitReport::JunitReport(std::string classname)
    : spill(std::tmpfile()),
      classname(std::move(classname)),
      started(std::time(nullptr)),
      start(std::chrono::steady_clock::now()),
      last(start) {}

JunitReport::~JunitReport() {
    // fclose must not get a null pointer; closing a tmpfile stream also deletes its file.
    if (spill != nullptr) {
        std::fclose(spill);
    }
}

void JunitReport::Add(const CheckResult& check) {
    ++tests;
    // A case's time: what led to it since the case before.
    const auto now = std::chrono::steady_clock::now();
    std::string testCase = "    <testcase classname=\"" + XmlText(classname) + "\" name=\"" +
                           XmlText(check.name) + "\" time=\"" + Seconds(now - last) + "\"";
    last = now;
    if (check.failure.empty()) {
        testCase += "/>\n";
    } else {
        ++failures;
        testCase +=
            ">\n      <failure message=\"" + XmlText(check.failure) + "\"/>\n    </testcase>\n";
    }
    if (spill == nullptr) {
        held += testCase;  // no temporary file to be had
    } else if (std::fwrite(testCase.data(), 1, testCase.size(), spill) != testCase.size()) {
        // The case stays counted and later ones are still tried; WriteTo turns the flag into its
        // failure.
        lost = true;
    }
}

Result<void> JunitReport::WriteTo(OutputFile& file, const std::string& suite) {
    // The error counts as a test but not as a failure: three checks, one of them failed, plus an
    // error give tests 4, failures 1, errors 1.
    const long all = tests + (error.empty() ? 0 : 1);
    const std::string counts = " tests=\"" + std::to_string(all) + "\" failures=\"" +
                               std::to_string(failures) + "\" errors=\"" +
                               std::to_string(error.empty() ? 0 : 1) + "\"";
    const std::string time = " time=\"" + Seconds(std::chrono::steady_clock::now() - start) + "\"";
    char timestamp[32] = {};
    std::tm local{};
    // If the conversion fails, the zeroed buffer leaves the timestamp empty.
    if (localtime_r(&started, &local) != nullptr) {
        std::strftime(timestamp, sizeof timestamp, "%Y-%m-%dT%H:%M:%S", &local);
    }
    file.Write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites" + counts + time +
               ">\n  <testsuite name=\"" + XmlText(suite) + "\"" + counts + time + " timestamp=\"" +
               timestamp + "\" hostname=\"" + XmlText(HostName()) + "\">\n");
    std::string lostReason;
    if (spill != nullptr) {
        std::fflush(spill);
        // A stream must be flushed or repositioned between writing and reading. rewind also clears
        // the stream's error mark, so a write that failed in Add is known here only through lost.
        std::rewind(spill);
        char buffer[65536];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, spill)) > 0) {
            file.Write(std::string(buffer, got));
        }
        // fread returns 0 at the end and on an error alike; ferror tells them apart.
        if (std::ferror(spill) != 0 || lost) {
            lostReason = "its cases could not be kept in a temporary file";
        }
    }
    // Empty unless there was no temporary file, so the cases come from one place or the other.
    file.Write(held);
    if (!error.empty()) {
        file.Write("    <testcase classname=\"" + XmlText(classname) +
                   "\" name=\"session\" time=\"0.000\">\n      <error message=\"" + XmlText(error) +
                   "\">" + XmlText(error) + "</error>\n    </testcase>\n");
    }
    file.Write("  </testsuite>\n</testsuites>\n");
    if (!lostReason.empty()) {
        // Returned only after the closing tags are written; the totals still include the lost
        // cases.
        return Result<void>::Failure(lostReason);
    }
    return {};
}
