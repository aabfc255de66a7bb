/*
 * Builds the remote-control HTML pages as strings or UTF-8 bytes from a PageContext. Its messages
 * supply the texts, now supplies the time line, settings.refresh the refresh tag and
 * settings.lines how many log lines show. Log pages are built in two stages: linesHtml turns only
 * the last lines into escaped HTML through logLineHtml, and joinLastLines with logPageWith frames
 * them between the head and kPageEnd. logPageOf accepts line HTML made earlier. Schedule entries,
 * preset texts, the refresh setting and the form token are HTML-escaped before insertion.
 */
#include "net/remote/RemotePages.h"

#include "core/MessageTable.h"

namespace stowline::remote {

namespace {

const QString kPageEnd = QStringLiteral("</BODY></HTML>");

QString timeText(const PageContext& c) {
    return scheduler::FormatScheduleDate(c.now);
}

// "Local server time: ... . Refresh interval: N seconds"
QString timeAndRefreshLine(const PageContext& c) {
    const core::MessageTable& m = c.messages;
    return m.text(u"localservertime") + timeText(c) + QStringLiteral(". ") +
           m.text(u"refreshinterval") + c.settings.refresh + QLatin1Char(' ') +
           m.text(u"secondsword");
}

QString pageHead(const PageContext& c, const QString& title, const QString& lineEnd) {
    QString head = QStringLiteral("<HTML><HEAD><TITLE>") + title + QStringLiteral("</TITLE>");
    // A refresh of exactly "0" leaves out the meta tag, so the page never reloads. Any other text,
    // even if it is not a number, is escaped and put in the tag.
    if (c.settings.refresh != QLatin1String("0"))
        head += QStringLiteral("<META http-equiv=\"refresh\" content=\"") +
                c.settings.refresh.toHtmlEscaped() + QStringLiteral("\">");
    // lineEnd supplies the tail after the time line: log pages open a small-font run there, while
    // the schedule page only adds breaks.
    head += QStringLiteral("</HEAD><body bgcolor=\"#FFFFFF\" text=\"#000000\"><H2>") + title +
            QStringLiteral("</H2>") + timeAndRefreshLine(c) + lineEnd;
    return head;
}

QString logPageHead(const PageContext& c, const QString& title) {
    return pageHead(c, title, QStringLiteral(".<BR><BR><font size=\"-1\">"));
}

// The last `settings.lines` of `lines` (none when that is 0 or negative).
QByteArray joinLastLines(const PageContext& c, const QList<QByteArray>& lineHtml) {
    const qsizetype shown = std::clamp<qsizetype>(c.settings.lines, 0, lineHtml.size());
    // The sizes are summed first so the output can be reserved once before appending.
    qsizetype size = 0;
    for (qsizetype i = lineHtml.size() - shown; i < lineHtml.size(); ++i)
        size += lineHtml[i].size();
    QByteArray out;
    out.reserve(size);
    for (qsizetype i = lineHtml.size() - shown; i < lineHtml.size(); ++i)
        out += lineHtml[i];
    return out;
}

QList<QByteArray> linesHtml(const PageContext& c, const QStringList& lines) {
    // The same clamp runs before conversion, so only the lines that will be shown get escaped.
    // When logPage then calls joinLastLines, its clamp keeps all of them.
    const qsizetype shown = std::clamp<qsizetype>(c.settings.lines, 0, lines.size());
    QList<QByteArray> out;
    out.reserve(shown);
    for (qsizetype i = lines.size() - shown; i < lines.size(); ++i)
        out.append(logLineHtml(lines[i]));
    return out;
}

QByteArray logPageWith(const PageContext& c, const QString& title, const QByteArray& body) {
    const QByteArray head = logPageHead(c, title).toUtf8();
    const QByteArray end = kPageEnd.toUtf8();
    QByteArray page;
    // Head, body and end sizes are known up front, so the page is allocated once.
    page.reserve(head.size() + body.size() + end.size());
    page += head;
    page += body;
    page += end;
    return page;
}

QString headerCell(const QString& width, const QString& text) {
    return QStringLiteral("<td width=\"") + width +
           QStringLiteral("%\"><div align=\"center\"><b>") + text +
           QStringLiteral("</b></div></td>");
}

QString scheduleTable(const PageContext& c, const QList<scheduler::tschdata>& entries) {
    const core::MessageTable& m = c.messages;
    // An empty schedule returns only the message, with no table and no leading break.
    if (entries.isEmpty())
        return m.text(u"scheduleisempty");
    QString out = QStringLiteral("<BR>") + m.text(u"thefollowingpresetsscheduled") +
                  QStringLiteral("<BR><BR><table width=\"100%\" border=\"1\">") +
                  QStringLiteral("<tr><td width=\"5%\"><div align=\"center\"><b>#</b></div></td>") +
                  headerCell(QStringLiteral("20"), m.text(u"dateandtimeword")) +
                  headerCell(QStringLiteral("25"), m.text(u"presetnameword")) +
                  headerCell(QStringLiteral("50"), m.text(u"optionsword")) +
                  QStringLiteral("</tr>");
    // Row numbers start at 1: the first entry, at index 0, shows as 1.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const scheduler::tschdata& entry = entries[i];
        // The first cell stays open, as the page has always been written.
        out += QStringLiteral("<tr><td width=\"5%\">") + QString::number(i + 1) +
               QStringLiteral("<td width=\"20%\">") + entry.date.toHtmlEscaped() +
               QStringLiteral("</td><td width=\"25%\">") + entry.presname.toHtmlEscaped() +
               QStringLiteral("</td><td width=\"50%\">") + entry.options.toHtmlEscaped() +
               QStringLiteral("</td></tr>");
    }
    return out + QStringLiteral("</table>");
}

QString presetTable(const PageContext& c, const QList<backup::PresetEntry>& presets) {
    const core::MessageTable& m = c.messages;
    // No presets gives only the message, with no table.
    if (presets.isEmpty())
        return m.text(u"therearenopresets");
    QString out = QStringLiteral("<BR>") + m.text(u"presetsforscheduling") +
                  QStringLiteral("<BR><BR><table width=\"100%\" border=\"1\"><tr>") +
                  headerCell(QStringLiteral("60"), m.text(u"presetnameword")) +
                  headerCell(QStringLiteral("20"), m.text(u"scheduledexecutionword")) +
                  headerCell(QStringLiteral("20"), m.text(u"previousexecutionword")) +
                  QStringLiteral("</tr>");
    for (const backup::PresetEntry& preset : presets)
        out += QStringLiteral("<tr><td width=\"60%\">") + preset.name.toHtmlEscaped() +
               QStringLiteral("</td><td width=\"20%\">") + preset.nextRunText.toHtmlEscaped() +
               QStringLiteral("</td><td width=\"20%\">") + preset.lastRunText.toHtmlEscaped() +
               QStringLiteral("</td></tr>");
    return out + QStringLiteral("</table>");
}

QString link(const char* target, const QString& text) {
    // target is a fixed path; text is inserted as given, and each link is followed by a line
    // break.
    return QStringLiteral("<A HREF=\"") + QLatin1String(target) +
           QStringLiteral("\" target=\"_blank\">") + text + QStringLiteral("</A><BR>");
}

} // namespace

QString startPage(const PageContext& c) {
    const core::MessageTable& m = c.messages;
    const QString title = m.text(u"swlremotecontrol");
    // The log link of the archiver is written out instead of built with link(), because it closes
    // the bold run and adds an extra break before the next two links.
    return QStringLiteral("<HTML><HEAD><TITLE>") + title +
           QStringLiteral("</TITLE></HEAD><BODY><H2>") + title + QStringLiteral("</H2>") +
           timeAndRefreshLine(c) + QStringLiteral(".<BR><BR><b>") +
           link("/cp.htm", m.text(u"httpcontrolpanel")) +
           link("/schedule.htm", m.text(u"httpviewpreslist")) +
           QStringLiteral("<A HREF=\"/rarlog.htm\" target=\"_blank\">") + m.text(u"httpwinrarlog") +
           QStringLiteral("</A></b><BR><BR>") + link("/command.htm", m.text(u"httpcmdonly")) +
           link("/log.htm", m.text(u"httplogonly")) + kPageEnd;
}

QString controlPanelPage(const PageContext& c) {
    // A frameset that loads command.htm in a top frame 60 pixels high and log.htm in the scrolling
    // frame below it.
    return QStringLiteral("<html><head><title>") + c.messages.text(u"swlremoteaccess") +
           QStringLiteral(
               "</title><meta http-equiv=\"Content-Type\" content=\"text/html; "
               "charset=windows-1251\"></head><frameset rows=\"60,*\" frameborder=\"YES\" "
               "border=\"0\" framespacing=\"0\"><frame name=\"mainFrame\" "
               "src=\"command.htm\"><frame name=\"bottomFrame\" scrolling=\"YES\" "
               "src=\"log.htm\"></frameset><noframes><body bgcolor=\"#FFFFFF\" "
               "text=\"#000000\"></body></noframes></html>");
}

QString commandPage(const PageContext& c) {
    const core::MessageTable& m = c.messages;
    // The same hidden token goes into both forms, so each POST to /cgi-bin/command and to
    // /cgi-bin/logsetup carries it.
    const QString token = QStringLiteral("<input type=\"hidden\" name=\"Token\" value=\"") +
                          c.formToken.toHtmlEscaped() + QStringLiteral("\">");
    return QStringLiteral("<html><head><title>") + m.text(u"swlcontrolpanel") +
           QStringLiteral("</title><meta http-equiv=\"Content-Type\" content=\"text/html; "
                          "charset=windows-1251\"></head><body bgcolor=\"#FFFFFF\" "
                          "text=\"#000000\"><table width=\"100%\" border=\"0\">  <tr>    <td "
                          "width=\"50%\" height=\"26\"><FORM METHOD=\"POST\" "
                          "ACTION=\"/cgi-bin/command\">") +
           token + QStringLiteral("        &nbsp;") + m.text(u"commandword") +
           QStringLiteral(" &nbsp;        <input type=\"TEXT\" name=\"Command\" "
                          "size=\"20\">&nbsp; <input type=\"SUBMIT\" name=\"Submit\" value=\"") +
           m.text(u"sendword") +
           QStringLiteral("\"></FORM></td><td width=\"50%\" height=\"0\"><FORM METHOD=\"POST\" "
                          "ACTION=\"/cgi-bin/logsetup\">") +
           token + QStringLiteral("        <div align=\"right\">") + m.text(u"linesword") +
           QStringLiteral(" &nbsp;<input type=\"TEXT\" name=\"Lines\" maxlength=\"5\" value=\"") +
           QString::number(c.settings.lines) + QStringLiteral("\" size=\"5\"> &nbsp;") +
           m.text(u"refreshword") +
           QStringLiteral(" &nbsp;<input type=\"TEXT\" name=\"Refresh\" maxlength=\"5\" value=\"") +
           c.settings.refresh.toHtmlEscaped() +
           QStringLiteral("\" size=\"5\"> &nbsp;<input type=\"SUBMIT\" name=\"Submit2\" value=\"") +
           m.text(u"updateword") +
           QStringLiteral("\">          &nbsp; </div>      </FORM>    </td>    </tr>  </table>  "
                          "</BODY></HTML>");
}

QByteArray logLineHtml(const QString& line) {
    // Any line containing "[!]" is shown in red and every other line in black. The line is escaped
    // before it is encoded as UTF-8.
    const bool isError = line.contains(QLatin1String("[!]"));
    return (isError ? QByteArrayLiteral("<FONT color=\"#CC0000\">")
                    : QByteArrayLiteral("<FONT color=\"#000000\">")) +
           line.toHtmlEscaped().toUtf8() + QByteArrayLiteral("</FONT><BR>");
}

QByteArray logPage(const PageContext& c, const QStringList& lines) {
    return logPageOf(c, linesHtml(c, lines));
}

QByteArray logPageOf(const PageContext& c, const QList<QByteArray>& lineHtml) {
    return logPageWith(c, c.messages.text(u"swllogfile"), joinLastLines(c, lineHtml));
}

QByteArray archiverLogPage(const PageContext& c, const std::optional<QStringList>& lines) {
    const QString title = c.messages.text(u"winrarlogfile");
    // No archiver log (nullopt) gives the page with a message as its body. An empty list gives an
    // empty body instead.
    if (!lines)
        return logPageWith(c, title, c.messages.text(u"nowinrarlogfile").toUtf8());
    return logPageWith(c, title, joinLastLines(c, linesHtml(c, *lines)));
}

QString schedulePage(const PageContext& c, const QList<scheduler::tschdata>& entries,
                     const QList<backup::PresetEntry>& presets) {
    // The schedule page uses the plain break tail, and the schedule table comes before the preset
    // table.
    return pageHead(c, c.messages.text(u"swlschedule"), QStringLiteral(".<BR><BR>")) +
           scheduleTable(c, entries) + presetTable(c, presets) + kPageEnd;
}

QString formAnswerPage(const QString& message) {
    // After one second the page sends the browser back to /command.htm. message is inserted as
    // given.
    return QStringLiteral("<HTML><HEAD><TITLE>SWL</TITLE><META http-equiv=\"refresh\" "
                          "content=\"1;URL=/command.htm\"></HEAD>\r\n<BODY bgcolor=\"#FFFFFF\" "
                          "text=\"#000000\"><P>") +
           message + QStringLiteral("<BR></P>") + kPageEnd;
}

QString unauthorizedPage() {
    // A fixed 401 body that needs no context.
    return QStringLiteral("<html><head><title>Unauthorized</title></head><font size=\"2\" "
                          "face=\"Arial, Helvetica, sans-serif\"><body><B>Error "
                          "401</B><br><br>You are not authorized to use this "
                          "resource.</font></body></html>");
}

} // namespace stowline::remote
