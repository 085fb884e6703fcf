/*
 * Builds a read-only text page's form: a margin-free horizontal layout filled by a single text
 * edit that shows the given html.
 */
#include "gui/system/TextPage.h"

#include <QHBoxLayout>
#include <QTextEdit>
#include <QWidget>

QTextEdit *TextPage::setup(
    QWidget *form, const QString &formName, const QString &textName, const QString &html)
{
    form->setObjectName(formName);
    form->resize(320, 240);
    form->setWindowTitle(QStringLiteral("Form"));
    auto *layout = new QHBoxLayout(form);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(3);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *text = new QTextEdit(form);
    text->setObjectName(textName);
    text->setReadOnly(true);
    // A blank cursor hides the pointer over the text.
    text->viewport()->setCursor(Qt::BlankCursor);
    // Set before setHtml, so the paragraph rule applies while the html is parsed.
    text->document()->setDefaultStyleSheet(
        QStringLiteral("p { margin-top: 0px; margin-bottom: 0px; }"));
    text->setHtml(html);
    layout->addWidget(text);
    return text;
}
