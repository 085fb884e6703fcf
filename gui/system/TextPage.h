#pragma once

#include <QString>

class QTextEdit;
class QWidget;

// The administration screen's read-only text pages: the form (320 x 240, named formName) filled
// edge to edge by one text edit (named textName) that shows html without the pointer, its
// paragraphs without margins of their own as a form editor writes them.
namespace TextPage {
// Returns the text edit, a child of form.
QTextEdit *setup(
    QWidget *form, const QString &formName, const QString &textName, const QString &html);
} // namespace TextPage
