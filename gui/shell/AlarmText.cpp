/*
 * Turns a protection status word into the alarm text shown in a message box. alarmNames tests
 * fixed bit masks from the highest down and appends each matched name, translated in the screen's
 * context and joined by slashes. It also records whether any matched name asks for the Enter hint.
 * alarmSentence puts those names into an HTML page built from two fixed fragments. The panel and
 * slave screens differ in the watchdog name, the slave front code, and whether the sentence gets
 * its line break and clearing paragraph.
 */
#include "gui/shell/AlarmText.h"

#include <QCoreApplication>

namespace {

const char alarmHead[] =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
    "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
    "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
    "p, li { white-space: pre-wrap; }\n"
    "</style></head><body style=\" font-family:'DejaVu Sans'; font-size:8pt; font-weight:400; "
    "font-style:normal;\">\n"
    "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
    "-qt-block-indent:0; text-indent:0px;\"> <img src=\":/resources/image/alarm.png\" /> "
    "<span style=\" font-weight:600;\">%1 Alarm</span> has occurred.</p>";

const char alarmClear[] =
    "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
    "-qt-block-indent:0; text-indent:0px;\"><span style=\" font-size:6pt;\">"
    "  To clear the alarm, please press the Enter key.</span></p></body></html>";

} // namespace

QString alarmNames(vek::Status::StatusProtections protections,
    AlarmScreen screen,
    bool watchdogTripped,
    bool *hint)
{
    const bool panel = screen == AlarmScreen::Panel;
    const char *context = panel ? "PictMeasure" : "SlaveScreen";
    const quint32 bits = quint32(protections);
    QString text;
    bool enter = false;
    // Appends one name, with a separator only when text already holds a name, so "OVP" then "UVP"
    // gives "OVP/UVP". asksEnter is ORed in, so one name that asks is enough for the hint.
    const auto add = [&](const char *name, bool asksEnter) {
        if (!text.isEmpty())
            text += QCoreApplication::translate(context, "/");
        text += QCoreApplication::translate(context, name);
        enter |= asksEnter;
    };
    // True only when every bit of mask is set; for two-bit masks such as 0x402000, either bit
    // alone matches nothing.
    const auto all = [bits](quint32 mask) {
        return (bits & mask) == mask;
    };

    if (all(0x100000))
        add(QT_TRANSLATE_NOOP("PictMeasure", "Front"), true);
    if (all(0x80000))
        add(QT_TRANSLATE_NOOP("PictMeasure", "External"), true);
    if (all(0x40000))
        add(QT_TRANSLATE_NOOP("PictMeasure", "OTP/Front"), true);
    if (all(0x20000))
        add(QT_TRANSLATE_NOOP("PictMeasure", "Reverse"), true);
    if (all(0x10000))
        add(QT_TRANSLATE_NOOP("PictMeasure", "OVP"), true);
    if (all(0x8000)) {
        // The slave screen always says Watchdog; the panel says so only when the caller reports
        // that the watchdog tripped.
        const bool watchdog = !panel || watchdogTripped;
        add(watchdog ? QT_TRANSLATE_NOOP("PictMeasure", "Watchdog")
                     : QT_TRANSLATE_NOOP("PictMeasure", "AC Fail"),
            true);
    }
    if (all(0x4000))
        add(QT_TRANSLATE_NOOP("PictMeasure", "UVP"), true);
    if (all(0x402000))
        add(QT_TRANSLATE_NOOP("PictMeasure", "OPP"), true);
    if (all(0x401000))
        add(QT_TRANSLATE_NOOP("PictMeasure", "OCP"), true);

    // Bits 5 to 7 hold one code; the first entry whose bits are all set names it.
    if (all(0x60))
        add(QT_TRANSLATE_NOOP("PictMeasure", "Parallel Communication"), false);
    else if (all(0xA0))
        add(QT_TRANSLATE_NOOP("PictMeasure", "Parallel Master Lost"), true);
    else if (all(0xC0))
        add("", true);
    else if (all(0x80)) {
        // Only the panel names code 0x80; the slave screen adds nothing for it. The test order
        // above matters: for 0xA0, 0xA0 & 0x60 = 0x20, so the first test fails and the second
        // names Parallel Master Lost.
        if (panel)
            add(QT_TRANSLATE_NOOP("PictMeasure", "Parallel Slave Front"), true);
    } else if (all(0x40))
        add(QT_TRANSLATE_NOOP("PictMeasure", "Parallel Slave Over Temperature"), true);
    else if (all(0x20))
        add(QT_TRANSLATE_NOOP("PictMeasure", "AC Fail"), false);

    // hint may be null when the caller needs only the names.
    if (hint)
        *hint = enter;
    return text;
}

QString alarmSentence(
    vek::Status::StatusProtections protections, AlarmScreen screen, bool watchdogTripped)
{
    bool hint = false;
    const QString names = alarmNames(protections, screen, watchdogTripped, &hint);
    // The names are HTML-escaped before they replace %1 in the heading, so a translated name
    // holding < or & shows as text.
    QString text = QString::fromLatin1(alarmHead).arg(names.toHtmlEscaped());
    // The slave screen gets the heading alone, with no line break and no clearing paragraph.
    if (screen == AlarmScreen::Slave)
        return text;
    text += QLatin1Char('\n');
    // The paragraph on how to clear appears only when some listed name asked for it.
    if (hint)
        text += QLatin1String(alarmClear);
    return text;
}
